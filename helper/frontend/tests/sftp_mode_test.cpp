// SFTP mode driven through every operation by an in-memory SFTP server:
// no process, no socket, no poll loop. The test plays the loop: it hands
// the object the server's bytes and gives it its turns.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "frontend/sftp.h"
#include "frontend/sftp_mode.h"
#include "protocol/frames.h"
#include "runtime/marshal.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

// Plays both ends around one SftpMode: MemoryServer answers its requests from files and folders in
// memory, and TestHost records what it sends and reports. Bytes go from mode.step() into
// host.sent, through server.take() into server.out or server.held, and back through mode.feed().
// run() repeats that round until both sides are quiet. Tests queue work with op(), move it along,
// then look at the reply frames, the server's state and the local files; holding replies back
// stops an operation between two of its steps.
std::string u32(uint32_t v) {
    std::string out(4, '\0');
    PUT_32BIT_MSB_FIRST(out.data(), v);
    return out;
}
std::string u64(uint64_t v) { return u32(uint32_t(v >> 32)) + u32(uint32_t(v)); }
std::string str(const std::string &s) { return u32(uint32_t(s.size())) + s; }
// The length counts the type byte but not itself: a VERSION reply with a 4-byte body is announced
// as 5.
std::string packet(unsigned char type, const std::string &body) {
    return u32(uint32_t(body.size() + 1)) + char(type) + body;
}

// A small SFTP version 3 server over a map of files and a set of folders.
struct MemoryServer {
    // Keyed by full path. What a folder contains is worked out from parent() of each path, so
    // creating a file does not require its folder to be in dirs.
    std::map<std::string, std::string> files;
    std::set<std::string> dirs{"/", "/home/u"};
    struct Handle {
        std::string path;
        // listed is set by the first READDIR, which returns the whole folder at once; the second
        // one gets end of file.
        bool dir, listed = false;
    };
    std::map<std::string, Handle> handles;
    // Counts up without reuse, so a closed handle never becomes valid again under the same name.
    int next_handle = 0;
    std::vector<unsigned> seen; // request types, in order
    // Replies are kept back while holding, to be let go by the test.
    bool holding = false;
    bool long_reads = false; // every DATA a byte longer than asked
    uint64_t short_read_at = UINT64_MAX; // the read at this offset cut short
    // One whole reply per element, in request order, so a test can let them go one at a time.
    std::vector<std::string> held;
    std::string out;

    std::string status(uint32_t id, uint32_t code) {
        return packet(SSH_FXP_STATUS, u32(id) + u32(code) + str("") + str("en"));
    }
    // Whatever is not in files is described as a folder (mode 040755), which also covers the "."
    // and ".." entries. Callers that need to know whether a path exists must check before calling.
    std::string attrs_of(const std::string &path) {
        auto f = files.find(path);
        if (f == files.end())
            return u32(SSH_FILEXFER_ATTR_PERMISSIONS) + u32(040755);
        return u32(SSH_FILEXFER_ATTR_SIZE | SSH_FILEXFER_ATTR_PERMISSIONS) +
               u64(f->second.size()) + u32(0100640);
    }
    // "/d/f" gives "/d", and "/d" gives "/". The root comes out as its own parent, which is why
    // the folder listing has to leave it out explicitly. The path must contain a slash.
    std::string parent(const std::string &path) {
        size_t slash = path.rfind('/');
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    // src begins just after the type byte, and the fields must be read in wire order. The reply is
    // one complete packet.
    std::string answer(unsigned type, BinarySource *src) {
        // Handled before the id is read, because INIT carries a version number where the other
        // requests carry an id.
        if (type == SSH_FXP_INIT)
            return packet(SSH_FXP_VERSION, u32(3));
        uint32_t id = uint32_t(get_uint32(src));
        auto path_arg = [&] { return mkstr_pl(get_string(src)); };
        switch (type) {
        case SSH_FXP_REALPATH:
            // The argument is ignored: every path resolves to the home folder.
            path_arg();
            return packet(SSH_FXP_NAME, u32(id) + u32(1) + str("/home/u") + str("") + u32(0));
        case SSH_FXP_STAT: {
            std::string p = path_arg();
            if (!files.count(p) && !dirs.count(p))
                return status(id, SSH_FX_NO_SUCH_FILE);
            return packet(SSH_FXP_ATTRS, u32(id) + attrs_of(p));
        }
        case SSH_FXP_OPEN: {
            std::string p = path_arg();
            uint32_t flags = uint32_t(get_uint32(src));
            bool exists = files.count(p);
            // This refusal is what a second exclusive create of the same path runs into.
            if ((flags & SSH_FXF_EXCL) && exists)
                return status(id, SSH_FX_FAILURE);
            if (!(flags & SSH_FXF_CREAT) && !exists)
                return status(id, SSH_FX_NO_SUCH_FILE);
            // Indexing also creates the entry, so a new file exists, empty, from the moment it is
            // opened.
            if ((flags & SSH_FXF_TRUNC) || !exists)
                files[p].clear();
            std::string h = "h" + std::to_string(next_handle++);
            handles[h] = Handle{p, false};
            return packet(SSH_FXP_HANDLE, u32(id) + str(h));
        }
        case SSH_FXP_OPENDIR: {
            std::string p = path_arg();
            if (!dirs.count(p))
                return status(id, SSH_FX_NO_SUCH_FILE);
            std::string h = "d" + std::to_string(next_handle++);
            handles[h] = Handle{p, true};
            return packet(SSH_FXP_HANDLE, u32(id) + str(h));
        }
        case SSH_FXP_READDIR: {
            // at() throws for an unknown or closed handle, where indexing would quietly make an
            // empty one; a client using a stale handle therefore fails the test.
            Handle &h = handles.at(mkstr_pl(get_string(src)));
            if (h.listed)
                return status(id, SSH_FX_EOF);
            h.listed = true;
            std::vector<std::string> names{".", ".."};
            // Its length is what gets cut off each path: for "/d" the prefix is "/d/", so "/d/up"
            // is listed as "up". The root needs its own case to avoid a double slash.
            std::string prefix = h.path == "/" ? "/" : h.path + "/";
            for (auto &[f, data] : files)
                if (parent(f) == h.path)
                    names.push_back(f.substr(prefix.size()));
            // Folders follow the files, and each group comes in the sorted order of its container.
            for (const std::string &d : dirs)
                if (d != h.path && d != "/" && parent(d) == h.path)
                    names.push_back(d.substr(prefix.size()));
            std::string body = u32(id) + u32(uint32_t(names.size()));
            for (const std::string &n : names)
                body += str(n) + str("-rw- " + n) + attrs_of(prefix + n);
            return packet(SSH_FXP_NAME, body);
        }
        case SSH_FXP_READ: {
            const Handle &h = handles.at(mkstr_pl(get_string(src)));
            uint64_t offset = get_uint64(src);
            uint32_t len = uint32_t(get_uint32(src));
            const std::string &data = files[h.path];
            // Also keeps substr below from throwing on an offset past the end. An empty file gives
            // end of file on its first read.
            if (offset >= data.size())
                return status(id, SSH_FX_EOF);
            // substr stops at the end of the data, so the last block of a file is naturally short.
            std::string chunk = data.substr(offset, len);
            if (long_reads)
                chunk += "!";
            // Cuts the block to 100 bytes although the file goes on after it; meant for files with
            // at least that much data at the offset.
            if (offset == short_read_at)
                chunk.resize(100);
            return packet(SSH_FXP_DATA, u32(id) + str(chunk));
        }
        case SSH_FXP_WRITE: {
            const Handle &h = handles.at(mkstr_pl(get_string(src)));
            uint64_t offset = get_uint64(src);
            ptrlen data = get_string(src);
            std::string &file = files[h.path];
            // Grown first so that writes may arrive in any order. Ten bytes at offset 5 of an
            // empty file make it 15 long, with zeros in front until another write fills them;
            // replace then overwrites without shifting anything.
            if (file.size() < offset + data.len)
                file.resize(offset + data.len);
            file.replace(offset, data.len, static_cast<const char *>(data.ptr), data.len);
            return status(id, SSH_FX_OK);
        }
        case SSH_FXP_CLOSE:
            handles.erase(mkstr_pl(get_string(src)));
            return status(id, SSH_FX_OK);
        case SSH_FXP_MKDIR: {
            std::string p = path_arg();
            if (dirs.count(p) || files.count(p))
                return status(id, SSH_FX_FAILURE);
            dirs.insert(p);
            return status(id, SSH_FX_OK);
        }
        case SSH_FXP_RMDIR: {
            std::string p = path_arg();
            for (auto &[f, d] : files)
                if (parent(f) == p)
                    return status(id, SSH_FX_FAILURE);
            return status(id, dirs.erase(p) ? SSH_FX_OK : SSH_FX_NO_SUCH_FILE);
        }
        case SSH_FXP_REMOVE:
            return status(id, files.erase(path_arg()) ? SSH_FX_OK : SSH_FX_NO_SUCH_FILE);
        case SSH_FXP_RENAME: {
            // The two declarators are evaluated left to right, so the old path is read before the
            // new one, as they lie in the packet.
            std::string from = path_arg(), to = path_arg();
            // An existing target is refused instead of overwritten, and only files can be renamed
            // here, not folders.
            if (!files.count(from) || files.count(to))
                return status(id, SSH_FX_FAILURE);
            files[to] = files[from];
            files.erase(from);
            return status(id, SSH_FX_OK);
        }
        default:
            return status(id, SSH_FX_OP_UNSUPPORTED);
        }
    }

    static std::string mkstr_pl(ptrlen p) {
        return std::string(static_cast<const char *>(p.ptr), p.len);
    }

    // Takes whole packets from the client's bytes.
    void take(std::string *in) {
        // Handles as many whole packets as have arrived; an incomplete one stays in the buffer for
        // the next call.
        while (in->size() >= 4) {
            uint32_t len = GET_32BIT_MSB_FIRST(in->data());
            if (in->size() < 4 + size_t(len))
                return;
            // Skips the 4 length bytes and the type byte; the announced length includes the type,
            // hence one less.
            BinarySource src(make_ptrlen(in->data() + 5, len - 1));
            unsigned type = static_cast<unsigned char>((*in)[4]);
            seen.push_back(type);
            std::string reply = answer(type, &src);
            // Erased only after answer() has finished, because src points into this very string.
            in->erase(0, 4 + size_t(len));
            (holding ? held.emplace_back() : out) += reply;
        }
    }
};

struct Frame {
    unsigned char type;
    std::string payload;
};

// Records what SftpMode asks of its host. Tests clear up to simulate a lost connection.
struct TestHost final : SftpModeHost {
    std::string sent;
    std::vector<Frame> frames;
    std::vector<std::string> logs, fatals;
    bool up = true, gone = false;
    size_t unthrottles = 0, wakes = 0;
    bool may_start() override { return true; }
    bool connected() override { return up; }
    // A recorded fatal error also counts as stopped, so the mode sees the session as over from
    // then on.
    bool stopped() override { return gone || !fatals.empty(); }
    void send(const void *d, size_t n) override { sent.append(static_cast<const char *>(d), n); }
    // Reports an empty send buffer at all times, so what limits sending in these tests is the
    // mode's own windows.
    size_t sendbuffer() override { return 0; }
    // The payload pointer may be null for a frame without one; that is recorded as an empty
    // string.
    void frame(unsigned char type, const strbuf *p) override {
        frames.push_back(Frame{type, p ? std::string(p->s, p->len) : std::string()});
    }
    void log(const char *t) override { logs.emplace_back(t); }
    void fatal(const char *t) override { fatals.emplace_back(t); }
    void unthrottle() override { unthrottles++; }
    void wake() override { wakes++; }
};

// A reply frame of u32 id, bool ok, str text (and what follows).
struct Outcome {
    uint32_t id = 0;
    bool ok = false;
    std::string text;
};
Outcome outcome(const Frame &f) {
    BinarySource src(make_ptrlen(f.payload.data(), f.payload.size()));
    Outcome o;
    o.id = uint32_t(get_uint32(&src));
    o.ok = get_bool(&src);
    // Successful ATTRS and ENTRIES frames carry their data where the text would be, so text is
    // read only on failure or from the two frame types that have it either way.
    if (!o.ok || f.type == VN_FRAME_SFTP_RESULT || f.type == VN_FRAME_SFTP_DONE) {
        ptrlen t = get_string(&src);
        o.text.assign(static_cast<const char *>(t.ptr), t.len);
    }
    return o;
}

// A failed listing gives no names. For a successful one, each entry's remaining fields must be
// read too, or the next name would start at the wrong byte.
std::vector<std::string> entry_names(const Frame &f) {
    BinarySource src(make_ptrlen(f.payload.data(), f.payload.size()));
    get_uint32(&src);
    std::vector<std::string> names;
    if (!get_bool(&src))
        return names;
    uint32_t count = uint32_t(get_uint32(&src));
    for (uint32_t i = 0; i < count; i++) {
        names.push_back(MemoryServer::mkstr_pl(get_string(&src)));
        get_string(&src);
        get_uint32(&src);
        get_uint64(&src);
        get_uint32(&src);
        get_uint64(&src);
    }
    // One check after the loop stands for all the reads above, catching a count larger than the
    // entries present.
    EXPECT_FALSE(get_err(&src));
    return names;
}

class SftpModeTest : public ::testing::Test {
  protected:
    TestHost host;
    MemoryServer server;
    // Declared after host, whose address it takes, so it is also destroyed before host.
    SftpMode mode{&host};
    std::string dir;

    void SetUp() override {
        char tmpl[] = "/tmp/sftp-mode-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Completes the opening exchange, so each test starts ready, with two requests already in
        // server.seen and the ready frame in host.frames.
        run();
        ASSERT_TRUE(mode.ready());
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }

    // Turns of the loop until neither side has anything more to say.
    void run() {
        // The bound turns an exchange that never settles into a failure instead of a hang.
        for (int i = 0; i < 10000; i++) {
            mode.step();
            server.take(&host.sent);
            // With replies held back, out stays empty, so run() also returns while an operation is
            // still waiting for its answer.
            if (server.out.empty() && host.sent.empty())
                return;
            std::string bytes;
            // Empties server.out, so no reply is fed twice.
            bytes.swap(server.out);
            mode.feed(bytes.data(), bytes.size());
        }
        FAIL() << "no end";
    }

    void op(uint32_t id, unsigned char code, const std::string &p, const std::string &p2 = "") {
        std::string frame = u32(id) + char(code) + str(p);
        // The second path is written only for codes that take one.
        if (vn_sftp_op_has_second_path(code))
            frame += str(p2);
        BinarySource src(make_ptrlen(frame.data(), frame.size()));
        mode.enqueue(&src);
    }

    // The last frame of a type.
    const Frame &last(unsigned char type) {
        for (auto it = host.frames.rbegin(); it != host.frames.rend(); ++it)
            if (it->type == type)
                return *it;
        static Frame none{0, ""};
        ADD_FAILURE() << "no frame of type " << int(type);
        return none;
    }

    static std::string read_file(const std::string &path) {
        std::string data;
        int fd = open(path.c_str(), O_RDONLY);
        // A marker in place of an error, so a test can check for absence with an ordinary
        // comparison.
        if (fd < 0)
            return "<missing>";
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            data.append(buf, size_t(n));
        close(fd);
        return data;
    }
    static void write_file(const std::string &path, const std::string &data) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(data.size()));
        close(fd);
    }
    // The i / 7 term keeps the bytes from repeating every 256, so a block written at the wrong
    // offset shows up. Byte 7 is 917 + 1 = 918, which is 0x96 in its low 8 bits; moving by 32768
    // leaves the first term unchanged but alters the second.
    static std::string pattern(size_t n) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; i++)
            s[i] = char((i * 131 + i / 7) & 0xFF);
        return s;
    }
};

TEST_F(SftpModeTest, StartsWithVersionAndHomeFolder) {
    EXPECT_EQ(server.seen, (std::vector<unsigned>{SSH_FXP_INIT, SSH_FXP_REALPATH}));
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0].type, VN_FRAME_SFTP_READY);
    EXPECT_EQ(host.frames[0].payload, str("/home/u"));
    EXPECT_STREQ(mode.state_name(), "ready");
    EXPECT_STREQ(mode.operation_state(), "idle");
}

TEST_F(SftpModeTest, EveryOperationInArrivalOrder) {
    const std::string up = dir + "/up.bin", down = dir + "/down.bin";
    const std::string data = pattern(300000);
    write_file(up, data);
    op(1, VN_SFTP_OP_MKDIR, "/d");
    op(2, VN_SFTP_OP_CREATE, "/d/f");
    op(3, VN_SFTP_OP_CREATE, "/d/f");
    op(4, VN_SFTP_OP_STAT, "/d/f");
    op(5, VN_SFTP_OP_RENAME, "/d/f", "/d/g");
    op(6, VN_SFTP_OP_UPLOAD, up, "/d/up");
    op(7, VN_SFTP_OP_LIST, "/d");
    op(8, VN_SFTP_OP_DOWNLOAD, "/d/up", down);
    // Sent while g and up are still in the folder, so it must be refused.
    op(9, VN_SFTP_OP_RMDIR, "/d");
    op(10, VN_SFTP_OP_REMOVE, "/d/g");
    op(11, VN_SFTP_OP_STAT, "/nowhere");
    // A code outside the known operations gets no reply frame at all, which is why 12 is absent
    // from the expected order below.
    op(12, 77, "/unknown/operation");
    op(13, VN_SFTP_OP_LIST, "/nowhere");
    run();
    std::vector<std::pair<unsigned char, uint32_t>> order;
    // Progress frames are checked separately further down, and the ready frame belongs to no
    // operation.
    for (const Frame &f : host.frames)
        if (f.type != VN_FRAME_SFTP_PROGRESS && f.type != VN_FRAME_SFTP_READY)
            order.emplace_back(f.type, outcome(f).id);
    const std::vector<std::pair<unsigned char, uint32_t>> want = {
        {VN_FRAME_SFTP_RESULT, 1},  {VN_FRAME_SFTP_RESULT, 2},  {VN_FRAME_SFTP_RESULT, 3},
        {VN_FRAME_SFTP_ATTRS, 4},   {VN_FRAME_SFTP_RESULT, 5},  {VN_FRAME_SFTP_DONE, 6},
        {VN_FRAME_SFTP_ENTRIES, 7}, {VN_FRAME_SFTP_DONE, 8},    {VN_FRAME_SFTP_RESULT, 9},
        {VN_FRAME_SFTP_RESULT, 10}, {VN_FRAME_SFTP_ATTRS, 11},  {VN_FRAME_SFTP_ENTRIES, 13},
    };
    EXPECT_EQ(order, want);

    std::map<uint32_t, Outcome> by_id;
    for (const Frame &f : host.frames)
        if (f.type != VN_FRAME_SFTP_PROGRESS && f.type != VN_FRAME_SFTP_READY)
            by_id[outcome(f).id] = outcome(f);
    for (uint32_t id : {1u, 2u, 4u, 5u, 6u, 7u, 8u, 10u})
        EXPECT_TRUE(by_id[id].ok) << id << ": " << by_id[id].text;
    EXPECT_EQ(by_id[3].text, "failure"); // exists already
    EXPECT_EQ(by_id[9].text, "failure"); // not empty
    EXPECT_EQ(by_id[11].text, "no such file or directory");
    EXPECT_EQ(by_id[13].text, "no such file or directory");

    EXPECT_EQ(server.files["/d/up"], data);
    EXPECT_EQ(read_file(down), data);
    EXPECT_EQ(server.files.count("/d/g"), 0u);
    EXPECT_EQ(server.handles.size(), 0u); // every handle closed

    for (const Frame &f : host.frames)
        if (f.type == VN_FRAME_SFTP_ENTRIES && outcome(f).id == 7) {
            // The listing runs after the rename and the upload but before the remove, so it shows
            // g, not f, and up.
            EXPECT_EQ(entry_names(f), (std::vector<std::string>{".", "..", "g", "up"}));
        }
    // Progress every 64 KiB of each transfer: 4 for 300,000 bytes.
    int progress[2] = {0, 0};
    for (const Frame &f : host.frames)
        if (f.type == VN_FRAME_SFTP_PROGRESS) {
            BinarySource src(make_ptrlen(f.payload.data(), f.payload.size()));
            uint32_t id = uint32_t(get_uint32(&src));
            uint64_t done = get_uint64(&src), total = get_uint64(&src);
            EXPECT_EQ(total, data.size());
            EXPECT_LE(done, total);
            progress[id == 6 ? 0 : 1]++;
        }
    // 300,000 / 65,536 is about 4.6, so four full steps are passed and the remainder reports
    // nothing.
    EXPECT_EQ(progress[0], 4);
    EXPECT_EQ(progress[1], 4);
    EXPECT_EQ(mode.outstanding(), 0u);
    EXPECT_STREQ(mode.operation_state(), "idle");
}

TEST_F(SftpModeTest, CancelMidDownloadLeavesNoFile) {
    // 4 MiB, so that reads are still to be sent when the cancel arrives.
    server.files["/big"] = pattern(4 << 20);
    const std::string target = dir + "/big";
    op(21, VN_SFTP_OP_DOWNLOAD, "/big", target);
    server.holding = true;
    run(); // the stat is held back
    ASSERT_EQ(server.held.size(), 1u);
    // Feeds up to n held replies, then runs the loop so that the requests they trigger reach the
    // server, whose answers are held in turn.
    auto release = [&](size_t n) {
        for (size_t i = 0; i < n && !server.held.empty(); i++) {
            mode.feed(server.held.front().data(), server.held.front().size());
            server.held.erase(server.held.begin());
        }
        run();
    };
    release(1); // the stat
    release(1); // the open: the reads go out
    EXPECT_STREQ(mode.operation_state(), "download: reading");
    // The read window is full: one request for each block that fits in it, none answered yet.
    EXPECT_EQ(mode.outstanding(), SFTP_XFER_WINDOW / SFTP_READ_BLOCK);
    release(10);
    // A cancel for another operation changes nothing; this one's stops the
    // reads, and the replies still due are read and dropped.
    mode.cancel(99);
    mode.step();
    EXPECT_STREQ(mode.operation_state(), "download: reading");
    mode.cancel(21);
    mode.step();
    EXPECT_STREQ(mode.operation_state(), "download: abandoning reads");
    // Counted after the step that took up the cancel, so everything later in seen was sent
    // afterwards.
    size_t before = server.seen.size();
    // Turned off first, so the reply to the closing request flows straight back; if it were held,
    // run() would return with the download unfinished.
    server.holding = false;
    release(1000);
    for (size_t i = before; i < server.seen.size(); i++)
        EXPECT_NE(server.seen[i], unsigned(SSH_FXP_READ)); // no read after the cancel
    const Outcome done = outcome(last(VN_FRAME_SFTP_DONE));
    EXPECT_EQ(done.id, 21u);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.text, "Cancelled");
    EXPECT_EQ(read_file(target), "<missing>");
    // ls -A also lists dot files, so a partial file left under another name would be found too.
    EXPECT_EQ(system(("test -z \"$(ls -A '" + dir + "')\"").c_str()), 0) << "a partial file left";
    EXPECT_EQ(server.handles.size(), 0u);
    EXPECT_EQ(mode.outstanding(), 0u);
    // A cancelled transfer that has not started is answered without traffic.
    mode.cancel(22);
    // The cancel came before the operation was even queued, so it has to be remembered by id until
    // the operation arrives.
    op(22, VN_SFTP_OP_DOWNLOAD, "/big", target);
    before = server.seen.size();
    run();
    EXPECT_EQ(server.seen.size(), before);
    EXPECT_EQ(outcome(last(VN_FRAME_SFTP_DONE)).text, "Cancelled");
}

TEST_F(SftpModeTest, MismatchedIdsAnswerNothing) {
    server.files["/f"] = "abc";
    // A reply under an id nobody used: the stat waiting for its reply is
    // answered as lost, and its own late reply answers nothing either.
    op(31, VN_SFTP_OP_STAT, "/f");
    server.holding = true;
    run();
    ASSERT_EQ(server.held.size(), 1u);
    std::string wrong = server.held[0];
    // Offset 5 is the request id, after the 4-byte length and the type byte; the rest of the reply
    // stays valid.
    PUT_32BIT_MSB_FIRST(wrong.data() + 5, 4242);
    mode.feed(wrong.data(), wrong.size());
    server.holding = false;
    // The genuine reply is discarded here, so the answer checked below can only have been caused
    // by the wrong id.
    server.held.clear();
    run();
    Outcome o = outcome(last(VN_FRAME_SFTP_ATTRS));
    EXPECT_EQ(o.id, 31u);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, "connection lost");
    EXPECT_EQ(mode.outstanding(), 0u);
    // The stream goes on: the next operations are answered as usual.
    op(32, VN_SFTP_OP_MKDIR, "/m");
    op(33, VN_SFTP_OP_STAT, "/f");
    run();
    EXPECT_TRUE(outcome(last(VN_FRAME_SFTP_RESULT)).ok);
    o = outcome(last(VN_FRAME_SFTP_ATTRS));
    EXPECT_EQ(o.id, 33u);
    EXPECT_TRUE(o.ok);

    // A foreign reply in the middle of a download fails it.
    server.files["/g"] = pattern(200000);
    op(34, VN_SFTP_OP_DOWNLOAD, "/g", dir + "/g");
    server.holding = true;
    run();
    // Letting the stat and then the open through one by one brings the download to the point where
    // its reads are waiting.
    mode.feed(server.held[0].data(), server.held[0].size()); // stat
    server.held.erase(server.held.begin());
    run();
    mode.feed(server.held[0].data(), server.held[0].size()); // open
    server.held.erase(server.held.begin());
    run();
    // It reports success, so only the unknown id can make the download fail.
    std::string foreign = packet(SSH_FXP_STATUS, u32(77) + u32(0) + str("") + str(""));
    mode.feed(foreign.data(), foreign.size());
    server.holding = false;
    // The genuine read replies arrive after the foreign one and must not bring the failed download
    // back to life.
    for (const std::string &h : server.held)
        mode.feed(h.data(), h.size());
    server.held.clear();
    run();
    o = outcome(last(VN_FRAME_SFTP_DONE));
    EXPECT_EQ(o.id, 34u);
    EXPECT_EQ(o.text, "download failed");
    EXPECT_EQ(read_file(dir + "/g"), "<missing>");
    EXPECT_EQ(server.handles.size(), 0u);
}

TEST_F(SftpModeTest, BadReadRepliesFailTheDownload) {
    server.files["/f"] = pattern(200000);
    for (int mode_case = 0; mode_case < 2; mode_case++) {
        server.long_reads = mode_case == 0;
        // The first pass makes every block one byte too long; the second cuts the block at offset
        // 0 to 100 bytes while the file continues to 200,000.
        server.short_read_at = mode_case == 1 ? 0 : UINT64_MAX;
        op(70 + mode_case, VN_SFTP_OP_DOWNLOAD, "/f", dir + "/t");
        run();
        const Outcome o = outcome(last(VN_FRAME_SFTP_DONE));
        EXPECT_EQ(o.id, 70u + mode_case);
        EXPECT_EQ(o.text, "download failed");
        // Both passes use the same target name, so a file left by the first would also disturb the
        // second.
        EXPECT_EQ(read_file(dir + "/t"), "<missing>");
        EXPECT_EQ(mode.outstanding(), 0u);
        EXPECT_STREQ(mode.operation_state(), "idle");
    }
}

TEST_F(SftpModeTest, OversizedPacketEndsTheSession) {
    op(41, VN_SFTP_OP_LIST, "/home/u");
    op(42, VN_SFTP_OP_STAT, "/home/u");
    server.holding = true;
    run();
    // Announces one byte more than the limit but brings only 64, so the packet has to be refused
    // from its length field, without waiting for the rest.
    const std::string huge = u32(uint32_t(SFTP_MAX_PACKET + 1)) + std::string(64, 'x');
    mode.feed(huge.data(), huge.size());
    mode.step();
    const Outcome o = outcome(last(VN_FRAME_SFTP_ENTRIES));
    EXPECT_EQ(o.id, 41u);
    EXPECT_EQ(o.text, "connection lost");
    EXPECT_EQ(host.fatals, std::vector<std::string>{"SFTP protocol error: packet too large"});
    EXPECT_TRUE(mode.failed());
    // The queued stat gets no reply either: after a fatal error, operations that have not started
    // stay unanswered, unlike after a lost connection.
    for (const Frame &f : host.frames)
        EXPECT_NE(f.type, VN_FRAME_SFTP_ATTRS); // nothing runs after it
}

TEST_F(SftpModeTest, LostConnectionAnswersEveryQueuedOperation) {
    server.holding = true;
    op(51, VN_SFTP_OP_DOWNLOAD, "/none", dir + "/x");
    op(52, VN_SFTP_OP_REMOVE, "/none");
    // The download is now waiting for a held reply and the remove is still queued behind it, so
    // the single step below has to answer one of each kind.
    run();
    host.up = false;
    mode.step();
    EXPECT_EQ(outcome(last(VN_FRAME_SFTP_DONE)).text, "connection lost");
    EXPECT_EQ(outcome(last(VN_FRAME_SFTP_RESULT)).text, "connection lost");
    EXPECT_EQ(mode.outstanding(), 0u);
}

TEST_F(SftpModeTest, UploadSourceThatIsNotARegularFileIsRefusedBeforeAnyTraffic) {
    const std::string fifo = dir + "/fifo";
    // Opening a FIFO for reading normally blocks until something opens it for writing, which would
    // hang the whole test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const size_t before = server.seen.size();
    op(61, VN_SFTP_OP_UPLOAD, fifo, "/d/x");
    op(62, VN_SFTP_OP_UPLOAD, dir, "/d/y");
    op(63, VN_SFTP_OP_UPLOAD, dir + "/missing", "/d/z");
    run(); // the open of the FIFO must not wait for a writer
    EXPECT_EQ(server.seen.size(), before);
    EXPECT_EQ(server.files.size(), 0u);
    // Gathered by id, because last() would return only the most recent of the three replies.
    std::map<uint32_t, std::string> texts;
    for (const Frame &f : host.frames)
        if (f.type == VN_FRAME_SFTP_DONE)
            texts[outcome(f).id] = outcome(f).text;
    EXPECT_EQ(texts[61], fifo + ": not a regular file");
    // A folder is reported with the system's own error text, while the FIFO gets the mode's
    // wording.
    EXPECT_EQ(texts[62], dir + ": Is a directory");
    EXPECT_EQ(texts[63], dir + "/missing: No such file or directory");
}

// Uploads read many writes' worth of the file at once: a file cut short
// while it is sent ends the upload at its new end, with a short last write
// and every write in its place.
TEST_F(SftpModeTest, UploadOfAFileThatShrinksMidwaySendsWhatIsLeft) {
    const std::string data = pattern(3 << 20);
    const std::string local = dir + "/shrinking";
    write_file(local, data);
    op(71, VN_SFTP_OP_UPLOAD, local, "/home/u/shrunk");
    // Stepped by hand, since run() would carry the upload to its end before the file could be cut.
    mode.step(); // the open
    server.take(&host.sent);
    std::string reply;
    reply.swap(server.out);
    mode.feed(reply.data(), reply.size());
    mode.step(); // opened: the first 2 MiB of writes go (two turns' worth)
    // More than 2 MiB because each write adds its own packet fields to the data, and less than 64
    // KiB of such extra in total. The shift binds tighter than the bar, so the upper bound is
    // 2,097,152 + 65,536 = 2,162,688.
    ASSERT_GT(host.sent.size(), size_t(2) << 20);
    ASSERT_LT(host.sent.size(), size_t(2) << 20 | 65536);
    // Lies beyond the data already sent, so nothing sent becomes wrong; five more whole blocks and
    // 100 bytes remain to be read.
    const size_t cut = (size_t(2) << 20) + 5 * VN_SFTP_UPLOAD_BLOCK + 100;
    ASSERT_EQ(truncate(local.c_str(), off_t(cut)), 0);
    run();
    const Outcome o = outcome(last(VN_FRAME_SFTP_DONE));
    EXPECT_EQ(o.id, 71u);
    EXPECT_TRUE(o.ok) << o.text;
    const std::string &got = server.files["/home/u/shrunk"];
    EXPECT_EQ(got.size(), cut);
    // A plain truth check, so a mismatch does not print megabytes of data.
    EXPECT_TRUE(got == data.substr(0, cut));
    size_t writes = 0;
    for (unsigned t : server.seen)
        writes += t == SSH_FXP_WRITE;
    // The division rounds up, so the short remainder counts as one write; a file sent in smaller
    // pieces than necessary would exceed this.
    EXPECT_EQ(writes, (cut + VN_SFTP_UPLOAD_BLOCK - 1) / VN_SFTP_UPLOAD_BLOCK);
    EXPECT_EQ(mode.outstanding(), 0u);
    EXPECT_EQ(server.handles.size(), 0u);
}

} // namespace
