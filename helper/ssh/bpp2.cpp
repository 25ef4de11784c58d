// The SSH-2 binary packet protocol: packet framing with encryption, MAC
// and compression. Input is a state machine (one step per state, driven
// by handle_input) that resumes wherever it ran out of raw bytes.
#include <algorithm>
#include <cstring>

#include "crypto/cipher.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "ssh/bpp.h"
#include "ssh/compression.h"

namespace {

// The state of one direction of traffic. New keys replace the cipher and MAC, but the sequence
// number carries on across them unless a reset is asked for.
struct Direction {
    unsigned long sequence = 0; // 64-bit count; its low 32 bits go on the wire
    cipher_inst *cipher = nullptr;
    mac_inst *mac = nullptr;
    bool etm_mode = false;
    // Compression agreed on but put off until USERAUTH_SUCCESS; null when nothing is waiting.
    const compression_desc *pending_compression = nullptr;
};

// A packet takes one of three routes from Start: CbcMacInit and CbcMacSearch, EtmLength and
// EtmRest, or FirstBlock and Rest. All of them meet in Process, which goes back to Start, or to
// AwaitNewkeys after a NEWKEYS. Failed is never left.
enum class InState { Start, CbcMacInit, CbcMacSearch, EtmLength, EtmRest, FirstBlock, Rest,
                     Process, AwaitNewkeys, Failed };

const char *in_state_name(InState s) {
    switch (s) {
    case InState::Start: return "start";
    case InState::CbcMacInit: return "cbc-mac-init";
    case InState::CbcMacSearch: return "cbc-mac-search";
    case InState::EtmLength: return "etm-length";
    case InState::EtmRest: return "etm-rest";
    case InState::FirstBlock: return "first-block";
    case InState::Rest: return "rest";
    case InState::Process: return "process";
    case InState::AwaitNewkeys: return "await-newkeys";
    case InState::Failed: return "failed";
    }
    return "?";
}

// Continue runs the next state at once. NeedInput leaves the state as it is, to be resumed when
// more bytes come, and is the one result after which the end of input is considered. Ended goes
// with the Failed state.
enum class Step { Continue, NeedInput, Wait, Ended };

// The MAC and the separate length cipher take a 32-bit number, so the count wraps here:
// 0x100000000 becomes 0.
uint32_t wire_seq(unsigned long seq) { return uint32_t(seq & 0xFFFFFFFFu); }

// Raw bytes from in_raw become packets on in_pq through the step functions, and packets from
// out_pq become raw bytes on out_raw through format_packet. The progress of a half-read packet is
// kept in the fields, so handle_input can return at any shortage and carry on later. Reading also
// steers writing: a USERAUTH_SUCCESS starts delayed compression both ways, and an authentication
// answer releases held output.
struct Ssh2Bpp final : PacketFramer {
    InState state = InState::Start;
    // The packet being read.
    uint32_t len = 0;        // packet-length field
    size_t packetlen = 0;    // length field + 4
    size_t maclen = 0;
    size_t decrypted = 0;    // CBC length search: bytes decrypted so far
    size_t cbc_target = 0;   // CBC length search: the boundary the length names, or 0
    bool cbc_mac_finished = false;
    // Used by take_rest; the step that makes the packet's buffer must set it back to 0.
    size_t got = 0;          // bytes of the packet's rest taken so far
    int cipherblk = 8;
    RxPacket *pktin = nullptr;
    unsigned char lenbuf[4] = {};
    unsigned char firstblk[64] = {};

    // The stats pointer may point at this member, so the object must stay where it was created and
    // not be copied.
    RekeyDataCounters own_stats; // when the caller keeps none
    RekeyDataCounters *stats;
    bool cbc_ignore_workaround = false;
    Direction in, out;
    ssh_decompressor *in_decomp = nullptr;
    ssh_compressor *out_comp = nullptr;
    bool is_server;
    // The first is set on reading NEWKEYS and cleared when the inbound keys are installed; it
    // stops input. The second stops output until the server answers an authentication request.
    bool pending_newkeys = false, pending_compression = false;
    bool seen_userauth_success = false, enforce_next_packet_is_userauth_success = false;
    // Stops counting at 2, since all that matters is whether the latest NEWKEYS was the first one.
    int nnewkeys = 0;
    int prev_type = 0;

    Ssh2Bpp(RekeyDataCounters *st, bool server)
        : PacketFramer(0xFFFFFFFFu), stats(st ? st : &own_stats), is_server(server) {}
    ~Ssh2Bpp() override;

    void handle_input() override;
    void handle_output() override;
    TxPacket *new_pktout(int type) override;
    void queue_disconnect(const char *msg, int category) override {
        ssh2_bpp_queue_disconnect(this, msg, category);
    }

    Step step_start();
    Step step_cbc_mac_init();
    Step step_cbc_mac_search();
    Step step_etm_length();
    Step step_etm_rest();
    Step step_first_block();
    Step step_rest();
    Step step_process();

    void new_packet_buffer(size_t n);
    bool take_rest(size_t at, size_t need);
    void format_packet(TxPacket *pkt);
    // The packet is padded to at least 8 bytes even without a cipher or with one of smaller
    // blocks.
    int out_blocksize() const {
        return out.cipher ? std::max(8, int(ssh_cipher_alg(out.cipher)->blksize)) : 8;
    }
    size_t out_maclen() const { return out.mac ? size_t(out.mac->vt->len) : 0; }
    void free_direction(Direction *d);
};

void Ssh2Bpp::free_direction(Direction *d) {
    // The MAC goes first because it was created with the cipher and may refer to it.
    if (d->mac)
        ssh2_mac_free(d->mac);
    if (d->cipher)
        ssh_cipher_free(d->cipher);
    d->mac = nullptr;
    d->cipher = nullptr;
}

Ssh2Bpp::~Ssh2Bpp() {
    free_direction(&in);
    free_direction(&out);
    if (in_decomp)
        in_decomp->vt->decompress_free(in_decomp);
    if (out_comp)
        out_comp->vt->compress_free(out_comp);
    if (pktin)
        ssh_free_pktin(pktin);
    // The normal path wipes this block after copying it, but a packet refused for its length
    // leaves its decrypted start here.
    smemclr(firstblk, sizeof(firstblk));
}

void Ssh2Bpp::new_packet_buffer(size_t n) {
    if (pktin)
        ssh_free_pktin(pktin);
    pktin = ssh_new_pktin(n);
}

// ---------------------------------------------------------------------------
// Reading

Step Ssh2Bpp::step_start() {
    // Worked out anew for each packet, because the keys may have changed since the last one.
    cipherblk = in.cipher ? std::max(8, int(ssh_cipher_alg(in.cipher)->blksize)) : 8;
    maclen = in.mac ? size_t(in.mac->vt->len) : 0;
    // Only CBC with the MAC over the plain text needs the search. In ETM mode the MAC can be
    // checked before decryption; the remaining cases, including no cipher at all, decrypt one
    // block to learn the length.
    if (in.cipher && (ssh_cipher_alg(in.cipher)->flags & CIPHER_FLAG_CBC) && in.mac &&
        !in.etm_mode)
        state = InState::CbcMacInit;
    else if (in.mac && in.etm_mode)
        state = InState::EtmLength;
    else
        state = InState::FirstBlock;
    return Step::Continue;
}

// CBC with a MAC: no length is believed before the MAC has vouched for it,
// so the packet's end is searched for block by block up to the largest
// packet. Only the boundary the length field names can end the packet, so
// the MAC is finished there alone (the running MAC state carries on
// through the rest of the search), and the blocks between are decrypted
// and hashed as they arrive, in whole runs. A search that finds nothing
// finishes one MAC too before it gives up, so its time does not tell
// whether the length field named a boundary.
Step Ssh2Bpp::step_cbc_mac_init() {
    // The search keeps maclen bytes received beyond the decrypted part, so it cannot start until
    // that many have come. They go to the front of the buffer and are themselves the packet's
    // first ciphertext.
    if (bufchain_size(in_raw) < maclen)
        return Step::NeedInput;
    new_packet_buffer(SSH2_MAX_PACKET_LEN + maclen);
    bufchain_fetch_consume(in_raw, pktin->data, maclen);
    ssh2_mac_start(in.mac);
    // The sequence number is hashed ahead of the packet although it is never sent.
    put_uint32(in.mac, wire_seq(in.sequence));
    decrypted = 0;
    cbc_target = 0;
    cbc_mac_finished = false;
    state = InState::CbcMacSearch;
    return Step::Continue;
}

Step Ssh2Bpp::step_cbc_mac_search() {
    const size_t blk = size_t(cipherblk);
    const size_t last = SSH2_MAX_PACKET_LEN / blk * blk; // the furthest boundary
    unsigned char *d = pktin->data;
    for (;;) {
        // No further whole block would fit under the limit, so the search is over, whether or not
        // a named boundary failed its MAC on the way.
        if (decrypted + blk > SSH2_MAX_PACKET_LEN) {
            if (!cbc_mac_finished) {
                unsigned char discard[64] = {};
                ssh2_mac_verresult(in.mac, discard);
                smemclr(discard, sizeof(discard));
            }
            state = InState::Failed;
            ssh_sw_abort(ssh, "No valid incoming packet found");
            return Step::Ended;
        }
        // Only whole blocks can be decrypted: with 16-byte blocks and 40 bytes waiting, 32 are
        // usable and 8 stay in in_raw. The fields hold all progress, so a later call goes on from
        // the same block.
        const size_t avail = bufchain_size(in_raw) / blk * blk;
        if (avail == 0)
            return Step::NeedInput;
        // The first block alone (it holds the length), then up to the
        // named boundary, then on to the furthest one.
        const size_t stop = decrypted == 0 ? blk : cbc_target > decrypted ? cbc_target : last;
        const size_t take = std::min(avail, stop - decrypted);
        // The buffer holds the ciphertext from `decrypted` on, with the
        // last maclen bytes received (the candidate MAC) at its end.
        bufchain_fetch_consume(in_raw, d + decrypted + maclen, take);
        // Decryption lags maclen bytes behind what was received. The bytes past this run stay as
        // they came, since they may be the MAC or the ciphertext of the next block.
        ssh_cipher_decrypt(in.cipher, d + decrypted, int32_t(take));
        put_data(in.mac, d + decrypted, take);
        if (decrypted == 0) {
            // With 16-byte blocks, a length field of 44 names the boundary 48. A field of 45 gives
            // 49, which is no boundary, so cbc_target stays 0 and is never reached, as decrypted
            // is above 0 by the time they are compared.
            const size_t named = size_t(GET_32BIT_MSB_FIRST(d)) + 4;
            if (named % blk == 0 && named <= last)
                cbc_target = named;
        }
        decrypted += take;
        if (decrypted == cbc_target) {
            cbc_mac_finished = true;
            // On a mismatch the loop carries on to the furthest boundary instead of failing here,
            // so that the point of failure does not show where the length pointed.
            if (ssh2_mac_verresult(in.mac, d + decrypted)) {
                len = uint32_t(decrypted - 4);
                packetlen = decrypted;
                state = InState::Process;
                return Step::Continue;
            }
        }
    }
}

Step Ssh2Bpp::step_etm_length() {
    if (!bufchain_try_fetch_consume(in_raw, lenbuf, 4))
        return Step::NeedInput;
    const cipher_desc *alg = in.cipher ? ssh_cipher_alg(in.cipher) : nullptr;
    if (alg && (alg->flags & CIPHER_FLAG_SEPARATE_LENGTH)) {
        // Decrypt a copy: the MAC covers the length as received.
        unsigned char copy[4];
        memcpy(copy, lenbuf, 4);
        ssh_cipher_decrypt_length(in.cipher, copy, 4, wire_seq(in.sequence));
        len = GET_32BIT_MSB_FIRST(copy);
    } else {
        len = GET_32BIT_MSB_FIRST(lenbuf);
    }
    // In this mode the length field is outside the encrypted part, so len alone must be a multiple
    // of the block size. A length of 0 gets through here but is refused in step_process, where no
    // padding length is below it.
    if (len > SSH2_MAX_PACKET_LEN || len % uint32_t(cipherblk) != 0) {
        state = InState::Failed;
        ssh_sw_abort(ssh, "Incoming packet length field was garbled");
        return Step::Ended;
    }
    packetlen = size_t(len) + 4;
    new_packet_buffer(packetlen + maclen);
    // The length goes in as it was received, for the MAC check; step_etm_rest puts the plain value
    // in afterwards.
    memcpy(pktin->data, lenbuf, 4);
    got = 0;
    state = InState::EtmRest;
    return Step::Continue;
}

// Takes the rest of the packet (`need` bytes at `at`) as it arrives: a
// packet may be larger than the raw input the SSH object lets wait before
// it stops reading the socket. True once all of it is there.
bool Ssh2Bpp::take_rest(size_t at, size_t need) {
    // Never takes more than this packet needs, so the next packet's bytes stay queued. When
    // nothing is needed it succeeds without any input.
    size_t take = std::min(bufchain_size(in_raw), need - got);
    bufchain_fetch_consume(in_raw, pktin->data + at + got, take);
    got += take;
    return got == need;
}

Step Ssh2Bpp::step_etm_rest() {
    if (!take_rest(4, packetlen - 4 + maclen))
        return Step::NeedInput;
    // The MAC covers ciphertext, so a forged packet is refused before any of it is decrypted.
    if (!ssh2_mac_verify(in.mac, pktin->data, int(packetlen), wire_seq(in.sequence))) {
        state = InState::Failed;
        ssh_sw_abort(ssh, "Incorrect MAC received on packet");
        return Step::Ended;
    }
    if (in.cipher)
        ssh_cipher_decrypt(in.cipher, pktin->data + 4, int32_t(packetlen - 4));
    PUT_32BIT_MSB_FIRST(pktin->data, len);
    state = InState::Process;
    return Step::Continue;
}

Step Ssh2Bpp::step_first_block() {
    if (!bufchain_try_fetch_consume(in_raw, firstblk, size_t(cipherblk)))
        return Step::NeedInput;
    if (in.cipher)
        ssh_cipher_decrypt(in.cipher, firstblk, cipherblk);
    len = GET_32BIT_MSB_FIRST(firstblk);
    // Here the length field is part of the encrypted blocks, so len + 4 must be a multiple: with
    // 8-byte blocks 12 passes, 16 does not. The limit is tested first, which keeps the addition
    // from overflowing. A length that passes also makes packetlen at least one block, so the
    // subtraction in step_rest cannot wrap.
    if (len > SSH2_MAX_PACKET_LEN || (len + 4) % uint32_t(cipherblk) != 0) {
        state = InState::Failed;
        ssh_sw_abort(ssh, "Incoming packet was garbled on decryption");
        return Step::Ended;
    }
    packetlen = size_t(len) + 4;
    new_packet_buffer(packetlen + maclen);
    memcpy(pktin->data, firstblk, size_t(cipherblk));
    // The decrypted block now lives in the packet, so this copy is wiped.
    smemclr(firstblk, sizeof(firstblk));
    got = 0;
    state = InState::Rest;
    return Step::Continue;
}

Step Ssh2Bpp::step_rest() {
    if (!take_rest(size_t(cipherblk), packetlen - size_t(cipherblk) + maclen))
        return Step::NeedInput;
    // The first block is already decrypted, so decryption resumes behind it. The MAC covers the
    // plain text and so has to wait until all of it is there.
    if (in.cipher)
        ssh_cipher_decrypt(in.cipher, pktin->data + cipherblk,
                           int32_t(packetlen - size_t(cipherblk)));
    if (in.mac && !ssh2_mac_verify(in.mac, pktin->data, int(packetlen), wire_seq(in.sequence))) {
        state = InState::Failed;
        ssh_sw_abort(ssh, "Incorrect MAC received on packet");
        return Step::Ended;
    }
    state = InState::Process;
    return Step::Continue;
}

Step Ssh2Bpp::step_process() {
    RxPacket *pkt = pktin;
    unsigned pad = pkt->data[4];
    // Padding must leave room for its own length byte. With len 12 and pad 4 the payload is 7
    // bytes; pad 11 leaves an empty payload; pad 12 would make the subtraction below wrap.
    if (pad < 4 || pad >= len) {
        state = InState::Failed;
        ssh_sw_abort(ssh, "Invalid padding length on received packet");
        return Step::Ended;
    }
    size_t payload = len - pad - 1;

    // Counts the length field, padding and payload but not the MAC, as format_packet does for
    // output.
    rekey_counter_consume(&stats->in, packetlen);
    // The count moves on only now, because the MAC and length steps needed this packet's own
    // number.
    pkt->sequence = in.sequence++;
    if (in.cipher)
        ssh_cipher_next_message(in.cipher);
    if (in.mac)
        ssh2_mac_next_message(in.mac);

    if (in_decomp && payload > 0) {
        strbuf_ptr out_sb;
        if (!ssh_decompressor_decompress(in_decomp, make_ptrlen(pkt->data + 5, payload),
                                         &out_sb)) {
            state = InState::Failed;
            ssh_sw_abort(ssh, "Zlib decompression encountered invalid data");
            return Step::Ended;
        }
        if (out_sb) {
            // Growing may replace the packet, so pkt and pktin must both follow it; the destructor
            // frees pktin if a later step fails before the handover.
            pkt = pktin = ssh_grow_pktin(pkt, 5 + out_sb->len);
            memcpy(pkt->data + 5, out_sb->u, out_sb->len);
            payload = out_sb->len;
        }
    }

    pktin = nullptr; // from here on the packet is on its way up
    ptrlen body;
    if (payload == 0) {
        pkt->type = SSH_MSG_NO_TYPE_CODE;
        body = make_ptrlen(pkt->data + 5, 0);
    } else {
        pkt->type = pkt->data[5];
        body = make_ptrlen(pkt->data + 6, payload - 1);
    }
    pkt->src = BinarySource(body);
    pkt->formal_size = body.len;
    ssh2_bpp_log_incoming(this, pkt, body);
    // Set before the checks below, which overwrite it when the packet calls for another state.
    state = InState::Start;

    // The packet has not been queued yet, so it is freed here and reading goes on with the next
    // one.
    if (ssh2_bpp_check_unimplemented(this, pkt)) {
        ssh_free_pktin(pkt);
        return Step::Continue;
    }
    int type = pkt->type;
    pq_push(&in_pq, pkt);

    // Set by an EXT_INFO that did not directly follow the first NEWKEYS; such a packet is allowed
    // only just ahead of USERAUTH_SUCCESS.
    if (enforce_next_packet_is_userauth_success) {
        if (type != SSH2_MSG_USERAUTH_SUCCESS) {
            state = InState::Failed;
            ssh_proto_error(ssh, "Remote side sent SSH2_MSG_EXT_INFO not either preceded by "
                                 "NEWKEYS or followed by USERAUTH_SUCCESS");
            return Step::Ended;
        }
        enforce_next_packet_is_userauth_success = false;
    }

    if (type == SSH2_MSG_NEWKEYS) {
        if (nnewkeys < 2)
            nnewkeys++;
        // Nothing more can be read until the transport installs the keys.
        pending_newkeys = true;
        state = InState::AwaitNewkeys;
    } else if (type == SSH2_MSG_EXT_INFO) {
        if (prev_type == SSH2_MSG_NEWKEYS && nnewkeys == 1) {
            // Legal: straight after the first NEWKEYS.
        } else if (nnewkeys > 0 && seen_userauth_success) {
            state = InState::Failed;
            ssh_proto_error(ssh, "Remote side sent SSH2_MSG_EXT_INFO after USERAUTH_SUCCESS");
            return Step::Ended;
        } else {
            enforce_next_packet_is_userauth_success = true;
        }
    } else if (type == SSH2_MSG_USERAUTH_SUCCESS) {
        // USERAUTH_SUCCESS itself arrived uncompressed. The decompressor has to exist before the
        // loop reads the next packet, and the compressor before held output is sent.
        if (in.pending_compression) {
            in_decomp = in.pending_compression->decompress_new();
            logeventf(logctx, "Initialised delayed %s decompression",
                      in.pending_compression->text_name);
            in.pending_compression = nullptr;
        }
        if (out.pending_compression) {
            out_comp = out.pending_compression->compress_new();
            logeventf(logctx, "Initialised delayed %s compression",
                      out.pending_compression->text_name);
            out.pending_compression = nullptr;
        }
        seen_userauth_success = true;
    }
    // Any authentication answer ends the wait, not just success: after a refusal, output has to
    // flow again for the next attempt.
    if (pending_compression && ssh2_msg_is_userauth(type)) {
        // The server has answered: what waited behind the request can go.
        pending_compression = false;
        queue_idempotent_callback(&ic_out_pq);
    }
    prev_type = type;
    return Step::Continue;
}

void Ssh2Bpp::handle_input() {
    for (;;) {
        Step r = Step::Ended;
        switch (state) {
        case InState::Start: r = step_start(); break;
        case InState::CbcMacInit: r = step_cbc_mac_init(); break;
        case InState::CbcMacSearch: r = step_cbc_mac_search(); break;
        case InState::EtmLength: r = step_etm_length(); break;
        case InState::EtmRest: r = step_etm_rest(); break;
        case InState::FirstBlock: r = step_first_block(); break;
        case InState::Rest: r = step_rest(); break;
        case InState::Process: r = step_process(); break;
        case InState::Failed: return;
        case InState::AwaitNewkeys:
            // Bytes behind NEWKEYS are protected with the new keys, so they stay in in_raw.
            // ssh2_bpp_new_incoming_crypto clears the flag and wakes this function.
            if (pending_newkeys)
                return;
            state = InState::Start;
            r = Step::Continue;
            break;
        }
        if (r == Step::Ended || r == Step::Wait)
            return;
        if (r == Step::NeedInput) {
            if (input_eof && ssh2_bpp_input_eof_ready(this)) {
                state = InState::Failed;
                ssh2_bpp_report_input_eof(this);
            }
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Sending

TxPacket *Ssh2Bpp::new_pktout(int type) {
    TxPacket *pkt = ssh_new_packet();
    pkt->type = type;
    // Room for the header, filled in by format_packet once the padding is known. The type byte is
    // at offset 5, where compression also starts.
    memset(ssh_pktout_append(pkt, 5), 0, 5); // length and padding length
    put_byte(pkt, static_cast<unsigned char>(type));
    pkt->prefix = pkt->length;
    return pkt;
}

void Ssh2Bpp::format_packet(TxPacket *pkt) {
    const int blk = out_blocksize();
    const size_t mlen = out_maclen();

    // A compressor takes the minimum length itself, so the extra packet is used only without one.
    if (pkt->minlen > 0 && !out_comp) {
        // Pad the traffic up to the minimum with an IGNORE in front.
        size_t expected = (pkt->length + 4 + size_t(blk) - 1) / size_t(blk) * size_t(blk) + mlen;
        if (expected < pkt->minlen) {
            long n = long(pkt->minlen) - long(expected) - long(mlen) - 13;
            size_t ignore_len = n > 0 ? size_t(n) : 0;
            TxPacket *ign = new_pktout(SSH2_MSG_IGNORE);
            put_uint32(ign, ignore_len);
            unsigned char *p = ssh_pktout_append(ign, ignore_len);
            random_read(p, ignore_len);
            // The IGNORE goes out first and uses up a sequence number, so this packet's number
            // must not be read until afterwards.
            format_packet(ign);
            ssh_free_pktout(ign);
        }
    }

    ssh2_bpp_log_outgoing(this, pkt, out.sequence);

    if (out_comp) {
        size_t minlen = 0;
        // The test keeps the subtraction from wrapping. A minimum of 256 with a 32-byte MAC asks
        // the compressor for 216 bytes.
        if (pkt->minlen > mlen + 8)
            minlen = pkt->minlen - mlen - 8;
        strbuf_ptr c = ssh_compressor_compress(
            out_comp, make_ptrlen(pkt->data + 5, pkt->length - 5), minlen);
        pkt->length = 5;
        put_data(pkt, c->u, c->len);
    }

    // Padding: at least 4 bytes, bringing the encrypted part to whole blocks.
    size_t unencrypted = out.etm_mode ? 4 : 0;
    size_t padding = 4;
    // With 16-byte blocks, a 20-byte packet gets 12 bytes of padding either way. Outside ETM mode
    // that makes 32 bytes, all encrypted; in ETM mode it makes 36, of which the 4 length bytes are
    // left out of the blocks.
    padding += (size_t(blk) - (pkt->length + padding - unencrypted) % size_t(blk)) % size_t(blk);
    random_read(ssh_pktout_append(pkt, padding), padding);
    const size_t origlen = pkt->length;
    pkt->data[4] = static_cast<unsigned char>(padding);
    PUT_32BIT_MSB_FIRST(pkt->data, uint32_t(origlen - 4));

    const uint32_t seq = wire_seq(out.sequence);
    // The length is encrypted before the MAC is made, because the receiver checks the MAC over the
    // length as it was sent.
    if (out.cipher && (ssh_cipher_alg(out.cipher)->flags & CIPHER_FLAG_SEPARATE_LENGTH))
        ssh_cipher_encrypt_length(out.cipher, pkt->data, 4, seq);

    ssh_pktout_append(pkt, mlen); // room for the MAC
    // Taken after the last append, since an append may move the data.
    unsigned char *d = pkt->data;
    // The order mirrors the reading side: in ETM mode the MAC covers ciphertext and so comes after
    // encryption; otherwise it covers the plain text and must be made before that is overwritten.
    // The MAC itself is never encrypted.
    if (out.etm_mode) {
        if (out.cipher)
            ssh_cipher_encrypt(out.cipher, d + 4, int32_t(origlen - 4));
        if (out.mac)
            ssh2_mac_generate(out.mac, d, int(origlen), seq);
    } else {
        if (out.mac)
            ssh2_mac_generate(out.mac, d, int(origlen), seq);
        if (out.cipher)
            ssh_cipher_encrypt(out.cipher, d, int32_t(origlen));
    }

    // The number advances after both the length cipher and the MAC have used it.
    out.sequence++;
    if (out.cipher)
        ssh_cipher_next_message(out.cipher);
    if (out.mac)
        ssh2_mac_next_message(out.mac);
    rekey_counter_consume(&stats->out, origlen);
    bufchain_add(out_raw, d, origlen + mlen);
}

void Ssh2Bpp::handle_output() {
    size_t n_userauth = 0;
    // Authentication packets may pass during the wait, because without them no answer would ever
    // come. The count tells whether the queue holds one.
    for (TxPacket *p = pq_peek(&out_pq); p; p = pq_after(&out_pq, p, false))
        if (ssh2_msg_is_userauth(p->type))
            n_userauth++;
    if (pending_compression && n_userauth == 0)
        return;

    // The last ciphertext block sits just before the MAC at the end of out_raw. With 16-byte
    // blocks and a 32-byte MAC, fewer than 48 unsent bytes mean it may have begun to leave; with
    // 48 or more it is still here in full.
    if (cbc_ignore_workaround && !pq_empty(&out_pq) &&
        bufchain_size(out_raw) < size_t(out_blocksize()) + out_maclen()) {
        // Part of the last block may already be on the wire, and a CBC IV
        // the peer could predict must not start the next packet.
        TxPacket *ign = new_pktout(SSH2_MSG_IGNORE);
        put_stringz(ign, "");
        format_packet(ign);
        ssh_free_pktout(ign);
    }

    while (TxPacket *pkt = pq_pop(&out_pq)) {
        if (ssh2_msg_is_userauth(pkt->type))
            n_userauth--;
        format_packet(pkt);
        ssh_free_pktout(pkt);
        // With two authentication packets and then another packet queued, both authentication
        // packets go out and the third waits, as it may have to be compressed.
        if (out.pending_compression && n_userauth == 0) {
            // Wait for the server's answer to decide on compression.
            pending_compression = true;
            break;
        }
    }
    ssh_sendbuffer_changed(ssh);
}

} // namespace

PacketFramer *ssh2_bpp_new(LogState *logctx, RekeyDataCounters *stats, bool is_server) {
    auto *s = new Ssh2Bpp(stats, is_server);
    ssh_bpp_common_setup(s);
    s->logctx = logctx;
    return s;
}

void ssh2_bpp_new_outgoing_crypto(PacketFramer *bpp, const cipher_desc *cipher,
                                  const void *ckey, const void *iv, const mac_desc *mac,
                                  bool etm_mode, const void *mac_key,
                                  const compression_desc *compression, bool delayed_compression,
                                  bool reset_sequence_number) {
    auto *s = static_cast<Ssh2Bpp *>(bpp);
    // The old keys end here, so packets that belong to them must have been formatted already. What
    // is in out_raw is finished and unaffected.
    s->free_direction(&s->out);
    if (s->out_comp) {
        s->out_comp->vt->compress_free(s->out_comp);
        s->out_comp = nullptr;
    }
    s->out.pending_compression = nullptr;

    if (cipher) {
        s->out.cipher = ssh_cipher_new(cipher);
        ssh_cipher_setkey(s->out.cipher, ckey);
        ssh_cipher_setiv(s->out.cipher, iv);
        // The IGNORE in front is used only for CBC, and only when the peer is not known to choke
        // on such packets.
        s->cbc_ignore_workaround = (cipher->flags & CIPHER_FLAG_CBC) &&
                                   !(s->remote_bugs & BUG_CHOKES_ON_SSH2_IGNORE);
        logeventf(s->logctx, "Initialised %s outbound encryption",
                  ssh_cipher_alg(s->out.cipher)->description);
    } else {
        s->cbc_ignore_workaround = false;
    }
    s->out.etm_mode = etm_mode;
    if (mac) {
        // Made after the cipher, which it is given.
        s->out.mac = ssh2_mac_new(mac, s->out.cipher);
        ssh2_mac_setkey(s->out.mac, make_ptrlen(mac_key, size_t(mac->key_len)));
        logeventf(s->logctx, "Initialised %s outbound MAC algorithm%s%s",
                  ssh2_mac_text_name(s->out.mac), etm_mode ? " (in ETM mode)" : "",
                  cipher && cipher->required_mac ? " (required by cipher)" : "");
    }
    if (reset_sequence_number)
        s->out.sequence = 0;
    if (compression) {
        // Once the user is authenticated, a later key exchange has nothing left to wait for, so
        // even a delayed method starts at once.
        if (delayed_compression && !s->seen_userauth_success) {
            s->out.pending_compression = compression;
            logeventf(s->logctx, "Will enable %s compression after user authentication",
                      compression->text_name);
        } else {
            s->out_comp = compression->compress_new();
            // A method may yield no compressor; packets then go out as they are and nothing is
            // logged.
            if (s->out_comp)
                logeventf(s->logctx, "Initialised %s compression", compression->text_name);
        }
    }
}

void ssh2_bpp_new_incoming_crypto(PacketFramer *bpp, const cipher_desc *cipher,
                                  const void *ckey, const void *iv, const mac_desc *mac,
                                  bool etm_mode, const void *mac_key,
                                  const compression_desc *compression, bool delayed_compression,
                                  bool reset_sequence_number) {
    auto *s = static_cast<Ssh2Bpp *>(bpp);
    // Called while input rests in AwaitNewkeys, between packets, so no half-read packet depends on
    // the old cipher or MAC.
    s->free_direction(&s->in);
    if (s->in_decomp) {
        s->in_decomp->vt->decompress_free(s->in_decomp);
        s->in_decomp = nullptr;
    }
    s->in.pending_compression = nullptr;

    if (cipher) {
        s->in.cipher = ssh_cipher_new(cipher);
        ssh_cipher_setkey(s->in.cipher, ckey);
        ssh_cipher_setiv(s->in.cipher, iv);
        logeventf(s->logctx, "Initialised %s inbound encryption",
                  ssh_cipher_alg(s->in.cipher)->description);
    }
    s->in.etm_mode = etm_mode;
    if (mac) {
        s->in.mac = ssh2_mac_new(mac, s->in.cipher);
        ssh2_mac_setkey(s->in.mac, make_ptrlen(mac_key, size_t(mac->key_len)));
        logeventf(s->logctx, "Initialised %s inbound MAC algorithm%s%s",
                  ssh2_mac_text_name(s->in.mac), etm_mode ? " (in ETM mode)" : "",
                  cipher && cipher->required_mac ? " (required by cipher)" : "");
    }
    if (compression) {
        // The decompressor is held back by the same rule as the compressor, so both sides switch
        // at USERAUTH_SUCCESS.
        if (delayed_compression && !s->seen_userauth_success) {
            s->in.pending_compression = compression;
            logeventf(s->logctx, "Will enable %s decompression after user authentication",
                      compression->text_name);
        } else {
            s->in_decomp = compression->decompress_new();
            if (s->in_decomp)
                logeventf(s->logctx, "Initialised %s decompression", compression->text_name);
        }
    }
    // Cleared only after the cipher, MAC and compression are in place, since from then on
    // handle_input may start on the next packet.
    s->pending_newkeys = false;
    if (reset_sequence_number)
        s->in.sequence = 0;
    // The input side was waiting for these keys.
    queue_idempotent_callback(&s->ic_in_raw);
}

bool ssh2_bpp_rekey_inadvisable(PacketFramer *bpp) {
    // During this wait handle_output holds back a queue without authentication packets, so the
    // messages of a new key exchange could get stuck.
    return static_cast<Ssh2Bpp *>(bpp)->pending_compression;
}

const char *ssh2_bpp_input_state_name(PacketFramer *bpp) {
    return in_state_name(static_cast<Ssh2Bpp *>(bpp)->state);
}
