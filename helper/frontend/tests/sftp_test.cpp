// The SFTP client protocol over an in-memory transport: what the client
// sends is captured, what the "server" says is queued by the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/sftp.h"
#include "runtime/memory.h"
#include "runtime/strbuf.h"

namespace {

char handle_bytes[] = "H";
fxp_handle dummy_handle{handle_bytes, 1};

struct MemoryTransport final : SftpTransport {
    std::string sent, incoming;
    size_t pos = 0;
    bool send(const void *d, size_t n) override {
        sent.append(static_cast<const char *>(d), n);
        return true;
    }
    size_t sendbuffer() override { return 0; }
    bool recv(void *buf, size_t n) override {
        if (incoming.size() - pos < n)
            return false;
        memcpy(buf, incoming.data() + pos, n);
        pos += n;
        return true;
    }
};

// Server-side packet building.
struct Pkt {
    std::string body;
    explicit Pkt(unsigned char type) { body += char(type); }
    Pkt &u32(uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            body += char((v >> s) & 0xFF);
        return *this;
    }
    Pkt &u64(uint64_t v) { return u32(uint32_t(v >> 32)).u32(uint32_t(v)); }
    Pkt &str(const std::string &s) {
        u32(uint32_t(s.size()));
        body += s;
        return *this;
    }
    Pkt &raw(const std::string &s) {
        body += s;
        return *this;
    }
    std::string wire() const { return Pkt(0).u32(uint32_t(body.size())).body.substr(1) + body; }
};

class SftpProtocol : public ::testing::Test {
  protected:
    MemoryTransport t;
    void SetUp() override { sftp_set_transport(&t); }
    void TearDown() override {
        sftp_cleanup_request();
        sftp_set_transport(nullptr);
    }
    void queue(const Pkt &p) { t.incoming += p.wire(); }
    // The reply for req, which must match it.
    sftp_packet *reply_for(sftp_request *req) {
        sftp_register(req);
        sftp_packet *pkt = sftp_recv();
        EXPECT_NE(pkt, nullptr);
        EXPECT_EQ(sftp_find_request(pkt), req);
        return pkt;
    }
};

TEST_F(SftpProtocol, RequestIdsStartAt256AndReuseTheLowestFree) {
    sftp_request *r[4];
    for (int i = 0; i < 4; i++) {
        r[i] = sftp_alloc_request();
        EXPECT_EQ(r[i]->id, 256u + i);
    }
    sftp_forget_request(r[2]); // 256, 257, 259 outstanding
    sftp_request *next = sftp_alloc_request();
    EXPECT_EQ(next->id, 258u);
    sftp_forget_request(r[0]);
    EXPECT_EQ(sftp_alloc_request()->id, 256u);
}

TEST_F(SftpProtocol, PacketLengthLimit) {
    struct {
        uint32_t length;
        bool accepted;
    } cases[] = {{1048576, true}, {1048577, false}, {0, false}};
    for (const auto &c : cases) {
        t.incoming = Pkt(0).u32(c.length).body.substr(1) + std::string(c.length, 'x');
        t.pos = 0;
        sftp_packet *pkt = sftp_recv();
        EXPECT_EQ(pkt != nullptr, c.accepted) << c.length;
        EXPECT_EQ(sftp_recv_oversized(), c.length > 1048576) << c.length;
        // Only the length is consumed from an oversized packet.
        if (c.length > 1048576) {
            EXPECT_EQ(t.pos, 4u);
        }
        sftp_pkt_free(pkt);
    }
}

// The connection ends inside a packet: its length is gone from the stream
// but not its body, so nothing after it is a packet boundary and no later
// receive may take a length from the middle of it.
TEST_F(SftpProtocol, PacketCutShortEndsTheStream) {
    std::string data = Pkt(SSH_FXP_DATA).u32(256).str(std::string(32768, '\0')).wire();
    t.incoming = data.substr(0, 1000);
    EXPECT_EQ(sftp_recv(), nullptr);
    EXPECT_FALSE(sftp_recv_oversized());
    EXPECT_EQ(t.pos, 4u);
    t.incoming = data + Pkt(SSH_FXP_STATUS).u32(257).u32(0).wire();
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(sftp_recv(), nullptr);
        EXPECT_FALSE(sftp_recv_oversized());
    }
    EXPECT_EQ(t.pos, 4u);
}

TEST_F(SftpProtocol, InitAcceptsVersion3OrBelow) {
    struct {
        std::string reply;
        bool ok;
        const char *error;
    } cases[] = {
        {Pkt(SSH_FXP_VERSION).u32(3).str("ext").str("1").wire(), true, nullptr},
        {Pkt(SSH_FXP_VERSION).u32(2).wire(), true, nullptr},
        {Pkt(SSH_FXP_VERSION).u32(4).wire(), false, "remote protocol is more advanced than we support"},
        {Pkt(SSH_FXP_VERSION).wire(), false, "malformed FXP_VERSION packet"},
        {Pkt(SSH_FXP_STATUS).u32(3).wire(), false, "did not receive FXP_VERSION"},
        {"", false, "could not connect"},
    };
    for (const auto &c : cases) {
        t.incoming = c.reply;
        t.pos = 0;
        t.sent.clear();
        EXPECT_EQ(fxp_init(), c.ok);
        if (c.error) {
            EXPECT_STREQ(fxp_error(), c.error);
        }
        // INIT: length 5, type 1, version 3, no request id.
        EXPECT_EQ(t.sent, std::string("\0\0\0\5\1\0\0\0\3", 9));
    }
}

TEST_F(SftpProtocol, StatusTextsByCode) {
    const char *texts[] = {"unexpected OK response", "end of file", "no such file or directory",
                           "permission denied", "failure", "bad message", "no connection",
                           "connection lost", "operation unsupported", "unknown error code"};
    for (uint32_t code = 0; code < 10; code++) {
        sftp_request *req = fxp_open_send("/x", SSH_FXF_READ, nullptr);
        queue(Pkt(SSH_FXP_STATUS).u32(req->id).u32(code).str("server text").str(""));
        sftp_packet *pkt = reply_for(req);
        EXPECT_EQ(fxp_open_recv(pkt, req), nullptr);
        EXPECT_STREQ(fxp_error(), texts[code]);
        EXPECT_EQ(fxp_error_type(), int(code));
    }
}

TEST_F(SftpProtocol, OpenFlagsAndAttributesOnTheWire) {
    fxp_attrs a{};
    a.flags = SSH_FILEXFER_ATTR_PERMISSIONS | SSH_FILEXFER_ATTR_EXTENDED;
    a.permissions = 0640;
    sftp_request *req = fxp_open_send("p", SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_TRUNC, &a);
    std::string expected = Pkt(SSH_FXP_OPEN).u32(req->id).str("p").u32(0x1A).u32(4).u32(0640).wire();
    EXPECT_EQ(t.sent, expected);
}

TEST_F(SftpProtocol, ReplyNamingAnotherRequestDoesNotMatch) {
    sftp_request *a = fxp_stat_send("a");
    sftp_request *b = fxp_stat_send("b");
    sftp_register(a);
    sftp_register(b);
    queue(Pkt(SSH_FXP_STATUS).u32(b->id).u32(0).str("").str(""));
    queue(Pkt(SSH_FXP_STATUS).u32(b->id).u32(0).str("").str(""));
    queue(Pkt(SSH_FXP_STATUS).u32(999).u32(0).str("").str(""));
    sftp_packet *pkt = sftp_recv();
    EXPECT_EQ(sftp_find_request(pkt), b); // not a
    sftp_pkt_free(pkt);
    safefree(b);
    // b is no longer outstanding: its id now matches nothing.
    for (int i = 0; i < 2; i++) {
        pkt = sftp_recv();
        EXPECT_EQ(sftp_find_request(pkt), nullptr);
        EXPECT_STREQ(fxp_error(), "request ID mismatch\n");
        sftp_pkt_free(pkt);
    }
    EXPECT_EQ(sftp_outstanding_requests(), 1);
}

TEST_F(SftpProtocol, NameReplies) {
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
    for (const auto &c : cases) {
        sftp_request *req = fxp_readdir_send(&dummy_handle);
        queue(Pkt(SSH_FXP_NAME).u32(req->id).u32(c.count).raw(c.body));
        sftp_packet *pkt = reply_for(req);
        fxp_names *names = fxp_readdir_recv(pkt, req);
        if (c.error) {
            EXPECT_EQ(names, nullptr);
            EXPECT_STREQ(fxp_error(), c.error);
        } else {
            ASSERT_NE(names, nullptr);
            ASSERT_EQ(names->nnames, 1u);
            EXPECT_STREQ(names->names[0].filename, "f");
            EXPECT_STREQ(names->names[0].longname, "long f");
            EXPECT_EQ(names->names[0].attrs.size, 42u);
            fxp_free_names(names);
        }
    }
}

TEST_F(SftpProtocol, ReadReplyLongerThanRequestedFails) {
    sftp_request *req = fxp_read_send(&dummy_handle, 0, 4);
    queue(Pkt(SSH_FXP_DATA).u32(req->id).str("12345"));
    sftp_packet *pkt = reply_for(req);
    char buf[4];
    EXPECT_EQ(fxp_read_recv(pkt, req, buf, sizeof(buf)), -1);
    EXPECT_STREQ(fxp_error(), "READ returned more bytes than requested");
}

// Answers the download's reads (in the order given) with the given lengths.
int run_download(MemoryTransport &t, const std::vector<std::pair<int, size_t>> &answers) {
    fxp_xfer *xfer = xfer_download_init(&dummy_handle, 0);
    // The queued reads, in order: ids and offsets from the wire.
    std::vector<uint32_t> ids;
    BinarySource src(t.sent.data(), t.sent.size());
    while (get_avail(&src)) {
        get_uint32(&src);
        EXPECT_EQ(get_byte(&src), SSH_FXP_READ);
        ids.push_back(uint32_t(get_uint32(&src)));
        get_string(&src);
        get_uint64(&src);
        EXPECT_EQ(get_uint32(&src), SFTP_READ_BLOCK);
    }
    EXPECT_EQ(ids.size(), SFTP_XFER_WINDOW / SFTP_READ_BLOCK);
    int ret = 1;
    for (const auto &[index, len] : answers) {
        Pkt p = len ? Pkt(SSH_FXP_DATA).u32(ids[index]).str(std::string(len, 'd'))
                    : Pkt(SSH_FXP_STATUS).u32(ids[index]).u32(SSH_FX_EOF).str("").str("");
        t.incoming += p.wire();
        sftp_packet *pkt = sftp_recv();
        ret = xfer_download_gotpkt(xfer, pkt);
        if (ret != 1)
            break;
    }
    xfer_cleanup(xfer);
    return ret;
}

TEST_F(SftpProtocol, DownloadShortReadNotAtEofFails) {
    EXPECT_EQ(run_download(t, {{1, SFTP_READ_BLOCK}, {0, 100}}), -1);
    EXPECT_STREQ(fxp_error(), "received a short buffer from FXP_READ, but not at EOF");
    EXPECT_EQ(sftp_outstanding_requests(), 0); // cleanup forgot the rest
}

TEST_F(SftpProtocol, DownloadShortReadAtEofSucceeds) {
    EXPECT_EQ(run_download(t, {{0, SFTP_READ_BLOCK}, {1, 100}, {2, 0}}), 1);
}

} // namespace
