/*
 * Turns parsed directives into session settings and a list of what could not be carried over.
 * mapSSHConfigDirectives first sorts them: repeatable keywords are kept in order, and of the
 * others only the first occurrence counts. A Mapper then translates them keyword by keyword into
 * the shared result, with the proxy pair read from the full list because their relative order
 * matters. A last pass reports the keywords that no table knows. A setting whose keyword is absent
 * is not written at all, which leaves its default in force.
 */
#include "core/sshconfig/ssh_config_mapping.h"

#include <string_view>

#include <QHash>
#include <QSet>

#include "core/base/decimal_text.h"
#include "core/base/zarvo_map.h"
#include "core/sshconfig/ssh_config_lines.h"
#include "protocol/settings_keywords.h"

using namespace Qt::Literals::StringLiterals;

namespace vendrel {
namespace {

// A session-helper keyword, checked against the shared table at compile
// time so that a typo cannot slip through.
consteval std::string_view helperKeyword(std::string_view name) {
    // A throw reached during constant evaluation is a compile error, so it never happens at run
    // time.
    if (!vn_is_helper_keyword(name))
        throw "not a session-helper keyword";
    return name;
}

// Takes the length from the view, which need not end in a null byte.
QString key(std::string_view name) {
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Every occurrence counts, in order.
const QSet<QString> &multiValued() {
    static const QSet<QString> set{u"localforward"_s, u"remoteforward"_s, u"dynamicforward"_s,
                                   u"sendenv"_s, u"setenv"_s};
    return set;
}

// Only the first occurrence counts; each has a row below.
const QSet<QString> &singleMapped() {
    // This set only keeps the final pass from reporting a keyword as unsupported; it does the
    // mapping of none. A new mapping needs both its call in mapSSHConfigDirectives and its entry
    // here, in lower case.
    static const QSet<QString> set{
        u"hostname"_s,          u"user"_s,
        u"port"_s,              u"identityfile"_s,
        u"certificatefile"_s,   u"proxyjump"_s,
        u"proxycommand"_s,      u"forwardagent"_s,
        u"forwardx11"_s,        u"compression"_s,
        u"tcpkeepalive"_s,      u"serveraliveinterval"_s,
        u"gssapiauthentication"_s, u"gssapidelegatecredentials"_s,
        u"remotecommand"_s,     u"requesttty"_s,
        u"addressfamily"_s,
    };
    return set;
}

// Known, and nothing a saved session would do differently for them.
const QSet<QString> &ignoredQuietly() {
    static const QSet<QString> set{
        u"addkeystoagent"_s,  u"checkhostip"_s,       u"controlpath"_s,
        u"controlpersist"_s,  u"controlmaster"_s,     u"escapechar"_s,
        u"hashknownhosts"_s,  u"hostkeyalias"_s,      u"identitiesonly"_s,
        u"loglevel"_s,        u"numberofpasswordprompts"_s, u"pubkeyacceptedalgorithms"_s,
        u"streamlocalbindunlink"_s, u"visualhostkey"_s, u"connectionattempts"_s,
        u"connecttimeout"_s,  u"serveralivecountmax"_s, u"forwardx11timeout"_s,
        u"forwardx11trusted"_s, u"fingerprinthash"_s, u"updatehostkeys"_s,
        u"versionaddendum"_s, u"tag"_s,               u"syslogfacility"_s,
        u"ipqos"_s,           u"rekeylimit"_s,        u"compressionlevel"_s,
        u"protocol"_s,        u"nohostauthenticationforlocalhost"_s,
    };
    return set;
}

// These lines organise the configuration rather than set anything, so they are neither mapped nor
// reported.
bool isStructural(const QString &keyword) {
    return keyword == u"host" || keyword == u"match" || keyword == u"include";
}

QStringList splitAtSpaces(const QString &value) {
    return value.split(u' ', Qt::SkipEmptyParts);
}

// SetEnv's arguments: split at blanks outside double quotes, the quotes
// themselves removed, as OpenSSH reads them.
QStringList setEnvArguments(const QString &value) {
    // For example, A="x y" B=2 gives two arguments, A=x y and B=2.
    QStringList arguments;
    QString current;
    // inArgument is kept apart from the text collected so far, so that a pair of quotes with
    // nothing between them still counts as an argument.
    bool inQuotes = false, inArgument = false;
    for (QChar c : value) {
        if (c == u'"') {
            inQuotes = !inQuotes;
            inArgument = true;
        } else if (!inQuotes && (c == u' ' || c == u'\t')) {
            // A run of several blanks ends one argument only; the later blanks find nothing open.
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it to end it. An unclosed quote also ends here, with
    // the text up to the end of the value.
    if (inArgument)
        arguments.append(current);
    return arguments;
}

// Holds the sorted directives and writes into the caller's result. It keeps only a reference to
// that result, which must outlive it, and first_ and multi_ must be filled before the translating
// methods run.
class Mapper {
public:
    Mapper(const QString &homePath, SSHConfigMapped &out) : home_(homePath), out_(out) {}

    void note(const QString &keyword, const QString &value) {
        // The keyword is in lower case by now, while the value keeps the user's spelling.
        out_.unsupported.append(keyword + u' ' + value);
    }

    // Accepts the usual words for both answers in any case and stores "1" or "0". Any other word
    // sets nothing and is reported, so a misspelt value does not quietly turn into a no.
    void yesNo(const QString &keyword, std::string_view setting) {
        auto it = first_.constFind(keyword);
        if (it == first_.cend())
            return;
        const QString word = it->toLower();
        if (word == u"yes" || word == u"true" || word == u"on" || word == u"1")
            set(setting, u"1"_s);
        else if (word == u"no" || word == u"false" || word == u"off" || word == u"0")
            set(setting, u"0"_s);
        else
            note(keyword, *it);
    }

    void integer(const QString &keyword, std::string_view setting) {
        auto it = first_.constFind(keyword);
        if (it == first_.cend())
            return;
        // The number is only checked here; what gets stored is the text as written.
        if (readDecimal(*it))
            set(setting, *it);
        else
            note(keyword, *it);
    }

    void copy(const QString &keyword, std::string_view setting) {
        auto it = first_.constFind(keyword);
        if (it != first_.cend())
            set(setting, *it);
    }

    void path(const QString &keyword, std::string_view setting) {
        auto it = first_.constFind(keyword);
        if (it != first_.cend())
            set(setting, expandSSHConfigTilde(*it, home_));
    }

    // Looks the lowercased value up in a table of pairs, from the configuration's word to the
    // stored value. The words in the table must be in lower case themselves, or they never match.
    void choice(const QString &keyword, std::string_view setting,
                std::initializer_list<std::pair<const char16_t *, const char16_t *>> table) {
        auto it = first_.constFind(keyword);
        if (it == first_.cend())
            return;
        const QString word = it->toLower();
        for (const auto &[from, to] : table) {
            if (word == QStringView(from)) {
                set(setting, QString::fromUtf16(to));
                return;
            }
        }
        note(keyword, *it);
    }

    void hostName() {
        auto it = first_.constFind(u"hostname"_s);
        if (it == first_.cend())
            return;
        QString value = *it;
        value.replace(u"%d"_s, u"~"_s);
        value.replace(u"%%"_s, u"%"_s);
        set(helperKeyword("HostName"), value);
    }

    // Insert replaces an earlier value, so the last call for a setting wins.
    void set(std::string_view setting, const QString &value) { out_.settings.insert(key(setting), value); }

    void proxy(const QList<SSHConfigDirective> &directives);
    void hop(const QString &text);
    void multi();

    // Keyword to value for the directives where the first occurrence counts. The order between
    // different keywords is lost here.
    QHash<QString, QString> first_;
    QList<SSHConfigDirective> multi_;

private:
    QString home_;
    SSHConfigMapped &out_;
};

// The first ProxyCommand or ProxyJump decides, except that "ProxyJump
// none" leaves room for a later ProxyCommand.
void Mapper::proxy(const QList<SSHConfigDirective> &directives) {
    // The two directives compete, so this walks the full list in its original order. With
    // "ProxyCommand x" before "ProxyJump a" the command wins; the other way round the jump wins.
    std::optional<QString> jump, command;
    for (const SSHConfigDirective &d : directives) {
        if (d.keyword == u"proxycommand") {
            // A jump that names a host shuts out every later command; a jump of "none" does not.
            if (!command && !(jump && jump->toLower() != u"none"))
                command = d.value;
        } else if (d.keyword == u"proxyjump") {
            // Any spelling of "none" is stored in lower case, so the test after the loop can be
            // exact. Other values keep their case.
            if (!jump && !command)
                jump = d.value.toLower() == u"none" ? u"none"_s : d.value;
        }
    }
    if (jump && *jump != u"none") {
        // Skipping empty parts means a value of only commas yields no hop; an empty text then goes
        // to hop(), which sets nothing.
        const QStringList hops = jump->split(u',', Qt::SkipEmptyParts);
        if (jump->contains(u','))
            out_.unsupported.append(u"ProxyJump "_s + *jump + u" (only the first hop is used)"_s);
        hop(hops.isEmpty() ? QString() : hops.first());
    } else if (command) {
        // A command of "none" turns the proxy off explicitly, which differs from leaving the
        // setting unwritten.
        if (command->toLower() == u"none") {
            set(helperKeyword("ProxyMethod"), u"0"_s);
        } else {
            set(helperKeyword("ProxyMethod"), u"5"_s);
            set(helperKeyword("ProxyTelnetCommand"), *command);
            // The session helper refuses to run local proxy commands; say so
            // now rather than when the session fails.
            note(u"proxycommand"_s, *command);
        }
    } else if (jump) {
        set(helperKeyword("ProxyMethod"), u"0"_s);
    }
}

// Reads one hop of the form user@host:port, where user and port may be missing. For example,
// "ann@[::1]:2222" gives the user ann, the host ::1 and the port 2222, and "gate" alone gives the
// host gate and port 22.
void Mapper::hop(const QString &text) {
    QString rest = trimSSHConfigBlanks(text);
    if (rest.toLower() == u"none") {
        set(helperKeyword("ProxyMethod"), u"0"_s);
        return;
    }
    if (rest.isEmpty())
        return;
    // The last "@" separates, so a user name may contain one itself: "a@b@gate" is the user a@b on
    // gate.
    if (qsizetype at = rest.lastIndexOf(u'@'); at >= 0) {
        set(helperKeyword("ProxyUsername"), rest.first(at));
        rest = rest.sliced(at + 1);
    }
    QString host, port = u"22"_s;
    // Brackets are examined first, since the colons inside an IPv6 address would otherwise be
    // mistaken for the one before the port.
    qsizetype close = rest.indexOf(u']');
    if (rest.startsWith(u'[') && close >= 0) {
        host = rest.sliced(1, close - 1);
        if (rest.sliced(close + 1).startsWith(u':'))
            port = rest.sliced(close + 2);
    } else if (rest.count(u':') == 1) {
        // Only a single colon marks a port. A bare IPv6 address such as "fe80::1" has more and is
        // taken whole as the host.
        qsizetype colon = rest.indexOf(u':');
        host = rest.first(colon);
        port = rest.sliced(colon + 1);
    } else {
        host = rest;
    }
    set(helperKeyword("ProxyMethod"), u"6"_s);
    set(helperKeyword("ProxyHost"), host);
    set(helperKeyword("ProxyPort"), port);
    // Application-private: the import sheet turns it into a jump session.
    out_.settings.insert(u"Vendrel.JumpHostAlias"_s, host);
}

// Gathers the repeatable directives into two lists of pairs and writes each list as one encoded
// setting. It also reports its own leftovers, because the final pass skips these keywords.
void Mapper::multi() {
    ZarvoPairs forwardings, environment;
    for (const SSHConfigDirective &d : multi_) {
        if (d.keyword == u"localforward" || d.keyword == u"remoteforward") {
            const bool local = d.keyword == u"localforward";
            const QStringList pieces = splitAtSpaces(d.value);
            // The direction letter is joined to the listening side: "LocalForward 8080 db:5432"
            // becomes the pair L8080 and db:5432, a remote one starts with R. A dynamic one has no
            // target, so "1080" becomes D1080 with an empty value.
            if (pieces.size() >= 2)
                forwardings.append({(local ? u"L"_s : u"R"_s) + pieces[0], pieces[1]});
            else
                out_.unsupported.append((local ? u"LocalForward "_s : u"RemoteForward "_s) + d.value);
        } else if (d.keyword == u"dynamicforward") {
            const QStringList pieces = splitAtSpaces(d.value);
            if (!pieces.isEmpty())
                forwardings.append({u"D"_s + pieces[0], QString()});
            else
                out_.unsupported.append(u"DynamicForward "_s + d.value);
        } else if (d.keyword == u"sendenv") {
            // OpenSSH passes the local values of these names; an item with an
            // empty value would set the variable to "" on the server instead.
            note(d.keyword, d.value);
        } else if (d.keyword == u"setenv") {
            const QStringList arguments = setEnvArguments(d.value);
            if (arguments.isEmpty())
                out_.unsupported.append(u"SetEnv "_s + d.value);
            // One directive may set several variables, and each is judged by itself: an argument
            // without "=" is reported while its neighbours are still used.
            for (const QString &argument : arguments) {
                // The first "=" separates, so A=b=c sets A to b=c.
                qsizetype eq = argument.indexOf(u'=');
                if (eq < 0)
                    out_.unsupported.append(u"SetEnv "_s + argument);
                else
                    environment.append({argument.first(eq), argument.sliced(eq + 1)});
            }
        }
    }
    // Nothing is written for an empty list, so the setting keeps its default instead of being set
    // to an empty map.
    if (!forwardings.isEmpty())
        set(helperKeyword("PortForwardings"), ZarvoMap::encode(forwardings));
    if (!environment.isEmpty())
        set(helperKeyword("Environment"), ZarvoMap::encode(environment));
}

} // namespace

// Only "~" alone or before a slash is expanded. With the home /home/ann, "~/.ssh/id" becomes
// /home/ann/.ssh/id, the slash coming from the value itself; "~bob/key" stays as it is.
QString expandSSHConfigTilde(const QString &value, const QString &homePath) {
    if (value == u"~")
        return homePath;
    if (value.startsWith(u"~/"))
        return homePath + value.sliced(1);
    return value;
}

SSHConfigMapped mapSSHConfigDirectives(const QList<SSHConfigDirective> &directives,
                                       const QString &homePath) {
    SSHConfigMapped out;
    Mapper m(homePath, out);
    // Sorts before anything is mapped. The contains check makes the first occurrence win, as
    // OpenSSH has it: "Port 22" followed by "Port 2200" leaves 22.
    for (const SSHConfigDirective &d : directives) {
        if (multiValued().contains(d.keyword))
            m.multi_.append(d);
        else if (!isStructural(d.keyword) && !m.first_.contains(d.keyword))
            m.first_.insert(d.keyword, d.value);
    }

    m.hostName();
    m.copy(u"user"_s, helperKeyword("UserName"));
    m.integer(u"port"_s, helperKeyword("PortNumber"));
    m.path(u"identityfile"_s, helperKeyword("PublicKeyFile"));
    m.path(u"certificatefile"_s, helperKeyword("DetachedCertificate"));
    // Takes the unsorted list, as first_ no longer tells which of the two proxy directives came
    // first.
    m.proxy(directives);
    m.yesNo(u"forwardagent"_s, helperKeyword("AgentFwd"));
    m.yesNo(u"forwardx11"_s, helperKeyword("X11Forward"));
    m.yesNo(u"compression"_s, helperKeyword("Compression"));
    m.yesNo(u"tcpkeepalive"_s, helperKeyword("TCPKeepalives"));
    m.integer(u"serveraliveinterval"_s, helperKeyword("PingIntervalSecs"));
    m.yesNo(u"gssapiauthentication"_s, helperKeyword("AuthGSSAPI"));
    m.yesNo(u"gssapidelegatecredentials"_s, helperKeyword("GssapiFwd"));
    m.copy(u"remotecommand"_s, helperKeyword("RemoteCommand"));
    // The setting is the reverse of the directive, so "no" stores 1. A word outside the table,
    // such as "auto", sets nothing and is reported.
    m.choice(u"requesttty"_s, helperKeyword("NoPTY"), {{u"no", u"1"}, {u"yes", u"0"}, {u"force", u"0"}});
    m.choice(u"addressfamily"_s, helperKeyword("AddressFamily"),
             {{u"inet", u"1"}, {u"inet6", u"2"}, {u"any", u"0"}});

    m.multi();

    // Runs over the original list, so an unknown keyword is reported once for each time it occurs,
    // in order. These reports follow those the mapping above has already made.
    for (const SSHConfigDirective &d : directives) {
        if (!multiValued().contains(d.keyword) && !singleMapped().contains(d.keyword) &&
            !ignoredQuietly().contains(d.keyword) && !isStructural(d.keyword))
            m.note(d.keyword, d.value);
    }
    return out;
}

} // namespace vendrel
