// The version exchange: send our identification line, find the server's,
// agree a protocol version and decide which server bugs to work around.
// Written as a state machine: a step per state, driven by handle_input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "network/proxy.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"
#include "ssh/verstring.h"

// Both ends of a sharing pair are this program, so the one text below is
// all either side needs: no hyphen inside it, so that the version after
// "2.0-" is found where it is in an ordinary "SSH-2.0-" line.
#define SSH_BARE_PREFIX "SSHCONNECTION@connshare.ssh.zarvo.invalid-"
// Settles the SSH protocol version before any packet is exchanged. handle_input runs one step
// after another over the raw input: lines without the wanted prefix are dropped, the first one
// with it is gathered in vstring, and finish_line splits it, looks up the server's bugs, agrees
// the major version and calls the receiver. Progress is held in state and vstring, so the text may
// arrive in pieces of whatever size. Our own line goes out either at the start or after the
// server's has been judged. The functions at the end read the results out of the framer.
const char ssh_bare_connection_prefix[] = SSH_BARE_PREFIX;
const char ssh_share_banner_prefix[] = SSH_BARE_PREFIX "2.0-";
// The minus one leaves out the terminating NUL. Whatever its length, the prefix must also fit the
// 64-byte buffer in step_match_prefix.
static_assert(sizeof(ssh_bare_connection_prefix) - 1 == 42);
static_assert(sizeof(ssh_share_banner_prefix) - 1 == SSH_SHARE_BANNER_PREFIX_LEN);

namespace {

// The longest identification line accepted, line ending included.
constexpr size_t MAX_VERSION_LINE = 1024;

// MatchPrefix and SkipLine alternate until a line fits; ReadLine then leads to Done or Failed,
// which are final.
enum class VsState { Start, MatchPrefix, SkipLine, ReadLine, Done, Failed };

const char *vs_state_name(VsState s) {
    switch (s) {
    case VsState::Start: return "start";
    case VsState::MatchPrefix: return "match-prefix";
    case VsState::SkipLine: return "skip-line";
    case VsState::ReadLine: return "read-line";
    case VsState::Done: return "done";
    case VsState::Failed: return "failed";
    }
    return "?";
}

// Continue runs the next state at once, NeedInput returns until more bytes come, and Ended leaves
// handle_input without another look at the object.
enum class Step { Continue, NeedInput, Ended };

// One remote-bug flag: the setting that forces it and the server versions
// that set it automatically.
struct BugRule {
    // FORCE_ON sets the flag whatever the server is, AUTO leaves it to the lists below, and
    // another value keeps it off.
    config_primary_key key;
    unsigned flag;
    const char *log_text;
    // Either list may be null; with both null the flag can come only from the setting.
    const char *const *exact; // whole software versions, null-terminated
    const char *const *match; // wildcard patterns, null-terminated
    // Affects only the automatic case and does not hold back a setting of FORCE_ON.
    const char *unless;       // a pattern that rules the automatic case out
};

// These lists are compared with the software version alone, which for "SSH-2.0-OpenSSH_7.4" is
// "OpenSSH_7.4".
constexpr const char *ignore1_exact[] = {"1.2.18", "1.2.19", "1.2.20", "1.2.21", "1.2.22",
                                         "Cisco-1.25", "OSU_1.4alpha3", "OSU_1.5alpha4",
                                         nullptr};
constexpr const char *plainpw1_exact[] = {"Cisco-1.25", "OSU_1.4alpha3", nullptr};
constexpr const char *rsa1_exact[] = {"Cisco-1.25", nullptr};
constexpr const char *hmac2_match[] = {"2.1.0*", "2.0.*", "2.2.0*", "2.3.0*", "2.1 *", nullptr};
constexpr const char *derivekey2_match[] = {"2.0.0*", "2.0.10*", nullptr};
constexpr const char *rsapad2_match[] = {"OpenSSH_2.[5-9]*", "OpenSSH_3.[0-2]*",
                                         "mod_sftp/0.[0-8]*", "mod_sftp/0.9.[0-8]", nullptr};
constexpr const char *pksessid2_match[] = {"OpenSSH_2.[0-2]*", nullptr};
// An entry without a wildcard stands for one exact version, which is why Sun_SSH_1.0 and
// Sun_SSH_1.0.1 are listed separately.
constexpr const char *rekey2_match[] = {"DigiSSH_2.0", "OpenSSH_2.[0-4]*", "OpenSSH_2.5.[0-3]*",
                                        "Sun_SSH_1.0", "Sun_SSH_1.0.1", "WeOnlyDo-*", nullptr};
constexpr const char *maxpkt2_match[] = {"1.36_sshlib GlobalSCAPE", "1.36 sshlib: GlobalScape",
                                         nullptr};
constexpr const char *oldgex2_match[] = {"OpenSSH_2.[235]*", nullptr};
// "OpenSSH_6.[0-6]*" takes in 6.6.1p1 but not 6.7p1, as the character after the dot has to be from
// 0 to 6.
constexpr const char *chanreq_match[] = {"OpenSSH_[2-5].*", "OpenSSH_6.[0-6]*",
                                         "dropbear_0.[2-4][0-9]*", "dropbear_0.5[01]*", nullptr};
// Covers 7.2 to 7.7. The flag makes bug_cert_name send the SHA-1 certificate name in place of the
// SHA-2 ones.
constexpr const char *rsasha2cert_match[] = {"OpenSSH_7.[2-7]*", nullptr};

// The rows are independent of each other: a server may collect several flags, and the order
// decides only the order of the log entries.
constexpr BugRule bug_rules[] = {
    {CONF_BugIgnore1, BUG_CHOKES_ON_SSH1_IGNORE, "We believe remote version has SSH-1 ignore bug",
     ignore1_exact, nullptr, nullptr},
    {CONF_BugPlainPW1, BUG_NEEDS_SSH1_PLAIN_PASSWORD,
     "We believe remote version needs a plain SSH-1 password", plainpw1_exact, nullptr, nullptr},
    {CONF_BugRSA1, BUG_CHOKES_ON_RSA,
     "We believe remote version can't handle SSH-1 RSA authentication", rsa1_exact, nullptr,
     nullptr},
    {CONF_BugHMAC2, BUG_SSH2_HMAC, "We believe remote version has SSH-2 HMAC bug", nullptr,
     hmac2_match, "* VShell"},
    {CONF_BugDeriveKey2, BUG_SSH2_DERIVEKEY,
     "We believe remote version has SSH-2 key-derivation bug", nullptr, derivekey2_match,
     "* VShell"},
    {CONF_BugRSAPad2, BUG_SSH2_RSA_PADDING, "We believe remote version has SSH-2 RSA padding bug",
     nullptr, rsapad2_match, nullptr},
    {CONF_BugPKSessID2, BUG_SSH2_PK_SESSIONID,
     "We believe remote version has SSH-2 public-key-session-ID bug", nullptr, pksessid2_match,
     nullptr},
    {CONF_BugRekey2, BUG_SSH2_REKEY, "We believe remote version has SSH-2 rekey bug", nullptr,
     rekey2_match, nullptr},
    {CONF_BugMaxPkt2, BUG_SSH2_MAXPKT,
     "We believe remote version ignores SSH-2 maximum packet size", nullptr, maxpkt2_match,
     nullptr},
    {CONF_BugIgnore2, BUG_CHOKES_ON_SSH2_IGNORE, "We believe remote version has SSH-2 ignore bug",
     nullptr, nullptr, nullptr},
    {CONF_BugOldGex2, BUG_SSH2_OLDGEX, "We believe remote version has outdated SSH-2 GEX",
     nullptr, oldgex2_match, nullptr},
    {CONF_BugWinadj, BUG_CHOKES_ON_WINADJ, "We believe remote version has winadj bug", nullptr,
     nullptr, nullptr},
    {CONF_BugChanReq, BUG_SENDS_LATE_REQUEST_REPLY,
     "We believe remote version has SSH-2 channel request bug", nullptr, chanreq_match, nullptr},
    {CONF_BugFilterKexinit, BUG_REQUIRES_FILTERED_KEXINIT,
     "We believe remote version requires us to filter our KEXINIT", nullptr, nullptr, nullptr},
    {CONF_BugRSASHA2CertUserauth, BUG_RSA_SHA2_CERT_USERAUTH,
     "We believe remote version has SSH-2 RSA/SHA-2/certificate userauth bug", nullptr,
     rsasha2cert_match, nullptr},
};

// The exclusion is tested first, so it beats both lists: "2.1.0 VShell" fits "2.1.0*" but is
// turned away by "* VShell". Only a positive result from wc_match counts as a match.
bool rule_matches_automatically(const BugRule &r, const char *softver) {
    if (r.unless && wc_match(r.unless, softver) > 0)
        return false;
    for (const char *const *e = r.exact; e && *e; e++)
        if (!strcmp(*e, softver))
            return true;
    for (const char *const *m = r.match; m && *m; m++)
        if (wc_match(*m, softver) > 0)
            return true;
    return false;
}

// Owns its copy of the configuration and vstring, and frees both in the destructor. The receiver
// is only borrowed, and prefix_wanted points at constant text, so neither is freed here.
struct SshVerstring final : PacketFramer {
    Conf *conf;
    ptrlen prefix_wanted;
    std::string our_protoversion;
    ssh_version_receiver *receiver;
    std::string impl_name;
    // Null until a line with the wanted prefix turns up; from then on it holds that line, prefix
    // included.
    strbuf *vstring = nullptr;
    std::string protoversion, softwareversion;
    sfree_ptr<char> our_vstring; // null until our line is sent
    bool send_early, found_prefix = false;
    unsigned remote_bugs_found = 0;
    int major_protoversion = 0;
    VsState state = VsState::Start;

    SshVerstring() : PacketFramer(0xFFFFFFFFu) {}
    ~SshVerstring() override;

    void handle_input() override;
    void handle_output() override {
        // Nothing is ever queued here; a packet sent now is a programming error.
        vn_assert(pq_empty(&out_pq));
    }
    TxPacket *new_pktout(int) override { vn_unreachable("no packets during the version exchange"); }
    // A disconnect message is itself a packet, and none can be sent before the versions are
    // agreed, so there is nothing to queue.
    void queue_disconnect(const char *, int) override {}

    Step step_start();
    Step step_match_prefix();
    Step step_skip_line();
    Step step_read_line();
    Step finish_line();
    void send_our_line();
    void find_bugs();
};

SshVerstring::~SshVerstring() {
    conf_free(conf);
    if (vstring)
        strbuf_free(vstring);
}

void SshVerstring::send_our_line() {
    strbuf *sb = strbuf_new();
    put_datapl(sb, prefix_wanted);
    // The clean-up below starts after the dash that follows the protocol version: for "SSH-" and
    // "2.0" that is index 4 + 3 + 1 = 8. The two dashes the format needs are kept, and a name
    // "Foo" gives "SSH-2.0-Foo_Unidentified_Local_Build".
    put_fmt(sb, "%s-%s-Unidentified-Local-Build", our_protoversion.c_str(), impl_name.c_str());
    // Spaces and dashes in the software version would confuse the peer's
    // parsing of our line.
    for (size_t i = prefix_wanted.len + our_protoversion.size() + 1; i < sb->len; i++)
        if (sb->s[i] == ' ' || sb->s[i] == '-')
            sb->s[i] = '_';
    // Kept without a line ending, which goes to the output separately. A non-null value also tells
    // finish_line that our line has been sent.
    our_vstring.reset(strbuf_to_str(sb));
    bufchain_add(out_raw, our_vstring.get(), strlen(our_vstring.get()));
    // SSH-2 ends its identification line with CR LF, SSH-1 with LF alone.
    if (ssh_version_includes_v2(our_protoversion.c_str()))
        bufchain_add(out_raw, "\r\n", 2);
    else
        bufchain_add(out_raw, "\n", 1);
    logeventf(logctx, "We claim version: %s", our_vstring.get());
}

Step SshVerstring::step_start() {
    if (send_early)
        send_our_line();
    state = VsState::MatchPrefix;
    return Step::Continue;
}

// Compares the start of a line with the wanted prefix once enough bytes are there. A shorter line
// is handled too: with "hi\n" and the first byte of the next line, the four bytes differ from
// "SSH-", and the skip then ends at that line's own newline.
Step SshVerstring::step_match_prefix() {
    // Must be at least as long as the longest prefix, since the fetch below copies
    // prefix_wanted.len bytes into it.
    char buf[64];
    if (bufchain_size(in_raw) < prefix_wanted.len)
        return Step::NeedInput;
    // Only looks at the bytes; on a mismatch they must still be in the buffer, as the newline
    // step_skip_line searches for may be among them.
    bufchain_fetch(in_raw, buf, prefix_wanted.len);
    if (!memcmp(buf, prefix_wanted.ptr, prefix_wanted.len)) {
        bufchain_consume(in_raw, prefix_wanted.len);
        found_prefix = true;
        vstring = strbuf_new();
        // The consumed prefix is put back in front, because finish_line skips prefix_wanted.len
        // bytes to reach the version.
        put_datapl(vstring, prefix_wanted);
        state = VsState::ReadLine;
    } else {
        state = VsState::SkipLine;
    }
    return Step::Continue;
}

// Drops input up to and including the next newline. If none has arrived, everything is dropped and
// the state stays SkipLine, so the rest of the line is skipped when it comes.
Step SshVerstring::step_skip_line() {
    while (bufchain_size(in_raw) > 0) {
        ptrlen data = bufchain_prefix(in_raw);
        const void *nl = memchr(data.ptr, '\n', data.len);
        if (nl) {
            bufchain_consume(in_raw, size_t(static_cast<const char *>(nl) -
                                            static_cast<const char *>(data.ptr)) + 1);
            state = VsState::MatchPrefix;
            return Step::Continue;
        }
        bufchain_consume(in_raw, data.len);
    }
    return Step::NeedInput;
}

// Moves the line into vstring piece by piece and stops right after its newline. Bytes behind it
// stay in in_raw, because they may already be the server's first packets.
Step SshVerstring::step_read_line() {
    while (bufchain_size(in_raw) > 0) {
        ptrlen data = bufchain_prefix(in_raw);
        const void *nl = memchr(data.ptr, '\n', data.len);
        size_t n = nl ? size_t(static_cast<const char *>(nl) -
                               static_cast<const char *>(data.ptr)) + 1
                      : data.len;
        put_data(vstring, data.ptr, n);
        bufchain_consume(in_raw, n);
        // Tested before the newline is acted on, so an overlong line is refused even when it
        // arrives complete: 1024 bytes pass, 1025 do not. The count includes the prefix and the
        // line ending.
        if (vstring->len > MAX_VERSION_LINE) {
            // The 256 bytes are sure to be there, as more than 1024 have been collected.
            sfree_ptr<char> start = server_text(make_ptrlen(vstring->s, 256));
            logeventf(logctx, "Remote version begins: \"%s...\"", start.get());
            state = VsState::Failed;
            ssh_sw_abort(ssh, "Remote SSH greeting was overlong");
            return Step::Ended;
        }
        if (nl)
            return finish_line();
    }
    return Step::NeedInput;
}

// Needs softwareversion, so finish_line calls it after the split. It comes before the receiver is
// called, so the flags are complete by then.
void SshVerstring::find_bugs() {
    for (const BugRule &r : bug_rules) {
        int setting = conf_get_int(conf, r.key);
        if (setting == FORCE_ON ||
            (setting == AUTO && rule_matches_automatically(r, softwareversion.c_str()))) {
            remote_bugs_found |= r.flag;
            logevent(logctx, r.log_text);
        }
    }
}

// Turns the complete line into the outcome of the exchange, and returns Ended on success and
// failure alike.
Step SshVerstring::finish_line() {
    // The line is used as text from here on (the log, the bug rules, the
    // exchange hash), so a NUL byte, which a version line must not hold,
    // ends it there, and the line ending is looked for before it.
    strbuf_shrink_to(vstring, strlen(vstring->s));
    while (vstring->len > 0 &&
           (vstring->s[vstring->len - 1] == '\r' || vstring->s[vstring->len - 1] == '\n'))
        strbuf_shrink_by(vstring, 1);
    {
        sfree_ptr<char> shown = server_text(ptrlen_from_strbuf(vstring));
        logeventf(logctx, "Remote version: %s", shown.get());
    }

    // Protocol version up to the first dash, software version after it.
    const char *rest = vstring->s + prefix_wanted.len;
    // Only the first dash splits: "2.0-Foo-1.2" gives protocol "2.0" and software "Foo-1.2". With
    // no dash the whole rest is the protocol version and the software version is empty, so it
    // cannot run past the end.
    size_t pvlen = strcspn(rest, "-");
    protoversion.assign(rest, pvlen);
    softwareversion = rest[pvlen] ? rest + pvlen + 1 : "";

    find_bugs();

    // Both point into the strings' own storage, so ours must not be used once our_protoversion has
    // been reassigned below.
    const char *ours = our_protoversion.c_str(), *theirs = protoversion.c_str();
    if (ssh_version_includes_v2(ours) && ssh_version_includes_v2(theirs)) {
        // A server that says "1.99" ends up here when we claim "2.0", because 1.99 stands for
        // support of both protocols.
        major_protoversion = 2;
    } else if (ssh_versioncmp(ours, "2.0") < 0 && ssh_versioncmp(theirs, "2.0") < 0) {
        // Ours "1.5" and theirs "1.99" also give 1, since our side does not include version 2.
        // Ours "1.5" against "2.0" fails, and against "1.3" our claim is lowered to "1.3".
        major_protoversion = 1;
        // Our line has not gone yet (an SSH-1 claim is never sent early):
        // claim no more than the server offers.
        if (!our_vstring && ssh_versioncmp(ours, theirs) > 0)
            our_protoversion = protoversion;
    } else {
        // Set before the abort, so that a further call of handle_input returns at once.
        state = VsState::Failed;
        if (ssh_version_includes_v2(our_protoversion.c_str()))
            ssh_sw_abort(ssh, "SSH protocol version 2 required by our configuration but remote "
                              "only provides (old, insecure) SSH-1");
        else
            ssh_sw_abort(ssh, "SSH protocol version 1 required by our configuration but not "
                              "provided by remote");
        return Step::Ended;
    }

    logeventf(logctx, "Using SSH protocol version %d", major_protoversion);
    // Skipped if the line went out early; otherwise this is the first moment at which the version
    // to claim is settled.
    if (!our_vstring)
        send_our_line();
    // Has to precede the call below, after which no member may be touched.
    state = VsState::Done;
    // The receiver frees this framer.
    receiver->got_ssh_version(major_protoversion);
    return Step::Ended;
}

// Runs steps until one needs more input or ends the exchange. Calls after Done or Failed do
// nothing.
void SshVerstring::handle_input() {
    for (;;) {
        Step r = Step::Ended;
        switch (state) {
        case VsState::Start: r = step_start(); break;
        case VsState::MatchPrefix: r = step_match_prefix(); break;
        case VsState::SkipLine: r = step_skip_line(); break;
        case VsState::ReadLine: r = step_read_line(); break;
        case VsState::Done:
        case VsState::Failed: return;
        }
        // Returns without reading a member, because the receiver may have freed this object during
        // the step.
        if (r == Step::Ended)
            return;
        if (r == Step::NeedInput) {
            // Looked at only once a step has run out of data, so a complete line that arrived just
            // before the close is still processed.
            if (input_eof) {
                state = VsState::Failed;
                ssh_remote_error(ssh, "Remote side unexpectedly closed network connection");
            }
            return;
        }
    }
}

} // namespace

// Compares major and then minor as numbers, not as text: "1.10" is above "1.9", and "1.99" is
// below "2.0". A missing minor counts as 0, so "2" equals "2.0", and what follows the minor is
// ignored.
int ssh_versioncmp(const char *a, const char *b) {
    char *ae, *be;
    unsigned long amaj = strtoul(a, &ae, 10), bmaj = strtoul(b, &be, 10);
    if (amaj != bmaj)
        return amaj < bmaj ? -1 : 1;
    unsigned long amin = *ae == '.' ? strtoul(ae + 1, nullptr, 10) : 0;
    unsigned long bmin = *be == '.' ? strtoul(be + 1, nullptr, 10) : 0;
    if (amin != bmin)
        return amin < bmin ? -1 : 1;
    return 0;
}

bool ssh_version_includes_v2(const char *ver) { return ssh_versioncmp(ver, "1.99") >= 0; }

// The configuration and both strings are copied, so the caller may drop its own. logctx and rcv
// are kept as pointers and have to outlive the exchange.
PacketFramer *ssh_verstring_new(Conf *conf, LogState *logctx, bool bare_connection_mode,
                                const char *protoversion, ssh_version_receiver *rcv,
                                bool server_mode, const char *impl_name) {
    vn_assert(!server_mode); // this side is always the client
    auto *s = new SshVerstring;
    ssh_bpp_common_setup(s);
    s->conf = conf_copy(conf);
    s->logctx = logctx;
    s->our_protoversion = protoversion;
    s->receiver = rcv;
    s->impl_name = impl_name;
    s->prefix_wanted = bare_connection_mode ? ptrlen_from_asciz(ssh_bare_connection_prefix)
                                            : PTRLEN_LITERAL("SSH-");
    // An early line cannot be taken back, so it is sent only when the claim is at least 2.0; a
    // lower one may still have to come down to the server's version. FORCE_ON for
    // CONF_BugDropStart also makes our line wait for the server's.
    s->send_early = ssh_versioncmp(protoversion, "2.0") >= 0 &&
                    conf_get_int(conf, CONF_BugDropStart) != FORCE_ON;
    return s;
}

// Null until the prefix has been found, and possibly only part of the line until finish_line has
// run. The text belongs to the framer and goes with it. As in the functions below, bpp must come
// from ssh_verstring_new, because the cast is not checked.
const char *ssh_verstring_get_remote(PacketFramer *bpp) {
    auto *s = static_cast<SshVerstring *>(bpp);
    return s->vstring ? s->vstring->s : nullptr;
}

// Null until our line has been queued; the text has no line ending.
const char *ssh_verstring_get_local(PacketFramer *bpp) {
    return static_cast<SshVerstring *>(bpp)->our_vstring.get();
}

// Stays 0 until the server's line is complete, so 0 before that does not mean a server without
// bugs.
unsigned ssh_verstring_get_bugs(PacketFramer *bpp) {
    return static_cast<SshVerstring *>(bpp)->remote_bugs_found;
}

const char *ssh_verstring_state_name(PacketFramer *bpp) {
    return vs_state_name(static_cast<SshVerstring *>(bpp)->state);
}
