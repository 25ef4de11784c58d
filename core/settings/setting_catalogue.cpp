// The catalogue's types, the protocol table and the lookups. The rows
// themselves are in setting_catalogue_rows.cpp.
#include "core/settings/setting_catalogue.h"

#include <cstring>

#include <QCoreApplication>

#include "core/settings/code_pages.h"

namespace vendrel {

// Builds the settings catalogue once, on the first call of SettingCategory::all(), and answers
// lookups in it by keyword and by protocol. Each table is a function-local static, made at its
// first use, so references and pointers into it stay valid afterwards. The row builder runs inside
// the initialiser of all() and itself reads protocolTable(), networkProtocols() and the option
// lists; it must not call all(), spec() or fallback(), which would re-enter that unfinished
// initialiser.
QList<SettingCategory> buildSettingCatalogue(); // setting_catalogue_rows.cpp

// Gives sourceText itself when no installed translator knows it. The context must equal the one
// written in each QT_TRANSLATE_NOOP, or labels stay untranslated.
QString settingText(const char *sourceText) {
    return QCoreApplication::translate(kSettingTextContext, sourceText);
}

// Labels are compared by content, as equal literals in different places may have different
// addresses. Both must be non-null.
bool operator==(const SettingOption &a, const SettingOption &b) {
    return a.value == b.value && std::strcmp(a.label, b.label) == 0;
}

SettingSpec::Kind SettingSpec::Kind::text(QString prompt) {
    Kind k;
    k.type = Text;
    k.prompt = std::move(prompt);
    return k;
}

SettingSpec::Kind SettingSpec::Kind::choice(QList<SettingOption> options) {
    Kind k;
    k.type = Choice;
    k.options = std::move(options);
    return k;
}

SettingSpec::Kind SettingSpec::Kind::map(const char *keyLabel, const char *valueLabel) {
    Kind k;
    k.type = Map;
    k.keyLabel = keyLabel;
    k.valueLabel = valueLabel;
    return k;
}

SettingSpec::Kind SettingSpec::Kind::prefList(QStringList items, QStringList fallbackOrder) {
    Kind k;
    k.type = PrefList;
    k.items = std::move(items);
    k.fallbackOrder = std::move(fallbackOrder);
    return k;
}

// The assertion acts in debug builds only; without it, plain(Choice) would give a choice with no
// options.
SettingSpec::Kind SettingSpec::Kind::plain(Type type) {
    Q_ASSERT(type != Text && type != Choice && type != Map && type != PrefList);
    Kind k;
    k.type = type;
    return k;
}

bool SettingSpec::appliesTo(const QString &protocol) const {
    return !protocols || protocols->contains(protocol);
}

bool SettingCategory::appliesTo(const QString &protocol) const {
    return !protocols || protocols->contains(protocol);
}

const QList<SettingSpec::Protocol> &SettingSpec::protocolTable() {
    static const QList<Protocol> table{
        {QStringLiteral("ssh"), QT_TRANSLATE_NOOP("SettingCatalogue", "SSH"), 22},
        {QStringLiteral("telnet"), QT_TRANSLATE_NOOP("SettingCatalogue", "Telnet"), 23},
        {QStringLiteral("rlogin"), QT_TRANSLATE_NOOP("SettingCatalogue", "Rlogin"), 513},
        {QStringLiteral("raw"), QT_TRANSLATE_NOOP("SettingCatalogue", "Raw"), 0},
        {QStringLiteral("serial"), QT_TRANSLATE_NOOP("SettingCatalogue", "Serial"), 0},
        {QStringLiteral("local"), QT_TRANSLATE_NOOP("SettingCatalogue", "Local Shell"), 0},
    };
    return table;
}

// A port of 0 is still a value: "raw" gives 0, while an unknown id such as "SSH" gives nullopt.
std::optional<int> SettingSpec::defaultPort(const QString &protocol) {
    for (const Protocol &row : protocolTable())
        if (row.id == protocol)
            return row.defaultPort;
    return std::nullopt;
}

// Serial is included, so the set has five ids; a row added to the table joins it unless its id is
// "local".
const ProtocolSet &SettingSpec::networkProtocols() {
    static const ProtocolSet set = [] {
        ProtocolSet s;
        for (const Protocol &row : protocolTable())
            if (row.id != QLatin1String("local"))
                s.insert(row.id);
        return s;
    }();
    return set;
}

const QList<SettingCategory> &SettingCategory::all() {
    static const QList<SettingCategory> catalogue = buildSettingCatalogue();
    return catalogue;
}

const SettingSpec *SettingCategory::spec(const QString &key) {
    for (const SettingCategory &category : all())
        for (const SettingSpec &s : category.specs)
            if (s.key == key)
                return &s;
    return nullptr;
}

// Tells "no fallback" from "no such setting": HostName gives an empty string, Colour3 gives
// nullopt because the palette has one row, keyed Colour.
std::optional<QString> SettingCategory::fallback(const QString &key) {
    if (const SettingSpec *s = spec(key))
        return s->fallback;
    return std::nullopt;
}

// These ids must match those given to category() in the rows. Those categories leave `protocols`
// absent, so appliesTo("local") is true for them and this set alone marks them as hidden.
const QSet<QString> &SettingCategory::networkOnlyIDs() {
    static const QSet<QString> ids{
        QStringLiteral("auth"),   QStringLiteral("logging"), QStringLiteral("connection"),
        QStringLiteral("proxy"),  QStringLiteral("data"),    QStringLiteral("telnet"),
        QStringLiteral("rlogin"), QStringLiteral("serial"),  QStringLiteral("ssh"),
        QStringLiteral("tunnels"), QStringLiteral("x11"),    QStringLiteral("kex"),
        QStringLiteral("hostkeys"), QStringLiteral("cipher"), QStringLiteral("gssapi"),
        QStringLiteral("bugs"),
    };
    return ids;
}

namespace settingoptions {

const QList<SettingOption> &proxyTypes() {
    static const QList<SettingOption> options{
        {QStringLiteral("0"), QT_TRANSLATE_NOOP("SettingCatalogue", "None")},
        {QStringLiteral("1"), QT_TRANSLATE_NOOP("SettingCatalogue", "SOCKS 4")},
        {QStringLiteral("2"), QT_TRANSLATE_NOOP("SettingCatalogue", "SOCKS 5")},
        {QStringLiteral("3"), QT_TRANSLATE_NOOP("SettingCatalogue", "HTTP CONNECT")},
        {QStringLiteral("4"), QT_TRANSLATE_NOOP("SettingCatalogue", "Telnet")},
        {QStringLiteral("5"), QT_TRANSLATE_NOOP("SettingCatalogue", "Local command")},
        // Also what a saved session's jump host sets.
        {QStringLiteral("6"), QT_TRANSLATE_NOOP("SettingCatalogue", "SSH to proxy and use port forwarding")},
        {QStringLiteral("7"), QT_TRANSLATE_NOOP("SettingCatalogue", "SSH to proxy and execute a command")},
        {QStringLiteral("8"), QT_TRANSLATE_NOOP("SettingCatalogue", "SSH to proxy and invoke a subsystem")},
    };
    return options;
}

const QList<SettingOption> &codePages() {
    // Names, not words: they are looked up like any label (and come back
    // unchanged, having no translations). The views into the constexpr
    // table end in NUL, being whole string literals.
    static const QList<SettingOption> options = [] {
        QList<SettingOption> list;
        // The vendrel:: prefix is needed: a bare codePages() would find this function and re-enter
        // its own static.
        for (const CodePage &page : vendrel::codePages())
            list.append({QString::fromLatin1(page.name.data(), qsizetype(page.name.size())), page.name.data()});
        return list;
    }();
    return options;
}

} // namespace settingoptions

} // namespace vendrel
