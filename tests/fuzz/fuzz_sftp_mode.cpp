// SFTP mode (the session's object) against a scripted server. The input is
// a script: a byte of operations to queue (one bit each: list, stat, make
// folder, remove, rename, create, download, upload), a byte of the moment
// to cancel the download, then steps of one byte and an SSH string. The
// byte picks which outstanding request the reply answers (by its distance
// from the oldest one sent, or a made-up id when its top bit is set) and
// whether the string is sent as raw stream bytes instead of a framed reply
// (type byte and body after the id).
//
// Invariants: no crash or leak; nothing is left outstanding once the
// connection is gone; every queued operation is answered exactly once,
// unless the session failed (a bad VERSION or an over-long packet); no
// operation's reply is sent before its queueing.
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frontend/sftp.h"
#include "frontend/sftp_mode.h"
#include "fuzz_check.h"
#include "protocol/frames.h"
#include "runtime/marshal.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

struct ScriptHost final : SftpModeHost {
    std::string sent;
    std::map<uint32_t, int> answers; // operation id -> final frames
    bool up = true, failed = false;
    bool may_start() override { return true; }
    bool connected() override { return up; }
    bool stopped() override { return failed; }
    void send(const void *d, size_t n) override { sent.append(static_cast<const char *>(d), n); }
    size_t sendbuffer() override { return 0; }
    void frame(unsigned char type, const strbuf *p) override {
        if (type == VN_FRAME_SFTP_READY || type == VN_FRAME_SFTP_PROGRESS || !p || p->len < 4)
            return;
        answers[GET_32BIT_MSB_FIRST(p->u)]++;
    }
    void log(const char *) override {}
    void fatal(const char *) override { failed = true; }
    void unthrottle() override {}
    void wake() override {}
};

// A private folder with a small file to upload and room for downloads.
const std::string &work_dir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/fuzz-sftp-mode-XXXXXX";
        if (!mkdtemp(tmpl))
            abort();
        std::string d = tmpl;
        int fd = open((d + "/src").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, "0123456789abcdef", 16) != 16)
            abort();
        close(fd);
        return d;
    }();
    return dir;
}

// The ids of the requests the client has sent, oldest first.
std::vector<uint32_t> request_ids(const std::string &sent) {
    std::vector<uint32_t> ids;
    size_t pos = 0;
    while (sent.size() - pos >= 9) {
        uint32_t len = GET_32BIT_MSB_FIRST(sent.data() + pos);
        if (static_cast<unsigned char>(sent[pos + 4]) != SSH_FXP_INIT)
            ids.push_back(GET_32BIT_MSB_FIRST(sent.data() + pos + 5));
        pos += 4 + size_t(len);
    }
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string &dir = work_dir();
    BinarySource script(make_ptrlen(data, size));
    unsigned ops = get_byte(&script);
    unsigned cancel_at = get_byte(&script);

    ScriptHost host;
    SftpMode mode(&host);
    // The server's VERSION comes first, as the script's first reply.
    mode.step();
    std::vector<uint32_t> queued;
    static const unsigned char codes[] = {VN_SFTP_OP_LIST,   VN_SFTP_OP_STAT,
                                          VN_SFTP_OP_MKDIR,  VN_SFTP_OP_REMOVE,
                                          VN_SFTP_OP_RENAME, VN_SFTP_OP_CREATE,
                                          VN_SFTP_OP_DOWNLOAD, VN_SFTP_OP_UPLOAD};
    for (unsigned i = 0; i < 8; i++) {
        if (!(ops & (1u << i)))
            continue;
        uint32_t id = i + 1;
        strbuf_ptr f = strbuf_make();
        put_uint32(f.get(), id);
        put_byte(f.get(), codes[i]);
        if (codes[i] == VN_SFTP_OP_UPLOAD)
            put_stringz(f.get(), (dir + "/src").c_str());
        else
            put_stringz(f.get(), "/remote");
        if (vn_sftp_op_has_second_path(codes[i]))
            put_stringz(f.get(), codes[i] == VN_SFTP_OP_DOWNLOAD ? (dir + "/got").c_str()
                                                                 : "/remote2");
        BinarySource src(make_ptrlen(f->u, f->len));
        mode.enqueue(&src);
        queued.push_back(id);
    }

    size_t answered_before = 0;
    for (int steps = 0; steps < 256 && !host.failed; steps++) {
        unsigned char how = get_byte(&script);
        ptrlen reply = get_string(&script);
        if (get_err(&script))
            break;
        if (unsigned(steps) == cancel_at)
            mode.cancel(7);
        strbuf_ptr pkt = strbuf_make();
        if (how & 0x40) {
            put_datapl(pkt.get(), reply); // raw bytes of the stream
        } else {
            std::vector<uint32_t> ids = request_ids(host.sent);
            BinarySource r(reply);
            unsigned char type = get_byte(&r);
            ptrlen rest = get_data(&r, get_avail(&r));
            put_uint32(pkt.get(), 0);
            put_byte(pkt.get(), type);
            if (type != SSH_FXP_VERSION) {
                uint32_t id = (how & 0x80) || ids.empty() ? 0x100u + (how & 0x3F)
                                                          : ids[(how & 0x3F) % ids.size()];
                put_uint32(pkt.get(), id);
            }
            put_datapl(pkt.get(), rest);
            PUT_32BIT_MSB_FIRST(pkt->u, uint32_t(pkt->len - 4));
        }
        mode.feed(pkt->u, pkt->len);
        mode.step();
        size_t answered = 0;
        for (auto &[id, n] : host.answers) {
            FUZZ_CHECK(n == 1);
            answered++;
        }
        FUZZ_CHECK(answered >= answered_before);
        answered_before = answered;
    }
    // The connection goes: whatever is running or queued is answered.
    host.up = false;
    mode.step();
    FUZZ_CHECK(mode.outstanding() == 0 || host.failed);
    if (!host.failed && mode.ready()) {
        for (uint32_t id : queued)
            FUZZ_CHECK(host.answers[id] == 1);
    }
    for (auto &[id, n] : host.answers)
        FUZZ_CHECK(n == 1);
    unlink((dir + "/got").c_str());
    return 0;
}
