// The application's command line: every option, the precedence between
// options and the target, the errors and their text form, "-m" files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/base/zarvo_command_line.h"

using namespace vendrel;
using Error = ZarvoCommandLine::ParseError;

namespace {

// Literals are decoded as UTF-8, so byte escapes in the tables become real characters:
// "\xe2\x80\x83" is the single character U+2003.
QStringList args(std::initializer_list<const char *> list) {
    QStringList out;
    for (const char *a : list)
        out.append(QString::fromUtf8(a));
    return out;
}

// insert() replaces the value of a repeated key, so a key listed twice in one row would keep just
// the last value. QMap sorts by key, so the order of a row's pairs does not matter.
QMap<QString, QString> map(std::initializer_list<std::pair<const char *, const char *>> list) {
    QMap<QString, QString> out;
    for (const auto &[k, v] : list)
        out.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return out;
}

// Renders either outcome for failure messages: "-load work h" gives "load=work HostName=h
// ignored=". A missing session prints "-", which keeps it apart from an empty session name.
std::string describe(const ZarvoCommandLine::Result &r) {
    if (auto *e = std::get_if<Error>(&r))
        return "error " + e->toString().toStdString();
    const auto &line = std::get<ZarvoCommandLine>(r);
    std::string s = "load=" + (line.loadSession() ? line.loadSession()->toStdString() : "-");
    for (auto it = line.settings().begin(); it != line.settings().end(); ++it)
        s += " " + it.key().toStdString() + "=" + it.value().toStdString();
    s += " ignored=" + line.ignored().join(u' ').toStdString();
    return s;
}

// One row of the success tables. Rows are filled by position, so the member order matters: a row
// that names a session but ignores nothing has to write {} for the third member.
struct Success {
    QStringList arguments;
    QMap<QString, QString> settings;
    QStringList ignored = {};
    // nullopt means no "-load" was given; a present but empty string means "-load" with an empty
    // argument.
    std::optional<QString> load = std::nullopt;
};

void expectParses(const Success &c) {
    auto result = ZarvoCommandLine::parse(c.arguments);
    ZarvoCommandLine want(c.load, c.settings, c.ignored);
    auto *got = std::get_if<ZarvoCommandLine>(&result);
    // A failed ASSERT leaves just this helper: a null got is not dereferenced, and the caller's
    // loop goes on with its next row.
    ASSERT_TRUE(got) << c.arguments.join(u' ').toStdString() << ": " << describe(result);
    EXPECT_EQ(*got, want) << c.arguments.join(u' ').toStdString() << ": " << describe(result);
}

void expectFails(const QStringList &arguments, const Error &want) {
    auto result = ZarvoCommandLine::parse(arguments);
    auto *got = std::get_if<Error>(&result);
    ASSERT_TRUE(got) << arguments.join(u' ').toStdString() << ": " << describe(result);
    EXPECT_EQ(*got, want) << arguments.join(u' ').toStdString() << ": " << got->toString().toStdString();
}

} // namespace

// "-P" stores a normalised number, "+22" and "0022" both giving "22", while "-sercfg" keeps
// "+0115200" and "05" as written. "-sessionlog" supplies LogType 1 just as a default, so
// "-sshrawlog" on either side of it leaves 4. A second "-l", "-load" or "-sessionlog" replaces the
// first, whereas host keys and forwardings collect in one list.
TEST(ZarvoCommandLine, SwitchesIgnoredOptionsAndArgumentOptions) {
    const Success cases[] = {
        {{}, {}},
        {args({"-ssh"}), map({{"Protocol", "ssh"}})},
        {args({"-telnet"}), map({{"Protocol", "telnet"}})},
        {args({"-rlogin"}), map({{"Protocol", "rlogin"}})},
        {args({"-raw"}), map({{"Protocol", "raw"}})},
        {args({"-serial"}), map({{"Protocol", "serial"}})},
        {args({"-A"}), map({{"AgentFwd", "1"}})},
        {args({"-a"}), map({{"AgentFwd", "0"}})},
        {args({"-X"}), map({{"X11Forward", "1"}})},
        {args({"-x"}), map({{"X11Forward", "0"}})},
        {args({"-t"}), map({{"NoPTY", "0"}})},
        {args({"-T"}), map({{"NoPTY", "1"}})},
        {args({"-N"}), map({{"SshNoShell", "1"}})},
        {args({"-C"}), map({{"Compression", "1"}})},
        {args({"-1"}), map({{"SshProt", "0"}})},
        {args({"-2"}), map({{"SshProt", "3"}})},
        {args({"-4"}), map({{"AddressFamily", "1"}})},
        {args({"-6"}), map({{"AddressFamily", "2"}})},
        {args({"-agent"}), map({{"TryAgent", "1"}})},
        {args({"-noagent"}), map({{"TryAgent", "0"}})},
        {args({"-sshlog"}), map({{"LogType", "3"}})},
        {args({"-sshrawlog"}), map({{"LogType", "4"}})},
        {args({"-logoverwrite"}), map({{"LogFileClash", "1"}})},
        {args({"-logappend"}), map({{"LogFileClash", "0"}})},
        {args({"-share"}), map({{"ConnectionSharing", "1"}})},
        {args({"-noshare"}), map({{"ConnectionSharing", "0"}})},
        // The later switch wins.
        {args({"-ssh", "-telnet"}), map({{"Protocol", "telnet"}})},
        {args({"-A", "-a", "-X", "-x", "-X"}), map({{"AgentFwd", "0"}, {"X11Forward", "1"}})},
        // Ignored options, as written, once per occurrence; their
        // arguments are skipped, even when they look like options.
        {args({"-pw", "secret-ish", "-pwfile", "-ssh", "-sshlog-file", "f", "-pw", "x"}), {},
         args({"-pw", "-pwfile", "-sshlog-file", "-pw"})},
        {args({"-v", "-batch", "-no-trivial-auth", "-shareexists", "-nc", "-s", "-v"}), {},
         args({"-v", "-batch", "-no-trivial-auth", "-shareexists", "-nc", "-s", "-v"})},
        {args({"-pw", "x", "host"}), map({{"HostName", "host"}}), args({"-pw"})},
        {args({"-nc", "host:22"}), map({{"HostName", "host"}, {"PortNumber", "22"}}), args({"-nc"})},
        // Options with an argument take the next one as it stands.
        {args({"-load", "work"}), {}, {}, QStringLiteral("work")},
        {args({"-load", "a", "-load", "-b"}), {}, {}, QStringLiteral("-b")},
        {args({"-load", ""}), {}, {}, QString()},
        {args({"-l", "-x"}), map({{"UserName", "-x"}})},
        {args({"-l", "a", "-l", "b"}), map({{"UserName", "b"}})},
        {args({"-i", "/k/id.zvk"}), map({{"PublicKeyFile", "/k/id.zvk"}})},
        {args({"-cert", "c-cert.pub"}), map({{"DetachedCertificate", "c-cert.pub"}})},
        {args({"-P", "65535"}), map({{"PortNumber", "65535"}})},
        {args({"-P", "1"}), map({{"PortNumber", "1"}})},
        {args({"-P", "+22"}), map({{"PortNumber", "22"}})},
        {args({"-P", "0022"}), map({{"PortNumber", "22"}})},
        {args({"-proxycmd", "nc %host %port"}),
         map({{"ProxyMethod", "5"}, {"ProxyTelnetCommand", "nc %host %port"}})},
        {args({"-sessionlog", "out.log"}), map({{"LogFileName", "out.log"}, {"LogType", "1"}})},
        {args({"-sshrawlog", "-sessionlog", "out.log"}),
         map({{"LogFileName", "out.log"}, {"LogType", "4"}})},
        {args({"-sessionlog", "out.log", "-sshrawlog"}),
         map({{"LogFileName", "out.log"}, {"LogType", "4"}})},
        {args({"-sessionlog", "a", "-sessionlog", "b"}), map({{"LogFileName", "b"}, {"LogType", "1"}})},
        {args({"-hostkey", " \t SHA256:abc\t ", "-hostkey", "aa:bb"}),
         map({{"SSHManualHostKeys", "SHA256:abc=,aa:bb="}})},
        // Only horizontal blanks go (wide ones too); line breaks stay, and
        // the specials of the list form are escaped.
        {args({"-hostkey", "\xe3\x80\x80k=1,2\n\xc2\xa0"}), map({{"SSHManualHostKeys", "k\\=1\\,2\n="}})},
        {args({"-L", "8080:localhost:80", "-D", "1080", "-R", "9000:h:22"}),
         map({{"PortForwardings", "L8080=localhost:80,D1080=,R9000=h:22"}})},
        {args({"-L", "127.0.0.1:8080:db:5432", "-R", "x:y:z:1:2"}),
         map({{"PortForwardings", "L127.0.0.1:8080=db:5432,Rx:y:z=1:2"}})},
        {args({"-L", "a:b:c", "-L", "a:b:c"}), map({{"PortForwardings", "La=b:c,La=b:c"}})},
        {args({"-D", "127.0.0.1:1080", "-D", "a=b"}),
         map({{"PortForwardings", "D127.0.0.1:1080=,Da\\=b="}})},
        // Serial configuration: all pieces or none.
        {args({"-sercfg", "9600,8,n,1,N"}),
         map({{"SerialSpeed", "9600"}, {"SerialDataBits", "8"}, {"SerialParity", "0"},
              {"SerialStopHalfbits", "2"}, {"SerialFlowControl", "0"}})},
        {args({"-sercfg", ",,"}), {}},
        {args({"-sercfg", ""}), {}},
        {args({"-sercfg", "1.5,2"}), map({{"SerialStopHalfbits", "4"}})},
        {args({"-sercfg", "1.5"}), map({{"SerialStopHalfbits", "3"}})},
        {args({"-sercfg", "+0115200,05,o,e,m,s,X,R,D,,"}),
         map({{"SerialSpeed", "+0115200"}, {"SerialDataBits", "05"}, {"SerialParity", "4"},
              {"SerialFlowControl", "3"}})},
        {args({"-sercfg", "5,9,10"}), map({{"SerialDataBits", "9"}, {"SerialSpeed", "10"}})},
    };
    for (const Success &c : cases)
        expectParses(c);
}

// Which setting the target fills depends on the final protocol, not on the one in force when the
// target is read: "a b@[x:" before "-serial" is stored unchecked as SerialLine, and "-serial -ssh
// h" fills HostName. Rows therefore put switches on both sides of the target, which a parser
// deciding argument by argument would get wrong.
TEST(ZarvoCommandLine, TargetsAndPrecedence) {
    const Success cases[] = {
        {args({"host"}), map({{"HostName", "host"}})},
        {args({"hostA", "hostB"}), map({{"HostName", "hostB"}})},
        {args({"alice@h:2200"}), map({{"HostName", "h"}, {"UserName", "alice"}, {"PortNumber", "2200"}})},
        {args({"SSH://a@b@h"}), map({{"HostName", "h"}, {"UserName", "a@b"}, {"Protocol", "ssh"},
                                     {"PortNumber", "22"}})},
        {args({"[::1]:22"}), map({{"HostName", "::1"}, {"PortNumber", "22"}})},
        {args({"fe80::1"}), map({{"HostName", "fe80::1"}})},
        {args({" \thost\xe2\x80\x83"}), map({{"HostName", "host"}})},
        // "-l" beats "user@" unless it was empty.
        {args({"-l", "alice", "bob@h"}), map({{"HostName", "h"}, {"UserName", "alice"}})},
        {args({"bob@h", "-l", "alice"}), map({{"HostName", "h"}, {"UserName", "alice"}})},
        {args({"-l", "", "bob@h"}), map({{"HostName", "h"}, {"UserName", "bob"}})},
        // ":port" beats "-P", which beats the "22" of "ssh://".
        {args({"-P", "2222", "host:22"}), map({{"HostName", "host"}, {"PortNumber", "22"}})},
        {args({"host:22", "-P", "2222"}), map({{"HostName", "host"}, {"PortNumber", "22"}})},
        {args({"-P", "2222", "ssh://host"}),
         map({{"HostName", "host"}, {"PortNumber", "2222"}, {"Protocol", "ssh"}})},
        {args({"-P", "2222", "ssh://host:23"}),
         map({{"HostName", "host"}, {"PortNumber", "23"}, {"Protocol", "ssh"}})},
        // Any protocol switch beats "ssh://", wherever it stands.
        {args({"-telnet", "ssh://host"}),
         map({{"HostName", "host"}, {"PortNumber", "22"}, {"Protocol", "telnet"}})},
        {args({"ssh://host", "-raw"}), map({{"HostName", "host"}, {"PortNumber", "22"}, {"Protocol", "raw"}})},
        // Serial lines are taken unchecked, "-serial" anywhere.
        {args({"-serial", "/dev/ttyUSB0", "-sercfg", "9600,8,n,1,N"}),
         map({{"Protocol", "serial"}, {"SerialLine", "/dev/ttyUSB0"}, {"SerialSpeed", "9600"},
              {"SerialDataBits", "8"}, {"SerialParity", "0"}, {"SerialStopHalfbits", "2"},
              {"SerialFlowControl", "0"}})},
        {args({"a b@[x:", "-serial"}), map({{"Protocol", "serial"}, {"SerialLine", "a b@[x:"}})},
        {args({"-serial", ""}), map({{"Protocol", "serial"}, {"SerialLine", ""}})},
        {args({"-serial", "-ssh", "h"}), map({{"Protocol", "ssh"}, {"HostName", "h"}})},
        {args({"-load", "work", "h"}), map({{"HostName", "h"}}), {}, QStringLiteral("work")},
    };
    for (const Success &c : cases)
        expectParses(c);
}

// A rejected target is reported under the name "host" without a dash, which keeps it apart from
// the unknown option "-host". "-P" reports its value as typed, blanks included, but "-hostkey"
// reports it after trimming, so blanks alone come back as an empty value.
TEST(ZarvoCommandLine, Errors) {
    // The port rows stand on both sides of the range 1 to 65535, and 99999999999999999999 exceeds
    // 64 bits, so an overflow has to fail rather than wrap into range. "-L" and "-R" need at least
    // three non-empty pieces: "8080:h" has too few and "8080::80" has an empty one. "--" is an
    // unknown option, not an end-of-options mark.
    const struct {
        QStringList arguments;
        Error want;
    } cases[] = {
        {args({"-p"}), Error::unknownOption(QStringLiteral("-p"))},
        {args({"-"}), Error::unknownOption(QStringLiteral("-"))},
        {args({"--"}), Error::unknownOption(QStringLiteral("--"))},
        {args({"--", "host"}), Error::unknownOption(QStringLiteral("--"))},
        {args({"-SSH"}), Error::unknownOption(QStringLiteral("-SSH"))},
        {args({"-ssh", "-pw"}), Error::missingArgument(QStringLiteral("-pw"))},
        {args({"-pwfile"}), Error::missingArgument(QStringLiteral("-pwfile"))},
        {args({"-sshlog-file"}), Error::missingArgument(QStringLiteral("-sshlog-file"))},
        {args({"-P", "0"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral("0"))},
        {args({"-P", "65536"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral("65536"))},
        {args({"-P", "abc"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral("abc"))},
        {args({"-P", "-0"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral("-0"))},
        {args({"-P", "-22"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral("-22"))},
        {args({"-P", " 22"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral(" 22"))},
        {args({"-P", ""}), Error::invalidValue(QStringLiteral("-P"), QString())},
        {args({"-P", "99999999999999999999"}),
         Error::invalidValue(QStringLiteral("-P"), QStringLiteral("99999999999999999999"))},
        {args({"-L", "8080::80"}), Error::invalidValue(QStringLiteral("-L"), QStringLiteral("8080::80"))},
        {args({"-L", "8080:h"}), Error::invalidValue(QStringLiteral("-L"), QStringLiteral("8080:h"))},
        {args({"-R", ":h:80"}), Error::invalidValue(QStringLiteral("-R"), QStringLiteral(":h:80"))},
        {args({"-R", "::1:8080:h:80"}),
         Error::invalidValue(QStringLiteral("-R"), QStringLiteral("::1:8080:h:80"))},
        {args({"-D", ""}), Error::invalidValue(QStringLiteral("-D"), QString())},
        {args({"-hostkey", " \t "}), Error::invalidValue(QStringLiteral("-hostkey"), QString())},
        {args({"-sercfg", "9600,x"}), Error::invalidValue(QStringLiteral("-sercfg"), QStringLiteral("9600,x"))},
        {args({"-serial", "-sercfg", "9600,0"}),
         Error::invalidValue(QStringLiteral("-sercfg"), QStringLiteral("9600,0"))},
        {args({"-host"}), Error::unknownOption(QStringLiteral("-host"))},
        {args({""}), Error::invalidValue(QStringLiteral("host"), QString())},
        {args({"a b"}), Error::invalidValue(QStringLiteral("host"), QStringLiteral("a b"))},
        {args({"-l", "u", "host:"}), Error::invalidValue(QStringLiteral("host"), QStringLiteral("host:"))},
        {args({"h\n"}), Error::invalidValue(QStringLiteral("host"), QStringLiteral("h\n"))},
        {args({"[::1]x"}), Error::invalidValue(QStringLiteral("host"), QStringLiteral("[::1]x"))},
        // The first error ends the parse.
        {args({"-P", "x", "-q"}), Error::invalidValue(QStringLiteral("-P"), QStringLiteral("x"))},
    };
    for (const auto &c : cases)
        expectFails(c.arguments, c.want);
    // Each bad "-sercfg" piece fails the whole argument.
    for (const char *piece : {"0", "3", "4", "-5", "+1", "01", "N9600", "x", "E", "n ", "1.50", "99999999999999999999"})
        expectFails(args({"-sercfg", piece}),
                    Error::invalidValue(QStringLiteral("-sercfg"), QString::fromUtf8(piece)));
    // Every option that takes an argument, standing last.
    for (const char *option : {"-hostkey", "-load", "-P", "-l", "-i", "-cert", "-m", "-L", "-R",
                               "-D", "-sessionlog", "-proxycmd", "-sercfg"})
        expectFails(args({"-ssh", option}), Error::missingArgument(QString::fromUtf8(option)));
}

TEST(ZarvoCommandLine, ErrorTextForms) {
    const struct {
        Error error;
        // A NUL-terminated literal is enough here because an escaped NUL appears as the two
        // characters \0. The input of that row holds a real NUL, so it passes its length, 14
        // UTF-16 units, to fromUtf16(), which would otherwise stop after "d".
        const char16_t *text;
    } cases[] = {
        {Error::missingArgument(QStringLiteral("-P")), u"missingArgument(\"-P\")"},
        {Error::unknownOption(QStringLiteral("-p")), u"unknownOption(\"-p\")"},
        {Error::invalidValue(QStringLiteral("-P"), QStringLiteral("abc")),
         u"invalidValue(option: \"-P\", value: \"abc\")"},
        {Error::invalidValue(QStringLiteral("-D"), QString()), u"invalidValue(option: \"-D\", value: \"\")"},
        {Error::unreadableFile(QStringLiteral("/tmp")), u"unreadableFile(\"/tmp\")"},
        {Error::unknownOption(QString::fromUtf16(u"-\"a\\b\"")), u"unknownOption(\"-\\\"a\\\\b\\\"\")"},
        {Error::invalidValue(QStringLiteral("host"), QString::fromUtf16(u"a\tb\nc\rd\0e\x01\x1f\x7f\u0085\u009f", 14)),
         u"invalidValue(option: \"host\", value: \"a\\tb\\nc\\rd\\0e\\u{01}\\u{1F}\\u{7F}\\u{85}\\u{9F}\")"},
        // Everything else as is: quotes of other kinds, letters, marks,
        // format characters, characters beyond the BMP.
        {Error::unreadableFile(QString::fromUtf16(u"/t\u00e9'\u0301\u200b\U0001F600 %1")),
         u"unreadableFile(\"/t\u00e9'\u0301\u200b\U0001F600 %1\")"},
    };
    // The row with "%1" has to come out unchanged; text assembled by chained QString::arg() calls
    // could take it for a placeholder.
    for (const auto &c : cases)
        EXPECT_EQ(c.error.toString(), QString::fromUtf16(c.text));
    // As the parser produces them.
    auto r = ZarvoCommandLine::parse(args({"-P", "\"22\""}));
    // std::get below throws if the parse succeeded, so this check has to end the test first.
    ASSERT_TRUE(std::holds_alternative<Error>(r));
    EXPECT_EQ(std::get<Error>(r).toString(),
              QString::fromUtf16(u"invalidValue(option: \"-P\", value: \"\\\"22\\\"\")"));
}

// A session, host or serial line counts by its presence, whatever it holds: "-serial" with an
// empty line is a target, "-serial" alone is not. Protocol, port and user name do not count, so
// "-ssh -P 22 -l u" has none.
TEST(ZarvoCommandLine, HasTarget) {
    const struct {
        QStringList arguments;
        bool want;
    } cases[] = {
        {{}, false},
        {args({"-ssh", "-P", "22", "-l", "u"}), false},
        {args({"-load", "work"}), true},
        {args({"-load", ""}), true},
        {args({"host"}), true},
        {args({"-serial", ""}), true},
        {args({"-serial"}), false},
    };
    for (const auto &c : cases) {
        auto r = ZarvoCommandLine::parse(c.arguments);
        ASSERT_TRUE(std::holds_alternative<ZarvoCommandLine>(r)) << describe(r);
        EXPECT_EQ(std::get<ZarvoCommandLine>(r).hasTarget(), c.want) << describe(r);
    }
    // Built without the parser to test hasTarget() by itself; parse() would reject an empty host
    // name.
    EXPECT_TRUE(ZarvoCommandLine(std::nullopt, map({{"SerialLine", ""}}), {}).hasTarget());
    EXPECT_TRUE(ZarvoCommandLine(std::nullopt, map({{"HostName", ""}}), {}).hasTarget());
    EXPECT_FALSE(ZarvoCommandLine(std::nullopt, map({{"UserName", "u"}}), {}).hasTarget());
}

// GoogleTest builds a new fixture for each TEST_F, so tests do not share a directory and file
// names may recur between them. The directory is removed with the fixture.
class CommandFile : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // WriteOnly truncates, so a table loop can reuse one name. f closes on return, so the bytes
    // are in the file before the caller parses it.
    QString write(const char *name, const QByteArray &bytes) {
        QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        // EXPECT, because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // The host adds a second setting for the success checks, and in the failure tests it shows
    // that a good target does not make up for a bad file.
    ZarvoCommandLine::Result parseWith(const QString &path) {
        return ZarvoCommandLine::parse({QStringLiteral("-m"), path, QStringLiteral("host")});
    }
};

TEST_F(CommandFile, ContentIsTakenUnchanged) {
    const struct {
        // A QByteArray made from a plain literal stops at the first NUL, hence the explicit length
        // 3 for "a\0b".
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"  echo one; \\\r\n\techo \xc3\xa9 two,x=y  \n\n",
         QString::fromUtf16(u"  echo one; \\\r\n\techo \u00e9 two,x=y  \n\n")},
        // A byte-order mark is content too.
        {"\xef\xbb\xbfls\n", QChar(0xfeff) + QStringLiteral("ls\n")},
        {QByteArray("a\0b", 3), QString::fromUtf16(u"a\0b", 3)},
        {"", QString()},
    };
    for (const auto &c : cases) {
        auto r = parseWith(write("cmd.txt", c.bytes));
        ASSERT_TRUE(std::holds_alternative<ZarvoCommandLine>(r)) << describe(r);
        const auto settings = std::get<ZarvoCommandLine>(r).settings();
        EXPECT_EQ(settings.value(QStringLiteral("RemoteCommand")), c.text);
        // The two are HostName and RemoteCommand. The count matters for the empty file: value()
        // returns an empty string for a missing key too, so the check above cannot tell an empty
        // command from none.
        EXPECT_EQ(settings.size(), 2) << describe(r);
    }
    // Through a relative path and a symbolic link to a regular file.
    write("rel.txt", "uptime\n");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("rel.txt")), dir.filePath(QStringLiteral("link"))));
    // The working directory belongs to the whole process. It is put back before the next ASSERT,
    // which could otherwise leave the test early with later tests running inside the temporary
    // directory.
    QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    auto relative = ZarvoCommandLine::parse(args({"-m", "rel.txt", "-m", "link"}));
    QDir::setCurrent(saved);
    ASSERT_TRUE(std::holds_alternative<ZarvoCommandLine>(relative)) << describe(relative);
    // Both names lead to the same bytes and one key holds them, so one setting remains; an error
    // in either read would have ended the parse.
    EXPECT_EQ(std::get<ZarvoCommandLine>(relative).settings(), map({{"RemoteCommand", "uptime\n"}}));
}

TEST_F(CommandFile, UnreadableFilesKeepThePathAsGiven) {
    QStringList paths;
    int n = 0;
    // Not UTF-8: a lone continuation byte, an overlong form, a surrogate,
    // beyond U+10FFFF, a cut-off sequence, Latin-1.
    for (const QByteArray &bytes : {QByteArray("a\x80"), QByteArray("\xc0\xaf"),
                                    QByteArray("\xed\xa0\x80"), QByteArray("\xf4\x90\x80\x80"),
                                    QByteArray("ok\xe2\x82"), QByteArray("caf\xe9")}) {
        // The files are named "1" to "6". The temporary byte array lives until the end of the
        // statement, so the pointer stays valid throughout write().
        paths.append(write(QByteArray::number(++n).constData(), bytes));
    }
    paths.append(dir.filePath(QStringLiteral("missing")));
    paths.append(dir.path());
    // The same directory in an untidy spelling: the error must quote it with "/./", not as a
    // cleaned path.
    paths.append(dir.path() + QStringLiteral("/./"));
    paths.append(QString());
    // The length 15 covers the 13 characters of "/etc/hostname", the NUL and the "x". Passed on as
    // a C string, the path would end at the NUL and name a different file.
    paths.append(QString::fromUtf16(u"/etc/hostname\0x", 15));
    // A file we may not read (root reads everything, so only when not root).
    if (::geteuid() != 0) {
        // Written before the mode is cleared, since the file could not be opened for writing
        // afterwards. It can still be deleted, as that takes permission on the directory, not on
        // the file.
        QString locked = write("locked", "x");
        ::chmod(QFile::encodeName(locked).constData(), 0);
        paths.append(locked);
    }
    for (const QString &path : paths) {
        auto r = parseWith(path);
        ASSERT_TRUE(std::holds_alternative<Error>(r)) << path.toStdString() << ": " << describe(r);
        EXPECT_EQ(std::get<Error>(r), Error::unreadableFile(path));
    }
}

// A FIFO would block the start-up waiting for a writer, and a device may
// act on being opened: neither is opened at all.
TEST_F(CommandFile, FifosAndDevicesAreNeverRead) {
    QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Held open for writing, a FIFO would read without blocking; our
    // descriptor shows no reader ever came.
    int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    // On Linux, O_RDWR opens a FIFO without waiting for a peer, and O_NONBLOCK keeps the read at
    // the end from hanging if the pipe is empty.
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "echo hi\n", 8), 8);
    // "/dev/null" would read as an empty file, which is a valid command, and "/dev/zero" never
    // ends, so the refusal has to come from the kind of file, not its content.
    for (const QString &path : {fifo, QStringLiteral("/dev/zero"), QStringLiteral("/dev/null")}) {
        auto r = parseWith(path);
        ASSERT_TRUE(std::holds_alternative<Error>(r)) << describe(r);
        EXPECT_EQ(std::get<Error>(r), Error::unreadableFile(path));
    }
    char buffer[16];
    // All 8 bytes of "echo hi\n" must still be in the pipe. Had the parser taken them, this read
    // would return -1 instead.
    EXPECT_EQ(::read(writer, buffer, sizeof buffer), 8) << "the FIFO's data was consumed";
    ::close(writer);
}
