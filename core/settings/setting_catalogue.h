// The settings catalogue: the fixed description of every session setting a
// user can edit (keyword, label, editor kind, fallback, the protocols it
// applies to), in 26 categories. It is a constant of the program, built once
// on first use and shared read-only; it never holds a user's value.
//
// Labels, titles and option labels are kept as their untranslated source
// texts (marked in the "SettingCatalogue" translation context); settingText()
// gives them in the user's language. Placeholders are final texts.
#pragma once

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vendrel {

// The translation context of every label of the catalogue.
inline constexpr char kSettingTextContext[] = "SettingCatalogue";

// A catalogue text (label, title, option label) in the user's language.
QString settingText(const char *sourceText);

using ProtocolSet = QSet<QString>;

struct SettingOption {
    QString value;
    const char *label = ""; // source text
    friend bool operator==(const SettingOption &a, const SettingOption &b);
};

struct SettingSpec {
    // Which editor edits a setting and the form of its value.
    struct Kind {
        enum Type {
            Text,       // free text; `prompt` is the placeholder ("" for none)
            Choice,     // one of `options`' values
            Map,        // name=value pairs in the settings-map list form
            PrefList,   // names in order of preference joined by ","
            Number,     // a decimal integer
            Toggle,     // "1" on, "0" off; every value but "0" reads as on
            Font,       // a font family name
            File,       // a file path
            Secret,     // free text in a secure field (no row uses it)
            Palette,    // the 22 keywords Colour0 ... Colour21
            PortFwd,    // the port-forwarding list text
            StringList, // a list of strings in one text
            AutoOffOn,  // "0" Auto, "1" Off, "2" On
            OffOn,      // "1" Off, "2" On
            SerialPort, // the path of a serial device
        };
        Type type = Text;
        QString prompt;               // Text
        QList<SettingOption> options; // Choice
        const char *keyLabel = "";    // Map: placeholders of the name and value fields
        const char *valueLabel = "";
        QStringList items;            // PrefList: the known names
        QStringList fallbackOrder;    // PrefList: the names in their default order

        static Kind text(QString prompt = {});
        static Kind choice(QList<SettingOption> options);
        static Kind map(const char *keyLabel, const char *valueLabel);
        static Kind prefList(QStringList items, QStringList fallbackOrder);
        // A kind without payload (anything but Text, Choice, Map, PrefList).
        static Kind plain(Type type);
    };

    QString key;
    const char *label = ""; // source text
    Kind kind;
    QString fallback;       // the value when no map holds the keyword; "" for none
    std::optional<ProtocolSet> protocols; // absent: every protocol

    // Absent protocols, or p among them (an empty set applies to none).
    bool appliesTo(const QString &protocol) const;

    struct Protocol {
        QString id; // the value of the Protocol setting
        const char *title;
        int defaultPort; // 0 for none
    };
    // ssh, telnet, rlogin, raw, serial, local, in this order.
    static const QList<Protocol> &protocolTable();
    // The first table row's port for that id (exact, case-sensitive).
    static std::optional<int> defaultPort(const QString &protocol);
    // Every protocol of the table but "local": those run by the session helper.
    static const ProtocolSet &networkProtocols();
};

struct SettingCategory {
    QString id;
    const char *title = ""; // source text
    QString symbol;         // icon name
    QList<SettingSpec> specs;
    std::optional<ProtocolSet> protocols; // absent: every protocol

    bool appliesTo(const QString &protocol) const;

    // The 26 categories in catalogue order.
    static const QList<SettingCategory> &all();
    // The first setting with that keyword (whole string, case-sensitive),
    // in catalogue order; nullptr when none. Points into all().
    static const SettingSpec *spec(const QString &key);
    static std::optional<QString> fallback(const QString &key);
    // The 16 categories the navigation hides for a local-shell session.
    static const QSet<QString> &networkOnlyIDs();
};

// The named option lists of the catalogue.
namespace settingoptions {
// ProxyMethod: "0" None ... "8" SSH to proxy and invoke a subsystem.
const QList<SettingOption> &proxyTypes();
// LineCodePage: the code-page table's names, each as value and label.
const QList<SettingOption> &codePages();
} // namespace settingoptions

} // namespace vendrel
