// The kernel's arbitrary-rate interface. Its header clashes with the C
// library's <termios.h>, so it lives alone in this file.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

int serial_set_arbitrary_speed(int fd, unsigned rate);

int serial_set_arbitrary_speed(int fd, unsigned rate) {
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) < 0)
        return errno;
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = rate;
    tio.c_ospeed = rate;
    if (ioctl(fd, TCSETS2, &tio) < 0)
        return errno;
    // Read it back: a driver may refuse the rate without an error.
    if (ioctl(fd, TCGETS2, &tio) < 0)
        return errno;
    return tio.c_ospeed == rate ? 0 : EINVAL;
}
