// The HTTP proxy negotiator against a scripted proxy on loopback, and the
// authentication pieces on their own against published vectors.
#include <gtest/gtest.h>

#include "network/http_auth.h"
#include "proxy_test_client.h"
#include "runtime/strbuf.h"

namespace {

// The requests a connection has carried so far, split at their blank lines.
std::vector<std::string> requests(const TestServer &proxy, size_t conn = 0) {
    // Text after the last blank line is left out, so a half-received request or session data sent
    // behind a request does not count. "A\r\n\r\nB" yields one entry, "A\r\n\r\n".
    std::vector<std::string> out;
    std::string all = proxy.received(conn);
    size_t pos = 0, end;
    while ((end = all.find("\r\n\r\n", pos)) != std::string::npos) {
        out.push_back(all.substr(pos, end + 4 - pos));
        pos = end + 4;
    }
    return out;
}

bool wait_requests(const TestServer &proxy, size_t n, size_t conn = 0) {
    // n is the total since the connection opened, not the number of new requests, so a test waits
    // for 1, then 2, then 3.
    return run_until([&] { return requests(proxy, conn).size() >= n; });
}

std::string auth_line(const std::string &request) {
    size_t p = request.find("Proxy-Authorization: ");
    if (p == std::string::npos)
        return "";
    // 21 is the length of "Proxy-Authorization: ". A request without that header gives an empty
    // string, which tests use to show that no credentials were sent.
    return request.substr(p + 21, request.find("\r\n", p) - p - 21);
}

// The zero length ends the reply at its blank line and leaves the connection usable for the next
// request.
const char *const basic_407 = "HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: Basic realm=\"px\"\r\n"
                              "Content-Length: 0\r\n\r\n";
const char *const ok_200 = "HTTP/1.1 200 Connection established\r\n\r\n";

TEST(HttpProxy, PlainConnectCarriesTheSession) {
    ProxyRig r(PROXY_HTTP);
    Socket *s = r.open("db.example", 22);
    // Written before the proxy has agreed to anything, so the socket has to hold it back. The
    // exact comparison below would fail if it followed the request at once.
    sk_write(s, "early", 5);
    ASSERT_TRUE(wait_requests(r.proxy, 1));
    EXPECT_EQ(r.proxy.received(), "CONNECT db.example:22 HTTP/1.1\r\nHost: db.example:22\r\n\r\n");
    // A body announced on a success reply is the proxy's, not the server's.
    r.proxy.send(0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcdeSSH-2.0-x");
    // Content-Length 5 takes "abcde" away, and the session starts at the byte after it.
    ASSERT_TRUE(run_until([&] { return r.c.data == "SSH-2.0-x"; }));
    EXPECT_FALSE(r.c.data_before_connect);
    // The held-back bytes go out after the success reply, directly behind the request's blank
    // line.
    ASSERT_TRUE(run_until([&] { return r.proxy.received().ends_with("\r\n\r\nearly"); }));
    EXPECT_EQ(r.c.realseat.prompt_calls, 0);
}

// Bytes that came with the proxy's reply are handed over in chunks; a plug
// that closes the socket on the first one gets no more, and the socket
// looks at nothing of itself afterwards.
TEST(HttpProxy, PlugMayCloseTheSocketInsideTheFirstDelivery) {
    ProxyRig r(PROXY_HTTP);
    r.open("db.example", 22);
    ASSERT_TRUE(wait_requests(r.proxy, 1));
    // Clearing r.s drops the pointer to the closed socket and also gives the wait below its
    // signal.
    r.c.on_receive = [&] {
        sk_close(r.s);
        r.s = nullptr;
    };
    r.proxy.send(0, "HTTP/1.1 200 OK\r\n\r\n" + std::string(2000, 'x'));
    ASSERT_TRUE(run_until([&] { return r.s == nullptr; }));
    // 2000 bytes were waiting and the first chunk holds 512. More than that would mean delivery
    // went on after the close.
    EXPECT_EQ(r.c.data, std::string(512, 'x'));
}

TEST(HttpProxy, NumericIPv6DestinationIsBracketed) {
    ProxyRig r(PROXY_HTTP);
    r.open_address(ADDRFAMILY_IPV6, 2222);
    ASSERT_TRUE(wait_requests(r.proxy, 1));
    // The brackets keep the colons of the address apart from the one before the port, in the
    // request line and the Host header alike.
    EXPECT_EQ(r.proxy.received(), "CONNECT [::1]:2222 HTTP/1.1\r\nHost: [::1]:2222\r\n\r\n");
}

TEST(HttpProxy, ConfiguredBasicCredentialsFirstThenAPromptForThePassword) {
    // These credentials are used for the second request; the answer "x" below is reserved for the
    // prompt that follows their refusal.
    ProxyRig r(PROXY_HTTP, "Aladdin", "open sesame");
    r.c.realseat.answers = {"x"};
    r.open("dest", 80);
    ASSERT_TRUE(wait_requests(r.proxy, 1));
    EXPECT_EQ(auth_line(requests(r.proxy)[0]), "") << "the first request carries nothing";
    r.proxy.send(0, basic_407);
    ASSERT_TRUE(wait_requests(r.proxy, 2));
    // RFC 7617's example.
    EXPECT_EQ(auth_line(requests(r.proxy)[1]), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(r.c.realseat.prompt_calls, 0);
    r.proxy.send(0, basic_407);
    // The second refusal means that the configured password is wrong. The user is asked for a new
    // one, while the configured name is kept and not asked for again.
    ASSERT_TRUE(wait_requests(r.proxy, 3));
    EXPECT_EQ(r.c.realseat.prompt_title, "HTTP proxy authentication");
    EXPECT_EQ(r.c.realseat.prompts_seen, std::vector<std::string>{"Proxy password: "});
    EXPECT_EQ(auth_line(requests(r.proxy)[2]), "Basic QWxhZGRpbjp4"); // Aladdin:x
    r.proxy.send(0, ok_200);
    // The count reaches 1 on the connection to the proxy and 2 once the proxy has opened the way
    // to the destination.
    ASSERT_TRUE(run_until([&] { return r.c.connected == 2; }));
    EXPECT_EQ(r.proxy.conns.size(), 1u) << "all over one kept-alive connection";
    // Messages logged along the way must not contain the configured password.
    for (auto &m : r.c.proxy_msgs)
        EXPECT_EQ(m.find("sesame"), std::string::npos);
}

TEST(HttpProxy, StrongestChallengeIsAnswered) {
    // The first four rows are two pairs with the order of the headers swapped, which shows that
    // strength decides and not position. A Digest challenge without an algorithm counts as MD5.
    // The last row folds one header over two lines, and the part on the second line still belongs
    // to it.
    struct {
        const char *headers;
        const char *expected_prefix;
    } cases[] = {
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n1\", algorithm=MD5, qop=\"auth\"\r\n"
         "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n2\", algorithm=SHA-256, qop=\"auth\"\r\n",
         "algorithm=SHA-256, nonce=\"n2\""},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n2\", algorithm=SHA-256, qop=\"auth\"\r\n"
         "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n1\", algorithm=MD5, qop=\"auth\"\r\n",
         "algorithm=SHA-256, nonce=\"n2\""},
        {"Proxy-Authenticate: Basic realm=\"r\"\r\n"
         "Proxy-Authenticate: Digest realm=\"r\", nonce=\"n3\", qop=\"auth\"\r\n",
         "algorithm=MD5, nonce=\"n3\""},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n3\", qop=\"auth\"\r\n"
         "Proxy-Authenticate: Basic realm=\"r\"\r\n",
         "algorithm=MD5, nonce=\"n3\""},
        // A challenge we cannot answer does not hide one we can.
        {"Proxy-Authenticate: Negotiate\r\nProxy-Authenticate: Basic realm=\"r\"\r\n", "Basic "},
        {"Proxy-Authenticate: Digest realm=\"r\", nonce=\"n4\", algorithm=SHA-256,\r\n"
         "  qop=\"auth\"\r\n",
         "algorithm=SHA-256, nonce=\"n4\""},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_HTTP, "u", "p");
        r.open("dest", 80);
        ASSERT_TRUE(wait_requests(r.proxy, 1));
        r.proxy.send(0, std::string("HTTP/1.1 407 Auth\r\n") + k.headers + "Content-Length: 0\r\n\r\n");
        ASSERT_TRUE(wait_requests(r.proxy, 2)) << k.headers;
        // The expected text is searched for anywhere in the line, despite the field's name, since
        // the Digest rows have the user name, realm and URI in front of it.
        EXPECT_NE(auth_line(requests(r.proxy)[1]).find(k.expected_prefix), std::string::npos)
            << auth_line(requests(r.proxy)[1]);
    }
}

TEST(HttpProxy, DigestFieldsInOrder) {
    ProxyRig r(PROXY_HTTP, "Mu\"fa", "pw");
    r.open("dest", 80);
    ASSERT_TRUE(wait_requests(r.proxy, 1));
    // The awkward spellings are deliberate input: an escaped quote in the realm, a quoted
    // algorithm, "auth" second in the qop list, and a domain field that the answer does not
    // repeat.
    r.proxy.send(0, "HTTP/1.1 407 Auth\r\nContent-Length: 0\r\nProxy-Authenticate: Digest "
                  "realm=\"r\\\"q\", nonce=\"N\", opaque=\"O\", qop=\"auth-int, auth\", "
                  "userhash=false, algorithm=\"MD5\", domain=\"x\"\r\n\r\n");
    ASSERT_TRUE(wait_requests(r.proxy, 2));
    std::string a = auth_line(requests(r.proxy)[1]);
    // Quotes inside values are escaped, never left to end the string.
    std::string head = "Digest username=\"Mu\\\"fa\", realm=\"r\\\"q\", uri=\"dest:80\", "
                       "algorithm=MD5, nonce=\"N\", nc=00000001, cnonce=\"";
    ASSERT_EQ(a.substr(0, head.size()), head);
    // The search starts behind the opening quote of cnonce, so it finds the quote that closes it.
    // The escaped quotes in the user name and realm lie before that point.
    size_t cn_end = a.find('"', head.size());
    // The value is random, so its length is what can be checked: 33 bytes make 11 groups of 3, and
    // 11 * 4 = 44 characters without padding.
    EXPECT_EQ(cn_end - head.size(), 44u) << "33 random bytes in Base64";
    std::string rest = a.substr(cn_end);
    const std::string mid = "\", qop=auth, response=\"", tail = "\", opaque=\"O\"";
    ASSERT_EQ(rest.substr(0, mid.size()), mid);
    // The response depends on the random cnonce too, so again the size is compared: 16 digest
    // bytes are 32 hex digits.
    EXPECT_EQ(rest.size(), mid.size() + 32 + tail.size()) << "an MD5 digest in hex";
    EXPECT_TRUE(rest.ends_with(tail));
}

TEST(HttpProxy, CloseOrHttp10MeansANewConnection) {
    // conn_of_retry is the index of the connection that must carry the answer: 1 for a newly
    // opened one, 0 for the one already in use. HTTP/1.0 closes unless it says keep-alive, and
    // HTTP/1.1 stays open unless it says close.
    struct {
        const char *response;
        size_t conn_of_retry;
    } cases[] = {
        {"HTTP/1.1 407 A\r\nConnection: close\r\nProxy-Authenticate: Basic\r\n\r\n", 1},
        {"HTTP/1.1 407 A\r\nProxy-Connection: close\r\nProxy-Authenticate: Basic\r\n\r\n", 1},
        {"HTTP/1.0 407 A\r\nProxy-Authenticate: Basic\r\n\r\n", 1},
        // A body that runs to the close, in the same packet as the headers.
        {"HTTP/1.0 407 A\r\nConnection: close\r\nProxy-Authenticate: Basic\r\n\r\n"
         "<html>\nrefused\n</html>\n",
         1},
        {"HTTP/1.0 407 A\r\nConnection: keep-alive\r\nProxy-Authenticate: Basic\r\n\r\n", 0},
        {"HTTP/1.1 407 A\r\nProxy-Authenticate: Basic\r\n\r\n", 0},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_HTTP, "u", "p");
        r.open("dest", 80);
        ASSERT_TRUE(wait_requests(r.proxy, 1));
        r.proxy.send(0, k.response);
        // On a new connection the retry is the first request there; on the old one it is the
        // second, after the request that was refused.
        ASSERT_TRUE(wait_requests(r.proxy, k.conn_of_retry ? 1 : 2, k.conn_of_retry))
            << k.response;
        std::vector<std::string> reqs = requests(r.proxy, k.conn_of_retry);
        // "dTpw" is "u:p" in Base64. The credentials must survive the change of connection.
        EXPECT_EQ(auth_line(reqs.back()), "Basic dTpw");
        // "hi" shares a packet with the success reply and must still reach the client, whichever
        // connection is in use.
        r.proxy.send(k.conn_of_retry, ok_200 + std::string("hi"));
        ASSERT_TRUE(run_until([&] { return r.c.data == "hi"; })) << k.response;
    }
}

TEST(HttpProxy, ChunkedBodyOf407IsSkipped) {
    ProxyRig r(PROXY_HTTP, "u", "p");
    r.open("dest", 80);
    ASSERT_TRUE(wait_requests(r.proxy, 1));
    // The first chunk's data is "HTTP/", which must be skipped as body and not taken for the start
    // of a new reply. The send stops right after the size line "1A", so the parser has to wait in
    // the middle of a body.
    r.proxy.send(0, "HTTP/1.1 407 A\r\nTransfer-Encoding: gzip, chunked\r\n"
                  "Proxy-Authenticate: Basic\r\n\r\n5\r\nHTTP/\r\n1A\r\n");
    // Chunk sizes are hexadecimal: 1A is 1 * 16 + 10 = 26 bytes. The zero-sized chunk and the
    // blank line then end the body.
    r.proxy.send(0, std::string(26, 'z') + "\r\n0\r\n\r\n");
    ASSERT_TRUE(wait_requests(r.proxy, 2));
    EXPECT_EQ(auth_line(requests(r.proxy)[1]), "Basic dTpw");
    // A chunked body on the success reply is dropped as well: "abc" belongs to the proxy and "ok"
    // is the first session data.
    r.proxy.send(0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\nok");
    ASSERT_TRUE(run_until([&] { return r.c.data == "ok"; }));
}

TEST(HttpProxy, FailuresAndTheirTexts) {
    // Long enough that any text in front of it passes the line limit. The rows that use it whole
    // send no line end, so the error has to come without waiting for one.
    std::string too_long(HTTP_LINE_MAX, 'a');
    // Each row is one reply and the text it must lead to. The large chunk length and
    // Content-Length do not fit in 64 bits and must be refused rather than wrap. In the last row
    // both lines stay under the limit, since 10 characters are cut from each, but the header
    // joined from them exceeds it.
    struct {
        std::string response;
        bool creds;
        bool itr;
        const char *error;
    } cases[] = {
        {"SSH-2.0-OpenSSH\r\n", true, true, "HTTP response was absent or malformed"},
        {"HTTP/1.1 403 Forbidden by rule\r\n\r\n", true, true,
         "HTTP response 403 Forbidden by rule"},
        {"HTTP/1.1 407 A\r\nContent-Length: 0\r\n\r\n", true, true,
         "Unable to parse auth header from HTTP proxy: no Proxy-Authenticate header seen in "
         "HTTP 407 Proxy Authentication Required response"},
        {"HTTP/1.1 407 A\r\nProxy-Authenticate: Digest realm=\"r\", qop=\"auth-int\"\r\n\r\n",
         true, true,
         "Unable to parse auth header from HTTP proxy: quality-of-protection list \"auth-int\" "
         "does not include our only supported option \"auth\""},
        {"HTTP/1.1 407 A\r\nProxy-Authenticate: Basic\r\n\r\n", false, false,
         "HTTP proxy requested authentication which we do not have"},
        {"HTTP/1.1 407 A\r\nTransfer-Encoding: chunked\r\n\r\n1g\r\n", true, true,
         "Received bad character 0x67 in chunk length during HTTP chunked transfer encoding"},
        {"HTTP/1.1 407 A\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabXY", true, true,
         "Missing CRLF after chunk during HTTP chunked transfer encoding"},
        {"HTTP/1.1 407 A\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n", true,
         true, "Chunk length too large during HTTP chunked transfer encoding"},
        {"HTTP/1.1 407 A\r\nContent-Length: 99999999999999999999\r\n\r\n", true, true,
         "HTTP response had a malformed Content-Length header"},
        {"HTTP/1.1 200 " + too_long, true, true, "HTTP proxy sent a line longer than 16384 bytes"},
        {"HTTP/1.1 200 OK\r\nX: " + too_long, true, true,
         "HTTP proxy sent a line longer than 16384 bytes"},
        {"HTTP/1.1 200 OK\r\nX: " + too_long.substr(10) + "\r\n " + too_long.substr(10) + "\r\n",
         true, true, "HTTP proxy sent a header longer than 16384 bytes"},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_HTTP, k.creds ? "u" : "", k.creds ? "p" : "");
        // With itr false there is nobody to ask, so a row that also has no credentials must fail
        // instead of prompting.
        r.open("dest", 80, k.itr);
        ASSERT_TRUE(wait_requests(r.proxy, 1));
        // The configured credentials are tried once before a failure counts.
        if (k.creds && k.response.find("407") != std::string::npos &&
            k.response.find("Proxy-Authenticate: Basic") != std::string::npos) {
            r.proxy.send(0, k.response);
            ASSERT_TRUE(wait_requests(r.proxy, 2));
        }
        r.proxy.send(0, k.response);
        ASSERT_TRUE(run_until([&] { return r.c.closings > 0; })) << k.error;
        EXPECT_EQ(r.c.last_close, PLUGCLOSE_ERROR);
        EXPECT_EQ(r.c.close_msg, std::string("Proxy error: ") + k.error);
        EXPECT_EQ(r.c.connected, 1) << "to the proxy only";
        // After a failure the client must be left with its own seat.
        EXPECT_EQ(r.c.seat, &r.c.realseat);
    }
}

TEST(HttpProxy, StaleNoncesAreRetriedAFewTimesOnly) {
    ProxyRig r(PROXY_HTTP, "u", "p");
    r.open("dest", 80);
    size_t answered = 0;
    // Every request is refused as stale; a new nonce every other time.
    while (r.c.closings == 0 && answered < 10) {
        // Wakes for a request that has had no reply yet or for the close, whichever comes first.
        ASSERT_TRUE(run_until([&] { return requests(r.proxy).size() > answered || r.c.closings; }));
        if (r.c.closings)
            break;
        // Integer division gives n0, n0, n1, n1, n2, n2 for the six refusals.
        std::string nonce = "n" + std::to_string(answered / 2);
        r.proxy.send(0, "HTTP/1.1 407 A\r\nContent-Length: 0\r\nProxy-Authenticate: Digest "
                      "realm=\"r\", nonce=\"" + nonce + "\", qop=\"auth\", stale=TRUE\r\n\r\n");
        answered++;
    }
    EXPECT_EQ(r.c.close_msg, "Proxy error: HTTP proxy refused authentication 5 times in a row; "
                           "giving up");
    std::vector<std::string> reqs = requests(r.proxy);
    ASSERT_EQ(reqs.size(), 6u) << "the first request and five answers";
    // A stale nonce says nothing against the password, so the user must not be asked for another.
    EXPECT_EQ(r.c.realseat.prompt_calls, 0);
    // The nonce count runs per nonce.
    const char *nc[] = {"", "00000001", "00000002", "00000001", "00000002", "00000001"};
    for (size_t i = 1; i < reqs.size(); i++)
        EXPECT_NE(auth_line(reqs[i]).find(std::string("nc=") + nc[i]), std::string::npos) << i;
}

TEST(HttpProxy, PromptOutcomes) {
    // A user's abort closes with its own kind and plain text, while an abort by the software is
    // reported as a proxy error. In the third row the prompt is answered, but the name holds a
    // line break and is rejected.
    struct {
        std::vector<std::string> answers;
        SeatPromptReplyKind reply;
        PlugCloseType close;
        const char *msg;
    } cases[] = {
        {{}, SPRK_USER_ABORT, PLUGCLOSE_USER_ABORT, "User aborted connection setup"},
        {{}, SPRK_SW_ABORT, PLUGCLOSE_ERROR, "Proxy error: no prompts here"},
        {{"bob\r\nX-Evil: 1", "pw"}, SPRK_ANSWERED, PLUGCLOSE_ERROR,
         "Proxy error: User name contains CR, LF or NUL"},
    };
    for (auto &k : cases) {
        ProxyRig r(PROXY_HTTP);
        r.c.realseat.answers = k.answers;
        r.c.realseat.reply = k.reply;
        r.open("dest", 80);
        ASSERT_TRUE(wait_requests(r.proxy, 1));
        r.proxy.send(0, basic_407);
        ASSERT_TRUE(run_until([&] { return r.c.closings > 0; }));
        // Nothing is configured, so both fields are asked for, the name first.
        EXPECT_EQ(r.c.realseat.prompts_seen,
                  (std::vector<std::string>{"Proxy username: ", "Proxy password: "}));
        EXPECT_EQ(r.c.last_close, k.close);
        EXPECT_EQ(r.c.close_msg, k.msg);
        // None of these outcomes may lead to a second request, so the rejected name never reaches
        // the proxy.
        EXPECT_EQ(requests(r.proxy).size(), 1u);
    }
}

// ---------------------------------------------------------------------------

TEST(HttpAuth, ChallengeParsing) {
    const std::string p = "Unable to parse auth header from HTTP proxy: ";
    // The rows fix the grammar: realm, nonce, opaque and qop must be quoted, stale must not be,
    // and algorithm may be either. CR, LF and DEL inside a quoted value are errors, but a tab is
    // allowed. Fields need commas between them, and unknown ones such as charset are skipped.
    struct {
        const char *value;
        int kind;
        int hash;
        bool stale, userhash;
        const char *error; // after the common prefix
    } cases[] = {
        {"Basic realm=\"x\"", HTTP_AUTH_BASIC, 0, false, false, ""},
        {"basic", HTTP_AUTH_BASIC, 0, false, false, ""},
        {"", HTTP_AUTH_ERROR, 0, false, false, "parse error"},
        {"NTLM", HTTP_AUTH_ERROR, 0, false, false, "authentication type 'NTLM' not supported"},
        {"Digest realm=\"r\", nonce=\"n\", algorithm=sha-256, stale=true, userhash=True",
         HTTP_AUTH_DIGEST, HTTP_DIGEST_SHA256, true, true, ""},
        {"Digest realm=\"r\", algorithm=\"MD5\", stale=false", HTTP_AUTH_DIGEST, HTTP_DIGEST_MD5,
         false, false, ""},
        {"Digest algorithm=SHA-512-256", HTTP_AUTH_ERROR, 0, false, false,
         "Digest hash algorithm 'SHA-512-256' not supported"},
        {"Digest algorithm=SHA-1", HTTP_AUTH_ERROR, 0, false, false,
         "Digest hash algorithm 'SHA-1' not recognised"},
        {"Digest algorithm=,", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest algorithm field"},
        {"Digest realm=r", HTTP_AUTH_ERROR, 0, false, false, "parse error in Digest realm field"},
        {"Digest nonce=\"open", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest nonce field"},
        {"Digest opaque=1", HTTP_AUTH_ERROR, 0, false, false, "parse error in Digest opaque field"},
        {"Digest nonce=\"a\rb\"", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest nonce field"},
        {"Digest realm=\"a\nHost: x\"", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest realm field"},
        {"Digest opaque=\"\x7f\"", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest opaque field"},
        {"Digest realm=\"tab\there\"", HTTP_AUTH_DIGEST, 0, false, false, ""},
        {"Digest stale=\"true\"", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest stale field"},
        {"Digest userhash=", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest userhash field"},
        {"Digest qop=auth", HTTP_AUTH_ERROR, 0, false, false, "parse error in Digest qop field"},
        {"Digest qop=\"auth-int,auth\"", HTTP_AUTH_DIGEST, 0, false, false, ""},
        {"Digest realm=\"r\" nonce=\"n\"", HTTP_AUTH_ERROR, 0, false, false,
         "parse error in Digest header"},
        {"Digest =x", HTTP_AUTH_ERROR, 0, false, false, "parse error in Digest header"},
        {"Digest charset=UTF-8, domain=\"/a /b\"", HTTP_AUTH_DIGEST, 0, false, false, ""},
    };
    for (auto &k : cases) {
        // The cursor gets the header's value alone, without the "Proxy-Authenticate:" name.
        HeaderCursor c(ptrlen_from_asciz(k.value));
        http_auth_ptr a = http_parse_challenge(c);
        EXPECT_EQ(a->kind, k.kind) << k.value;
        // A failed parse is judged by its message alone, so the hash and flag columns of those
        // rows are not compared.
        if (k.kind == HTTP_AUTH_ERROR) {
            EXPECT_EQ(a->error, p + k.error) << k.value;
            continue;
        }
        EXPECT_EQ(a->digest_hash, k.hash) << k.value;
        EXPECT_EQ(a->stale, k.stale) << k.value;
        EXPECT_EQ(a->userhash, k.userhash) << k.value;
    }
    // The escaped quote must come out as a bare one in realm. The empty opaque must be remembered
    // as present, since the server sent it and an absent one would look the same by its text.
    HeaderCursor c(ptrlen_from_asciz("Digest realm=\"a\\\"b\", opaque=\"\", nonce=\"xyz\""));
    http_auth_ptr a = http_parse_challenge(c);
    EXPECT_EQ(a->realm, "a\"b");
    EXPECT_EQ(a->nonce, "xyz");
    EXPECT_TRUE(a->opaque_present);
    EXPECT_EQ(a->opaque, "");
}

// RFC 7616, section 3.9.1: the same request answered with MD5 and SHA-256.
TEST(HttpAuth, DigestResponseMatchesRfc7616) {
    struct {
        int hash;
        const char *response;
    } cases[] = {
        {HTTP_DIGEST_MD5, "8ca523f5e9506fed4657c9700eebdbec"},
        {HTTP_DIGEST_SHA256, "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
    };
    for (auto &k : cases) {
        http_auth_details a;
        a.kind = HTTP_AUTH_DIGEST;
        a.digest_hash = k.hash;
        a.realm = "http-auth@example.org";
        a.nonce = "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v";
        a.opaque_present = true;
        a.opaque = "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS";
        // The function takes the raw bytes and encodes them itself, so the published text is
        // decoded first and must reappear unchanged in the output.
        strbuf *cnonce = base64_decode_sb(ptrlen_from_asciz("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"));
        strbuf *out = strbuf_new();
        // The count of 1 is written as eight digits, nc=00000001, in the expected text.
        http_digest_response_for(out, a, ptrlen_from_asciz("GET"), ptrlen_from_asciz("Mufasa"),
                                 ptrlen_from_asciz("Circle of Life"),
                                 ptrlen_from_asciz("/dir/index.html"), 1,
                                 ptrlen_from_strbuf(cnonce));
        std::string expected =
            std::string("username=\"Mufasa\", realm=\"http-auth@example.org\", "
                        "uri=\"/dir/index.html\", algorithm=") +
            httphashes[k.hash].name +
            ", nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, "
            "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, response=\"" +
            k.response + "\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";
        // The whole line is compared, so the order of the fields, their quoting and the
        // algorithm's name are checked along with the digest.
        EXPECT_EQ(std::string(out->s, out->len), expected);
        strbuf_free(out);
        strbuf_free(cnonce);
    }
}

TEST(HttpAuth, BetterChallenge) {
    // Sets just the two fields that the comparisons below vary; the rest keep their defaults.
    auto rec = [](int kind, int hash) {
        http_auth_details a;
        a.kind = kind;
        a.digest_hash = hash;
        return a;
    };
    // The kind is compared before the hash: Digest beats Basic although both have hash 0 here.
    EXPECT_TRUE(http_auth_better(rec(HTTP_AUTH_DIGEST, 0), rec(HTTP_AUTH_BASIC, 0)));
    EXPECT_FALSE(http_auth_better(rec(HTTP_AUTH_BASIC, 0), rec(HTTP_AUTH_DIGEST, 0)));
    // Between two Digest challenges the higher hash number wins.
    EXPECT_TRUE(http_auth_better(rec(HTTP_AUTH_DIGEST, 1), rec(HTTP_AUTH_DIGEST, 0)));
    EXPECT_FALSE(http_auth_better(rec(HTTP_AUTH_DIGEST, 0), rec(HTTP_AUTH_DIGEST, 1)));
    // Equal challenges give true, so the test means "at least as good as" and not "strictly
    // better".
    EXPECT_TRUE(http_auth_better(rec(HTTP_AUTH_DIGEST, 0), rec(HTTP_AUTH_DIGEST, 0)));
    // A challenge that can be answered beats one that failed to parse, in whichever order they are
    // passed.
    EXPECT_TRUE(http_auth_better(rec(HTTP_AUTH_BASIC, 0), rec(HTTP_AUTH_ERROR, 0)));
    EXPECT_FALSE(http_auth_better(rec(HTTP_AUTH_ERROR, 0), rec(HTTP_AUTH_BASIC, 0)));
}

} // namespace
