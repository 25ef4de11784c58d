// The SSH-1 binary packet protocol: length, 1-8 bytes of padding, type,
// data and a CRC-32, everything after the length encrypted once the
// session key is in place, type and data compressed once the server has
// agreed to compression.
#include <cstring>

#include "crypto/cipher.h"
#include "crypto/crc32.h"
#include "crypto/random_pool.h"
#include "ssh/compression.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "ssh/bpp.h"
#include "ssh/ssh1.h"
#include "ssh/zlib.h"

namespace {

// Room in front of an outgoing packet's type byte: the length field and
// the largest padding.
constexpr size_t PKTOUT_RESERVE = 12;

enum class InState { Length, Body, Failed };

// Input alternates between read_length and read_body until one of them lacks bytes or fails;
// finished packets go to in_pq. Output takes packets from out_pq, frames each in place and appends
// it to out_raw. Both directions share the compression handshake: sending the request stops output
// until the server's answer has been read.
struct Ssh1Bpp final : PacketFramer {
    InState state = InState::Length;
    uint32_t len = 0;    // the length field: type, data and CRC
    uint32_t pad = 0;    // 1..8
    uint32_t biglen = 0; // padding + len
    uint32_t got = 0;    // bytes of the packet read so far
    RxPacket *pktin = nullptr;

    cipher_ptr cipher_in, cipher_out;
    crcda_ptr crcda;
    // The last 8 ciphertext bytes of the previous encrypted packet, handed to detect_attack with
    // the next one. It starts as zeros, like the IV set in ssh1_bpp_new_cipher.
    unsigned char iv[8] = {};
    ssh_compressor_ptr compctx;
    ssh_decompressor_ptr decompctx;
    bool pending_compression_request = false;

    Ssh1Bpp() : PacketFramer(0xFFFFFFFFu) {}
    ~Ssh1Bpp() override;

    void handle_input() override;
    void handle_output() override;
    TxPacket *new_pktout(int type) override;
    void queue_disconnect(const char *msg, int category) override;

    bool read_length();
    bool read_body();
    // Failed is final: handle_input returns at once in that state, so no later bytes are parsed.
    void fail(const char *msg) {
        state = InState::Failed;
        ssh_sw_abort(ssh, "%s", msg);
    }
    void log_packet_censored(int direction, int type, ptrlen body);
};

Ssh1Bpp::~Ssh1Bpp() {
    // A packet whose body has not fully arrived still belongs to the framer; a finished one has
    // been handed to in_pq.
    if (pktin)
        ssh_free_pktin(pktin);
}

void Ssh1Bpp::log_packet_censored(int direction, int type, ptrlen body) {
    if (!logctx)
        return;
    static const PacketLogSettings default_pls;
    logblank_t blanks[MAX_BLANKS];
    // The censor works out which ranges of the body to hide, using default settings when none have
    // been set.
    int nblanks = ssh1_censor_packet(pls ? pls : &default_pls, type,
                                     direction == PKT_OUTGOING, body, blanks);
    log_packet(logctx, direction, type, ssh1_pkt_type(type), body.ptr, body.len, nblanks,
               blanks, nullptr, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Reading

// False when more input is needed or the connection has ended.
bool Ssh1Bpp::read_length() {
    unsigned char lenbuf[4];
    if (!bufchain_try_fetch_consume(in_raw, lenbuf, 4))
        return false;
    len = GET_32BIT_MSB_FIRST(lenbuf);
    // The length field is not encrypted, so it is checked before a buffer is made from it. The
    // lower limit must not be under 4, since read_body subtracts the CRC's 4 bytes from len.
    if (len < SSH1_MIN_PACKET_LEN || len > SSH1_MAX_PACKET_LEN) {
        fail("Out-of-range packet length from remote suggests data stream corruption");
        return false;
    }
    // Padding is never zero and makes biglen a multiple of 8. A len of 5 gives 3 bytes of padding
    // and 8 in all; a len of 16 gives 8 and 24.
    pad = 8 - (len % 8);
    biglen = len + pad;
    pktin = ssh_new_pktin(biglen);
    got = 0;
    state = InState::Body;
    return true;
}

bool Ssh1Bpp::read_body() {
    // Taken as it arrives: a packet may be far larger than the raw input
    // the SSH object lets wait before it stops reading the socket.
    unsigned char *d = pktin->data;
    size_t avail = bufchain_size(in_raw);
    size_t take = avail < biglen - got ? avail : biglen - got;
    bufchain_fetch_consume(in_raw, d + got, take);
    got += uint32_t(take);
    if (got < biglen)
        return false;

    if (cipher_in) {
        // The check works on ciphertext and the previous packet's tail, so it runs before
        // decryption. The new tail must also be saved first, because decryption overwrites the
        // buffer in place.
        if (detect_attack(crcda.get(), d, biglen, iv)) {
            fail("Network attack (CRC compensation) detected!");
            return false;
        }
        memcpy(iv, d + biglen - 8, 8);
        ssh_cipher_decrypt(cipher_in.get(), d, int32_t(biglen));
    }

    // The CRC covers the decrypted padding, type and data but not itself. It is checked before
    // decompression, as it was computed over the compressed bytes.
    uint32_t gotcrc = GET_32BIT_MSB_FIRST(d + biglen - 4);
    if (crc32_ssh1(d, biglen - 4) != gotcrc) {
        fail("Incorrect CRC received on packet");
        return false;
    }

    size_t payload = len - 4; // type and data
    if (decompctx) {
        strbuf_ptr out;
        if (!zlib_decompress_block(decompctx.get(), make_ptrlen(d + pad, payload), &out)) {
            fail("Zlib decompression encountered invalid data");
            return false;
        }
        // Growing may replace the packet, so both pktin and d are taken again. The decompressed
        // bytes keep their place behind the padding.
        pktin = ssh_grow_pktin(pktin, pad + out->len);
        d = pktin->data;
        memcpy(d + pad, out->u, out->len);
        payload = out->len;
    }

    RxPacket *pkt = pktin;
    // Ownership moves to the queue; without this the destructor could free the packet a second
    // time.
    pktin = nullptr;
    ptrlen body;
    if (payload == 0) {
        pkt->type = SSH_MSG_NO_TYPE_CODE;
        body = make_ptrlen(d + pad, 0);
    } else {
        pkt->type = d[pad];
        body = make_ptrlen(d + pad + 1, payload - 1);
    }
    pkt->src = BinarySource(body);
    pkt->formal_size = body.len;
    pkt->sequence = 0;
    log_packet_censored(PKT_INCOMING, pkt->type, body);
    // The type is copied because the packet is no longer ours once it has been pushed.
    int type = pkt->type;
    pq_push(&in_pq, pkt);
    state = InState::Length;

    // Other requests are answered with the same two types, so the flag decides whether this is the
    // compression answer. The answer itself is uncompressed; compression has to start before the
    // loop reads the next packet. Either answer releases the held output.
    if ((type == SSH1_SMSG_SUCCESS || type == SSH1_SMSG_FAILURE) &&
        pending_compression_request) {
        // The server's answer to our compression request.
        if (type == SSH1_SMSG_SUCCESS)
            ssh1_bpp_start_compression(this);
        pending_compression_request = false;
        queue_idempotent_callback(&ic_out_pq);
    }
    return true;
}

void Ssh1Bpp::handle_input() {
    for (;;) {
        bool progressed = false;
        switch (state) {
        case InState::Length: progressed = read_length(); break;
        case InState::Body: progressed = read_body(); break;
        case InState::Failed: return;
        }
        if (state == InState::Failed)
            return;
        if (!progressed) {
            // The end of input matters only once the buffered bytes yield no further step. Moving
            // to Failed makes sure it is reported once.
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

TxPacket *Ssh1Bpp::new_pktout(int type) {
    TxPacket *pkt = ssh_new_packet();
    pkt->type = type;
    // The padding's size is unknown until the packet is sent, so the largest is reserved.
    // handle_output fills the end of the reserve nearest the type byte and sends nothing before
    // it.
    memset(ssh_pktout_append(pkt, PKTOUT_RESERVE), 0, PKTOUT_RESERVE);
    put_byte(pkt, static_cast<unsigned char>(type));
    pkt->prefix = pkt->length;
    return pkt;
}

void Ssh1Bpp::queue_disconnect(const char *msg, int) {
    TxPacket *pkt = new_pktout(SSH1_MSG_DISCONNECT);
    put_stringz(pkt, msg);
    pq_push(&out_pq, pkt);
}

void Ssh1Bpp::handle_output() {
    if (pending_compression_request)
        return;
    while (TxPacket *pkt = pq_pop(&out_pq)) {
        const int type = pkt->type;
        // Logged before compression and encryption, so the log shows the plain body.
        log_packet_censored(PKT_OUTGOING, type,
                            make_ptrlen(pkt->data + pkt->prefix, pkt->length - pkt->prefix));

        if (compctx) {
            strbuf_ptr c = zlib_compress_block(
                compctx.get(), make_ptrlen(pkt->data + PKTOUT_RESERVE, pkt->length - PKTOUT_RESERVE),
                0);
            // Compression covers the type byte too, so everything after the reserve is replaced.
            pkt->length = PKTOUT_RESERVE;
            put_data(pkt, c->u, c->len);
        }

        ssh_pktout_append(pkt, 4); // the CRC goes here
        // With 10 bytes of type and data, n is 14, padding 2 and biglen 16. The padding then
        // starts at offset 10 of the buffer and the length field at offset 8, so 20 bytes are sent
        // and the first 8 are skipped.
        const size_t n = pkt->length - PKTOUT_RESERVE;
        const size_t padding = 8 - n % 8;
        const size_t biglen = n + padding;
        unsigned char *start = pkt->data + PKTOUT_RESERVE - padding;
        random_read(start, padding);
        // The CRC is computed over the random padding as well, so the padding must be in place
        // first, and encryption must come last. The length stays in clear.
        PUT_32BIT_MSB_FIRST(start + biglen - 4, crc32_ssh1(start, biglen - 4));
        PUT_32BIT_MSB_FIRST(start - 4, uint32_t(n));
        if (cipher_out)
            ssh_cipher_encrypt(cipher_out.get(), start, int32_t(biglen));
        bufchain_add(out_raw, start - 4, biglen + 4);
        ssh_free_pktout(pkt);

        if (type == SSH1_CMSG_REQUEST_COMPRESSION) {
            // Nothing more until the server has said whether it agrees.
            pending_compression_request = true;
            break;
        }
    }
    ssh_sendbuffer_changed(ssh);
}

} // namespace

PacketFramer *ssh1_bpp_new(LogState *logctx) {
    auto *s = new Ssh1Bpp;
    ssh_bpp_common_setup(s);
    s->logctx = logctx;
    return s;
}

void ssh1_bpp_new_cipher(PacketFramer *bpp, const cipher_desc *cipher,
                         const unsigned char *session_key) {
    auto *s = static_cast<Ssh1Bpp *>(bpp);
    // The cipher can be set only once per connection. A null cipher leaves both directions in
    // plain text.
    vn_assert(!s->cipher_in && !s->cipher_out);
    if (!cipher)
        return;
    static const unsigned char zero_iv[8] = {};
    // Both directions use the same key, but each needs its own instance because the chaining state
    // advances separately.
    s->cipher_in = ssh_cipher_make(cipher);
    s->cipher_out = ssh_cipher_make(cipher);
    ssh_cipher_setkey(s->cipher_in.get(), session_key);
    ssh_cipher_setkey(s->cipher_out.get(), session_key);
    ssh_cipher_setiv(s->cipher_in.get(), zero_iv);
    ssh_cipher_setiv(s->cipher_out.get(), zero_iv);
    s->crcda.reset(crcda_make_context());
    logeventf(s->logctx, "Initialised %s encryption", cipher->description);
}

void ssh1_bpp_start_compression(PacketFramer *bpp) {
    auto *s = static_cast<Ssh1Bpp *>(bpp);
    // Both directions switch together, and only once; a second start would lose the streams'
    // history.
    vn_assert(!s->compctx && !s->decompctx);
    s->compctx.reset(zlib_compress_init());
    s->decompctx.reset(zlib_decompress_init(ZLIB_SSH1_MAX_OUTPUT));
    logevent(s->logctx, "Started zlib (RFC1950) compression");
}
