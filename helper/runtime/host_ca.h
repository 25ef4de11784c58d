// Host certification authorities: the record of one trusted CA (its key,
// which hosts and ports it may vouch for, which RSA signature hashes it may
// use), the permitted-host expression language, and the bracket-aware
// host-name helpers used wherever a host may be an IPv6 literal.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "strbuf.h"
#include "runtime/memory.h"

struct host_ca {
    std::string name;
    strbuf_ptr ca_public_key;                        // SSH wire form, or null
    std::optional<std::string> validity_expression;  // none: accepts no host
    bool permit_rsa_sha1 = false;
    bool permit_rsa_sha256 = true;
    bool permit_rsa_sha512 = true;
};

host_ca *host_ca_new();
void host_ca_free(host_ca *hca);
host_ca *host_ca_load(const char *name);
// Null on success, else the error text.
sfree_ptr<char> host_ca_save(host_ca *hca);
sfree_ptr<char> host_ca_delete(const char *name);

// A span of the expression text, for pointing at an error.
struct cert_expr_span {
    size_t start; // offset of the first byte
    size_t len;
};

bool cert_expr_match_str(const char *expression, const char *hostname, unsigned port);
// On failure, *error_msg (if non-null) gets the message and *error_span
// (if non-null) the part of the text where the error lies.
bool cert_expr_valid(const char *expression, std::string *error_msg,
                     cert_expr_span *error_span);

struct CertExprBuilder;
CertExprBuilder *cert_expr_builder_new();
void cert_expr_builder_free(CertExprBuilder *eb);
// Keeps the wildcard only when it is one plain host word.
void cert_expr_builder_add(CertExprBuilder *eb, const char *wildcard);
// The kept wildcards joined by " || ".
std::string cert_expr_expression(CertExprBuilder *eb);

using host_ca_deleter = free_with<host_ca_free>;
using host_ca_ptr = std::unique_ptr<host_ca, host_ca_deleter>;
using cert_expr_builder_deleter = free_with<cert_expr_builder_free>;
using cert_expr_builder_ptr = std::unique_ptr<CertExprBuilder, cert_expr_builder_deleter>;

char *host_strchr(const char *s, int c);
char *host_strrchr(const char *s, int c);
size_t host_strcspn(const char *s, const char *set);
// A copy of the host name with the brackets of an IPv6 literal removed.
sfree_ptr<char> host_strduptrim(const char *s);
