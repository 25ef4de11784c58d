// OpenSSH's own reading of a configuration ("ssh -G -F <file> <alias>",
// run with a private HOME) as the oracle: generated configurations over
// lower-case aliases and patterns, with global lines, "Host *" blocks
// before and after specific ones, "!" patterns, several blocks per alias
// and relative Includes from the top file, must give, for every mapped
// directive, the value ssh resolves put through the mapping's table. The
// known differences are cases of their own below, each asserted as a
// difference.
#include <random>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/base/zarvo_map.h"
#include "core/sshconfig/ssh_config_reader.h"

using namespace vendrel;
using namespace Qt::Literals::StringLiterals;

namespace {

// ssh -G output: one "keyword value" per line, in ssh's order.
class SshView {
public:
    // A keyword ssh did not print gives an empty list, so callers need no test for it first.
    QStringList all(const char *keyword) const { return values_.value(QString::fromUtf8(keyword)); }
    std::optional<QString> one(const char *keyword) const {
        const QStringList v = all(keyword);
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v.first());
    }
    // Cuts at the first space only, so "localforward 8080 [db]:5432" is filed under "localforward"
    // with the value "8080 [db]:5432". A keyword printed on several lines collects its values in
    // the order printed. Lines without a space, such as the empty piece after the last newline,
    // are skipped.
    static SshView parse(const QByteArray &out) {
        SshView view;
        for (const QByteArray &line : out.split('\n')) {
            const QString text = QString::fromUtf8(line);
            qsizetype space = text.indexOf(u' ');
            if (space > 0)
                view.values_[text.first(space)].append(text.sliced(space + 1));
        }
        return view;
    }

private:
    QMap<QString, QStringList> values_;
};

// Owns a temporary folder and makes it HOME for this process as long as the object lives, so the
// reader running in the process and the ssh child are given the same home. The old value is
// restored before the folder is deleted, because the destructor body runs ahead of the members'
// destructors.
class Home {
public:
    Home() : oldHome_(qgetenv("HOME")) {
        // Symbolic links are resolved because compare() matches expanded "~/" paths as text: the
        // folder needs one spelling throughout.
        home_ = QDir(dir_.path()).canonicalPath();
        qputenv("HOME", QFile::encodeName(home_));
    }
    ~Home() { qputenv("HOME", oldHome_); }

    QString path(const QString &relative) const { return home_ + u'/' + relative; }
    QString config() const { return path(QStringLiteral(".ssh/config")); }
    // Creates the missing parent folders and replaces what the file held. A file that cannot be
    // opened is recorded as a test failure without ending the test.
    void write(const QString &relative, const QByteArray &bytes) const {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ADD_FAILURE() << "cannot write " << relative.toStdString();
        f.write(bytes);
    }
    void clear() const {
        QDir(path(QStringLiteral(".ssh"))).removeRecursively();
    }

    // Nothing when ssh refuses the configuration.
    std::optional<SshView> ssh(const QString &config, const QString &alias) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home_);
        p.setProcessEnvironment(env);
        // Reading standard input gives end of file at once, so ssh cannot sit waiting for input
        // until the time limit.
        p.setStandardInputFile(QProcess::nullDevice());
        // With -F ssh leaves the system-wide configuration out, so the machine's own settings do
        // not reach the result. The alias stays the last argument.
        p.start(QStringLiteral("ssh"), {QStringLiteral("-G"), QStringLiteral("-F"), config, alias});
        // This is false after 20 seconds and also when ssh could not be started. Both are recorded
        // as failures, unlike the refusal below, which returns nothing silently because some cases
        // expect it.
        if (!p.waitForFinished(20000)) {
            ADD_FAILURE() << "ssh -G did not finish";
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return std::nullopt;
        // Standard error is a separate channel here, so warnings from ssh do not get in among the
        // keyword lines.
        return SshView::parse(p.readAllStandardOutput());
    }
    // What ssh resolves from an empty configuration, that is, its defaults. It is asked for the
    // same alias because some of them, the host name first of all, depend on it.
    SshView baseline(const QString &alias) const {
        auto view = ssh(QStringLiteral("/dev/null"), alias);
        EXPECT_TRUE(view);
        return view.value_or(SshView());
    }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QString home_;
};

QString stripBrackets(QString text) {
    return text.remove(u'[').remove(u']');
}

// The jump hosts the generator writes, read by hand.
QMap<QString, QString> jumpSettings(const QString &jump) {
    const struct {
        const char *jump, *user, *host, *port;
    } table[] = {
        {"bastion", nullptr, "bastion", "22"},
        {"u@gw:2222", "u", "gw", "2222"},
        {"u@[fe80::1]:2200", "u", "fe80::1", "2200"},
        {"j1.example", nullptr, "j1.example", "22"},
    };
    for (const auto &row : table) {
        if (jump == QString::fromUtf8(row.jump)) {
            QMap<QString, QString> out{{QStringLiteral("ProxyMethod"), QStringLiteral("6")},
                                       {QStringLiteral("ProxyHost"), QString::fromUtf8(row.host)},
                                       {QStringLiteral("ProxyPort"), QString::fromUtf8(row.port)},
                                       {QStringLiteral("Vendrel.JumpHostAlias"), QString::fromUtf8(row.host)}};
            // compare() tests the whole map for equality, so a jump without a user must have no
            // ProxyUsername key at all; an empty one would count as a mismatch.
            if (row.user)
                out.insert(QStringLiteral("ProxyUsername"), QString::fromUtf8(row.user));
            return out;
        }
    }
    ADD_FAILURE() << "ssh printed an unexpected jump " << jump.toStdString();
    return {};
}

// Every mapped directive of one entry against ssh's resolved values (and
// its defaults where our settings have none). Returns the mismatches.
QStringList compare(const SSHConfigEntry &entry, const SshView &ssh, const SshView &base, const QString &home) {
    QStringList errors;
    const QMap<QString, QString> &ours = entry.settings;
    // Takes ssh's side first and ours second. A missing value equals another missing one but
    // differs from an empty string, so a key set to nothing is still told apart from a key not
    // set.
    auto expect = [&](const char *what, const std::optional<QString> &want, const std::optional<QString> &got) {
        if (want != got)
            errors.append(QStringLiteral("%1: ssh says %2, we have %3")
                              .arg(QString::fromUtf8(what), want.value_or(QStringLiteral("<none>")),
                                   got.value_or(QStringLiteral("<none>"))));
    };
    auto ourValue = [&](const char *key) -> std::optional<QString> {
        auto it = ours.constFind(QString::fromUtf8(key));
        return it == ours.cend() ? std::nullopt : std::optional<QString>(*it);
    };
    // A directive of a fixed table: ours must be ssh's value put through
    // the table, or absent with ssh at its default.
    auto mapped = [&](const char *sshKey, const char *key, auto translate) {
        const std::optional<QString> value = ssh.one(sshKey);
        // A setting we have is checked even when it equals the default: "Port 22" must give "22".
        // Where we have none, ssh must still be at its baseline, so a lost "Port 2200" is
        // reported. A value the table cannot translate becomes "no value", which makes our having
        // a setting for it a mismatch: "RequestTTY auto" must leave NoPTY unset.
        if (ourValue(key))
            expect(key, value ? translate(*value) : std::nullopt, ourValue(key));
        else if (value != base.one(sshKey))
            expect(key, value ? translate(*value) : std::nullopt, std::nullopt);
    };
    const auto same = [](const QString &v) { return std::optional<QString>(v); };
    const auto yesNo = [](const QString &v) -> std::optional<QString> {
        if (v == u"yes")
            return QStringLiteral("1");
        if (v == u"no")
            return QStringLiteral("0");
        return std::nullopt;
    };
    // Expands just "~" and a leading "~/": with the home "/h", "~/.ssh/id_a" becomes
    // "/h/.ssh/id_a". "~root/k" and "%d/x" pass unchanged, as the reader keeps them.
    const auto tilde = [&](const QString &v) -> std::optional<QString> {
        return v == u"~" ? home : v.startsWith(u"~/") ? home + v.sliced(1) : v;
    };

    // Compared without the baseline, since ssh resolves a host name even where the configuration
    // gives none; our entry must then hold the alias itself.
    expect("HostName", ssh.one("hostname"), ourValue("HostName"));
    mapped("user", "UserName", same);
    mapped("port", "PortNumber", same);
    mapped("forwardagent", "AgentFwd", yesNo);
    mapped("forwardx11", "X11Forward", yesNo);
    mapped("compression", "Compression", yesNo);
    mapped("tcpkeepalive", "TCPKeepalives", yesNo);
    mapped("gssapiauthentication", "AuthGSSAPI", yesNo);
    mapped("gssapidelegatecredentials", "GssapiFwd", yesNo);
    mapped("serveraliveinterval", "PingIntervalSecs", same);
    mapped("remotecommand", "RemoteCommand", same);
    // The setting is the negative of the directive, so the digits are the reverse of yesNo: a
    // terminal refused is "1", while one asked for or forced is "0".
    mapped("requesttty", "NoPTY", [](const QString &v) -> std::optional<QString> {
        // ssh prints yes and no as "true" and "false" here.
        if (v == u"false")
            return QStringLiteral("1");
        if (v == u"true" || v == u"force")
            return QStringLiteral("0");
        return std::nullopt;
    });
    mapped("addressfamily", "AddressFamily", [](const QString &v) -> std::optional<QString> {
        if (v == u"any")
            return QStringLiteral("0");
        if (v == u"inet")
            return QStringLiteral("1");
        if (v == u"inet6")
            return QStringLiteral("2");
        return std::nullopt;
    });
    // ssh keeps every file; the session takes the first.
    if (ourValue("PublicKeyFile"))
        expect("PublicKeyFile", tilde(ssh.all("identityfile").value(0)), ourValue("PublicKeyFile"));
    else if (ssh.all("identityfile") != base.all("identityfile"))
        expect("PublicKeyFile", ssh.one("identityfile"), std::nullopt);
    // ssh has no certificate by default, so a missing value on one side has to be missing on the
    // other and no baseline is needed.
    const std::optional<QString> cert = ssh.one("certificatefile");
    expect("DetachedCertificate", cert ? tilde(*cert) : std::nullopt, ourValue("DetachedCertificate"));

    // All the proxy settings are gathered and compared as one map, so a key left over from another
    // kind of proxy fails as surely as a wrong value.
    QMap<QString, QString> proxy;
    for (auto it = ours.cbegin(); it != ours.cend(); ++it)
        if (it.key().startsWith(u"Proxy") || it.key() == u"Vendrel.JumpHostAlias")
            proxy.insert(it.key(), it.value());
    // A jump is looked for first, and a command counts only where ssh printed no jump. When both
    // are configured, this follows the one ssh settled on.
    if (auto jump = ssh.one("proxyjump")) {
        if (proxy != jumpSettings(*jump))
            errors.append(QStringLiteral("proxyjump %1 not taken").arg(*jump));
    } else if (auto command = ssh.one("proxycommand")) {
        const QMap<QString, QString> want{{QStringLiteral("ProxyMethod"), QStringLiteral("5")},
                                          {QStringLiteral("ProxyTelnetCommand"), *command}};
        // A command has to show up twice: as the setting and as a note among the unsupported
        // lines, with the keyword in lower case, such as "proxycommand nc %h %p".
        if (proxy != want || !entry.unsupported.contains(QStringLiteral("proxycommand ") + *command))
            errors.append(QStringLiteral("proxycommand %1 not taken").arg(*command));
    } else if (!proxy.isEmpty() && proxy != QMap<QString, QString>{{QStringLiteral("ProxyMethod"), QStringLiteral("0")}}) {
        errors.append(QStringLiteral("a proxy where ssh has none"));
    }

    // Forwardings, kind by kind (ssh lists each kind on its own).
    const ZarvoPairs forwardings = ZarvoMap::decode(ours.value(QStringLiteral("PortForwardings")));
    const std::pair<const char *, QChar> kinds[] = {
        {"localforward", u'L'}, {"remoteforward", u'R'}, {"dynamicforward", u'D'}};
    for (const auto &[sshKey, letter] : kinds) {
        ZarvoPairs want, got;
        for (const QString &line : ssh.all(sshKey)) {
            const QStringList parts = line.split(u' ');
            // "8080 [db]:5432" of a localforward becomes the pair "L8080" and "db:5432". A dynamic
            // forwarding has one part, so "1080" gives "D1080" with an empty second half, value(1)
            // being empty past the end.
            want.append({letter + stripBrackets(parts.value(0)), stripBrackets(parts.value(1))});
        }
        for (const auto &item : forwardings)
            if (item.first.startsWith(letter))
                got.append(item);
        // The order counts within a kind but not between kinds: moving an L entry past an R entry
        // in our list changes nothing here.
        if (want != got)
            errors.append(QStringLiteral("%1 differ").arg(QString::fromUtf8(sshKey)));
    }
    ZarvoPairs environment;
    for (const QString &line : ssh.all("setenv")) {
        // Cut at the first "=", so a value may hold more of them. The slicing relies on ssh
        // printing name=value on each of these lines.
        qsizetype eq = line.indexOf(u'=');
        environment.append({line.first(eq), line.sliced(eq + 1)});
    }
    if (environment != ZarvoMap::decode(ours.value(QStringLiteral("Environment"))))
        errors.append(QStringLiteral("setenv differs"));
    QStringList sendEnv;
    // SendEnv has no setting of its own and is checked through its notes. One note may carry
    // several names while ssh prints each on its own line, so "sendenv LC_* XMODIFIERS" is split
    // in two; 8 is the length of "sendenv " with its space.
    for (const QString &note : entry.unsupported)
        if (note.startsWith(u"sendenv "))
            sendEnv += note.sliced(8).split(u' ', Qt::SkipEmptyParts);
    if (sendEnv != ssh.all("sendenv"))
        errors.append(QStringLiteral("sendenv differs"));
    return errors;
}

// Random configurations in ssh's accepted vocabulary.
class Generator {
public:
    // The seed decides every choice, so with the same build the seed in a failure message brings
    // back the same configuration.
    explicit Generator(unsigned seed) : rng_(seed) {}

    // Writes the top file and the included ones under `home`.
    void write(const Home &home) {
        // Values that may appear once in the whole configuration, counted over all its files.
        // directive() removes each as it is used, and the top file draws before the included ones.
        forwardsLeft_ = {"8080 db:5432", "9000 web:80", "127.0.0.1:7000 mail:25", "7001 gw:22"};
        remoteLeft_ = {"9000 localhost:80", "9001 db:5432"};
        dynamicLeft_ = {"1080", "localhost:1081", "1082"};
        setEnvLeft_ = true;
        included_.clear();
        // Settled before the top file is written, because include() has to know whether "Include
        // inc1" brings in inc2 as well.
        inc1IncludesInc2_ = chance(2);
        QByteArray top;
        // From none to three global lines, ahead of the first Host line.
        for (int i = pick(4); i > 0; --i)
            top += directive();
        if (chance(4))
            top += include();
        // Two to seven blocks with up to four directives each. Ten aliases and up to three
        // patterns a line make overlapping blocks common, so the order of precedence gets tested.
        for (int b = 2 + pick(6); b > 0; --b) {
            top += hostLine();
            for (int i = pick(5); i > 0; --i)
                top += directive();
            if (chance(5))
                top += include();
        }
        home.write(QStringLiteral(".ssh/config"), top);
        // Lines before an included file's first Host line fall under whatever block holds the
        // Include, or are global if none does.
        QByteArray inc1 = directives(2);
        // inc1 lies directly in .ssh, so its own folder and ~/.ssh are the same place, and the
        // differing rules for a nested relative Include cannot show.
        if (inc1IncludesInc2_)
            inc1 += "Include inc2\n";
        inc1 += hostLine() + directives(3);
        home.write(QStringLiteral(".ssh/inc1"), inc1);
        home.write(QStringLiteral(".ssh/inc2"), hostLine() + directives(3));
        home.write(QStringLiteral(".ssh/conf.d/a"), directives(2) + hostLine() + directives(2));
        home.write(QStringLiteral(".ssh/conf.d/b"), hostLine() + directives(3));
    }

private:
    // Gives 0 to n - 1, and n must be above zero because it is the divisor. The remainder is taken
    // unsigned, so the result is not negative.
    int pick(int n) { return int(rng_() % unsigned(n)); }
    // True about once in `oneIn` draws: chance(4) is one in four.
    bool chance(int oneIn) { return pick(oneIn) == 0; }
    template <std::size_t N> const char *any(const char *const (&list)[N]) { return list[pick(int(N))]; }

    QByteArray hostLine() {
        // The names are chosen to meet the patterns below: "web*" takes web, web1 and web2, "db?"
        // takes db1 but not db, and "*1" takes web1, db1 and bastion-1. All are lower case because
        // ssh lower-cases the host name it uses, which would otherwise differ from ours.
        static const char *const concrete[] = {"web", "web1", "web2", "db", "db1", "app", "mail", "gw", "x.lan",
                                               "bastion-1"};
        // A line may come out with "!" patterns alone. Such a block matches no host, since an
        // exclusion needs a positive pattern beside it.
        static const char *const wild[] = {"*", "web*", "db?", "*.lan", "*1", "w*b*", "!web2", "!db*", "a??",
                                           "!*.lan"};
        QByteArray line = chance(4) ? "Host=" : chance(3) ? "host " : "Host ";
        const int count = 1 + pick(3);
        for (int i = 0; i < count; ++i) {
            if (i)
                line += ' ';
            line += chance(3) ? any(wild) : any(concrete);
        }
        return line + '\n';
    }

    QByteArray directives(int most) {
        QByteArray out;
        for (int i = pick(most + 1); i > 0; --i)
            out += directive();
        return out;
    }

    // A file included twice would repeat its lines, and ssh drops repeated
    // forwardings and later SetEnv lines (a difference of its own, below):
    // each file is included once at most.
    QByteArray include() {
        const struct {
            const char *line;
            QSet<QString> files;
        } choices[] = {
            {"Include inc1\n", inc1IncludesInc2_ ? QSet<QString>{u"inc1"_s, u"inc2"_s} : QSet<QString>{u"inc1"_s}},
            {"Include conf.d/*\n", {u"a"_s, u"b"_s}},
            {"Include conf.d/b inc2\n", {u"b"_s, u"inc2"_s}},
        };
        const auto &choice = choices[pick(3)];
        if (choice.files.intersects(included_))
            return {};
        included_ += choice.files;
        return choice.line;
    }

    // One directive line, in one of ssh's spellings.
    QByteArray directive() {
        // The rows with empty lists take their values from the pools further down. HostName has no
        // %-tokens because ssh expands them and the reader does not. Ciphers and LogLevel are not
        // looked at by compare(); they are there as lines to be read past.
        static const struct {
            const char *keyword;
            std::vector<const char *> values;
        } table[] = {
            {"HostName", {"h1.example", "10.0.0.1", "node-2"}},
            {"User", {"alice", "bob", "carol"}},
            {"Port", {"22", "2200", "65535", "1"}},
            {"IdentityFile", {"~/.ssh/id_a", "/keys/id_b", "\"~/.ssh/with space\"", "~root/k", "%d/x"}},
            {"CertificateFile", {"~/.ssh/c-cert.pub", "/certs/c"}},
            {"ProxyJump", {"bastion", "u@gw:2222", "u@[fe80::1]:2200", "j1.example", "none"}},
            {"ProxyCommand", {"nc %h %p", "ssh -W %h:%p gw", "none"}},
            {"ForwardAgent", {"yes", "no"}},
            {"ForwardX11", {"yes", "no"}},
            {"Compression", {"yes", "no"}},
            {"TCPKeepAlive", {"yes", "no"}},
            {"GSSAPIAuthentication", {"yes", "no"}},
            {"GSSAPIDelegateCredentials", {"yes", "no"}},
            {"ServerAliveInterval", {"0", "15", "60"}},
            {"RemoteCommand", {"tmux a", "echo hi"}},
            {"RequestTTY", {"yes", "no", "force", "auto"}},
            {"AddressFamily", {"any", "inet", "inet6"}},
            {"SendEnv", {"LANG", "LC_* XMODIFIERS"}},
            {"Ciphers", {"aes128-ctr", "aes256-gcm@openssh.com"}},
            {"LogLevel", {"ERROR", "QUIET"}},
            {"LocalForward", {}},
            {"RemoteForward", {}},
            {"DynamicForward", {}},
            {"SetEnv", {}},
        };
        const auto &row = table[pick(int(std::size(table)))];
        QByteArray keyword = row.keyword;
        QByteArray value;
        // Lists whose repeats ssh drops, or whose later lines it ignores,
        // take each value once.
        auto take = [&](std::vector<const char *> &left) -> bool {
            if (left.empty())
                return false;
            std::size_t i = std::size_t(pick(int(left.size())));
            value = left[i];
            left.erase(left.begin() + std::ptrdiff_t(i));
            return true;
        };
        if (keyword == "LocalForward") {
            // An exhausted pool means drawing another directive from the start. This ends because
            // most rows have values that do not run out.
            if (!take(forwardsLeft_))
                return directive();
        } else if (keyword == "RemoteForward") {
            if (!take(remoteLeft_))
                return directive();
        } else if (keyword == "DynamicForward") {
            if (!take(dynamicLeft_))
                return directive();
        } else if (keyword == "SetEnv") {
            if (!setEnvLeft_)
                return directive();
            setEnvLeft_ = false;
            value = chance(2) ? "A=1" : "B=\"x y\" C=2";
        } else {
            // The list must not be empty here, as pick(0) would divide by zero. A new row without
            // values therefore needs a branch of its own above.
            value = row.values[std::size_t(pick(int(row.values.size())))];
        }
        // Done after the tests above, which compare the keyword in the table's own spelling.
        if (chance(5))
            keyword = keyword.toLower();
        // Gives the three forms "Port 22", "Port=22" and "Port = 22", which must all read alike.
        QByteArray line = "  " + keyword + (chance(5) ? " = " : chance(4) ? "=" : " ") + value;
        // ssh reads a comment into the rest-of-line values (a difference
        // of its own, below).
        const QByteArray lower = keyword.toLower();
        if (chance(8) && lower != "proxycommand" && lower != "remotecommand" && lower != "proxyjump")
            line += " # note";
        return line + '\n';
    }

    std::mt19937 rng_;
    std::vector<const char *> forwardsLeft_, remoteLeft_, dynamicLeft_;
    bool setEnvLeft_ = true;
    bool inc1IncludesInc2_ = false;
    QSet<QString> included_;
};

} // namespace

TEST(SSHConfigOracle, GeneratedConfigsResolveAsSshDoes) {
    Home home;
    int compared = 0;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        home.clear();
        Generator(seed).write(home);
        const SSHConfigParseResult result = SSHConfigImport::parseFile(home.config());
        QSet<QString> seen;
        for (const SSHConfigEntry &entry : result.entries) {
            // An alias may have more than one entry; the first is the one held against ssh.
            if (seen.contains(entry.alias))
                continue;
            seen.insert(entry.alias);
            const std::optional<SshView> ssh = home.ssh(home.config(), entry.alias);
            // Ends the test at once: a refusal here means the generator wrote something outside
            // ssh's vocabulary, so there is nothing to compare with.
            ASSERT_TRUE(ssh) << "ssh refused the generated configuration, seed " << seed;
            const QStringList errors =
                compare(entry, *ssh, home.baseline(entry.alias), home.path(QString()).chopped(1));
            QFile top(home.config());
            top.open(QIODevice::ReadOnly);
            EXPECT_TRUE(errors.isEmpty()) << "seed " << seed << ", alias " << entry.alias.toStdString() << ": "
                                          << errors.join(QStringLiteral("; ")).toStdString() << "\n"
                                          << top.readAll().toStdString();
            ++compared;
        }
    }
    // Guards against passing without checking anything: a reader that returned no entries would
    // leave the loop above with no errors.
    EXPECT_GT(compared, 200);
}

// Where the reader knowingly differs from ssh. Each case shows both sides.
TEST(SSHConfigOracle, KnownDifferences) {
    Home home;
    struct Run {
        SSHConfigParseResult ours;
        std::optional<SshView> ssh;
        // The pointer leads into this Run's own list, so it holds only as long as the Run does.
        const SSHConfigEntry *entry(const QString &alias) const {
            for (const SSHConfigEntry &e : ours.entries)
                if (e.alias == alias)
                    return &e;
            return nullptr;
        }
        QString setting(const char *alias, const char *key) const {
            const SSHConfigEntry *e = entry(QString::fromUtf8(alias));
            return e ? e->settings.value(QString::fromUtf8(key), QStringLiteral("<unset>"))
                     : QStringLiteral("<no entry>");
        }
    };
    // Both sides read the same file, first the reader and then ssh. Only the top file is replaced:
    // files written by earlier cases stay, so a case that uses Includes writes its own.
    auto run = [&](const QByteArray &config, const char *alias) {
        home.write(QStringLiteral(".ssh/config"), config);
        return Run{SSHConfigImport::parseFile(home.config()), home.ssh(home.config(), QString::fromUtf8(alias))};
    };

    // Match blocks are never applied.
    {
        Run r = run("Match host web\n  User m\nHost web\n", "web");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->one("user"), QStringLiteral("m"));
        EXPECT_EQ(r.setting("web", "UserName"), QStringLiteral("<unset>"));
    }
    // Matching is case-sensitive, and so is ssh's (it matches the alias as
    // typed); but ssh lower-cases the host name it then uses.
    {
        Run r = run("Host Web*\n  User w\nHost webserver Webserver\n", "webserver");
        ASSERT_TRUE(r.ssh);
        // ssh falls back to its default user for the lower-case alias, so all that is asserted is
        // that the block was not applied.
        EXPECT_NE(r.ssh->one("user"), QStringLiteral("w"));
        EXPECT_EQ(r.setting("webserver", "UserName"), QStringLiteral("<unset>"));
        const std::optional<SshView> upper = home.ssh(home.config(), QStringLiteral("Webserver"));
        ASSERT_TRUE(upper);
        EXPECT_EQ(upper->one("user"), QStringLiteral("w"));
        EXPECT_EQ(r.setting("Webserver", "UserName"), QStringLiteral("w"));
        EXPECT_EQ(upper->one("hostname"), QStringLiteral("webserver"));
        EXPECT_EQ(r.setting("Webserver", "HostName"), QStringLiteral("Webserver"));
    }
    // A relative Include inside an included file: its own folder here,
    // ~/.ssh for ssh.
    {
        home.write(QStringLiteral(".ssh/conf.d/a"), "Include b\n");
        home.write(QStringLiteral(".ssh/conf.d/b"), "Host x\n  User inner\n");
        home.write(QStringLiteral(".ssh/b"), "Host x\n  User outer\n");
        Run r = run("Include conf.d/a\n", "x");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->one("user"), QStringLiteral("outer"));
        EXPECT_EQ(r.setting("x", "UserName"), QStringLiteral("inner"));
    }
    // "~user/" is not expanded (taken as a relative path), nor are
    // %-tokens; ssh -G shows IdentityFile values unexpanded either way.
    {
        // A folder really named "~nobody" inside .ssh: finding the host "t" proves that the reader
        // took the path literally, and ssh not finding it proves the opposite.
        home.write(QStringLiteral(".ssh/~nobody/x"), "Host t\n  User tilde\n");
        Run r = run("Include ~nobody/x\nHost web\n  HostName %h.lan\n  IdentityFile ~nobody/k\n", "web");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->one("hostname"), QStringLiteral("web.lan"));
        EXPECT_EQ(r.setting("web", "HostName"), QStringLiteral("%h.lan"));
        EXPECT_EQ(r.ssh->one("identityfile"), QStringLiteral("~nobody/k"));
        EXPECT_EQ(r.setting("web", "PublicKeyFile"), QStringLiteral("~nobody/k"));
        EXPECT_EQ(r.setting("t", "UserName"), QStringLiteral("tilde"));
        const std::optional<SshView> t = home.ssh(home.config(), QStringLiteral("t"));
        ASSERT_TRUE(t);
        EXPECT_NE(t->one("user"), QStringLiteral("tilde"));
    }
    // Values ssh refuses are copied.
    for (const char *port : {"0", "99999"}) {
        Run r = run(QByteArray("Host web\n  Port ") + port + '\n', "web");
        EXPECT_FALSE(r.ssh) << port;
        EXPECT_EQ(r.setting("web", "PortNumber"), QString::fromUtf8(port));
    }
    // Only the first ProxyJump hop is used.
    {
        Run r = run("Host web\n  ProxyJump a,b\n", "web");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->one("proxyjump"), QStringLiteral("a,b"));
        EXPECT_EQ(r.setting("web", "ProxyHost"), QStringLiteral("a"));
        // The dropped hops are not lost silently: the note keeps the full line and gives the
        // reason.
        EXPECT_TRUE(r.entry(QStringLiteral("web"))->unsupported.contains(
            QStringLiteral("ProxyJump a,b (only the first hop is used)")));
    }
    // A comment after a command: ssh keeps it in the command (where the
    // shell ignores it), the line reader drops it. After "ProxyJump none"
    // ssh takes "none" as a host name.
    {
        Run r = run("Host web\n  ProxyCommand nc %h %p # via nc\nHost db\n  ProxyJump none # direct\n", "web");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->one("proxycommand"), QStringLiteral("nc %h %p # via nc"));
        EXPECT_EQ(r.setting("web", "ProxyTelnetCommand"), QStringLiteral("nc %h %p"));
        const std::optional<SshView> db = home.ssh(home.config(), QStringLiteral("db"));
        ASSERT_TRUE(db);
        EXPECT_EQ(db->one("proxyjump"), QStringLiteral("none"));
        EXPECT_EQ(r.setting("db", "ProxyMethod"), QStringLiteral("0"));
    }
    // Every SetEnv line and every repeated forwarding is kept; ssh takes the
    // first SetEnv line, the first value of a name, and a forwarding once.
    {
        Run r = run("Host web\n  SetEnv A=1 A=2\n  SetEnv B=3\n  LocalForward 1 h:2\n  LocalForward 1 h:2\n",
                    "web");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->all("setenv"), QStringList{QStringLiteral("A=1")});
        // The stored form is name=value joined by commas, here with both values of A and the
        // second line's B. Forwardings below use the same form with the kind's letter before the
        // port.
        EXPECT_EQ(r.setting("web", "Environment"), QStringLiteral("A=1,A=2,B=3"));
        EXPECT_EQ(r.ssh->all("localforward").size(), 1);
        EXPECT_EQ(r.setting("web", "PortForwardings"), QStringLiteral("L1=h:2,L1=h:2"));
    }
    // A tab does not separate Host patterns.
    {
        Run r = run("Host a\tb\n  User t\n", "a");
        ASSERT_TRUE(r.ssh);
        EXPECT_EQ(r.ssh->one("user"), QStringLiteral("t"));
        // "<no entry>" rather than "<unset>" shows that the reader made no host "a" at all; it
        // took the whole of "a\tb" as one alias.
        EXPECT_EQ(r.setting("a", "UserName"), QStringLiteral("<no entry>"));
        EXPECT_EQ(r.setting("a\tb", "UserName"), QStringLiteral("t"));
    }
    // A session has one key file and one certificate; ssh offers them all.
    {
        Run r = run("Host web\n  IdentityFile /k1\n  IdentityFile /k2\n", "web");
        ASSERT_TRUE(r.ssh);
        // ssh keeps both keys in the order written, so the single one we store has to be the
        // first, "/k1".
        EXPECT_EQ(r.ssh->all("identityfile"), (QStringList{QStringLiteral("/k1"), QStringLiteral("/k2")}));
        EXPECT_EQ(r.setting("web", "PublicKeyFile"), QStringLiteral("/k1"));
    }
}
