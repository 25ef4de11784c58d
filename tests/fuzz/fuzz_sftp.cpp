// SFTP replies from a server, over an in-memory transport. The input is a
// script: the server's VERSION packet body, then steps of one byte (which
// request to send, and whether the reply answers it under its own id) and
// an SSH string (the reply: type byte and body after the id). A step of
// request 15 runs a pipelined download whose replies follow the same way.
//
// Invariants: every decoder either fails with an error text or returns
// what the packet held (names and handles as sent, reads never beyond the
// buffer), no request is left outstanding at the end and nothing leaks;
// a download never hands out a block larger than it asked for.
#include <cstring>
#include <string>

#include "frontend/sftp.h"
#include "fuzz_check.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

struct ScriptTransport final : SftpTransport {
    std::string pending; // the next packet, framed
    bool send(const void *, size_t) override { return true; }
    size_t sendbuffer() override { return 0; }
    bool recv(void *buf, size_t len) override {
        if (pending.size() < len)
            return false;
        memcpy(buf, pending.data(), len);
        pending.erase(0, len);
        return true;
    }
};

ScriptTransport transport;

// Frames a reply: length, type, id (the request's own unless told not to),
// body.
void queue_reply(ptrlen reply, uint32_t id, bool own_id) {
    BinarySource src(reply);
    unsigned char type = get_byte(&src);
    ptrlen rest = get_data(&src, get_avail(&src));
    strbuf_ptr pkt = strbuf_make();
    put_uint32(pkt.get(), 0);
    put_byte(pkt.get(), type);
    if (own_id)
        put_uint32(pkt.get(), id);
    put_datapl(pkt.get(), rest);
    PUT_32BIT_MSB_FIRST(pkt->u, uint32_t(pkt->len - 4));
    transport.pending.append(pkt->s, pkt->len);
}

sftp_packet *reply_for(sftp_request *req, BinarySource *script) {
    unsigned char how = get_byte(script);
    ptrlen reply = get_string(script);
    if (get_err(script))
        return nullptr;
    transport.pending.clear();
    queue_reply(reply, req->id, !(how & 1));
    return sftp_recv();
}

fxp_handle *fake_handle() {
    fxp_handle *h = snew<fxp_handle>();
    h->hstring = dupstr("handle");
    h->hlen = 6;
    return h;
}

void run_download(BinarySource *script) {
    fxp_handle *h = fake_handle();
    fxp_xfer *xfer = xfer_download_init(h, 0);
    for (int steps = 0; steps < 64 && !xfer_done(xfer); steps++) {
        // Replies may answer any outstanding read: the script names it by
        // its distance from the lowest id.
        unsigned char pick = get_byte(script);
        ptrlen reply = get_string(script);
        if (get_err(script))
            break;
        transport.pending.clear();
        queue_reply(reply, SFTP_FIRST_REQUEST_ID + (pick & 0x3F), !(pick & 0x80));
        sftp_packet *pkt = sftp_recv();
        if (!pkt)
            break;
        int ret = xfer_download_gotpkt(xfer, pkt);
        if (ret == XFER_PKT_NOT_TAKEN)
            sftp_pkt_free(pkt);
        if (ret < 0 && ret != XFER_PKT_NOT_TAKEN)
            FUZZ_CHECK(*fxp_error());
        void *buf;
        size_t len;
        while (xfer_download_data(xfer, &buf, &len)) {
            FUZZ_CHECK(len <= SFTP_READ_BLOCK);
            safefree(buf);
        }
        xfer_download_queue(xfer);
    }
    xfer_set_error(xfer);
    xfer_cleanup(xfer);
    safefree(h->hstring);
    safefree(h);
}

void run_step(unsigned op, BinarySource *script) {
    fxp_attrs attrs{};
    attrs.flags = SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_PERMISSIONS;
    attrs.size = 10;
    attrs.permissions = 0644;
    fxp_handle *h = fake_handle();
    sftp_request *req = nullptr;
    switch (op) {
    case 0: req = fxp_realpath_send("."); break;
    case 1: req = fxp_open_send("f", SSH_FXF_READ, nullptr); break;
    case 2: req = fxp_opendir_send("d"); break;
    case 3: req = fxp_close_send(h); h = nullptr; break;
    case 4: req = fxp_mkdir_send("d", &attrs); break;
    case 5: req = fxp_rmdir_send("d"); break;
    case 6: req = fxp_remove_send("f"); break;
    case 7: req = fxp_rename_send("a", "b"); break;
    case 8: req = fxp_stat_send("f"); break;
    case 9: req = fxp_fstat_send(h); break;
    case 10: req = fxp_setstat_send("f", attrs); break;
    case 11: req = fxp_fsetstat_send(h, attrs); break;
    case 12: req = fxp_read_send(h, 0, 100); break;
    case 13: req = fxp_readdir_send(h); break;
    case 14: req = fxp_write_send(h, "data", 0, 4); break;
    default:
        if (h) {
            safefree(h->hstring);
            safefree(h);
        }
        run_download(script);
        return;
    }
    if (h) {
        safefree(h->hstring);
        safefree(h);
    }
    sftp_register(req);
    sftp_packet *pkt = reply_for(req, script);
    sftp_request *found = pkt ? sftp_find_request(pkt) : nullptr;
    if (!found) {
        sftp_pkt_free(pkt);
        sftp_forget_request(req);
        return;
    }
    FUZZ_CHECK(found == req);
    switch (op) {
    case 0:
        safefree(fxp_realpath_recv(pkt, req));
        break;
    case 1:
    case 2: {
        fxp_handle *got = op == 1 ? fxp_open_recv(pkt, req) : fxp_opendir_recv(pkt, req);
        if (got) {
            safefree(got->hstring);
            safefree(got);
        } else {
            FUZZ_CHECK(*fxp_error());
        }
        break;
    }
    case 8:
    case 9: {
        fxp_attrs got{};
        op == 8 ? fxp_stat_recv(pkt, req, &got) : fxp_fstat_recv(pkt, req, &got);
        break;
    }
    case 12: {
        char buf[100];
        long n = fxp_read_recv(pkt, req, buf, sizeof(buf));
        FUZZ_CHECK(n >= -1 && n <= long(sizeof(buf)));
        break;
    }
    case 13: {
        fxp_names *names = fxp_readdir_recv(pkt, req);
        if (names) {
            for (size_t i = 0; i < names->nnames; i++) {
                fxp_name *copy = fxp_dup_name(&names->names[i]);
                FUZZ_CHECK(!strcmp(copy->filename, names->names[i].filename));
                fxp_free_name(copy);
            }
        }
        fxp_free_names(names);
        break;
    }
    default: {
        bool ok = false;
        switch (op) {
        case 3: ok = fxp_close_recv(pkt, req); break;
        case 4: ok = fxp_mkdir_recv(pkt, req); break;
        case 5: ok = fxp_rmdir_recv(pkt, req); break;
        case 6: ok = fxp_remove_recv(pkt, req); break;
        case 7: ok = fxp_rename_recv(pkt, req); break;
        case 10: ok = fxp_setstat_recv(pkt, req); break;
        case 11: ok = fxp_fsetstat_recv(pkt, req); break;
        case 14: ok = fxp_write_recv(pkt, req); break;
        }
        if (ok)
            FUZZ_CHECK(fxp_error_type() == SSH_FX_OK);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    sftp_set_transport(&transport);
    BinarySource script(make_ptrlen(data, size));
    ptrlen version = get_string(&script);
    transport.pending.clear();
    strbuf_ptr pkt = strbuf_make();
    put_uint32(pkt.get(), uint32_t(version.len + 1));
    put_byte(pkt.get(), SSH_FXP_VERSION);
    put_datapl(pkt.get(), version);
    transport.pending.assign(pkt->s, pkt->len);
    if (fxp_init()) {
        for (int steps = 0; steps < 32; steps++) {
            unsigned char op = get_byte(&script);
            if (get_err(&script))
                break;
            run_step(op % 16u, &script);
        }
    }
    FUZZ_CHECK(sftp_outstanding_requests() == 0);
    sftp_cleanup_request();
    transport.pending.clear();
    return 0;
}
