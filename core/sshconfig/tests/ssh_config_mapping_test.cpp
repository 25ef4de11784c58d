// From one alias's directives to its settings and notes: every mapped
// keyword, the first-value rule, notes and their order, the proxy rule with
// its hop forms, forwardings and environment through the list codec.
#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include "core/sshconfig/ssh_config_mapping.h"

using namespace vendrel;

namespace {

// Every case uses this home, so /home/u at the front of an expected path shows that its "~" was
// expanded.
const QString kHome = QStringLiteral("/home/u");

// One mapper call and all it must return. Notes are compared as a list, so their order and exact
// spelling count, trailing spaces included. The name only labels a failure and need not be unique:
// YesNoWords gives all cases of a keyword the same one.
struct Case {
    const char *name;
    QList<SSHConfigDirective> in;
    QMap<QString, QString> settings;
    QStringList notes;
};

SSHConfigDirective d(const char *keyword, const char *value) {
    return {QString::fromUtf8(keyword), QString::fromUtf8(value)};
}

// A key given twice would keep its later value, so each expected setting is written once.
QMap<QString, QString> m(std::initializer_list<std::pair<const char *, const char *>> list) {
    QMap<QString, QString> out;
    for (const auto &[k, v] : list)
        out.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return out;
}

QStringList n(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *s : list)
        out.append(QString::fromUtf8(s));
    return out;
}

// Whole results are compared, so a surplus setting or note fails a case just as a missing one
// does. EXPECT_EQ lets the remaining cases run after a failure.
void check(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SSHConfigMapped got = mapSSHConfigDirectives(c.in, kHome);
        EXPECT_EQ(got.settings, c.settings) << c.name;
        EXPECT_EQ(got.unsupported, c.notes) << c.name;
    }
}

} // namespace

// A later value of a mapped keyword is dropped without a note: bob leaves no trace, and neither
// does the valid 22 behind a bad first port. Keywords without a setting, such as ciphers, are
// noted at each appearance instead. Structural and quiet keywords give neither setting nor note.
TEST(SSHConfigMapping, FirstValueWinsAndNotes) {
    check({
        {"nothing", {}, {}, {}},
        {"two users", {d("user", "alice"), d("user", "bob")}, m({{"UserName", "alice"}}), {}},
        {"two ciphers", {d("ciphers", "aes128-ctr"), d("ciphers", "aes256-ctr")}, {},
         n({"ciphers aes128-ctr", "ciphers aes256-ctr"})},
        {"structural and quiet keywords", {d("host", "x"), d("match", "all"), d("include", "f"),
                                           d("controlmaster", "auto"), d("loglevel", "DEBUG"),
                                           d("nohostauthenticationforlocalhost", "yes")},
         {}, {}},
        // Notes of the mapped keywords come in the table's order, then the
        // lists', then every unknown directive in the order of the list.
        {"note order", {d("ciphers", "x"), d("localforward", "1"), d("forwardagent", "maybe"),
                        d("port", "ssh"), d("macs", "y"), d("ciphers", "z")},
         {}, n({"port ssh", "forwardagent maybe", "LocalForward 1", "ciphers x", "macs y", "ciphers z"})},
        // A value that gives a note still holds its keyword's first place.
        {"bad first port", {d("port", "ssh"), d("port", "22")}, {}, n({"port ssh"})},
    });
}

// Crosses six keywords with fifteen words, 90 cases in all, so the keywords must agree on what
// counts as yes or no. Words match whole and in any letter case: "On" counts, "y" and "yes please"
// do not.
TEST(SSHConfigMapping, YesNoWords) {
    const std::pair<const char *, const char *> keywords[] = {
        {"forwardagent", "AgentFwd"},       {"forwardx11", "X11Forward"},
        {"compression", "Compression"},     {"tcpkeepalive", "TCPKeepalives"},
        {"gssapiauthentication", "AuthGSSAPI"}, {"gssapidelegatecredentials", "GssapiFwd"},
    };
    // A null second member marks a word that must give a note and no setting.
    const std::pair<const char *, const char *> words[] = {
        {"yes", "1"}, {"YES", "1"}, {"true", "1"}, {"On", "1"},  {"1", "1"},
        {"no", "0"},  {"No", "0"},  {"false", "0"}, {"OFF", "0"}, {"0", "0"},
        {"maybe", nullptr}, {"", nullptr}, {"2", nullptr}, {"y", nullptr}, {"yes please", nullptr},
    };
    std::vector<Case> cases;
    for (const auto &[keyword, setting] : keywords) {
        for (const auto &[word, value] : words) {
            // The note joins keyword and word with one space, so the empty word leaves a note that
            // ends in a space.
            if (value)
                cases.push_back({keyword, {d(keyword, word)}, m({{setting, value}}), {}});
            else
                cases.push_back({keyword, {d(keyword, word)}, {},
                                 {QString::fromUtf8(keyword) + u' ' + QString::fromUtf8(word)}});
        }
    }
    check(cases);
}

// A number must fit a signed 64-bit integer but travels as its original text: "+22" keeps its
// sign, 9223372036854775807 passes, and one more turns into a note. Time forms such as "1m" are
// not numbers here.
TEST(SSHConfigMapping, IntegersChoicesAndTexts) {
    // NoPTY reverses the sense of requesttty, so "no" gives 1 while "yes" and "force" give 0. In
    // hostname, "a%%d" must become "a%~": that comes out when %d is replaced before %% is joined,
    // whereas a single pass from the left would give "a%d".
    check({
        {"port", {d("port", "2222")}, m({{"PortNumber", "2222"}}), {}},
        // No range check: the text goes through as written.
        {"port 0", {d("port", "0")}, m({{"PortNumber", "0"}}), {}},
        {"port 99999", {d("port", "99999")}, m({{"PortNumber", "99999"}}), {}},
        {"port signs", {d("port", "+22")}, m({{"PortNumber", "+22"}}), {}},
        {"port minus", {d("port", "-1")}, m({{"PortNumber", "-1"}}), {}},
        {"port max", {d("port", "9223372036854775807")}, m({{"PortNumber", "9223372036854775807"}}), {}},
        {"port over", {d("port", "9223372036854775808")}, {}, n({"port 9223372036854775808"})},
        {"port name", {d("port", "ssh")}, {}, n({"port ssh"})},
        {"port blank", {d("port", "2 2")}, {}, n({"port 2 2"})},
        {"port sign only", {d("port", "+")}, {}, n({"port +"})},
        {"port empty", {d("port", "")}, {}, n({"port "})},
        {"alive", {d("serveraliveinterval", "30")}, m({{"PingIntervalSecs", "30"}}), {}},
        {"alive time", {d("serveraliveinterval", "1m")}, {}, n({"serveraliveinterval 1m"})},
        {"tty no", {d("requesttty", "no")}, m({{"NoPTY", "1"}}), {}},
        {"tty yes", {d("requesttty", "YES")}, m({{"NoPTY", "0"}}), {}},
        {"tty force", {d("requesttty", "Force")}, m({{"NoPTY", "0"}}), {}},
        {"tty auto", {d("requesttty", "auto")}, {}, n({"requesttty auto"})},
        {"family inet", {d("addressfamily", "inet")}, m({{"AddressFamily", "1"}}), {}},
        {"family inet6", {d("addressfamily", "INET6")}, m({{"AddressFamily", "2"}}), {}},
        {"family any", {d("addressfamily", "Any")}, m({{"AddressFamily", "0"}}), {}},
        {"family ipv4", {d("addressfamily", "ipv4")}, {}, n({"addressfamily ipv4"})},
        {"host %d", {d("hostname", "%d-box")}, m({{"HostName", "~-box"}}), {}},
        {"host %h", {d("hostname", "%h.lan")}, m({{"HostName", "%h.lan"}}), {}},
        {"host %%", {d("hostname", "100%%")}, m({{"HostName", "100%"}}), {}},
        {"host %%d", {d("hostname", "a%%d")}, m({{"HostName", "a%~"}}), {}},
        {"user", {d("user", "Alice Smith")}, m({{"UserName", "Alice Smith"}}), {}},
        {"command", {d("remotecommand", "tmux new -A -s \"main\"")},
         m({{"RemoteCommand", "tmux new -A -s \"main\""}}), {}},
    });
}

// Paths left unexpanded still become settings, without a note. The %d token stays as written here,
// unlike in hostname, where it turns into "~".
TEST(SSHConfigMapping, TildeInPaths) {
    check({
        {"home", {d("identityfile", "~/.ssh/id_ed25519")}, m({{"PublicKeyFile", "/home/u/.ssh/id_ed25519"}}), {}},
        {"tilde alone", {d("identityfile", "~")}, m({{"PublicKeyFile", "/home/u"}}), {}},
        {"other user", {d("identityfile", "~root/k")}, m({{"PublicKeyFile", "~root/k"}}), {}},
        {"tilde name", {d("identityfile", "~x")}, m({{"PublicKeyFile", "~x"}}), {}},
        {"tokens", {d("identityfile", "%d/.ssh/key")}, m({{"PublicKeyFile", "%d/.ssh/key"}}), {}},
        {"inner tilde", {d("identityfile", "/k/~/x")}, m({{"PublicKeyFile", "/k/~/x"}}), {}},
        {"first file", {d("identityfile", "/a"), d("identityfile", "/b")}, m({{"PublicKeyFile", "/a"}}), {}},
        {"certificate", {d("certificatefile", "~/.ssh/id-cert.pub")},
         m({{"DetachedCertificate", "/home/u/.ssh/id-cert.pub"}}), {}},
    });
}

// The first proxy keyword decides, and what it beats leaves no note. The exception is "proxyjump
// none": a proxycommand after it still applies, but a second proxyjump does not. After
// "proxycommand none" a later proxyjump is ignored as well. "none" counts in any letter case.
TEST(SSHConfigMapping, ProxyOrderings) {
    // The hop's host is expected twice, as ProxyHost and as the jump alias; a hop without a port
    // gets 22.
    const auto jumpTo = [](const char *host, const char *port) {
        return m({{"ProxyMethod", "6"}, {"ProxyHost", host}, {"ProxyPort", port},
                  {"Vendrel.JumpHostAlias", host}});
    };
    // A command is carried over with %h and %p untouched and is noted all the same, so cases using
    // this helper expect a note too.
    const auto command = [](const char *text) {
        return m({{"ProxyMethod", "5"}, {"ProxyTelnetCommand", text}});
    };
    check({
        {"command alone", {d("proxycommand", "nc %h %p")}, command("nc %h %p"), n({"proxycommand nc %h %p"})},
        {"command first", {d("proxycommand", "nc %h %p"), d("proxyjump", "b")}, command("nc %h %p"),
         n({"proxycommand nc %h %p"})},
        {"jump first", {d("proxyjump", "b"), d("proxycommand", "nc %h %p")}, jumpTo("b", "22"), {}},
        {"jump none then command", {d("proxyjump", "none"), d("proxycommand", "nc x")}, command("nc x"),
         n({"proxycommand nc x"})},
        {"jump NONE then jump", {d("proxyjump", "NONE"), d("proxyjump", "b")}, m({{"ProxyMethod", "0"}}), {}},
        {"command none", {d("proxycommand", "none")}, m({{"ProxyMethod", "0"}}), {}},
        {"command None then jump", {d("proxycommand", "None"), d("proxyjump", "b")},
         m({{"ProxyMethod", "0"}}), {}},
        {"jump none", {d("proxyjump", "none")}, m({{"ProxyMethod", "0"}}), {}},
        {"two commands", {d("proxycommand", "a"), d("proxycommand", "b")}, command("a"), n({"proxycommand a"})},
        {"jump none, two commands", {d("proxyjump", "none"), d("proxycommand", "a"), d("proxycommand", "b")},
         command("a"), n({"proxycommand a"})},
    });
}

// The user ends at the last "@", so "a@b@h" is user "a@b" on host "h". Brackets delimit a v6
// address: "alice@[fe80::1]:2222" gives fe80::1 and 2222. Without a closed bracket, a single colon
// splits off the port, while several make the whole text the host. "j:" keeps an empty port
// instead of 22, and "@h" sets an empty user.
TEST(SSHConfigMapping, JumpHops) {
    const auto hop = [](std::initializer_list<std::pair<const char *, const char *>> extra, const char *host,
                        const char *port) {
        // The inserts below replace equal keys, so `extra` can add a user name but not change the
        // four common settings.
        auto out = m(extra);
        out.insert(QStringLiteral("ProxyMethod"), QStringLiteral("6"));
        out.insert(QStringLiteral("ProxyHost"), QString::fromUtf8(host));
        out.insert(QStringLiteral("ProxyPort"), QString::fromUtf8(port));
        out.insert(QStringLiteral("Vendrel.JumpHostAlias"), QString::fromUtf8(host));
        return out;
    };
    // Any comma brings the note, even when only one hop is named. Empty pieces are skipped, so
    // ",u@b:1" uses u@b:1, but a piece of blanks counts as the first hop and yields no setting.
    // Blanks around "none" do not hide it.
    check({
        {"plain", {d("proxyjump", "bastion")}, hop({}, "bastion", "22"), {}},
        {"user and v6", {d("proxyjump", "alice@[fe80::1]:2222")},
         hop({{"ProxyUsername", "alice"}}, "fe80::1", "2222"), {}},
        {"v6 bare", {d("proxyjump", "fe80::1")}, hop({}, "fe80::1", "22"), {}},
        {"v6 no port", {d("proxyjump", "[::1]")}, hop({}, "::1", "22"), {}},
        {"v6 junk after", {d("proxyjump", "[::1]x")}, hop({}, "::1", "22"), {}},
        {"v6 unclosed", {d("proxyjump", "[::1")}, hop({}, "[::1", "22"), {}},
        {"host port", {d("proxyjump", "j.example:2200")}, hop({}, "j.example", "2200"), {}},
        {"port unchecked", {d("proxyjump", "j:ssh")}, hop({}, "j", "ssh"), {}},
        {"empty port", {d("proxyjump", "j:")}, hop({}, "j", ""), {}},
        {"last at", {d("proxyjump", "a@b@h")}, hop({{"ProxyUsername", "a@b"}}, "h", "22"), {}},
        {"empty user", {d("proxyjump", "@h")}, hop({{"ProxyUsername", ""}}, "h", "22"), {}},
        {"two hops", {d("proxyjump", "a,b")}, hop({}, "a", "22"), n({"ProxyJump a,b (only the first hop is used)"})},
        {"leading comma", {d("proxyjump", ",u@b:1")}, hop({{"ProxyUsername", "u"}}, "b", "1"),
         n({"ProxyJump ,u@b:1 (only the first hop is used)"})},
        {"only commas", {d("proxyjump", ",,")}, {}, n({"ProxyJump ,, (only the first hop is used)"})},
        {"none hop", {d("proxyjump", " none ,b")}, m({{"ProxyMethod", "0"}}),
         n({"ProxyJump  none ,b (only the first hop is used)"})},
        {"blank hop", {d("proxyjump", "\t ,b")}, {}, n({"ProxyJump \t ,b (only the first hop is used)"})},
    });
}

// The three forwarding keywords share one list in input order, each entry being L, R or D, the
// listening side, "=" and the target, which stays empty for D. Since "=" and "," separate entries,
// a backslash goes before them inside a value: target "h=x,y:1" is stored as "h\=x\,y:1". A
// missing target gives a note; pieces beyond the second are dropped without one.
TEST(SSHConfigMapping, ForwardingsAndEnvironment) {
    // For setenv, spaces and tabs separate assignments unless quoted, and the first "=" ends the
    // name: "X=a=b" sets X to "a=b". A word without "=" is noted alone while its neighbours still
    // count. Repeated names are not merged, so A=1 and A=2 both stay, in order.
    check({
        {"local", {d("localforward", "8080 db:5432")}, m({{"PortForwardings", "L8080=db:5432"}}), {}},
        {"local one piece", {d("localforward", "8080")}, {}, n({"LocalForward 8080"})},
        {"remote extra pieces", {d("remoteforward", "9000  localhost:80 extra")},
         m({{"PortForwardings", "R9000=localhost:80"}}), {}},
        {"remote empty", {d("remoteforward", "")}, {}, n({"RemoteForward "})},
        {"dynamic", {d("dynamicforward", "1080")}, m({{"PortForwardings", "D1080="}}), {}},
        {"dynamic empty", {d("dynamicforward", " ")}, {}, n({"DynamicForward  "})},
        {"order and escapes", {d("dynamicforward", "localhost:1081"), d("localforward", "[::1]:80 h=x,y:1"),
                               d("localforward", "81 b:2")},
         m({{"PortForwardings", "Dlocalhost:1081=,L[::1]:80=h\\=x\\,y:1,L81=b:2"}}), {}},
        // The local values are not known here; an empty value would set the
        // variable to "" on the server.
        {"sendenv", {d("sendenv", "LANG LC_*")}, {}, n({"sendenv LANG LC_*"})},
        {"setenv two", {d("setenv", "A=1 B=2")}, m({{"Environment", "A=1,B=2"}}), {}},
        {"setenv quotes", {d("setenv", "A=\"x y\" C= \"D=q\"")}, m({{"Environment", "A=x y,C=,D=q"}}), {}},
        {"setenv equals in value", {d("setenv", "X=a=b")}, m({{"Environment", "X=a\\=b"}}), {}},
        {"setenv without =", {d("setenv", "FOO")}, {}, n({"SetEnv FOO"})},
        {"setenv mixed", {d("setenv", "A=1 BAR\tC=3")}, m({{"Environment", "A=1,C=3"}}), n({"SetEnv BAR"})},
        {"setenv empty", {d("setenv", "")}, {}, n({"SetEnv "})},
        {"setenv every line", {d("setenv", "A=1"), d("sendenv", "LANG"), d("setenv", "A=2 B=,x")},
         m({{"Environment", "A=1,A=2,B=\\,x"}}), n({"sendenv LANG"})},
        {"both lists", {d("setenv", "A=1"), d("localforward", "1 h:2")},
         m({{"Environment", "A=1"}, {"PortForwardings", "L1=h:2"}}), {}},
    });
}
