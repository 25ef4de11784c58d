// SSH protocol 1.5: message numbers, the framer (binary packet protocol
// with the CRC-32 compensation attack detector), the packet censor, and
// the helpers the login and connection layers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/logging.h"
#include "ssh/layer.h"
#include "runtime/memory.h"

struct Conf;
struct cipher_desc;
struct rsa_key;

enum {
    SSH1_MSG_DISCONNECT = 1,
    SSH1_SMSG_PUBLIC_KEY = 2,
    SSH1_CMSG_SESSION_KEY = 3,
    SSH1_CMSG_USER = 4,
    SSH1_CMSG_AUTH_RSA = 6,
    SSH1_SMSG_AUTH_RSA_CHALLENGE = 7,
    SSH1_CMSG_AUTH_RSA_RESPONSE = 8,
    SSH1_CMSG_AUTH_PASSWORD = 9,
    SSH1_CMSG_REQUEST_PTY = 10,
    SSH1_CMSG_WINDOW_SIZE = 11,
    SSH1_CMSG_EXEC_SHELL = 12,
    SSH1_CMSG_EXEC_CMD = 13,
    SSH1_SMSG_SUCCESS = 14,
    SSH1_SMSG_FAILURE = 15,
    SSH1_CMSG_STDIN_DATA = 16,
    SSH1_SMSG_STDOUT_DATA = 17,
    SSH1_SMSG_STDERR_DATA = 18,
    SSH1_CMSG_EOF = 19,
    SSH1_SMSG_EXIT_STATUS = 20,
    SSH1_MSG_CHANNEL_OPEN_CONFIRMATION = 21,
    SSH1_MSG_CHANNEL_OPEN_FAILURE = 22,
    SSH1_MSG_CHANNEL_DATA = 23,
    SSH1_MSG_CHANNEL_CLOSE = 24,
    SSH1_MSG_CHANNEL_CLOSE_CONFIRMATION = 25,
    SSH1_SMSG_X11_OPEN = 27,
    SSH1_CMSG_PORT_FORWARD_REQUEST = 28,
    SSH1_MSG_PORT_OPEN = 29,
    SSH1_CMSG_AGENT_REQUEST_FORWARDING = 30,
    SSH1_SMSG_AGENT_OPEN = 31,
    SSH1_MSG_IGNORE = 32,
    SSH1_CMSG_EXIT_CONFIRMATION = 33,
    SSH1_CMSG_X11_REQUEST_FORWARDING = 34,
    SSH1_CMSG_AUTH_RHOSTS_RSA = 35,
    SSH1_MSG_DEBUG = 36,
    SSH1_CMSG_REQUEST_COMPRESSION = 37,
    SSH1_CMSG_AUTH_TIS = 39,
    SSH1_SMSG_AUTH_TIS_CHALLENGE = 40,
    SSH1_CMSG_AUTH_TIS_RESPONSE = 41,
    SSH1_CMSG_AUTH_CCARD = 70,
    SSH1_SMSG_AUTH_CCARD_CHALLENGE = 71,
    SSH1_CMSG_AUTH_CCARD_RESPONSE = 72,
};

// Cipher numbers on the wire and authentication mask bits.
enum { SSH1_CIPHER_DES = 2, SSH1_CIPHER_3DES = 3, SSH1_CIPHER_BLOWFISH = 6 };
enum : unsigned long {
    SSH1_AUTH_RSA_MASK = 1u << 2,
    SSH1_AUTH_PASSWORD_MASK = 1u << 3,
    SSH1_AUTH_TIS_MASK = 1u << 5,
    SSH1_AUTH_CCARD_MASK = 1u << 16,
};
// Local protocol flag: we can send an X11 screen number.
constexpr unsigned SSH1_PROTOFLAG_SCREEN_NUMBER = 1;

// Received packet lengths outside this range are data stream corruption.
constexpr uint32_t SSH1_MIN_PACKET_LEN = 5;
constexpr uint32_t SSH1_MAX_PACKET_LEN = 262144;

PacketFramer *ssh1_bpp_new(LogState *logctx);
// Sets the one cipher of the connection (both directions, zero IVs).
void ssh1_bpp_new_cipher(PacketFramer *bpp, const cipher_desc *cipher,
                         const unsigned char *session_key);
void ssh1_bpp_start_compression(PacketFramer *bpp);

// Marks what the packet log must not show; returns how many (0..2).
int ssh1_censor_packet(const PacketLogSettings *pls, int type, bool sender_is_client,
                       ptrlen pkt, logblank_t *blanks);

// Consumes IGNORE, DEBUG and DISCONNECT at the head of the layer's queue.
// True means the connection has ended and the layer is gone.
bool ssh1_common_filter_queue(SshLayer *ppl);
bool ssh1_common_get_specials(SshLayer *ppl, add_special_fn_t add, void *ctx);
void ssh1_compute_session_id(unsigned char *session_id, const unsigned char *cookie,
                             rsa_key *hostkey, rsa_key *servkey);

// The CRC-32 compensation attack detector.
struct crcda_ctx;
crcda_ctx *crcda_make_context();
void crcda_free_context(crcda_ctx *ctx);
using crcda_deleter = free_with<crcda_free_context>;
using crcda_ptr = std::unique_ptr<crcda_ctx, crcda_deleter>;
// len a multiple of 8, at most 262152; iv is the 8-byte chaining block
// (null counts as none). True when the data looks like an attack.
bool detect_attack(crcda_ctx *ctx, const unsigned char *buf, uint32_t len,
                   const unsigned char *iv);

// The connection layer (successor of the login layer).
struct ConnLayer;
SshLayer *ssh1_connection_new(Ssh *ssh, Conf *conf, bufchain *user_input, ConnLayer **cl_out);
void ssh1_connection_set_protoflags(SshLayer *ppl, unsigned local, unsigned remote);
SshLayer *ssh1_login_new(Conf *conf, const char *host, int port, SshLayer *successor);
