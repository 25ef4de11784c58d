// The serial backend: a local terminal device opened and configured from
// the serial settings, its bytes moved through the poll loop with an output
// queue of our own.
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "backends/backends.h"
#include "backends/serial_speed.h"
#include "runtime/bufchain.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/seat.h"
#include "runtime/tree234.h"
#include "runtime/uxsel.h"

namespace {

// Above this much undelivered output the device stops being read.
constexpr size_t SERIAL_MAX_BACKLOG = 4096;

// Moves bytes between a terminal device and the seat without blocking. serial_init opens and
// configures the device, enters it in a tree keyed by descriptor and registers it with the poll
// loop, whose events find their Serial through that tree. Input goes straight to the seat, and
// reading pauses while the seat is backed up. Output is queued first and written as far as the
// device accepts, the rest following on later write events. End of file, a hang-up or an error
// closes the device before the seat is told.
const SessionSpecial serial_specials[] = {
    {"Break", SPECIAL_BREAK, 0},
    {nullptr, SPECIAL_EXITMENU, 0},
};

struct Serial final : Backend {
    Seat *seat;
    LogState *logctx;
    // -1 means closed. While the object is in the tree this is its key, so it must not change
    // there.
    int fd = -1;
    bool finished = false;
    size_t inbufsize = 0;
    bufchain output_data;

    Serial(const BackendVtable *vt, Seat *st, LogState *lc) : Backend(vt), seat(st), logctx(lc) {
        bufchain_init(&output_data);
    }
    ~Serial() override;

    void reconfig(Conf *conf) override;
    void send(const char *buf, size_t len) override;
    size_t sendbuffer() override { return bufchain_size(&output_data); }
    void size(int, int) override {}
    void special(SessionSpecialCode code, int arg) override;
    const SessionSpecial *get_specials() override { return serial_specials; }
    // Only while the device is open: a closed line ends the session.
    bool connected() override { return fd >= 0; }
    // A serial line has no exit status to pass on: -1 means still open, INT_MAX that the device is
    // closed.
    int exitcode() override { return fd >= 0 ? -1 : INT_MAX; }
    bool sendok() override { return true; }
    bool ldisc_option(int) override { return false; }
    void provide_ldisc(Ldisc *) override {}
    void unthrottle(size_t backlog) override {
        inbufsize = backlog;
        uxsel_update();
    }
    int cfg_info() override { return 0; }

    sfree_ptr<char> configure(Conf *conf);
    void uxsel_update();
    void try_write();
    void close_device();
    void device_failed(const char *what, int err);
    void select_result(int event);
};

int serial_compare_by_fd(void *av, void *bv) {
    int a = static_cast<Serial *>(av)->fd, b = static_cast<Serial *>(bv)->fd;
    return a < b ? -1 : a > b ? 1 : 0;
}

// The first argument is a plain descriptor, not a Serial, so a look-up needs no dummy object. The
// ordering must match serial_compare_by_fd, which built the tree.
int serial_find_by_fd(void *av, void *bv) {
    int a = *static_cast<int *>(av), b = static_cast<Serial *>(bv)->fd;
    return a < b ? -1 : a > b ? 1 : 0;
}

tree234 *serial_by_fd = nullptr;

void serial_select_result(int fd, int event) {
    if (!serial_by_fd)
        return;
    // An event for a descriptor that has already left the tree finds nothing and is dropped.
    if (Serial *serial = static_cast<Serial *>(find234(serial_by_fd, &fd, serial_find_by_fd)))
        serial->select_result(event);
}

Serial::~Serial() {
    if (fd >= 0)
        close_device();
    bufchain_clear(&output_data);
}

// Leaves the registry and the poll loop consistent: a closed backend has
// no descriptor and no entry.
void Serial::close_device() {
    // The tree finds the entry by fd, so removal must come before fd is reset. The poll loop lets
    // go before close, since the system may hand the same number to the next file opened.
    del234(serial_by_fd, this);
    uxsel_del(fd);
    close(fd);
    fd = -1;
}

// Works out the wanted events afresh from both backlogs, so it must run after either changes. A
// seat backlog of 4096 still allows reading, 4097 stops it. Write events are asked for only while
// output is queued, as an idle device is nearly always writable and would keep waking the loop.
void Serial::uxsel_update() {
    if (fd < 0)
        return;
    int rwx = 0;
    if (inbufsize <= SERIAL_MAX_BACKLOG)
        rwx |= SELECT_R;
    if (bufchain_size(&output_data))
        rwx |= SELECT_W;
    uxsel_set(fd, rwx, serial_select_result);
}

// A hang-up (EIO from a pty whose other end closed, or an unplugged
// adapter) is the end of the line; any other failure is an error the user
// must hear about. Either way the device is closed and the session ends.
void Serial::device_failed(const char *what, int err) {
    close_device();
    // What is still queued can no longer be sent, and sendbuffer should not go on reporting it.
    bufchain_clear(&output_data);
    if (err == EIO) {
        finished = true;
        seat->notify_remote_exit();
        return;
    }
    std::string msg = str_printf("%s serial port: %s", what, strerror(err));
    logevent(logctx, msg.c_str());
    seat->connection_fatal(msg.c_str());
}

void Serial::select_result(int event) {
    if (event == SELECT_R) {
        char buf[4096];
        // One block per event; if more is waiting, the poll loop reports the device again.
        ssize_t ret = read(fd, buf, sizeof(buf));
        if (ret > 0) {
            inbufsize = seat_stdout(seat, buf, size_t(ret));
            uxsel_update();
        } else if (ret == 0) {
            close_device();
            finished = true;
            // The remaining errors, "nothing there yet" and "interrupted", are left for the next
            // read event.
            seat->notify_remote_exit();
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            device_failed("Reading from", errno);
        }
    } else if (event == SELECT_W) {
        try_write();
    }
}

// Writes until the queue is empty or the device takes no more. With 10 bytes queued, a write that
// takes 4 leaves 6; if the next attempt gives EAGAIN, the seat hears 6 and write events stay on. A
// real failure returns early, because device_failed has closed the descriptor and emptied the
// queue.
void Serial::try_write() {
    vn_assert(fd >= 0);
    while (bufchain_size(&output_data) > 0) {
        ptrlen data = bufchain_prefix(&output_data);
        ssize_t ret = write(fd, data.ptr, data.len);
        if (ret < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            device_failed("Writing to", errno);
            return;
        }
        bufchain_consume(&output_data, size_t(ret));
    }
    seat->sent(bufchain_size(&output_data));
    uxsel_update();
}

void Serial::send(const char *buf, size_t len) {
    if (fd < 0)
        return;
    // New bytes join the end of the queue even when the device is idle, so they cannot overtake
    // older ones.
    bufchain_add(&output_data, buf, len);
    try_write();
}

void Serial::special(SessionSpecialCode code, int) {
    if (fd >= 0 && code == SPECIAL_BREAK) {
        // A duration of 0 asks for the standard break, a quarter to half a second long.
        tcsendbreak(fd, 0);
        logevent(logctx, "Sending serial break at user request");
    }
}

void Serial::reconfig(Conf *conf) {
    // The previous line settings stay; the user is told why.
    if (sfree_ptr<char> err = configure(conf)) {
        logevent(logctx, err.get());
        seat->nonfatal(err.get());
    }
}

// Edits a copy of the device's current settings and applies it with one tcsetattr near the end, so
// an error found before that leaves the line as it was. Returns null on success, otherwise an
// owned error text. Used both at opening and for later changes, so each option must be cleared as
// well as set.
sfree_ptr<char> Serial::configure(Conf *conf) {
    if (fd < 0)
        return sfree_ptr<char>(dupstr("Unable to reconfigure already-closed serial connection"));

    struct termios options;
    if (tcgetattr(fd, &options) < 0)
        return sfree_ptr<char>(dupprintf("Configuring serial port: %s", strerror(errno)));

    const SerialSpeed &speed = serial_pick_speed(conf_get_int(conf, CONF_SerialSpeed));
    cfsetispeed(&options, speed.code);
    cfsetospeed(&options, speed.code);
    logeventf(logctx, "Configuring baud rate %d", speed.rate);

    int databits = conf_get_int(conf, CONF_SerialDataBits);
    tcflag_t csize;
    switch (databits) {
    case 5: csize = CS5; break;
    case 6: csize = CS6; break;
    case 7: csize = CS7; break;
    case 8: csize = CS8; break;
    default: return sfree_ptr<char>(dupstr("Invalid number of data bits (need 5, 6, 7 or 8)"));
    }
    options.c_cflag = (options.c_cflag & ~CSIZE) | csize;
    logeventf(logctx, "Configuring %d data bits", databits);

    // The setting counts half bits: 2 is one stop bit and 4 is two. A value of 3, one and a half,
    // falls below the limit and gives one.
    bool two_stop = conf_get_int(conf, CONF_SerialStopHalfbits) >= 4;
    if (two_stop)
        options.c_cflag |= CSTOPB;
    else
        options.c_cflag &= ~CSTOPB;
    logeventf(logctx, "Configuring %s", two_stop ? "2 stop bits" : "1 stop bit");

    // Both kinds of flow control are switched off first, so that a change of method does not leave
    // the old one running beside the new.
    options.c_iflag &= ~(IXON | IXOFF);
    options.c_cflag &= ~CRTSCTS;
    const char *flow = "no";
    switch (conf_get_int(conf, CONF_SerialFlowControl)) {
    case SER_FLOW_XONXOFF:
        options.c_iflag |= IXON | IXOFF;
        flow = "XON/XOFF";
        break;
    case SER_FLOW_RTSCTS:
        options.c_cflag |= CRTSCTS;
        flow = "RTS/CTS";
        break;
    case SER_FLOW_DSRDTR:
        // Linux serial drivers have no DSR/DTR handshake; a line run
        // without the flow control the user chose would lose data quietly.
        return sfree_ptr<char>(dupstr(
            "Configuring serial port: DSR/DTR flow control is not supported on this system"));
    default:
        break;
    }
    logeventf(logctx, "Configuring %s flow control", flow);

    const char *parity = "no";
    switch (conf_get_int(conf, CONF_SerialParity)) {
    case SER_PAR_EVEN:
        options.c_cflag = (options.c_cflag | PARENB) & ~(PARODD | CMSPAR);
        parity = "even";
        break;
    case SER_PAR_ODD:
        options.c_cflag = (options.c_cflag | PARENB | PARODD) & ~CMSPAR;
        parity = "odd";
        break;
    // With CMSPAR the parity bit is fixed: PARODD makes it 1 (mark), its
    // absence 0 (space).
    case SER_PAR_MARK:
        options.c_cflag |= PARENB | CMSPAR | PARODD;
        parity = "mark";
        break;
    case SER_PAR_SPACE:
        options.c_cflag = (options.c_cflag | PARENB | CMSPAR) & ~PARODD;
        parity = "space";
        break;
    default:
        // PARODD may stay set, since it has no effect without PARENB.
        options.c_cflag &= ~(PARENB | CMSPAR);
        break;
    }
    logeventf(logctx, "Configuring %s parity", parity);

    // CLOCAL ignores the modem status lines, so a missing carrier does not end the session; CREAD
    // turns the receiver on.
    options.c_cflag |= CLOCAL | CREAD;
    // Line editing, signal characters, echo and newline translation would all alter or hold back
    // the session's bytes.
    options.c_lflag &= ~(ICANON | ISIG | ECHO | ECHOE);
    options.c_iflag &= ~(ISTRIP | IGNCR | INLCR | ICRNL);
    options.c_oflag &= ~(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
    // A read needs at least one byte to succeed. With a minimum of 0, an idle line could return 0,
    // which select_result takes for the end of the line.
    options.c_cc[VMIN] = 1;
    options.c_cc[VTIME] = 0;

    if (tcsetattr(fd, TCSANOW, &options) < 0)
        return sfree_ptr<char>(dupprintf("Configuring serial port: %s", strerror(errno)));
    // termios has no name for some rates; those go through the kernel's
    // arbitrary-rate interface.
    if (!speed.named) {
        // Must follow tcsetattr, which would otherwise put the rate from speed.code back.
        if (int err = serial_set_arbitrary_speed(fd, unsigned(speed.rate)))
            return sfree_ptr<char>(dupprintf("Configuring serial port: baud rate %d: %s",
                                             speed.rate, strerror(err)));
    }
    return nullptr;
}

sfree_ptr<char> serial_init(const BackendVtable *vt, Seat *seat, Backend **backend_handle,
                            LogState *logctx, Conf *conf, const char *, int,
                            sfree_ptr<char> *realhost, bool, bool) {
    *backend_handle = nullptr;
    // From here on the text in the terminal can come from the device.
    seat_set_trust_status(seat, false);
    auto serial = std::make_unique<Serial>(vt, seat, logctx);

    const char *line = conf_get_str(conf, CONF_SerialLine);
    logeventf(logctx, "Opening serial device %s", line);
    // O_NOCTTY keeps the device from becoming this process's controlling terminal. The
    // non-blocking flags let open return without waiting for a carrier, and make read and write
    // give EAGAIN instead of stalling the poll loop.
    serial->fd = open(line, O_RDWR | O_NOCTTY | O_NDELAY | O_NONBLOCK);
    if (serial->fd < 0)
        return sfree_ptr<char>(dupprintf("Opening serial port '%s': %s", line, strerror(errno)));
    cloexec(serial->fd);

    if (sfree_ptr<char> err = serial->configure(conf)) {
        close(serial->fd);
        // The device is not in the tree yet, so it is closed by hand; with fd at -1 the destructor
        // skips close_device.
        serial->fd = -1;
        return err;
    }

    realhost->reset(dupstr(line));
    if (!serial_by_fd)
        serial_by_fd = newtree234(serial_compare_by_fd);
    // Added only once fd is set, because the tree sorts by it, and before the poll loop is told,
    // because events are looked up here.
    add234(serial_by_fd, serial.get()); // an index: the backend's owner frees it
    serial->uxsel_update();
    seat->update_specials_menu();
    *backend_handle = serial.release();
    return nullptr;
}

} // namespace

const BackendVtable serial_backend = {
    serial_init, nullptr, "serial", "Serial", "serial", PROT_SERIAL, 0, 0, 7, 7,
};
