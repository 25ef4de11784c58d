/*
 * Turns the argument list into a map of setting keywords and values, or into the first error met.
 * parse walks the arguments once, left to right, and matches each against the option tables; what
 * no table lists is an unknown option or the target. Single-valued options go straight into the
 * map, so a later one overwrites an earlier one, while forwardings, host keys and the target are
 * gathered aside and written after the loop, when the final protocol is known.
 */
#include "core/base/zarvo_command_line.h"

#include <limits>

#include "core/base/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStringDecoder>

#include "core/base/command_line_target.h"
#include "core/base/decimal_text.h"
#include "core/base/zarvo_map.h"

namespace vendrel {
namespace {

// An option that takes no argument and stands for one fixed setting. The views point at string
// literals, which live as long as the program, so the table holds no copies.
struct Switch {
    QStringView option, key, value;
};

// Each writes fixed settings; a later one overwrites an earlier one.
constexpr Switch kSwitches[] = {
    {u"-ssh", u"Protocol", u"ssh"},
    {u"-telnet", u"Protocol", u"telnet"},
    {u"-rlogin", u"Protocol", u"rlogin"},
    {u"-raw", u"Protocol", u"raw"},
    {u"-serial", u"Protocol", u"serial"},
    {u"-A", u"AgentFwd", u"1"},
    {u"-a", u"AgentFwd", u"0"},
    {u"-X", u"X11Forward", u"1"},
    {u"-x", u"X11Forward", u"0"},
    {u"-t", u"NoPTY", u"0"},
    {u"-T", u"NoPTY", u"1"},
    {u"-N", u"SshNoShell", u"1"},
    {u"-C", u"Compression", u"1"},
    {u"-1", u"SshProt", u"0"},
    {u"-2", u"SshProt", u"3"},
    {u"-4", u"AddressFamily", u"1"},
    {u"-6", u"AddressFamily", u"2"},
    {u"-agent", u"TryAgent", u"1"},
    {u"-noagent", u"TryAgent", u"0"},
    {u"-sshlog", u"LogType", u"3"},
    {u"-sshrawlog", u"LogType", u"4"},
    {u"-logoverwrite", u"LogFileClash", u"1"},
    {u"-logappend", u"LogFileClash", u"0"},
    // Outside the switches proper, but of the same shape.
    {u"-share", u"ConnectionSharing", u"1"},
    {u"-noshare", u"ConnectionSharing", u"0"},
};

// Accepted for compatibility with other clients' command lines, without
// effect: the password options are never honoured (a password on a command
// line is visible to every user of the machine).
constexpr QStringView kIgnoredWithArgument[] = {u"-pw", u"-pwfile", u"-sshlog-file"};
constexpr QStringView kIgnoredAlone[] = {u"-v", u"-batch", u"-no-trivial-auth", u"-shareexists",
                                         u"-nc", u"-s"};

// Each entry needs a branch of its own in parse: the value is consumed before the branches are
// tried, so an entry without one would be swallowed silently.
constexpr QStringView kWithArgument[] = {u"-hostkey", u"-load", u"-P", u"-l", u"-i",
                                         u"-cert", u"-m", u"-L", u"-R", u"-D",
                                         u"-sessionlog", u"-proxycmd", u"-sercfg"};

// Compares the whole text, case included, so "-pwfile" is not taken for "-pw" and "-l" differs
// from "-L".
template <typename Table> bool listed(const Table &table, QStringView option) {
    for (QStringView entry : table)
        if (entry == option)
            return true;
    return false;
}

// "-L"/"-R": at least three ":"-separated pieces, none empty; the last two
// are the destination, the rest the source.
bool forwardingItem(QChar kind, const QString &argument, ZarvoPairs &items) {
    const QStringList pieces = argument.split(u':');
    if (pieces.size() < 3)
        return false;
    for (const QString &piece : pieces)
        if (piece.isEmpty())
            return false;
    items.append({kind + pieces.mid(0, pieces.size() - 2).join(u':'),
                  pieces.mid(pieces.size() - 2).join(u':')});
    return true;
}

bool isHorizontalSpace(QChar c) {
    // Unicode classes the tab as a control character, not a space separator, so it is named
    // separately. Line breaks are neither and stay in the text.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimHorizontalSpace(const QString &text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isHorizontalSpace(text[begin]))
        ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// "-sercfg": all pieces or none are applied.
bool serialSettings(const QString &argument, QMap<QString, QString> &settings) {
    // Collected apart from `settings` so that a bad piece late in the list leaves them untouched.
    // "115200,8,n,1,X" yields SerialSpeed 115200, SerialDataBits 8, SerialParity 0,
    // SerialStopHalfbits 2 and SerialFlowControl 1. An empty argument has no pieces and succeeds
    // without setting anything.
    QMap<QString, QString> found;
    for (const QString &piece : argument.split(u',', Qt::SkipEmptyParts)) {
        // Numbers from 5 to 9 are data bits and those from 10 up a speed. 1 and 2 fall through to
        // the table as stop bits; 0, 3 and 4 match no row there and are refused.
        if (auto number = readDecimal(piece); number && *number > 4) {
            found.insert(*number <= 9 ? QStringLiteral("SerialDataBits")
                                      : QStringLiteral("SerialSpeed"),
                         piece);
            continue;
        }
        static const struct {
            QStringView piece, key, value;
        } kFixed[] = {
            {u"1", u"SerialStopHalfbits", u"2"}, {u"2", u"SerialStopHalfbits", u"4"},
            {u"1.5", u"SerialStopHalfbits", u"3"}, {u"n", u"SerialParity", u"0"},
            {u"o", u"SerialParity", u"1"},       {u"e", u"SerialParity", u"2"},
            {u"m", u"SerialParity", u"3"},       {u"s", u"SerialParity", u"4"},
            {u"N", u"SerialFlowControl", u"0"},  {u"X", u"SerialFlowControl", u"1"},
            {u"R", u"SerialFlowControl", u"2"},  {u"D", u"SerialFlowControl", u"3"},
        };
        bool known = false;
        for (const auto &row : kFixed) {
            if (row.piece == piece) {
                found.insert(row.key.toString(), row.value.toString());
                known = true;
                break;
            }
        }
        if (!known)
            return false;
    }
    settings.insert(found);
    return true;
}

// "-m": the whole file as UTF-8, unchanged (a byte-order mark included).
// Only a regular file is read; a FIFO or device could block the start-up or
// have side effects when opened.
std::optional<QString> readCommandFile(const QString &path) {
    return readRegularTextFile(path, std::numeric_limits<qint64>::max() / 2,
                               TextFileOption::KeepByteOrderMark);
}

} // namespace

ZarvoCommandLine::ZarvoCommandLine(std::optional<QString> loadSession,
                                   QMap<QString, QString> settings, QStringList ignored)
    : loadSession_(std::move(loadSession)), settings_(std::move(settings)),
      ignored_(std::move(ignored)) {}

bool ZarvoCommandLine::hasTarget() const {
    return loadSession_.has_value() || settings_.contains(QStringLiteral("HostName")) ||
           settings_.contains(QStringLiteral("SerialLine"));
}

ZarvoCommandLine::Result ZarvoCommandLine::parse(const QStringList &arguments) {
    using Error = ParseError;
    ZarvoCommandLine line;
    // Refers into `line`, so filling it builds the result; an error return drops `line` with
    // everything gathered so far.
    QMap<QString, QString> &settings = line.settings_;
    ZarvoPairs forwardings, hostKeys;
    std::optional<QString> target;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];

        bool isSwitch = false;
        for (const Switch &s : kSwitches) {
            if (s.option == arg) {
                settings.insert(s.key.toString(), s.value.toString());
                isSwitch = true;
                break;
            }
        }
        if (isSwitch)
            continue;
        if (listed(kIgnoredWithArgument, arg)) {
            if (i + 1 == arguments.size())
                return Error::missingArgument(arg);
            // Records the option but not its argument, so text typed after "-pw" does not reach
            // ignored().
            line.ignored_.append(arg);
            ++i;
            continue;
        }
        if (listed(kIgnoredAlone, arg)) {
            line.ignored_.append(arg);
            continue;
        }
        if (listed(kWithArgument, arg)) {
            if (i + 1 == arguments.size())
                return Error::missingArgument(arg);
            // The next argument is taken as it stands, even when it begins with a dash: "-l -ssh"
            // sets UserName to "-ssh" and selects no protocol.
            const QString &value = arguments[++i];
            if (arg == u"-hostkey") {
                QString key = trimHorizontalSpace(value);
                if (key.isEmpty())
                    return Error::invalidValue(arg, key);
                hostKeys.append({key, QString()});
            } else if (arg == u"-load") {
                line.loadSession_ = value;
            } else if (arg == u"-P") {
                auto port = readPort(value);
                if (!port)
                    return Error::invalidValue(arg, value);
                settings.insert(QStringLiteral("PortNumber"), QString::number(*port));
            } else if (arg == u"-l") {
                settings.insert(QStringLiteral("UserName"), value);
            } else if (arg == u"-i") {
                settings.insert(QStringLiteral("PublicKeyFile"), value);
            } else if (arg == u"-cert") {
                settings.insert(QStringLiteral("DetachedCertificate"), value);
            } else if (arg == u"-m") {
                auto command = readCommandFile(value);
                if (!command)
                    return Error::unreadableFile(value);
                settings.insert(QStringLiteral("RemoteCommand"), *command);
            } else if (arg == u"-L" || arg == u"-R") {
                if (!forwardingItem(arg[1], value, forwardings))
                    return Error::invalidValue(arg, value);
            } else if (arg == u"-D") {
                if (value.isEmpty())
                    return Error::invalidValue(arg, value);
                forwardings.append({u'D' + value, QString()});
            } else if (arg == u"-sessionlog") {
                settings.insert(QStringLiteral("LogFileName"), value);
                // Only fills a gap: "-sshlog -sessionlog f" keeps LogType 3, and with the options
                // swapped the switch overwrites the 1 set here, so both orders give 3.
                if (!settings.contains(QStringLiteral("LogType")))
                    settings.insert(QStringLiteral("LogType"), QStringLiteral("1"));
            } else if (arg == u"-proxycmd") {
                settings.insert(QStringLiteral("ProxyMethod"), QStringLiteral("5"));
                settings.insert(QStringLiteral("ProxyTelnetCommand"), value);
            } else if (arg == u"-sercfg") {
                if (!serialSettings(value, settings))
                    return Error::invalidValue(arg, value);
            }
            continue;
        }
        if (arg.startsWith(u'-'))
            return Error::unknownOption(arg);
        // The last bare argument wins; earlier ones are dropped without being parsed.
        target = arg;
    }

    // Written once after the loop because repeated options add to one list: "-L 8080:db:5432 -D
    // 1080" becomes "L8080=db:5432,D1080=". With no items the key stays absent, since settings()
    // holds only what the command line set.
    if (!forwardings.isEmpty())
        settings.insert(QStringLiteral("PortForwardings"), ZarvoMap::encode(forwardings));
    if (!hostKeys.isEmpty())
        settings.insert(QStringLiteral("SSHManualHostKeys"), ZarvoMap::encode(hostKeys));
    if (target) {
        // Tested after the loop, so "-serial" may follow the target, and a later protocol switch
        // such as "-ssh" makes the target a host again. The protocol of a session named by "-load"
        // plays no part.
        if (settings.value(QStringLiteral("Protocol")) == u"serial") {
            settings.insert(QStringLiteral("SerialLine"), *target);
        } else {
            auto parsed = parseCommandLineTarget(*target);
            if (!parsed)
                return Error::invalidValue(QStringLiteral("host"), *target);
            const QMap<QString, QString> fromTarget = parsed->settings();
            for (auto it = fromTarget.begin(); it != fromTarget.end(); ++it)
                if (settings.value(it.key()).isEmpty())
                    settings.insert(it.key(), it.value());
            // A port in the target beats "-P".
            if (parsed->port)
                settings.insert(QStringLiteral("PortNumber"), QString::number(*parsed->port));
        }
    }
    return line;
}

} // namespace vendrel
