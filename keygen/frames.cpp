// Frame output of the key helper: every frame is queued whole and written
// out with blocking writes before the job goes on.
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "keygen/keygen.h"
#include "runtime/bufchain.h"
#include "runtime/strbuf.h"

static bufchain to_ui;
static bool to_ui_ready = false;
static int output_fd = 1;

void kg_set_output_fd(int fd) { output_fd = fd; }

void flush_to_ui() {
    while (bufchain_size(&to_ui) > 0) {
        ptrlen head = bufchain_prefix(&to_ui);
        ssize_t n = write(output_fd, head.ptr, head.len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No reader to tell: the job cannot be reported any more.
            _exit(1);
        }
        bufchain_consume(&to_ui, size_t(n));
    }
}

void send_frame(unsigned char type, const strbuf *payload) {
    if (!to_ui_ready) {
        bufchain_init(&to_ui);
        to_ui_ready = true;
    }
    size_t len = payload ? payload->len : 0;
    unsigned char header[5] = {type, (unsigned char)(len >> 24), (unsigned char)(len >> 16),
                               (unsigned char)(len >> 8), (unsigned char)len};
    bufchain_add(&to_ui, header, sizeof(header));
    if (len)
        bufchain_add(&to_ui, payload->u, len);
    flush_to_ui();
}
