// vendrel-keygen: the program entry. Hello frame, one request frame read
// with blocking reads, one job, exit.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "keygen/keygen.h"
#include "keys/zvk.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// Fills buf or reports end of input / a read error.
static bool read_exactly(int fd, unsigned char *buf, size_t len) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = read(fd, buf + got, len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

// Standard output carries frames, so the warning goes to standard error.
static void keygen_old_keyfile_warning() {
    fputs("You are loading an SSH-2 private key which has an\n"
          "old version of the file format. This means your key\n"
          "file is not fully tamperproof. Future versions of\n"
          "Zarvo may stop supporting this private key format,\n"
          "so we recommend you convert your key to the new\n"
          "format.\n"
          "\n"
          "Once the key is loaded into Zarvogen, you can perform\n"
          "this conversion simply by saving it again.\n",
          stderr);
    fflush(stderr);
}

// A failed result for a request that was not run; the exit status says the
// input was broken.
static int send_failure(const char *text) {
    strbuf_ptr sb = strbuf_make();
    put_byte(sb.get(), VN_KEYJOB_FAILED);
    put_stringz(sb.get(), text);
    send_frame(VN_FRAME_KEYJOB_RESULT, sb.get());
    return 1;
}

static int run() {
    old_keyfile_warning = keygen_old_keyfile_warning;

    strbuf_ptr hello = strbuf_make();
    put_uint32(hello.get(), VN_PROTOCOL_VERSION);
    put_stringz(hello.get(), ver);
    send_frame(VN_FRAME_HELLO, hello.get());

    // Once the application has started a request it waits for a result, so
    // a request that cannot be read whole still gets a failed one.
    unsigned char header[5];
    ssize_t first;
    do
        first = read(0, header, 1);
    while (first < 0 && errno == EINTR);
    if (first != 1)
        return 1; // nothing was asked
    if (!read_exactly(0, header + 1, sizeof(header) - 1))
        return send_failure("key job request cut short");
    size_t len = (size_t(header[1]) << 24) | (size_t(header[2]) << 16) |
                 (size_t(header[3]) << 8) | size_t(header[4]);
    if (len > VN_KEYJOB_MAX_REQUEST_LEN)
        return send_failure("key job request too long");
    // The request may carry a passphrase and a private key: a wiping buffer.
    strbuf_ptr payload = strbuf_make_nm();
    unsigned char *buf = static_cast<unsigned char *>(strbuf_append(payload.get(), len));
    if (!read_exactly(0, buf, len))
        return send_failure("key job request cut short");

    if (header[0] != VN_FRAME_KEYJOB)
        return send_failure("expected a key job request");
    BinarySource src[1];
    BinarySource_init(src, payload->u, payload->len);
    keygen_run(src);
    return 0;
}

int main() {
    try {
        return run();
    } catch (const std::bad_alloc &) {
        modalfatalbox("Out of memory");
    }
}
