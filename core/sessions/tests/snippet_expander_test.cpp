// Placeholders in snippet text: tokens, prompt variables, expansion, and
// the clock's values in several zones and locales.
#include "core/sessions/snippet_expander.h"

#include <clocale>
#include <ctime>

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vendrel;
using Token = SnippetExpander::Token;
using PromptVariable = SnippetExpander::PromptVariable;

namespace vendrel::SnippetExpander {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stay in the
// namespace of the types they print. With them a failed comparison of token lists shows entries
// such as prompt(b?) instead of raw bytes.
void PrintTo(const Token &t, std::ostream *os)
{
    // The array is indexed by the enumerator's integer value, so its order must follow the order
    // of Token::Kind.
    static const char *kinds[] = {"literal", "builtin", "prompt"};
    *os << kinds[int(t.kind)] << "(" << t.text.toStdString() << (t.optional ? "?" : "") << ")";
}
// Writes the name with a trailing "?" when the variable is optional, the same mark the snippet
// text uses.
void PrintTo(const PromptVariable &v, std::ostream *os)
{
    *os << v.name.toStdString() << (v.optional ? "?" : "");
}
} // namespace vendrel::SnippetExpander

namespace {

// The tests read {host}, {user} and {port} from these three keys. The port is stored as text, so
// "2222" goes into the snippet without any number formatting.
const SettingsMap kSettings = {
    {QStringLiteral("HostName"), QStringLiteral("db.example")},
    {QStringLiteral("UserName"), QStringLiteral("ops")},
    {QStringLiteral("PortNumber"), QStringLiteral("2222")},
};
// 2024-03-05 01:23:09 UTC.
const QDateTime kInstant = QDateTime::fromSecsSinceEpoch(1709601789, Qt::UTC);

// Fixes the session name and the instant, so a result depends on the text, the answers, the
// settings and, for {date} and {time}, the process's time zone.
QString expand(const QString &text, const QHash<QString, QString> &answers = {},
               const SettingsMap &settings = kSettings)
{
    // The qualified name picks the function under test; an unqualified call here would find this
    // helper.
    return SnippetExpander::expand(text, settings, QStringLiteral("Prod DB"), answers, kInstant);
}

// Short builders for the expected tokens. They take UTF-16 literals so that combining marks and
// characters outside the basic plane reach QString unchanged.
Token lit(const char16_t *s) { return Token::literal(QString::fromUtf16(s)); }
Token bi(const char16_t *s) { return Token::builtin(QString::fromUtf16(s)); }
Token pr(const char16_t *s, bool optional = false) { return Token::prompt(QString::fromUtf16(s), optional); }

// The table fixes the order of the rules: at each position a double-brace prompt with a non-empty
// name is preferred, then a known name in single braces, and what remains is literal. In "{{host}"
// there is no closing "}}", so the first brace becomes literal text and the scan goes on to find
// {host} after it. Built-in names are matched exactly, which is why {Host} and { host} stay
// literal.
TEST(SnippetExpander, Tokenise) {
    struct Case {
        QString text;
        QList<Token> tokens;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("uptime"), {lit(u"uptime")}},
        {QStringLiteral("ping -c 4 {{host}}"), {lit(u"ping -c 4 "), pr(u"host")}},
        {QStringLiteral("ping -c 4 {host}"), {lit(u"ping -c 4 "), bi(u"host")}},
        {QStringLiteral("{{a}} {{b?}} {{a?}}"),
         {pr(u"a"), lit(u" "), pr(u"b", true), lit(u" "), pr(u"a", true)}},
        {QStringLiteral("{{}}"), {lit(u"{{}}")}},
        {QStringLiteral("{{?}}"), {lit(u"{{?}}")}},
        {QStringLiteral("{{ x }}"), {pr(u" x ")}},
        {QStringLiteral("{{x??}}"), {pr(u"x?", true)}},
        {QStringLiteral("{hostname} {Host} { host}"), {lit(u"{hostname} {Host} { host}")}},
        {QStringLiteral("{{host}"), {lit(u"{"), bi(u"host")}},
        {QStringLiteral("{{a}}}"), {pr(u"a"), lit(u"}")}},
        // The name runs from after the first "{{" to the first "}}".
        {QStringLiteral("{{{a}}"), {pr(u"{a")}},
        {QStringLiteral("{{{host}"), {lit(u"{{"), bi(u"host")}},
        {QStringLiteral("{{a}b}}"), {pr(u"a}b")}},
        {QStringLiteral("{{a"), {lit(u"{{a")}},
        {QStringLiteral("{ {user}"), {lit(u"{ "), bi(u"user")}},
        {QStringLiteral("{us{er}"), {lit(u"{us{er}")}},
        {QStringLiteral("}{port}{"), {lit(u"}"), bi(u"port"), lit(u"{")}},
        {QStringLiteral("{date}{time}{timestamp}{session}"),
         {bi(u"date"), bi(u"time"), bi(u"timestamp"), bi(u"session")}},
        // A brace carrying a combining mark is one character, not a brace.
        {QStringLiteral("{\u0301host}"), {lit(u"{\u0301host}")}},
        {QStringLiteral("{\u0301{host}"), {lit(u"{\u0301"), bi(u"host")}},
        {QStringLiteral("{{\u0301a}}"), {lit(u"{{\u0301a}}")}},
        {QStringLiteral("{{a}\u0301}}"), {pr(u"a}\u0301")}},
        {QStringLiteral("{{a?\u0301}}"), {pr(u"a?\u0301")}},
        {QStringLiteral("echo \U0001F600{{e\U0001F600}}"), {lit(u"echo \U0001F600"), pr(u"e\U0001F600")}},
    };
    for (const Case &c : cases) {
        // Whole lists are compared, so the way literals are split counts too: "{hostname} {Host} {
        // host}" has to come back as one literal, not as a run of rejected pieces.
        EXPECT_EQ(SnippetExpander::tokenise(c.text), c.tokens) << c.text.toStdString();
        // Nothing is lost: the tokens spell the text back.
        QString spelled;
        // This loop walks the expected tokens, so it checks the table itself; together with the
        // equality above it shows the same for the result of tokenise().
        for (const Token &t : c.tokens) {
            if (t.kind == Token::Kind::literal)
                spelled += t.text;
            else if (t.kind == Token::Kind::builtin)
                spelled += u'{' + t.text + u'}';
            else
                spelled += QStringLiteral("{{") + t.text + QString::fromUtf16(t.optional ? u"?}}" : u"}}");
        }
        // Holds even for rejected placeholders, since "{{}}" is kept as literal text with its
        // braces.
        EXPECT_EQ(spelled, c.text);
    }
}

// A name is listed once, at its first appearance, and that appearance also settles whether it is
// optional: "{{a}} {{b?}} {{a?}}" gives a, b? while "{{a?}} {{a}}" gives a?. Names are not
// trimmed, so " x " and "x" are two variables.
TEST(SnippetExpander, PromptVariables) {
    struct Case {
        QString text;
        QList<PromptVariable> vars;
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("ping -c 4 {{host}}"), {{QStringLiteral("host"), false}}},
        {QStringLiteral("ping -c 4 {host}"), {}},
        {QStringLiteral("echo {{a}} {{b?}} {{a?}}"),
         {{QStringLiteral("a"), false}, {QStringLiteral("b"), true}}},
        {QStringLiteral("{{a?}} {{a}}"), {{QStringLiteral("a"), true}}},
        {QStringLiteral("{{}} {{?}}"), {}},
        {QStringLiteral("{{ x }}{{x}}"), {{QStringLiteral(" x "), false}, {QStringLiteral("x"), false}}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SnippetExpander::promptVariables(c.text), c.vars) << c.text.toStdString();
        // The yes-or-no question must agree with the list: "{{}} {{?}}" contains braces but no
        // variable, and {host} is filled from the settings without a prompt.
        EXPECT_EQ(SnippetExpander::hasPromptVariables(c.text), !c.vars.isEmpty()) << c.text.toStdString();
    }
}

// Covers where each value comes from and that text which is no placeholder passes through
// unchanged.
TEST(SnippetExpander, Expand) {
    // The answers include a "host" on purpose: {{host}} must give "typed" while {host} still gives
    // the setting "db.example", so the two sources cannot be mixed up unnoticed.
    const QHash<QString, QString> answers = {
        {QStringLiteral("a"), QStringLiteral("$(rm -rf ~) 'x' \"y\"")},
        {QStringLiteral("b"), QStringLiteral("  two  ")},
        {QStringLiteral("host"), QStringLiteral("typed")},
    };
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("uptime"), QStringLiteral("uptime")},
        {QStringLiteral("ping -c 4 {host}"), QStringLiteral("ping -c 4 db.example")},
        {QStringLiteral("ping -c 4 {{host}}"), QStringLiteral("ping -c 4 typed")},
        {QStringLiteral("ssh -p {port} {user}@{host} # {session}"),
         QStringLiteral("ssh -p 2222 ops@db.example # Prod DB")},
        // Values go in as they are: nothing is quoted for the shell.
        {QStringLiteral("echo {{a}}|{{b?}}|"), QStringLiteral("echo $(rm -rf ~) 'x' \"y\"|  two  |")},
        {QStringLiteral("[{{missing}}][{{gone?}}]"), QStringLiteral("[][]")},
        {QStringLiteral("{{host}"), QStringLiteral("{db.example")},
        {QStringLiteral("{{a}}}"), QString(answers.value(QStringLiteral("a")) + u'}')},
        {QStringLiteral("{hostname} {Host} {{}}"), QStringLiteral("{hostname} {Host} {{}}")},
        {QStringLiteral("{\u0301host}"), QStringLiteral("{\u0301host}")},
    };
    // The same answers serve all rows. "missing" and "gone" are not among them, and both expand to
    // nothing whether or not the placeholder is marked optional.
    for (const Case &c : cases)
        EXPECT_EQ(expand(c.text, answers), c.expected) << c.text.toStdString();

    // Settings that are absent give empty values.
    EXPECT_EQ(expand(QStringLiteral("[{host}:{port}:{user}]"), {}, {}), u"[::]");
}

// Runs date(1) as the oracle for a zone's calendar fields.
QString dateOracle(const QByteArray &tz, qint64 secs, const char *format)
{
    // The zone and locale go into the child's environment alone, so asking the oracle does not
    // disturb the state under test. LC_ALL=C keeps its digits ASCII while the test itself runs
    // under another locale.
    QProcess date;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(tz));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    date.setProcessEnvironment(env);
    // The "@" form gives date(1) a count of seconds since 1970, which may be negative, so no date
    // text has to be parsed in some zone.
    date.start(QStringLiteral("date"), {QStringLiteral("-d"), u'@' + QString::number(secs),
                                        QString::fromLatin1(format)});
    // If date(1) cannot be started or does not finish within 10 seconds, the output is empty or
    // partial and the caller's comparison fails.
    date.waitForFinished(10000);
    return QString::fromLatin1(date.readAllStandardOutput()).trimmed();
}

// Sets TZ (and a locale) for one test and puts everything back after.
class SnippetClock : public ::testing::Test {
protected:
    // Runs after a failed or skipped test as well, so a changed zone or locale does not leak into
    // the tests that follow in this process.
    void TearDown() override
    {
        restore("TZ", savedTz_);
        restore("LANG", savedLang_);
        restore("LC_ALL", savedLcAll_);
        restore("LOCPATH", savedLocPath_);
        // tzset() reads TZ, so it has to come after the variable has its old value again.
        tzset();
        std::setlocale(LC_ALL, "C");
        QLocale::setDefault(QLocale::c());
    }

    // Absent and empty are kept apart: a variable that was not set has to be removed, since the C
    // library takes an empty TZ as UTC rather than as the system's zone.
    static void restore(const char *name, const std::optional<QByteArray> &value)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // qgetenv() returns an empty array for an unset variable as well, so the presence of the
    // variable has to be asked for separately.
    static std::optional<QByteArray> saved(const char *name)
    {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }

    // Compares the clock values with date(1) for each zone and instant, then with written-out
    // results. It uses whatever locale is in force when it is called, which lets both tests below
    // share it. It leaves TZ changed; TearDown restores it.
    void checkZones()
    {
        struct Instant {
            qint64 msecs;
        } instants[] = {
            {Q_INT64_C(1709601789000)}, // 2024-03-05 01:23:09 UTC
            {Q_INT64_C(1709601789999)}, // the fraction is cut off
            {Q_INT64_C(1720000000000)}, // summer time in St. John's
            {-1500},                    // before 1970: 23:59:58, timestamp -1
            {Q_INT64_C(-14182939900)},  // 1969-07-20 20:17:40.1 UTC
        };
        // The two zones besides UTC have offsets that are not whole hours, so code that handles
        // only hours would give wrong minutes.
        const QByteArray zones[] = {"UTC", "Asia/Kathmandu", "America/St_Johns"};
        for (const QByteArray &zone : zones) {
            // TZ changes several times within one process, so these checks hold only if builtins()
            // takes the current zone on each call.
            qputenv("TZ", zone);
            for (const Instant &i : instants) {
                const QDateTime t = QDateTime::fromMSecsSinceEpoch(i.msecs, Qt::UTC);
                const auto values = SnippetExpander::builtins(kSettings, QString(), t);
                // Integer division in C++ cuts toward zero, but a calendar needs the second that
                // has begun. For -1500 ms this gives -((1500 + 999) / 1000) = -2, which is
                // 23:59:58; for 1709601789999 ms it gives 1709601789.
                const qint64 floorSecs = i.msecs >= 0 ? i.msecs / 1000 : -((-i.msecs + 999) / 1000);
                EXPECT_EQ(values.value(QStringLiteral("date")), dateOracle(zone, floorSecs, "+%Y-%m-%d"))
                    << zone.constData() << " " << i.msecs;
                EXPECT_EQ(values.value(QStringLiteral("time")), dateOracle(zone, floorSecs, "+%H:%M:%S"))
                    << zone.constData() << " " << i.msecs;
                // Toward zero: -1.5 s is -1, not -2.
                EXPECT_EQ(values.value(QStringLiteral("timestamp")), QString::number(i.msecs / 1000));
            }
        }
        // The fixed instant spelled out, in case date(1) and we agree on
        // something wrong.
        const struct {
            const char *zone, *date, *time;
        } known[] = {
            {"UTC", "2024-03-05", "01:23:09"},
            {"Asia/Kathmandu", "2024-03-05", "07:08:09"},  // +05:45
            {"America/St_Johns", "2024-03-04", "21:53:09"}, // -03:30
        };
        for (const auto &k : known) {
            qputenv("TZ", k.zone);
            // Goes through expand() and not builtins(), so it also shows that the clock's values
            // land in the text. The timestamp is the same in all three zones, while St. John's is
            // still on the previous day.
            EXPECT_EQ(expand(QStringLiteral("{date} {time} {timestamp}")),
                      QString::fromLatin1(k.date) + u' ' + QString::fromLatin1(k.time)
                          + QStringLiteral(" 1709601789"))
                << k.zone;
        }
        // Written out as a constant, because the loop above computes its expected timestamp with a
        // division of its own.
        qputenv("TZ", "UTC");
        EXPECT_EQ(SnippetExpander::builtins({}, QString(), QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC))
                      .value(QStringLiteral("timestamp")),
                  u"-1");
    }

    // These initialisers run when the fixture object is built, before the test body changes the
    // environment. GoogleTest builds a new fixture for each test, so each one saves the values it
    // found.
    std::optional<QByteArray> savedTz_ = saved("TZ");
    std::optional<QByteArray> savedLang_ = saved("LANG");
    std::optional<QByteArray> savedLcAll_ = saved("LC_ALL");
    std::optional<QByteArray> savedLocPath_ = saved("LOCPATH");
};

// Runs under the locale the process already has. The zone files are checked first because the C
// library quietly falls back to UTC for a zone it cannot find, which would look like a wrong
// result here.
TEST_F(SnippetClock, DatesInSeveralZones) {
    if (!QFile::exists(QStringLiteral("/usr/share/zoneinfo/Asia/Kathmandu"))
        || !QFile::exists(QStringLiteral("/usr/share/zoneinfo/America/St_Johns")))
        GTEST_SKIP() << "needs the tzdata package";
    checkZones();
}

// The same under locales whose own digits, calendars or clocks differ.
// Each locale is compiled into a private folder so the machine's locale
// set does not matter.
TEST_F(SnippetClock, DatesUnderNonEnglishLocales) {
    // Both parts are needed: the compiler for locales and the source definitions it reads.
    if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty()
        || !QDir(QStringLiteral("/usr/share/i18n/locales")).exists())
        GTEST_SKIP() << "needs localedef and the locales package";
    QTemporaryDir locales;
    ASSERT_TRUE(locales.isValid());
    // The C library's locale and Qt's default locale are separate settings, so each case names
    // both.
    const struct {
        const char *glibc;
        QLocale qt;
    } cases[] = {
        {"fa_IR", QLocale(QLocale::Persian, QLocale::Iran)},
        {"ar_EG", QLocale(QLocale::Arabic, QLocale::Egypt)},
        {"de_DE", QLocale(QLocale::German, QLocale::Germany)},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromLatin1(c.glibc) + QStringLiteral(".UTF-8");
        // The exit status is not looked at; what decides is whether the locale's folder exists
        // afterwards.
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QString::fromLatin1(c.glibc), QStringLiteral("-f"),
                           QStringLiteral("UTF-8"), locales.filePath(name)});
        ASSERT_TRUE(QDir(locales.filePath(name)).exists()) << c.glibc;
        // LOCPATH sends the C library to the private folder, and LC_ALL outranks LANG and the
        // single categories. All three have to be set before setlocale(), which reads them when it
        // is given an empty name.
        qputenv("LOCPATH", locales.path().toLocal8Bit());
        qputenv("LANG", name.toLatin1());
        qputenv("LC_ALL", name.toLatin1());
        // A null result means the locale could not be loaded; without this check the zone tests
        // would pass under the old locale and prove nothing.
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << c.glibc;
        QLocale::setDefault(c.qt);
        checkZones();
    }
    // The locales were really in force: Qt's own digits are not ASCII in
    // the first two.
    QLocale::setDefault(cases[0].qt);
    // A default-constructed QLocale takes the default set just above, so for Persian the number 7
    // is written with a Persian digit. The dates checked earlier nevertheless had to match the
    // ASCII output of date(1).
    EXPECT_NE(QLocale().toString(7), u"7");
}

} // namespace
