// The agent client against scripted agents (forked children on a socket in
// a scratch folder) and OpenSSH's ssh-agent; the GSSAPI loader against the
// system's Kerberos library and libraries that are not GSSAPI at all.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/platform.h"
#include "runtime/strbuf.h"
#include "runtime/uxsel.h"
#include "ssh/agent.h"
#include "ssh/gssapi.h"
#include "ssh_test_support.h"

namespace {

// Builds a small world per test out of scope objects and checks what the client makes of it.
// ScratchDir holds the socket, a ScriptedAgent or a real ssh-agent listens on it, and EnvAuthSock
// points SSH_AUTH_SOCK there; destructors undo this in reverse order. Blocking queries go through
// sync_query, which turns a reply into a string, while asynchronous ones report to async_done as
// the main loop is pumped. The GSSAPI tests swap the global library names through GssNames before
// loading and read the log lines kept by GssRig. Environment, timeout, names and descriptor limit
// are process-wide, so these tests must not overlap in one process.
struct ScratchDir {
    std::string path;
    explicit ScratchDir(const std::string &name = "agent") {
        std::string t = "/tmp/" + name + "-XXXXXX";
        // mkdtemp fills in the X characters inside t and returns a pointer into it, so the result
        // has to be copied into path before t goes out of scope.
        path = mkdtemp(t.data());
    }
    ~ScratchDir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
};

// Replaces SSH_AUTH_SOCK for one scope. A null value removes the variable, while "" sets it to an
// empty string; the first test needs both cases.
struct EnvAuthSock {
    std::string saved;
    // Tells a variable that was unset from one that was set but empty, since saved is empty in
    // both cases.
    bool had;
    explicit EnvAuthSock(const char *value) {
        const char *v = getenv("SSH_AUTH_SOCK");
        had = v != nullptr;
        // Copied at once, because the setenv below may invalidate the pointer getenv returned.
        if (v)
            saved = v;
        if (value)
            setenv("SSH_AUTH_SOCK", value, 1);
        else
            unsetenv("SSH_AUTH_SOCK");
    }
    ~EnvAuthSock() {
        if (had)
            setenv("SSH_AUTH_SOCK", saved.c_str(), 1);
        else
            unsetenv("SSH_AUTH_SOCK");
    }
};

// A one-connection agent in a child process: it reads one request and
// answers with the scripted bytes, then closes, or never answers at all.
struct ScriptedAgent {
    pid_t pid = -1;
    ScriptedAgent(const std::string &path, const std::string &reply, bool hang) {
        // The socket is bound and listening before the fork. A client that connects as soon as the
        // constructor returns waits in the backlog until the child accepts, so no test needs a
        // delay.
        int ls = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        // The address starts zeroed, so a path shorter than sun_path ends in a NUL without copying
        // one. The path must fit in sun_path.
        memcpy(a.sun_path, path.data(), path.size());
        EXPECT_EQ(bind(ls, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
        EXPECT_EQ(listen(ls, 1), 0);
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Dies with the test, even one that crashes before the destructor.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The death signal covers only a parent that dies after prctl. If it died between fork
            // and prctl, the child already has another parent and must leave by itself.
            if (getppid() != parent)
                _exit(1);
            int c = accept(ls, nullptr, nullptr);
            char buf[4096];
            (void)!read(c, buf, sizeof(buf));
            // The connection stays open without a byte, so the client sees neither data nor end of
            // file. Only the SIGKILL from the destructor ends this wait.
            if (hang) {
                pause();
            }
            (void)!write(c, reply.data(), reply.size());
            close(c);
            // Skips exit handlers and the flushing of stdio buffers, both of which were copied
            // from the test process by the fork.
            _exit(0);
        }
        // Only the child keeps the listening socket, so nothing listens any more once it has gone.
        close(ls);
    }
    // The kill is needed for a child still blocked in accept or pause. One that has already exited
    // stays a zombie until waitpid, so its pid cannot have passed to another process.
    ~ScriptedAgent() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

// Big-endian, as the agent protocol writes lengths: u32(10) gives the bytes 00 00 00 0a.
std::string u32(uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[size_t(i)] = char(n >> (24 - 8 * i));
    return s;
}

// The message is one type byte without fields. The caller frees the buffer.
strbuf *identities_request() {
    strbuf *req = strbuf_new_for_agent_query();
    put_byte(req, 11);
    return req;
}

// A synchronous query; the reply as a string, or "(none)".
std::string sync_query() {
    strbuf *req = identities_request();
    agent_reply reply;
    // Without a callback the query has to finish before it returns, so there is no pending handle
    // to give back.
    EXPECT_EQ(agent_query(req, &reply, nullptr, nullptr), nullptr);
    strbuf_free(req);
    if (!reply) {
        EXPECT_EQ(reply.size(), 0u);
        return "(none)";
    }
    // Replies contain zero bytes, so the string is built from the size and not as a C string.
    return std::string(reinterpret_cast<char *>(reply.data()), reply.size());
}

TEST(Agent, ExistsOnlyWithANonEmptyVariable) {
    {
        EnvAuthSock e(nullptr);
        EXPECT_FALSE(agent_exists());
        EXPECT_EQ(sync_query(), "(none)");
    }
    {
        EnvAuthSock e("");
        EXPECT_FALSE(agent_exists());
    }
    {
        EnvAuthSock e("/nonexistent/agent.sock");
        // Nothing listens at this path, yet the agent counts as existing: the answer follows the
        // variable, and only the query finds out that the connection fails.
        EXPECT_TRUE(agent_exists());
        EXPECT_EQ(sync_query(), "(none)");
    }
}

struct ReplyRow {
    const char *name;
    std::string reply;
    std::string expected;
};

TEST(Agent, SynchronousRepliesFromAScriptedAgent) {
    ScratchDir dir;
    // The cap includes the four length bytes: a length of AGENT_MAX_REPLY - 4 and as many bytes of
    // body make exactly AGENT_MAX_REPLY. The row over the cap uses - 3 and comes to one more.
    std::string big = u32(AGENT_MAX_REPLY - 4) + std::string(AGENT_MAX_REPLY - 4, 'z');
    const ReplyRow rows[] = {
        {"whole reply", u32(5) + std::string("\x0c\0\0\0\0", 5), u32(5) + std::string("\x0c\0\0\0\0", 5)},
        {"length 0", u32(0), u32(0)},
        {"cut short", u32(10) + "abc", "(none)"},
        {"closed at once", "", "(none)"},
        {"largest allowed", big, big},
        // Whole, but one byte over the cap.
        {"over the cap", u32(AGENT_MAX_REPLY - 3) + std::string(AGENT_MAX_REPLY - 3, 'z'),
         "(none)"},
        {"impossible length", "\xff\xff\xff\xff", "(none)"},
    };
    int n = 0;
    for (const ReplyRow &row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh name per row, because the socket file outlives its agent and a second bind to
        // the same path would fail.
        std::string path = dir.path + "/s" + std::to_string(n++);
        ScriptedAgent agent(path, row.reply, false);
        EnvAuthSock e(path.c_str());
        std::string got = sync_query();
        EXPECT_EQ(got.size(), row.expected.size());
        // Compared as a bool after the sizes, so that a mismatch in the largest row does not print
        // the whole reply.
        EXPECT_TRUE(got == row.expected);
    }
}

TEST(Agent, SynchronousQueryToAStuckAgentGivesUp) {
    ScratchDir dir;
    std::string path = dir.path + "/stuck";
    ScriptedAgent agent(path, "", true);
    EnvAuthSock e(path.c_str());
    int saved = agent_sync_timeout_ms;
    // Lowers the global limit so the test waits 200 ms. The check in between is an EXPECT, which
    // does not return, so the old value is put back even when it fails.
    agent_sync_timeout_ms = 200;
    EXPECT_EQ(sync_query(), "(none)");
    agent_sync_timeout_ms = saved;
}

TEST(Agent, SocketPathLengthLimit) {
    // Folders padded so that the socket path is exactly 103 or 104 bytes.
    ScratchDir dir;
    for (size_t want : {AGENT_MAX_SOCKET_PATH, AGENT_MAX_SOCKET_PATH + 1}) {
        std::string base = dir.path + "/" + std::to_string(want);
        mkdir(base.c_str(), 0700);
        std::string path = base + "/";
        // Pads the file name to the wanted total. The scratch path has 17 bytes, "/103" makes 21
        // and the slash 22, so 81 more reach 103.
        path += std::string(want - path.size(), 'p');
        ASSERT_EQ(path.size(), want);
        // The longer one cannot even be bound by the scripted agent on
        // every system, so only the shorter gets one.
        EnvAuthSock e(path.c_str());
        if (want == AGENT_MAX_SOCKET_PATH) {
            ScriptedAgent agent(path, u32(1) + "\x0c", false);
            EXPECT_EQ(sync_query(), u32(1) + "\x0c");
        } else {
            EXPECT_EQ(sync_query(), "(none)");
        }
    }
}

// done and got are separate so that a query that finished without a reply can be told from one
// still running.
struct AsyncResult {
    bool done = false;
    std::string reply;
    bool got = false;
};

// The reply belongs to this call and goes away when it returns, so its bytes are copied out. ctx
// must outlive the query.
void async_done(void *ctx, agent_reply reply) {
    auto *r = static_cast<AsyncResult *>(ctx);
    r->done = true;
    r->got = bool(reply);
    if (reply)
        r->reply.assign(reinterpret_cast<char *>(reply.data()), reply.size());
}

bool have_ssh_agent() {
    return access("/usr/bin/ssh-agent", X_OK) == 0 && access("/usr/bin/ssh-add", X_OK) == 0 &&
           access("/usr/bin/ssh-keygen", X_OK) == 0;
}

TEST(Agent, AsynchronousQueriesToOpenSshAgent) {
    if (!have_ssh_agent())
        GTEST_SKIP() << "ssh-agent missing";
    ScratchDir dir;
    std::string sock = dir.path + "/agent.sock";
    pid_t pid = start_ssh_agent(sock);
    ASSERT_GT(pid, 0);
    // Makes a key without a passphrase and loads it. The variable is set for ssh-add alone, the &&
    // carries a failure of either step into the exit status, and the empty stdin keeps ssh-keygen
    // from waiting for an answer.
    std::string cmd = "ssh-keygen -q -t ed25519 -N '' -C agent-key -f " + dir.path +
                      "/k </dev/null >/dev/null 2>&1 && SSH_AUTH_SOCK=" + sock + " ssh-add " +
                      dir.path + "/k >/dev/null 2>&1";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EnvAuthSock e(sock.c_str());

    AsyncResult r;
    strbuf *req = identities_request();
    agent_reply out;
    agent_pending_query *q = agent_query(req, &out, async_done, &r);
    // The request may be freed while the query is still pending.
    strbuf_free(req);
    ASSERT_NE(q, nullptr);
    pump_main_loop_until([&] { return r.done; });
    ASSERT_TRUE(r.got);
    // Length, IDENTITIES_ANSWER, one key named by its comment.
    EXPECT_EQ(r.reply.substr(4, 5), std::string("\x0c\0\0\0\x01", 5));
    EXPECT_NE(r.reply.find("agent-key"), std::string::npos);

    // A cancelled query delivers nothing and leaves nothing watched.
    AsyncResult never;
    req = identities_request();
    q = agent_query(req, &out, async_done, &never);
    strbuf_free(req);
    ASSERT_NE(q, nullptr);
    agent_cancel_query(q);
    int state, rwx;
    // A negative result means the main loop watches no descriptor, which also shows that the
    // finished first query removed its own.
    EXPECT_LT(first_fd(&state, &rwx), 0);
    EXPECT_FALSE(never.done);

    stop_ssh_agent(pid);
}

// --- GSSAPI ----------------------------------------------------------------

struct GssNames {
    // Both copies use the size of this array, so it must keep the same number of entries as
    // ssh_gss_library_names.
    const char *saved[3];
    GssNames(const char *a, const char *b, const char *c) {
        memcpy(saved, ssh_gss_library_names, sizeof(saved));
        ssh_gss_library_names[0] = a;
        ssh_gss_library_names[1] = b;
        ssh_gss_library_names[2] = c;
    }
    ~GssNames() { memcpy(ssh_gss_library_names, saved, sizeof(saved)); }
};

struct GssRig {
    Conf *conf = ssh_test_conf_new();
    RecordingLogPolicy lp;
    LogState *logctx = log_init(&lp, conf);
    ~GssRig() {
        // The log goes first because it was made with conf and lp. lp is a member and is destroyed
        // only after this body.
        log_free(logctx);
        conf_free(conf);
    }
};

// The sanitizers' own checks open descriptors (a pipe to probe memory), so
// with none left they report false faults; the plain build runs this.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AGENT_TEST_UNDER_SANITIZERS 1
#endif
#endif

TEST(Agent, SocketThatCannotBeMadeFailsOnlyThatQuery) {
#ifdef AGENT_TEST_UNDER_SANITIZERS
    GTEST_SKIP() << "needs a build without sanitizers";
#endif
    ScratchDir dir;
    std::string path = dir.path + "/agent.sock";
    // Made before the limit drops, since the socket and the log may need descriptors. This agent
    // serves one connection, so the reply at the end also shows that the failed query never used
    // it up.
    ScriptedAgent agent(path, u32(1) + "\x0c", false);
    EnvAuthSock e(path.c_str());
    GssRig rig; // a log to record into
    // No descriptor left: the limit is the lowest free one.
    int lowest = dup(0);
    ASSERT_GE(lowest, 0);
    close(lowest);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit tight = saved;
    // The limit is one above the highest number allowed. If the lowest free descriptor is 5, a
    // limit of 5 permits 0 to 4, which are all taken. The hard limit stays, so the soft one can be
    // raised again.
    tight.rlim_cur = rlim_t(lowest);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    strbuf *req = identities_request();
    agent_reply reply;
    agent_pending_query *q = agent_query(req, &reply, nullptr, nullptr, rig.logctx);
    // Restored before the result is examined, so that the checks and their output run with
    // descriptors available.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    strbuf_free(req);
    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(reply.data(), nullptr);
    EXPECT_EQ(reply.size(), 0u);
    EXPECT_TRUE(rig.lp.contains(std::string("Unable to create agent socket: ") +
                                strerror(EMFILE)));
    // The next query, with descriptors to spare, reaches the agent.
    EXPECT_EQ(sync_query(), u32(1) + "\x0c");
}

TEST(Gssapi, NoLibrariesMeansAnEmptyList) {
    GssNames names("libnot-here-1.so", "libnot-here-2.so", "libnot-here-3.so");
    GssRig rig;
    ssh_gss_state st;
    ssh_gss_choose_library(&st, rig.conf, rig.logctx);
    // Finding no library still yields a list, with no entries, while the chosen library is null.
    ASSERT_NE(st.libs, nullptr);
    EXPECT_EQ(st.libs->nlibraries, 0);
    EXPECT_EQ(st.lib, nullptr);
    EXPECT_TRUE(rig.lp.lines.empty()); // missing libraries are skipped silently
    ssh_gss_state_free(&st);
}

TEST(Gssapi, LibraryWithoutTheFunctionsIsSkippedAndLogged) {
    // libc loads but exports no GSSAPI functions, so this reaches the check for missing functions
    // and not the silent path for a missing file.
    GssNames names("libc.so.6", "libnot-here-2.so", "libnot-here-3.so");
    GssRig rig;
    // A list taken straight from ssh_gss_setup is released with ssh_gss_cleanup; the tests that
    // use ssh_gss_choose_library free the whole state instead.
    ssh_gss_liblist *list = ssh_gss_setup(rig.conf, rig.logctx);
    EXPECT_EQ(list->nlibraries, 0);
    EXPECT_TRUE(rig.lp.contains("GSSAPI library libc.so.6 lacks gss_delete_sec_context: not used"));
    ssh_gss_cleanup(list);
}

TEST(Gssapi, BadServiceNameIsToldFromOtherFailures) {
    GssNames names(BAD_NAME_GSSAPI_LIB, "libnot-here-2.so", "libnot-here-3.so");
    GssRig rig;
    ssh_gss_liblist *list = ssh_gss_setup(rig.conf, rig.logctx);
    ASSERT_EQ(list->nlibraries, 1);
    ssh_gss_library *lib = &list->libraries[0];
    Ssh_gss_name name = nullptr;
    EXPECT_EQ(lib->ops.import_name(lib, "server.example", &name), SSH_GSS_BAD_HOST_NAME);
    EXPECT_EQ(name, nullptr);
    Ssh_gss_ctx ctx = nullptr;
    // The same library gives the general failure here, so the host name code above is not simply
    // its answer to every error.
    EXPECT_EQ(lib->ops.acquire_cred(lib, &ctx, nullptr), SSH_GSS_FAILURE);
    ssh_gss_cleanup(list);
}

TEST(Gssapi, SystemKerberosLibrary) {
    // Opened only to learn whether the library is installed, then closed so that the loader under
    // test opens it by itself.
    void *probe = dlopen("libgssapi_krb5.so.2", RTLD_LAZY);
    if (!probe)
        GTEST_SKIP() << "libgssapi_krb5.so.2 not installed";
    dlclose(probe);
    // The middle slot makes the id differ from the list position: the library ends up first in the
    // list, at index 0, but has id 1.
    GssNames names("libnot-here-1.so", "libgssapi_krb5.so.2", "libnot-here-3.so");
    GssRig rig;
    // Also the user-specified library: the same file under its own id.
    Filename *custom = filename_from_str("libgssapi_krb5.so.2");
    conf_set_filename(rig.conf, CONF_GSSCustom, custom);
    filename_free(custom);
    ssh_gss_state st;
    ssh_gss_choose_library(&st, rig.conf, rig.logctx);
    ASSERT_EQ(st.libs->nlibraries, 2);
    EXPECT_STREQ(st.libs->libraries[0].gsslogmsg.get(), "Using GSSAPI from libgssapi_krb5.so.2");
    EXPECT_STREQ(st.libs->libraries[1].gsslogmsg.get(),
                 "Using GSSAPI from user-specified library 'libgssapi_krb5.so.2'");
    ASSERT_NE(st.lib, nullptr);
    // The default preference order puts the standard names first.
    EXPECT_EQ(st.lib->id, 1);

    Ssh_gss_buf mech;
    EXPECT_EQ(st.lib->ops.indicate_mech(st.lib, &mech), SSH_GSS_S_COMPLETE);
    EXPECT_EQ(std::string(static_cast<char *>(mech.value), mech.length),
              std::string("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02", 9));
    EXPECT_EQ(st.lib->ops.import_name(st.lib, "server.example", &st.srv_name), SSH_GSS_S_COMPLETE);
    // No credentials cache: acquiring fails and leaves no context.
    std::string saved_cc = getenv("KRB5CCNAME") ? getenv("KRB5CCNAME") : "";
    // Points at a cache that does not exist, so the result does not depend on tickets held by
    // whoever runs the test.
    setenv("KRB5CCNAME", "FILE:/nonexistent/ccache", 1);
    Ssh_gss_ctx ctx = nullptr;
    EXPECT_EQ(st.lib->ops.acquire_cred(st.lib, &ctx, nullptr), SSH_GSS_FAILURE);
    EXPECT_EQ(ctx, nullptr);
    EXPECT_EQ(st.lib->ops.release_cred(st.lib, &ctx), SSH_GSS_FAILURE);
    // A variable that was set but empty is treated like an unset one and removed.
    if (saved_cc.empty())
        unsetenv("KRB5CCNAME");
    else
        setenv("KRB5CCNAME", saved_cc.c_str(), 1);
    ssh_gss_state_free(&st);
}

} // namespace
