// The bare SSH-2 framer of connection sharing: a 32-bit length, the type
// byte and the payload; no padding, MAC or encryption.
#include <algorithm>
#include <cstring>

#include "runtime/memory.h"
#include "ssh/bpp.h"

namespace {

// Turns the raw byte stream into packets and packets back into bytes. handle_input alternates
// step_length and step_body until the input runs short or the state becomes Ended, and pushes
// finished packets onto in_pq; handle_output empties out_pq into out_raw. The fields state,
// packetlen, got and pktin carry a half-read packet from one call to the next, so a packet may
// arrive in any number of pieces.
enum class BareState { Length, Body, Ended };

struct Ssh2BareBpp final : PacketFramer {
    BareState state = BareState::Length;
    uint32_t packetlen = 0;
    uint32_t got = 0;          // bytes of the packet taken so far
    RxPacket *pktin = nullptr; // the packet being read
    unsigned long incoming_sequence = 0, outgoing_sequence = 0;

    Ssh2BareBpp() : PacketFramer(SSH2_BARE_MAX_PAYLOAD) {}
    ~Ssh2BareBpp() override {
        if (pktin)
            ssh_free_pktin(pktin);
    }

    void handle_input() override;
    void handle_output() override;
    TxPacket *new_pktout(int type) override;
    void queue_disconnect(const char *msg, int category) override {
        ssh2_bpp_queue_disconnect(this, msg, category);
    }

    enum class Step { Continue, NeedInput, Ended };
    Step step_length();
    Step step_body();
};

Ssh2BareBpp::Step Ssh2BareBpp::step_length() {
    unsigned char lenbuf[4];
    if (!bufchain_try_fetch_consume(in_raw, lenbuf, 4))
        return Step::NeedInput;
    packetlen = GET_32BIT_MSB_FIRST(lenbuf);
    // Zero is refused because the type byte counts towards the length: step_body reads data[0] and
    // computes packetlen - 1, which would wrap. The smallest valid length is 1, a type with an
    // empty body.
    if (packetlen == 0 || packetlen >= SSH2_MAX_PACKET_LEN) {
        state = BareState::Ended;
        ssh_sw_abort(ssh, "Invalid packet length received");
        return Step::Ended;
    }
    pktin = ssh_new_pktin(packetlen);
    got = 0;
    state = BareState::Body;
    return Step::Continue;
}

Ssh2BareBpp::Step Ssh2BareBpp::step_body() {
    // Taken as it arrives: a packet may be larger than the raw input the
    // SSH object lets wait before it stops reading the socket.
    size_t take = std::min<size_t>(bufchain_size(in_raw), packetlen - got);
    // With packetlen 10 and 4 bytes waiting, this takes 4 and asks for more; if 8 are waiting next
    // time, it takes 6 and leaves 2 for the next length field.
    bufchain_fetch_consume(in_raw, pktin->data + got, take);
    got += uint32_t(take);
    if (got < packetlen)
        return Step::NeedInput;
    // The packet leaves pktin here, so the destructor cannot free one that has already been queued
    // or freed.
    RxPacket *pkt = pktin;
    pktin = nullptr;
    pkt->sequence = incoming_sequence++;
    pkt->type = pkt->data[0];
    ptrlen body = make_ptrlen(pkt->data + 1, packetlen - 1);
    pkt->src = BinarySource(body);
    pkt->formal_size = body.len;
    state = BareState::Length;

    if (pkt->type == SSH2_MSG_EXT_INFO) {
        ssh_free_pktin(pkt);
        state = BareState::Ended;
        ssh_proto_error(ssh, "Remote side sent SSH2_MSG_EXT_INFO in bare connection protocol");
        return Step::Ended;
    }
    ssh2_bpp_log_incoming(this, pkt, body);
    if (ssh2_bpp_check_unimplemented(this, pkt)) {
        ssh_free_pktin(pkt);
        return Step::Continue;
    }
    pq_push(&in_pq, pkt);
    return Step::Continue;
}

void Ssh2BareBpp::handle_input() {
    for (;;) {
        if (state == BareState::Ended)
            return;
        Step r = state == BareState::Length ? step_length() : step_body();
        if (r == Step::Ended)
            return;
        if (r == Step::NeedInput) {
            // The end of input is considered only once a step lacks bytes, so complete packets
            // still in in_raw are delivered first.
            if (input_eof && ssh2_bpp_input_eof_ready(this)) {
                state = BareState::Ended;
                ssh2_bpp_report_input_eof(this);
            }
            return;
        }
    }
}

TxPacket *Ssh2BareBpp::new_pktout(int type) {
    TxPacket *pkt = ssh_new_packet();
    pkt->type = type;
    memset(ssh_pktout_append(pkt, 4), 0, 4);
    put_byte(pkt, static_cast<unsigned char>(type));
    // The prefix is 5, length field plus type byte, which makes the log start at the payload.
    pkt->prefix = pkt->length;
    return pkt;
}

void Ssh2BareBpp::handle_output() {
    while (TxPacket *pkt = pq_pop(&out_pq)) {
        ssh2_bpp_log_outgoing(this, pkt, outgoing_sequence);
        // The length does not count its own four bytes: a 10-byte payload gives pkt->length 15 and
        // writes 11.
        PUT_32BIT_MSB_FIRST(pkt->data, uint32_t(pkt->length - 4));
        bufchain_add(out_raw, pkt->data, pkt->length);
        outgoing_sequence++;
        ssh_free_pktout(pkt);
    }
    ssh_sendbuffer_changed(ssh);
}

} // namespace

PacketFramer *ssh2_bare_bpp_new(LogState *logctx) {
    auto *s = new Ssh2BareBpp;
    ssh_bpp_common_setup(s);
    s->logctx = logctx;
    return s;
}
