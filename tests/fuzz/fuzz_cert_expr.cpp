// Permitted-host expressions of host CA records on any text, with any host
// name and port. Input: expression, NUL, host name, NUL, two port bytes.
//
// An invalid expression permits nothing and says where it went wrong; a
// valid one obeys the logic it spells: "!(e)" is the opposite of e,
// "(e) && (e)" and "(e) || (e)" are e. The old host list form kept by the
// builder is always a valid expression, and a plain host name it kept
// permits that host.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"

namespace {

bool valid(const std::string &e) {
    std::string msg;
    cert_expr_span span{};
    bool ok = cert_expr_valid(e.c_str(), &msg, &span);
    if (ok) {
        FUZZ_CHECK(msg.empty());
    } else {
        FUZZ_CHECK(!msg.empty() && span.start <= e.size() && span.len <= e.size() - span.start);
    }
    return ok;
}

bool match(const std::string &e, const std::string &host, unsigned port) {
    return cert_expr_match_str(e.c_str(), host.c_str(), port);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t a = in.find('\0');
    std::string expr = in.substr(0, a), host, rest;
    if (a != std::string::npos) {
        size_t b = in.find('\0', a + 1);
        host = in.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos)
            rest = in.substr(b + 1);
    }
    unsigned port = rest.size() >= 2 ? (unsigned char)rest[0] << 8 | (unsigned char)rest[1] : 22;

    bool ok = valid(expr);
    bool m = match(expr, host, port);
    if (!ok) {
        FUZZ_CHECK(!m);
    } else if (expr.size() < 4096) {
        FUZZ_CHECK(valid("!(" + expr + ")") && match("!(" + expr + ")", host, port) == !m);
        FUZZ_CHECK(match("(" + expr + ") && (" + expr + ")", host, port) == m);
        FUZZ_CHECK(match("(" + expr + ") || (" + expr + ")", host, port) == m);
    }

    CertExprBuilder *eb = cert_expr_builder_new();
    cert_expr_builder_add(eb, expr.c_str());
    cert_expr_builder_add(eb, host.c_str());
    std::string list = cert_expr_expression(eb);
    FUZZ_CHECK(list.empty() || valid(list));
    if (!list.empty() && host.find_first_of("*?[]\\") == std::string::npos &&
        list == host && !host.empty())
        FUZZ_CHECK(match(list, host, port));
    cert_expr_builder_free(eb);

    // The bracket-aware helpers on the host name.
    host_strchr(host.c_str(), ':');
    host_strrchr(host.c_str(), ':');
    FUZZ_CHECK(host_strcspn(host.c_str(), ":") <= host.size());
    FUZZ_CHECK(host_strduptrim(host.c_str()));
    return 0;
}
