// OpenSSH certificates as key algorithms of their own: each wraps a base
// algorithm, behaves like it for signing and verifying, and adds the
// certificate's checks and details.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/keyalg.h"

struct host_ca;

// What a CA record permits for RSA signatures.
struct ca_options {
    bool permit_rsa_sha1;
    bool permit_rsa_sha256;
    bool permit_rsa_sha512;
};

extern const keyalg opensshcert_ssh_dsa, opensshcert_ssh_rsa, opensshcert_ssh_rsa_sha256,
    opensshcert_ssh_rsa_sha512, opensshcert_ssh_ecdsa_ed25519, opensshcert_ssh_ecdsa_nistp256,
    opensshcert_ssh_ecdsa_nistp384, opensshcert_ssh_ecdsa_nistp521;

// Fingerprints live with the key files, above this layer; the program (or
// a test) installs the fingerprint function here. Until then cert_info
// leaves out its two fingerprint items.
extern char *(*opensshcert_fingerprint_blob)(ptrlen blob, FingerprintType fptype);

// "%Y-%m-%d %H:%M:%S UTC" of a time in seconds since the epoch.
void opensshcert_time_to_iso8601(BinarySink *bs, uint64_t time);

// A host certificate is only worth checking once its signing key is one
// of the trusted CA records: find that record (which must also permit the
// host and port), then check the certificate under its RSA permissions.
// Writes one sentence to error on failure.
bool opensshcert_check_host_with_cas(keyobj *cert, const char *hostname, unsigned port,
                                     uint64_t now, host_ca *const *cas, size_t ncas,
                                     BinarySink *error);

// Frees a cert_info result.
void opensshcert_cert_info_free(SeatDialogText *text);
