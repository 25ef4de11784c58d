// The key-job messages between vendrel and vendrel-keygen: the request
// (frame VN_FRAME_KEYJOB), its result (VN_FRAME_KEYJOB_RESULT) and progress
// (VN_FRAME_KEYJOB_PROGRESS). The helper sends a hello frame first, reads
// exactly one request, answers with progress frames and one result, exits.
//
// Request payload: byte operation, then
//   generate: str algorithm, u32 bits, str comment, str passphrase, byte format
//   convert:  str key file bytes, str passphrase, byte format
// Result payload: byte status; on success str native key, str OpenSSH
// private key (may be empty), str public line, str RFC 4716 text (may be
// empty), str fingerprint, str description; on failure str error text.
// Progress payload: u32 percent.
#pragma once

#include <cstdint>
#include <string_view>

// The request's first byte.
enum VnKeyJobOp : unsigned char {
    VN_KEYJOB_OP_GENERATE = 0,
    VN_KEYJOB_OP_CONVERT = 1,
};

// The last byte of either request: the native key file's format version.
// 2 selects version 2; every other value selects version 3.
inline constexpr unsigned char VN_KEYJOB_FORMAT_V2 = 2;
inline constexpr unsigned char VN_KEYJOB_FORMAT_V3 = 3;

// The result's first byte.
inline constexpr unsigned char VN_KEYJOB_FAILED = 0;
inline constexpr unsigned char VN_KEYJOB_OK = 1;

// Algorithms of a generate request (exact, case-sensitive).
inline constexpr std::string_view VN_KEYJOB_ALG_RSA = "rsa";
inline constexpr std::string_view VN_KEYJOB_ALG_ECDSA = "ecdsa";
inline constexpr std::string_view VN_KEYJOB_ALG_ED25519 = "ed25519";
inline constexpr std::string_view VN_KEYJOB_ALG_ED448 = "ed448";

// Sizes a generate request may ask for: RSA moduli in this range, ECDSA one
// of the three curves; EdDSA sizes are fixed by the algorithm.
inline constexpr std::uint32_t VN_KEYJOB_RSA_MIN_BITS = 1024;
inline constexpr std::uint32_t VN_KEYJOB_RSA_MAX_BITS = 16384;
inline constexpr std::uint32_t VN_KEYJOB_ECDSA_BITS[] = {256, 384, 521};

// The comment a key gets when the request's comment is empty.
inline constexpr std::string_view VN_KEYJOB_DEFAULT_COMMENT = "vendrel-key";

// The failure text of a convert request whose passphrase is wrong (the
// application asks again on this text).
inline constexpr std::string_view VN_KEYJOB_WRONG_PASSPHRASE = "Wrong passphrase";

// Progress percentages run from 0 to this, never 100: the result frame
// ends the job.
inline constexpr std::uint32_t VN_KEYJOB_MAX_PERCENT = 99;

// The helper refuses a request payload above this size.
inline constexpr std::uint32_t VN_KEYJOB_MAX_REQUEST_LEN = 0x10000000u;
