// A scripted backend for the test build of vendrel-session. Each line of
// input it receives is a command that makes it do what a real backend
// does: ask prompts, check a host key, show dialogs, write output, change
// its specials menu, log events, end. What it learns (answers, specials,
// sizes, settings) it reports back as output lines, so tests see it in
// output frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/keyimport.h"
#include "testbackend/sftpchild.h"
#include "runtime/backend.h"
#include "runtime/callback.h"
#include "runtime/conf.h"
#include "runtime/ldisc.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"

namespace {

// "\n", "\r", "\e", "\\" and "\xHH" in command arguments.
std::string unescape(const std::string &s) {
    // A single left-to-right pass, so the result of one escape is never read as the start of
    // another. A backslash at the very end is kept as it is, and an escaped character without a
    // meaning of its own stands for itself, which is also how a doubled backslash becomes one.
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'n')
            out += '\n';
        else if (c == 'r')
            out += '\r';
        else if (c == 'e')
            out += '\x1b';
        else if (c == 'x' && i + 2 < s.size() + 0) {
            // Here i is at the 'x' and two more characters are known to follow. For the four
            // characters \x41, i is 1, the digits "41" start at 2 and give 'A', and i ends on the
            // last digit for the loop to step past. With fewer than two characters left the 'x' is
            // taken literally.
            out += char(strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

const SessionSpecial no_specials[] = {{nullptr, SPECIAL_EXITMENU, 0}};
// A submenu inside a submenu, a separator, and both a positive and a negative argument. The first
// exit entry closes "More", the second closes "Signals" and the third ends the whole list, so a
// reader that counts levels correctly stops before "Never sent".
const SessionSpecial nested_specials[] = {
    {"Break", SPECIAL_BREAK, 0},
    {nullptr, SPECIAL_SEP, 0},
    {"Signals", SPECIAL_SUBMENU, 0},
    {"INT", SPECIAL_SIGINT, 0},
    {"More", SPECIAL_SUBMENU, 0},
    {"USR1", SPECIAL_SIGUSR1, 7},
    {nullptr, SPECIAL_EXITMENU, 0},
    {nullptr, SPECIAL_EXITMENU, 0},
    {"Ping", SPECIAL_PING, -5},
    {nullptr, SPECIAL_EXITMENU, 0},
    {"Never sent", SPECIAL_NOP, 0},
};
const SessionSpecial basic_specials[] = {
    {"Rekey", SPECIAL_REKEY, 0},
    {nullptr, SPECIAL_EXITMENU, 0},
};

// Input is collected in line until a newline, then command acts on it and reports through say.
// Answers to prompts and confirmations may come later, through the static callbacks, which get the
// object back from their context pointer; the object therefore has to outlive whatever it has
// asked for.
struct TestBackend final : Backend {
    Seat *seat;
    LogState *logctx;
    // An owned copy, replaced by reconfig and freed in the destructor.
    Conf *conf;
    Ldisc *ldisc = nullptr;
    std::string line;
    const SessionSpecial *specials = basic_specials;
    bool is_connected = true;
    int code = -1;
    bool opt_echo, opt_edit;
    // The prompts now being asked, owned here; null when no question is open.
    prompts_t *prompts = nullptr;
    std::string prompt_label;
    // Empty until test_init fills it in, because the callback needs the address of the finished
    // object.
    IdempotentCallback started{nullptr, nullptr, false};

    TestBackend(const BackendVtable *vt, Seat *s, LogState *l, Conf *c, bool raw_like)
        : Backend(vt), seat(s), logctx(l), conf(conf_copy(c)), opt_echo(raw_like),
          opt_edit(raw_like) {}
    ~TestBackend() override {
        free_prompts(prompts);
        conf_free(conf);
    }

    void say(const std::string &text) { seat_stdout(seat, text.data(), text.size()); }

    void show_conf() {
        say("conf HostName=" + std::string(conf_get_str(conf, CONF_HostName)) +
            " UserName=" + conf_get_str_ambi(conf, CONF_UserName, nullptr) +
            " PortNumber=" + std::to_string(conf_get_int(conf, CONF_PortNumber)) +
            " TermWidth=" + std::to_string(conf_get_int(conf, CONF_TermWidth)) +
            " TermHeight=" + std::to_string(conf_get_int(conf, CONF_TermHeight)) +
            " LocalEcho=" + std::to_string(conf_get_int(conf, CONF_LocalEcho)) +
            " PublicKeyFile=" + filename_to_str(conf_get_filename(conf, CONF_PublicKeyFile)) +
            "\n");
    }

    // Runs as the callback of a pending question or directly from ask. It calls get_userpass_input
    // again on the same prompts to fetch the outcome, then reports one line such as "answers: [a]
    // [b]", or "answers: aborted" when the reply is anything but an answer.
    static void prompts_answered(void *ctx) {
        auto *be = static_cast<TestBackend *>(ctx);
        SeatPromptReply spr = be->seat->get_userpass_input(be->prompts);
        std::string text = be->prompt_label + ":";
        if (spr.kind == SPRK_ANSWERED) {
            for (size_t i = 0; i < be->prompts->n_prompts; i++)
                text += std::string(" [") + prompt_get_result_ref(be->prompts->prompts[i]) + "]";
        } else {
            text += " aborted";
        }
        free_prompts(be->prompts);
        // Cleared so that the next ask and the destructor do not free the same prompts again.
        be->prompts = nullptr;
        be->say(text + "\n");
    }

    // Takes ownership of p and drops a question that is still open. The callback and the label are
    // set before the seat is asked, since the answer may be there at once and prompts_answered
    // uses both.
    void ask(prompts_t *p, const std::string &label) {
        free_prompts(prompts);
        prompts = p;
        prompt_label = label;
        p->callback = prompts_answered;
        p->callback_ctx = this;
        if (seat->get_userpass_input(p).kind != SPRK_PENDING)
            prompts_answered(this); // answered without asking anyone
    }

    static void confirmed(void *ctx, SeatPromptReply reply) {
        auto *be = static_cast<TestBackend *>(ctx);
        be->say(reply.kind == SPRK_ANSWERED ? "confirmed: yes\n" : "confirmed: no\n");
    }

    void command(const std::string &cmdline) {
        // The command word ends at the first space and the rest is one argument, further spaces
        // included. With no space, find gives npos, substr then takes the whole line, and arg is
        // empty.
        size_t sp = cmdline.find(' ');
        std::string cmd = cmdline.substr(0, sp);
        std::string arg = sp == std::string::npos ? "" : unescape(cmdline.substr(sp + 1));
        if (cmd == "out") {
            seat_stdout(seat, arg.data(), arg.size());
        } else if (cmd == "err") {
            seat_stderr(seat, arg.data(), arg.size());
        } else if (cmd == "prompts") {
            // prompts <count> <name and instruction required 0/1>
            int count = atoi(arg.c_str());
            // The flag is read at the fixed index 2, so the count has to be a single digit: "3 1"
            // asks three prompts with both texts required, and plain "3" leaves them optional.
            bool reqd = arg.size() > 2 && arg[2] == '1';
            prompts_t *p = new_prompts();
            p->name = "Test name";
            p->name_reqd = reqd;
            p->instruction = "Test instruction";
            p->instr_reqd = reqd;
            // The last argument alternates, false for prompts 1, 3 and so on and true for 2, 4 and
            // so on, so one command covers both kinds.
            for (int i = 0; i < count; i++)
                add_prompt(p, str_printf("Prompt %d: ", i + 1), i % 2 == 1);
            ask(p, "answers");
        } else if (cmd == "keypass") {
            prompts_t *p = new_prompts();
            p->to_server = false;
            p->name = "SSH key passphrase";
            p->name_reqd = true;
            add_prompt(p, arg, false);
            ask(p, "keypass");
        } else if (cmd == "hostkey") {
            SeatDialogText *t = seat_dialog_text_new();
            seat_dialog_text_append(t, DTK_TITLE, "Unknown host key");
            seat_dialog_text_append(t, DTK_PARAGRAPH, "Accept: %s",
                                    seat->prompt_descriptions()->hk_accept_action);
            sfree_ptr<char> keystr(dupstr("0x10001,0xabcdef"));
            seat->confirm_ssh_host_key("testhost", 2222, "ssh-ed25519", keystr.get(), t,
                                       nullptr, confirmed, this);
            // The key string and the text go away as soon as the call returns, possibly before
            // confirmed has run. A seat that needs them until the user replies has to keep copies.
            keystr.reset();
            seat_dialog_text_free(t);
        } else if (cmd == "weak" || cmd == "weakcached") {
            SeatDialogText *t = seat_dialog_text_new();
            seat_dialog_text_append(t, DTK_PARAGRAPH, "%s", arg.c_str());
            if (cmd == "weak")
                seat->confirm_weak_crypto_primitive(t, confirmed, this);
            else
                seat->confirm_weak_cached_hostkey(t, confirmed, this);
            seat_dialog_text_free(t);
        } else if (cmd == "banner") {
            strbuf *sb = strbuf_new();
            StripCtrlChars *scc = seat->stripctrl_new(sb, SIC_BANNER);
            // The seat may decline to supply a filter; the text then goes into sb unchanged.
            // Otherwise the filter writes into sb, so it is freed before sb is.
            BinarySink *sink = scc ? stripctrl_sink(scc) : sb;
            put_data(sink, arg.data(), arg.size());
            if (scc)
                stripctrl_free(scc);
            seat_banner(seat, sb->u, sb->len);
            strbuf_free(sb);
        } else if (cmd == "specials") {
            specials = arg == "none" ? no_specials : arg == "nested" ? nested_specials
                                                                       : basic_specials;
            // get_specials returns the pointer just set, so it has to change before the seat is
            // told to look at the menu again.
            seat->update_specials_menu();
        } else if (cmd == "ldopt") {
            // ldopt <echo 0/1> <edit 0/1>
            opt_echo = arg.size() > 0 && arg[0] == '1';
            // Both digits are read by position, so "1 0" turns echo on and edit off, and a missing
            // digit counts as 0.
            opt_edit = arg.size() > 2 && arg[2] == '1';
            // Without a line discipline the new wishes just wait in the two fields, where
            // ldisc_option finds them.
            if (ldisc)
                ldisc_echoedit_update(ldisc);
        } else if (cmd == "event") {
            logevent(logctx, arg.c_str());
        } else if (cmd == "nonfatal") {
            seat->nonfatal(arg.c_str());
        } else if (cmd == "fatal") {
            seat->connection_fatal(arg.c_str());
        } else if (cmd == "showconf") {
            show_conf();
        } else if (cmd == "exit") {
            // The code is stored before the session counts as disconnected, because exitcode hands
            // it out from that moment on.
            code = atoi(arg.c_str());
            is_connected = false;
        } else {
            say("unknown command: " + cmd + "\n");
        }
    }

    void reconfig(Conf *c) override {
        // The settings are copied again, not kept by pointer, and then reported so that a test can
        // see what arrived.
        conf_free(conf);
        conf = conf_copy(c);
        say("reconfig\n");
        show_conf();
    }
    void send(const char *buf, size_t len) override {
        // Input may be split anywhere: "sho" followed by "wconf\n" runs one command, and a block
        // with several newlines runs several in order. Bytes after the last newline wait in line
        // for the next call.
        for (size_t i = 0; i < len; i++) {
            if (buf[i] == '\n') {
                std::string cmd;
                // Swapping empties line before the command runs, so the next command starts clean
                // whatever this one leads to.
                cmd.swap(line);
                command(cmd);
            } else {
                line += buf[i];
            }
        }
    }
    size_t sendbuffer() override { return 0; }
    void size(int w, int h) override {
        say("size " + std::to_string(w) + "x" + std::to_string(h) + "\n");
    }
    void special(SessionSpecialCode c, int a) override {
        say("special " + std::to_string(int(c)) + " " + std::to_string(a) + "\n");
    }
    const SessionSpecial *get_specials() override { return specials; }
    bool connected() override { return is_connected; }
    // The code given to "exit" is hidden behind -1 until the session has ended.
    int exitcode() override { return is_connected ? -1 : code; }
    bool sendok() override { return true; }
    // An option other than LD_ECHO gets the edit wish.
    bool ldisc_option(int option) override { return option == LD_ECHO ? opt_echo : opt_edit; }
    void provide_ldisc(Ldisc *ld) override {
        ldisc = ld;
        // Like a backend that has just connected: its echo and edit wishes
        // are known now.
        if (ld)
            queue_idempotent_callback(&started);
    }
    // Runs from the callback queue, later than provide_ldisc, so the line discipline is looked up
    // afresh and may be null again by then.
    static void report_echoedit(void *ctx) {
        auto *be = static_cast<TestBackend *>(ctx);
        if (be->ldisc)
            ldisc_echoedit_update(be->ldisc);
    }
    void unthrottle(size_t) override {}
};

// Serves the four protocols of the table below. A non-null result is an error text owned by the
// caller, and *out is then left unset; on success realhost receives its own copy of the host name.
sfree_ptr<char> test_init(const BackendVtable *vt, Seat *seat, Backend **out, LogState *logctx,
                          Conf *conf, const char *host, int port, sfree_ptr<char> *realhost,
                          bool, bool) {
    if (!strcmp(host, "refuse.invalid"))
        return sfree_ptr<char>(dupstr("Test backend refused the connection"));
    // A subsystem request for "sftp" is passed on to the child process instead of the scripted
    // backend. Another subsystem name, or "sftp" as an ordinary command, still gets the scripted
    // one.
    if (conf_get_bool(conf, CONF_RemoteCommandIsSubsystem) &&
        !strcmp(conf_get_str_ambi(conf, CONF_RemoteCommand, nullptr), "sftp")) {
        sfree_ptr<char> err = sftp_child_init(vt, seat, out);
        if (!err)
            realhost->reset(dupstr(host));
        return err;
    }
    // Only the raw protocol starts with echo and edit wished for; the other protocols start with
    // both off.
    auto *be = new TestBackend(vt, seat, logctx, conf, vt->protocol == PROT_RAW);
    be->started = IdempotentCallback{TestBackend::report_echoedit, be, false};
    *out = be;
    realhost->reset(dupstr(host));
    logeventf(logctx, "Test backend connected to %s port %d", host, port);
    return nullptr;
}

// One string serves as all three names of an entry, and each entry shares test_init, so the
// entries differ just in name, protocol, port and flags.
#define TEST_VT(name, id, proto, port, flags)                                                \
    const BackendVtable name = {test_init, nullptr, id, id, id, proto, port, flags, 0, 0};

TEST_VT(test_ssh_vt, "ssh", PROT_SSH, 22, 0)
TEST_VT(test_raw_vt, "raw", PROT_RAW, 0, 0)
TEST_VT(test_telnet_vt, "telnet", PROT_TELNET, 23, 0)
TEST_VT(test_supdup_vt, "supdup", PROT_SUPDUP, 95, BACKEND_REFUSED_AT_START)

// ---------------------------------------------------------------------------
// A stand-in for the key-file code. A "foreign" key file here is text:
//   -----BEGIN TEST OPENSSH KEY-----   (or TEST PEM KEY, TEST SSHCOM KEY)
//   Comment: <comment>
//   Passphrase: <passphrase>           (only when encrypted)
//   Broken                             (only when it cannot be loaded)
//   Hidden: yes                        (the comment shows only once decrypted,
//                                       as in OpenSSH's new format)
// and its "native" form is "TEST NATIVE KEY" with the comment and whether
// it is encrypted.

std::string read_file(const Filename *fn) {
    // A file that cannot be opened reads as empty text, which fake_key_type then reports as an
    // unknown type.
    std::string out;
    if (FILE *fp = fopen(filename_to_str(fn), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), fp)) > 0)
            out.append(buf, n);
        fclose(fp);
    }
    return out;
}

std::string field(const std::string &text, const std::string &name) {
    // The leading newline ties the match to the start of a line, so a name inside another value is
    // not found, and neither is a field on the very first line.
    size_t pos = text.find("\n" + name + ": ");
    if (pos == std::string::npos)
        return "";
    // Skips the newline, the name, the colon and the space: 7 + 3 = 10 characters for "Comment".
    // If no newline follows the value, the length comes out huge and substr stops at the end of
    // the text.
    pos += name.size() + 3;
    return text.substr(pos, text.find('\n', pos) - pos);
}

// The marker has to be at offset 0; rfind with position 0 tests just that and does not search the
// rest of the text.
int fake_key_type(const Filename *fn) {
    std::string text = read_file(fn);
    if (text.rfind("-----BEGIN TEST OPENSSH KEY-----", 0) == 0)
        return KEYFILE_OPENSSH_NEW;
    if (text.rfind("-----BEGIN TEST PEM KEY-----", 0) == 0)
        return KEYFILE_OPENSSH_PEM;
    if (text.rfind("-----BEGIN TEST SSHCOM KEY-----", 0) == 0)
        return KEYFILE_CORVEX;
    return KEYFILE_UNKNOWN;
}

// Returns whether a passphrase is needed, which is the case when the field is there and not empty.
// A comment that is absent or hidden is given as null; otherwise the caller owns the copy.
bool fake_import_encrypted(const Filename *fn, int, char **comment) {
    std::string text = read_file(fn);
    std::string c = field(text, "Comment");
    *comment = c.empty() || !field(text, "Hidden").empty() ? nullptr : dupstr(c.c_str());
    return !field(text, "Passphrase").empty();
}

vn_import_result fake_convert(const Filename *fn, int, const char *passphrase, strbuf *out,
                              char **comment, char **error) {
    std::string text = read_file(fn);
    // Tested before the passphrase, so a broken key fails as broken even when the passphrase is
    // wrong too.
    if (text.find("\nBroken") != std::string::npos) {
        *error = dupstr("test key is broken");
        return VN_IMPORT_FAILED;
    }
    // An unencrypted key has an empty passphrase here, so it converts only with an empty one.
    // After a mismatch out, comment and error are all untouched.
    std::string want = field(text, "Passphrase");
    if (want != passphrase)
        return VN_IMPORT_WRONG_PASSPHRASE;
    put_fmt(out, "TEST NATIVE KEY\nComment: %s\nEncrypted: %s\n",
            field(text, "Comment").c_str(), *passphrase ? "yes" : "no");
    *comment = dupstr(field(text, "Comment").c_str());
    return VN_IMPORT_OK;
}

constexpr vn_key_importer fake_importer = {fake_key_type, fake_import_encrypted, fake_convert};

} // namespace

// The null entry marks the end of the table.
const BackendVtable *const backends[] = {
    &test_ssh_vt, &test_raw_vt, &test_telnet_vt, &test_supdup_vt, nullptr,
};

const vn_key_importer *vn_program_key_importer() { return &fake_importer; }
