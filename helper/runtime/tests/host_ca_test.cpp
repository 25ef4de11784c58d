// Host CA records and the permitted-host expression language.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "settings_test_support.h"

namespace {

// One row of the evaluation table: an expression, the host and port offered to it, and whether
// that pair is accepted.
struct MatchCase {
    const char *expr, *host;
    unsigned port;
    bool expected;
};

// Each row goes through cert_expr_match_str, which answers false both for a rule that does not
// match and for text that does not parse. Port ranges include both ends, so "port:1-10" takes 10
// and refuses 11. "a || b && c" refuses even host "a", which its first term would match, because
// mixing the operators without parentheses makes the whole expression invalid.
TEST(CertExpr, Evaluation) {
    const MatchCase cases[] = {
        {"*.corp || port:2222", "a.corp", 22, true},
        {"*.corp || port:2222", "a.corp", 80, true},
        {"*.corp || port:2222", "example.com", 2222, true},
        {"*.corp || port:2222", "example.com", 22, false},
        {"*.corp && port:22", "a.corp", 22, true},
        {"*.corp && port:22", "a.corp", 2222, false},
        {"*.corp && port:22", "example.com", 22, false},
        {"!!a", "a", 22, true},
        {"!!a", "b", 22, false},
        {"!a", "b", 22, true},
        {"a || (b && port:1-10)", "b", 10, true},
        {"a || (b && port:1-10)", "b", 11, false},
        {"port:0-65535", "x", 65535, true},
        {" ( host.example ) ", "host.example", 1, true},
        {"a || b && c", "a", 22, false}, // does not parse: accepts nothing
        {"", "a", 22, false},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(std::string(c.expr) + " / " + c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(cert_expr_match_str(c.expr, c.host, c.port), c.expected);
    }
}

// start and len count bytes within expr and mark the part the message is about. For "port:1-70000"
// they are 7 and 5, which picks out "70000" alone.
struct ErrorCase {
    const char *expr, *error;
    size_t start, len;
};

// Spans vary in width with the kind of mistake. "a || b && c" marks 0 to 9, from the start through
// the "&&" that clashes, while "a &&" marks position 4 with length 0, since the missing operand
// lies at the very end of the input.
TEST(CertExpr, ErrorsAndTheirSpans) {
    const ErrorCase cases[] = {
        {"a || b && c", "expected parentheses to disambiguate && and || on either side of expression", 0, 9},
        {"port:22-21", "port number range is backwards", 5, 5},
        {"port:70000", "port number too large", 5, 5},
        {"port:1-70000", "port number too large", 7, 5},
        {"port:99999999999999999999", "port number too large", 5, 20},
        {"port:", "unable to parse port number specification", 0, 5},
        {"port:-5", "unable to parse port number specification", 0, 7},
        {"port:1-", "unable to parse port number specification", 0, 7},
        {"port:1x", "unable to parse port number specification", 0, 7},
        {"host:22", "expected a predicate or a parenthesised subexpression", 0, 7},
        {"a/b", "expected a predicate or a parenthesised subexpression", 0, 3},
        {"a & b", "unrecognised boolean operator", 2, 1},
        {"a |", "unrecognised boolean operator", 2, 1},
        {"a , b", "unexpected character in expression", 2, 1},
        {"a b", "unexpected text at end of expression", 2, 1},
        {"a b c", "unexpected text at end of expression", 2, 3},
        {"(a", "expected ')' after parenthesised subexpression", 0, 2},
        {"", "expected a predicate or a parenthesised subexpression", 0, 0},
        {"a &&", "expected a predicate or a parenthesised subexpression", 4, 0},
        {")", "expected a predicate or a parenthesised subexpression", 0, 1},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.expr);
        std::string msg;
        // The span starts at 99, a value no row expects, so a parser that fails without filling it
        // in is noticed even in the rows that expect 0.
        cert_expr_span span{99, 99};
        EXPECT_FALSE(cert_expr_valid(c.expr, &msg, &span));
        EXPECT_EQ(msg, c.error);
        EXPECT_EQ(span.start, c.start);
        EXPECT_EQ(span.len, c.len);
        // Both out-parameters are optional: a caller that wants only the verdict passes null for
        // each.
        EXPECT_FALSE(cert_expr_valid(c.expr, nullptr, nullptr));
    }
    for (const char *ok : {"a || (b && c)", "*.corp", "!(a || b) && port:22", "[ab]*.example"})
        EXPECT_TRUE(cert_expr_valid(ok, nullptr, nullptr)) << ok;
}

// The builder drops any word that could not stand as one host pattern in the expression: those
// with a space, a slash or a colon, and the empty word. The rest are joined with " || " in the
// order added, so eight words here leave two.
TEST(CertExprBuilder, KeepsOnlyPlainHostWords) {
    CertExprBuilder *eb = cert_expr_builder_new();
    for (const char *w : {"*.a.example", " lead", "two words", "port:22", "a/b", "b.example", "x:y", ""})
        cert_expr_builder_add(eb, w);
    std::string expr = cert_expr_expression(eb);
    EXPECT_EQ(expr, "*.a.example || b.example");
    cert_expr_builder_free(eb);

    // A builder that was given no words yields an empty expression, and that must permit no host
    // at all rather than every host.
    eb = cert_expr_builder_new();
    expr = cert_expr_expression(eb);
    EXPECT_EQ(expr, "");
    EXPECT_FALSE(cert_expr_match_str(expr.c_str(), "anything", 22));
    cert_expr_builder_free(eb);
}

// Takes one record through save, load and delete. The save and delete calls return null on success
// and an owned message on failure, which is why the success checks compare with nullptr.
TEST(HostCa, SaveLoadAndDelete) {
    ScratchStore store;
    host_ca *hca = host_ca_new();
    EXPECT_FALSE(hca->permit_rsa_sha1);
    EXPECT_TRUE(hca->permit_rsa_sha256);
    EXPECT_STREQ(host_ca_save(hca).get(), "CA record must have a name");

    hca->name = "Corp CA/1";
    hca->ca_public_key.reset(strbuf_new());
    // The length is passed explicitly because the blob begins with zero bytes: 4 for the length
    // field, 11 for "ssh-ed25519" and 1 for 0xff make 16. In base64 the first 15 bytes fill 20
    // characters and the last byte becomes "/w==".
    put_data(hca->ca_public_key.get(), "\0\0\0\x0bssh-ed25519\xff", 16);
    // The percent sign and the newline are there to exercise escaping. In the file they become %25
    // and %0A, which keeps the value on one line, while spaces and operators are written as they
    // are.
    hca->validity_expression = "*.corp && port:22 || %odd\n";
    hca->permit_rsa_sha1 = true;
    hca->permit_rsa_sha512 = false;
    // That expression does not parse, but the record keeps it verbatim.
    EXPECT_EQ(host_ca_save(hca), nullptr);
    // The record name is escaped to make the file name. Turning "/" into %2F keeps "Corp CA/1" a
    // single file instead of a path into a subdirectory.
    std::string file = read_file(store.path("sshhostcas/Corp%20CA%2F1"));
    EXPECT_EQ(file, "PublicKey=AAAAC3NzaC1lZDI1NTE5/w==\n"
                    "Validity=*.corp && port:22 || %25odd%0A\n"
                    "PermitRSASHA1=1\nPermitRSASHA256=1\nPermitRSASHA512=0\n");
    // The first save creates the directory, open to its owner only.
    EXPECT_EQ(file_mode(store.path("sshhostcas")), 0700u);

    host_ca *back = host_ca_load("Corp CA/1");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, "Corp CA/1");
    ASSERT_NE(back->ca_public_key, nullptr);
    // Compared by length, since a C string comparison would stop at the zero byte the key starts
    // with.
    EXPECT_EQ(std::string(back->ca_public_key->s, back->ca_public_key->len),
              std::string(hca->ca_public_key->s, hca->ca_public_key->len));
    EXPECT_EQ(back->validity_expression, hca->validity_expression);
    // SHA-1 is off in a new record, so finding it on here shows that the value came from the file
    // and not from the defaults.
    EXPECT_TRUE(back->permit_rsa_sha1);
    EXPECT_TRUE(back->permit_rsa_sha256);
    EXPECT_FALSE(back->permit_rsa_sha512);
    host_ca_free(back);

    EXPECT_EQ(host_ca_delete("Corp CA/1"), nullptr);
    EXPECT_EQ(host_ca_load("Corp CA/1"), nullptr);
    // A second delete finds no file and reports the escaped path, not the record name.
    sfree_ptr<char> err = host_ca_delete("Corp CA/1");
    EXPECT_EQ(std::string(err.get()), "Unable to delete file '" + store.path("sshhostcas/Corp%20CA%2F1") + "'");
    EXPECT_STREQ(host_ca_delete("").get(), "CA record must have a name");
    host_ca_free(hca);
}

// Covers records that list hosts one per line instead of holding an expression. Repeated
// MatchHosts lines are joined with " || ", and a Validity line replaces that list wherever it
// stands in the file.
TEST(HostCa, MatchHostsAndValidityPrecedence) {
    ScratchStore store;
    ASSERT_EQ(mkdir(store.path("sshhostcas").c_str(), 0700), 0);
    // The unknown key and the line without "=" must be skipped without failing the load, and the
    // carriage return must not end up in the host "b".
    write_file(store.path("sshhostcas/hosts"), "MatchHosts=a\nother=x\nno equals\nMatchHosts=b\r\n");
    write_file(store.path("sshhostcas/both"), "MatchHosts=a\nValidity=port:22\nMatchHosts=b\n");
    write_file(store.path("sshhostcas/empty"), "");

    host_ca *h = host_ca_load("hosts");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->validity_expression, "a || b");
    host_ca_free(h);

    h = host_ca_load("both");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->validity_expression, "port:22");
    host_ca_free(h);

    h = host_ca_load("empty");
    ASSERT_NE(h, nullptr);
    // The name comes from the argument to host_ca_load, as the file is empty. Absent fields stay
    // unset: the expression is nullopt, which is distinct from an empty string.
    EXPECT_EQ(h->name, "empty");
    EXPECT_EQ(h->validity_expression, std::nullopt);
    EXPECT_EQ(h->ca_public_key, nullptr);
    host_ca_free(h);

    // Saving writes the host list as an expression, never MatchHosts.
    h = host_ca_load("hosts");
    EXPECT_EQ(host_ca_save(h), nullptr);
    EXPECT_EQ(read_file(store.path("sshhostcas/hosts")).find("MatchHosts"), std::string::npos);
    host_ca_free(h);
}

TEST(HostCa, SaveReportsDirectoryFailure) {
    ScratchStore store;
    // A regular file stands where a parent directory is needed, so making "blocker/cas" has to
    // fail.
    write_file(store.path("blocker"), "");
    setenv("ZARVOSSHHOSTCAS", store.path("blocker/cas").c_str(), 1);
    host_ca *h = host_ca_new();
    h->name = "x";
    sfree_ptr<char> err = host_ca_save(h);
    ASSERT_NE(err, nullptr);
    std::string dir = store.path("blocker/cas");
    // rfind with position 0 tests for a prefix. The system's own error text follows "mkdir: " and
    // is left unchecked because it depends on the platform.
    EXPECT_EQ(std::string(err.get()).rfind("Unable to save CA record: making directory '" + dir + "': " + dir + ": mkdir: ", 0), 0u)
        << err.get();
    host_ca_free(h);
    unsetenv("ZARVOSSHHOSTCAS");
}

// Colons inside a bracketed address are passed over. In "[::1]:22" the first and the last colon
// found are therefore both at index 5, and host_strcspn counts the nine characters of "[fe80::1]"
// as one run before it looks for a stop character.
TEST(HostNames, BracketAwareHelpers) {
    const char *s = "[::1]:22";
    EXPECT_EQ(host_strchr(s, ':'), s + 5);
    EXPECT_EQ(host_strrchr(s, ':'), s + 5);
    const char *plain = "a:b:c";
    EXPECT_EQ(host_strchr(plain, ':'), plain + 1);
    EXPECT_EQ(host_strrchr(plain, ':'), plain + 3);
    EXPECT_EQ(host_strchr("[::1]", ':'), nullptr);
    EXPECT_EQ(host_strcspn("[fe80::1]:22/x", ":/"), 9u);
    EXPECT_EQ(host_strcspn("[fe80::1]", ":"), 9u);
    // A "]" that closes nothing is an ordinary character.
    const char *stray = "a]b";
    EXPECT_EQ(host_strchr(stray, ']'), stray + 1);

    // Brackets come off only when they enclose the whole string and the inside looks like an IPv6
    // address, with a zone suffix allowed. "[1:2]", "[::g]" and "[::1]:22" come back unchanged.
    struct {
        const char *in, *out;
    } trims[] = {
        {"[::1]", "::1"},
        {"[fe80::1%en0]", "fe80::1%en0"},
        {"[1:2]", "[1:2]"},
        {"[::1]:22", "[::1]:22"},
        {"host", "host"},
        {"[::g]", "[::g]"},
    };
    for (auto &t : trims) {
        EXPECT_STREQ(host_strduptrim(t.in).get(), t.out) << t.in;
    }
}

} // namespace
