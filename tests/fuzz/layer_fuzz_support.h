// What the protocol-layer fuzz targets share: an SSH object that records
// its first ending, a framer that only carries packets between in-memory
// queues, and the input format that turns fuzz bytes into server packets.
//
// Input format: records of a type byte, a two-byte big-endian length and
// that many body bytes. A record that runs past the end takes what is
// left.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "runtime/stripctrl.h"
#include "queue_framer.h"
#include "ssh/layer.h"

struct LayerFuzzSsh final : Ssh {
    int endings = 0;
    std::string first;
    int exitcode = -1;
    void end(const char *kind, const char *m) {
        if (endings++ == 0)
            first = std::string(kind) + ": " + (m ? m : "");
    }
    void remote_error(const char *m) override { end("remote_error", m); }
    void remote_eof(const char *m) override { end("remote_eof", m); }
    void proto_error(const char *m) override { end("proto_error", m); }
    void sw_abort(const char *m) override { end("sw_abort", m); }
    void user_close(const char *m) override { end("user_close", m); }
    void sw_abort_deferred(const char *m) override { end("sw_abort", m); }
    void check_frozen() override {}
    void sendbuffer_changed() override {}
    void throttle_conn(int) override {}
    void got_exitcode(int status) override { exitcode = status; }
    bool is_bare() override { return false; }
};

struct FuzzRecord {
    int type;
    std::string body;
};

// The next record of the input, or false at its end.
inline bool fuzz_next_record(const uint8_t *&data, size_t &size, FuzzRecord *rec) {
    if (size < 1)
        return false;
    rec->type = data[0];
    size_t len = size >= 3 ? size_t(data[1]) << 8 | data[2] : 0;
    size_t head = size >= 3 ? 3 : size;
    data += head;
    size -= head;
    if (len > size)
        len = size;
    rec->body.assign(reinterpret_cast<const char *>(data), len);
    data += len;
    size -= len;
    return true;
}

inline RxPacket *fuzz_make_pktin(const FuzzRecord &rec) {
    RxPacket *p = ssh_new_pktin(rec.body.size());
    memcpy(p->data, rec.body.data(), rec.body.size());
    p->type = rec.type;
    p->src = BinarySource(p->data, rec.body.size());
    p->formal_size = rec.body.size();
    return p;
}

// A sent packet's body after its type byte.
inline std::string fuzz_pktout_body(const TxPacket *p) {
    return std::string(reinterpret_cast<const char *>(p->data) + p->prefix,
                       p->length - p->prefix);
}

// No terminal control byte reaches the user from text the server chose
// once it has been through a control-character filter.
inline bool fuzz_no_escape(const std::string &s) { return s.find('\x1b') == std::string::npos; }

// A seat that keeps what it is shown, filters server text like a real
// one and answers every prompt (until the eighth prompt set, which the
// user gives up on); every text it is asked must be free of escapes.
struct AnsweringSeat final : TestSeatBase {
    std::string err, shown;
    size_t last_prompts = 0;
    int asked = 0;
    size_t output(SeatOutputType, const void *d, size_t n) override {
        err.append(static_cast<const char *>(d), n);
        return 0;
    }
    size_t banner(const void *d, size_t n) override {
        shown.append(static_cast<const char *>(d), n);
        return 0;
    }
    StripCtrlChars *stripctrl_new(BinarySink *bs, SeatInteractionContext) override {
        return ::stripctrl_new(bs, false, 0);
    }
    SeatPromptReply get_userpass_input(prompts_t *p) override {
        if (p->spr.kind != SPRK_PENDING)
            return p->spr;
        // A server can keep asking; after a while the user gives up.
        if (++asked > 8) {
            p->spr = SPR_USER_ABORT;
            return p->spr;
        }
        for (size_t i = 0; i < p->n_prompts; i++) {
            FUZZ_CHECK(fuzz_no_escape(p->prompts[i]->prompt));
            prompt_set_result(p->prompts[i], "fuzz-answer");
        }
        FUZZ_CHECK(fuzz_no_escape(p->name));
        FUZZ_CHECK(fuzz_no_escape(p->instruction));
        last_prompts = p->n_prompts;
        p->spr = SPR_OK;
        return p->spr;
    }
};
