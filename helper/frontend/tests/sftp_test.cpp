// SFTP's protocol pieces as SFTP mode uses them: request ids, the version
// exchange, request bodies on the wire and the reply decoders with their
// texts. What the client sends is captured; what the "server" says is
// handed over by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/sftp.h"
#include "frontend/sftp_mode.h"
#include "frontend/sftp_ops.h"
#include "protocol/frames.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// Server-side packet building.
struct Pkt {
    // Holds the type byte followed by the fields, without the length word. Tests that need only a
    // run of fields start from Pkt(0) and drop the first byte with substr(1).
    std::string body;
    explicit Pkt(unsigned char type) { body += char(type); }
    // Writes the most significant byte first, so 0x1A becomes 00 00 00 1A.
    Pkt &u32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            body += char((v >> s) & 0xFF);
        return *this;
    }
    // High word first: 42 goes out as u32(0) and then u32(42).
    Pkt &u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Pkt &str(const std::string &s) {
        u32(uint32_t(s.size()));
        body += s;
        return *this;
    }
    // Adds bytes that are already encoded, with no length prefix, unlike str().
    Pkt &raw(const std::string &s) {
        body += s;
        return *this;
    }
    // The length word counts the type byte but not itself: VERSION with one u32 has a 5-byte body
    // and gives 9 bytes on the wire.
    std::string wire() const { return Pkt(0).u32(uint32_t(body.size())).body.substr(1) + body; }
    // The reply as SFTP mode hands it to an operation: type, id, the rest.
    SftpReply reply() const {
        // The packet needs at least a type and an id, 5 bytes in all, because the id is read from
        // offset 1 without a length check.
        SftpReply r;
        r.type = static_cast<unsigned char>(body[0]);
        r.id = GET_32BIT_MSB_FIRST(body.data() + 1);
        r.body = body.substr(5);
        return r;
    }
};

struct CaptureHost final : SftpModeHost {
    std::string sent;
    std::vector<std::string> fatals;
    std::vector<std::pair<unsigned char, std::string>> frames;
    bool may_start() override { return true; }
    bool connected() override { return true; }
    // Turns true with the first fatal, so the mode sees a stopped host from then on.
    bool stopped() override { return !fatals.empty(); }
    void send(const void *d, size_t n) override { sent.append(static_cast<const char *>(d), n); }
    size_t sendbuffer() override { return 0; }
    void frame(unsigned char type, const strbuf *p) override {
        // A frame may come without a payload and is then recorded as an empty string. The explicit
        // length keeps zero bytes inside a payload.
        frames.emplace_back(type, p ? std::string(p->s, p->len) : std::string());
    }
    void log(const char *) override {}
    void fatal(const char *t) override { fatals.emplace_back(t); }
    void unthrottle() override {}
    void wake() override {}
};

TEST(SftpProtocol, RequestIdsStartAt256AndReuseTheLowestFree) {
    CaptureHost host;
    SftpMode mode(&host);
    uint32_t r[4];
    for (int i = 0; i < 4; i++) {
        r[i] = mode.request(SSH_FXP_STAT, sftp_body_path("x"));
        EXPECT_EQ(r[i], 256u + i);
    }
    // Leaves a gap at 258 while 259 is still in use, so the next id shows whether gaps are filled
    // before 260 is handed out.
    mode.forget(r[2]); // 256, 257, 259 outstanding
    EXPECT_EQ(mode.request(SSH_FXP_STAT, ""), 258u);
    mode.forget(r[0]);
    EXPECT_EQ(mode.request(SSH_FXP_STAT, ""), 256u);
    // Four requests, two forgotten and two added again.
    EXPECT_EQ(mode.outstanding(), 4u);
}

TEST(SftpProtocol, VersionExchangeAcceptsVersion3OrBelow) {
    struct {
        std::string reply;
        bool ok;
    } cases[] = {
        {Pkt(SSH_FXP_VERSION).u32(3).str("ext").str("1").wire(), true},
        {Pkt(SSH_FXP_VERSION).u32(2).wire(), true},
        {Pkt(SSH_FXP_VERSION).u32(4).wire(), false},
        {Pkt(SSH_FXP_VERSION).wire(), false},
        {Pkt(SSH_FXP_STATUS).u32(3).wire(), false},
    };
    // The refused cases are a version above 3, a VERSION packet with no number in it, and a
    // different packet type that carries an acceptable number.
    for (const auto &c : cases) {
        CaptureHost host;
        SftpMode mode(&host);
        // INIT goes out before the server has said anything. The expected string is given its
        // length of 9 because it begins with a zero byte.
        mode.step();
        // INIT: length 5, type 1, version 3, no request id.
        EXPECT_EQ(host.sent, std::string("\0\0\0\5\1\0\0\0\3", 9));
        mode.feed(c.reply.data(), c.reply.size());
        mode.step();
        if (c.ok) {
            EXPECT_TRUE(host.fatals.empty());
            EXPECT_STREQ(mode.state_name(), "awaiting home folder");
            // The home folder is asked for next: REALPATH ".".
            EXPECT_EQ(host.sent.substr(9), Pkt(SSH_FXP_REALPATH).u32(256).str(".").wire());
        } else {
            EXPECT_EQ(host.fatals, std::vector<std::string>{"Server did not start the SFTP subsystem"});
            EXPECT_TRUE(mode.failed());
        }
    }
}

TEST(SftpProtocol, StatusTextsByCode) {
    const char *texts[] = {"unexpected OK response", "end of file", "no such file or directory",
                           "permission denied", "failure", "bad message", "no connection",
                           "connection lost", "operation unsupported", "unknown error code"};
    // The code is the index into texts. Code 0 is an error here too, since an OK status brings no
    // handle, and 9 stands for codes past the known ones. The text comes from the code, not from
    // the server's message.
    for (uint32_t code = 0; code < 10; code++) {
        SftpError err;
        std::string handle;
        EXPECT_FALSE(sftp_reply_handle(
            Pkt(SSH_FXP_STATUS).u32(300).u32(code).str("server text").str("").reply(), &handle,
            &err));
        EXPECT_EQ(err.text, texts[code]);
        EXPECT_EQ(err.code, int(code));
    }
    SftpError err;
    // The packet ends after the id, so there is no status code to read.
    EXPECT_FALSE(sftp_reply_ok(Pkt(SSH_FXP_STATUS).u32(300).reply(), &err));
    EXPECT_EQ(err.text, "malformed FXP_STATUS packet");
    EXPECT_FALSE(sftp_reply_ok(Pkt(SSH_FXP_HANDLE).u32(300).str("h").reply(), &err));
    EXPECT_EQ(err.text, "expected FXP_STATUS packet");
    EXPECT_EQ(err.code, -1);
    // An error that was never filled in still yields a printable text.
    EXPECT_STREQ(SftpError{}.refusal(), "operation failed");
}

TEST(SftpProtocol, OpenFlagsAndAttributesOnTheWire) {
    fxp_attrs a{};
    // The extended bit is set on purpose: the expected flags word below is 4, permissions alone.
    a.flags = SSH_FILEXFER_ATTR_PERMISSIONS | SSH_FILEXFER_ATTR_EXTENDED;
    a.permissions = 0640;
    // Extended pairs are never sent.
    EXPECT_EQ(sftp_body_open("p", SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC, &a),
              Pkt(0).str("p").u32(0x1A).u32(4).u32(0640).body.substr(1));
    // Without attributes the flags word is still sent, as zero, and nothing follows it.
    EXPECT_EQ(sftp_body_open("p", SSH_FXF_READ, nullptr),
              Pkt(0).str("p").u32(1).u32(0).body.substr(1));
}

TEST(SftpProtocol, NameReplies) {
    // The extended pair sits after the size, so the decoder has to accept it on receipt although
    // the client does not send such pairs.
    std::string attrs = Pkt(0).u32(SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_EXTENDED)
                            .u64(42).u32(1).str("k").str("v").body.substr(1);
    struct {
        std::string body; // after the count
        uint32_t count;
        const char *error;
    } cases[] = {
        {Pkt(0).str("f").str("long f").body.substr(1) + attrs, 1, nullptr},
        {std::string(30, '\0'), 3, "malformed FXP_NAME packet"},
        // The size flag is set but its value is cut short.
        {Pkt(0).str("f").str("long").u32(SSH_FILEXFER_ATTR_SIZE).u32(0).body.substr(1), 1,
         "malformed FXP_NAME packet"},
    };
    // An entry takes at least 12 bytes: two empty strings and a flags word. Three entries need 36,
    // so 30 zero bytes cannot hold the promised count. In the last case the size has 4 of its 8
    // bytes.
    for (const auto &c : cases) {
        std::vector<SftpName> names;
        SftpError err;
        bool ok = sftp_reply_names(Pkt(SSH_FXP_NAME).u32(300).u32(c.count).raw(c.body).reply(),
                                   &names, &err);
        if (c.error) {
            EXPECT_FALSE(ok);
            // A failed reply leaves no partial list behind.
            EXPECT_TRUE(names.empty());
            EXPECT_EQ(err.text, c.error);
        } else {
            ASSERT_TRUE(ok);
            ASSERT_EQ(names.size(), 1u);
            EXPECT_EQ(names[0].filename, "f");
            EXPECT_EQ(names[0].longname, "long f");
            EXPECT_EQ(names[0].attrs.size, 42u);
        }
    }
    // The end of the folder is a STATUS with the EOF code.
    std::vector<SftpName> names;
    SftpError err;
    // This status stops after the code, with no message strings, and the code must still reach the
    // caller, who can then tell the end from a failure.
    EXPECT_FALSE(sftp_reply_names(Pkt(SSH_FXP_STATUS).u32(300).u32(SSH_FX_EOF).reply(), &names,
                                  &err));
    EXPECT_EQ(err.code, SSH_FX_EOF);
}

TEST(SftpProtocol, ReadReplies) {
    std::string data;
    SftpError err;
    EXPECT_FALSE(sftp_reply_data(Pkt(SSH_FXP_DATA).u32(300).str("12345").reply(), 4, &data, &err));
    EXPECT_EQ(err.text, "READ returned more bytes than requested");
    // The string claims 9 bytes and has none. 9 is also over the limit of 4, yet the malformed
    // text is expected, so a broken string takes precedence over the limit.
    EXPECT_FALSE(sftp_reply_data(Pkt(SSH_FXP_DATA).u32(300).u32(9).reply(), 4, &data, &err));
    EXPECT_EQ(err.text, "READ returned malformed SSH_FXP_DATA packet");
    // Exactly the requested number of bytes is accepted.
    EXPECT_TRUE(sftp_reply_data(Pkt(SSH_FXP_DATA).u32(300).str("1234").reply(), 4, &data, &err));
    EXPECT_EQ(data, "1234");
}

} // namespace
