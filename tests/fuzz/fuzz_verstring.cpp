// The version exchange (client side) on any bytes: the first byte picks the
// protocol versions we accept, bare (connection-sharing) mode, the
// drop-start setting and the piece size. At most one ending; an agreed version is 1 or
// 2 and the remote line it came from is one line, without its ending,
// starting with the prefix.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "network/proxy.h"
#include "runtime/logging.h"
#include "ssh/verstring.h"
#include "ssh_fuzz_support.h"

namespace {

struct Receiver final : ssh_version_receiver {
    int major = 0, calls = 0;
    void got_ssh_version(int v) override {
        major = v;
        calls++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    static Conf *base = fuzz_default_conf();
    Conf *conf = conf_copy(base);
    int sshprot = data[0] & 3;
    bool bare = data[0] & 4;
    conf_set_int(conf, CONF_SshProt, sshprot);
    conf_set_int(conf, CONF_BugDropStart, (data[0] & 16) ? FORCE_ON : AUTO);
    size_t step = 1 + size_t(data[0] >> 5) * 37;
    FuzzLogPolicy lp;
    LogState *logctx = log_init(&lp, conf);
    Receiver rcv;
    PacketFramer *bpp = ssh_verstring_new(conf, logctx, bare, sshprot == 0 ? "1.5" : "2.0",
                                          &rcv, false, "Zarvo");
    bufchain in, out;
    bufchain_init(&in);
    bufchain_init(&out);
    PacketLogSettings pls;
    FuzzSsh ssh;
    bpp->in_raw = &in;
    bpp->out_raw = &out;
    bpp->pls = &pls;
    bpp->logctx = logctx;
    bpp->ssh = &ssh;
    queue_idempotent_callback(&bpp->ic_in_raw);
    fuzz_run_all_callbacks();
    for (size_t pos = 1; pos < size && !rcv.calls && !ssh.endings; pos += step) {
        size_t n = size - pos < step ? size - pos : step;
        bufchain_add(&in, data + pos, n);
        queue_idempotent_callback(&bpp->ic_in_raw);
        fuzz_run_all_callbacks();
    }
    if (!rcv.calls && !ssh.endings) {
        bpp->input_eof = true;
        queue_idempotent_callback(&bpp->ic_in_raw);
        fuzz_run_all_callbacks();
    }
    FUZZ_CHECK(rcv.calls <= 1 && !(rcv.calls && ssh.endings));
    if (rcv.calls) {
        FUZZ_CHECK(rcv.major == 1 || rcv.major == 2);
        const char *remote = ssh_verstring_get_remote(bpp);
        FUZZ_CHECK(remote);
        const char *prefix = bare ? ssh_bare_connection_prefix : "SSH-";
        FUZZ_CHECK(!strncmp(remote, prefix, strlen(prefix)));
        // One line, its ending gone; a CR inside stays, as the exchange
        // hash takes the line exactly as sent.
        size_t len = strlen(remote);
        FUZZ_CHECK(!strchr(remote, '\n') && (len == 0 || remote[len - 1] != '\r'));
        ssh_verstring_get_bugs(bpp);
        FUZZ_CHECK(ssh_verstring_get_local(bpp) != nullptr);
    }
    ssh_verstring_state_name(bpp);
    ssh_bpp_free(bpp);
    fuzz_run_all_callbacks();
    bufchain_clear(&in);
    bufchain_clear(&out);
    log_free(logctx);
    conf_free(conf);
    return 0;
}
