// The catalogue held against the session helper as built: its keyword table
// (protocol/), its enum maps and settings loader (linked from the helper's
// runtime), and what the application sends it (the built-in defaults and the
// helper-settings filter). A row whose shown fallback differs from what the
// helper does when the keyword is absent would be silently wrong: writing
// the shown value removes the keyword, and the helper then does something
// else.
#include "core/sessions/saved_session.h"
#include "core/sessions/session_store.h"
#include "core/settings/app_setting_keys.h"
#include "core/settings/setting_catalogue.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "helper_settings_oracle.h"
#include "protocol/settings_keywords.h"

using namespace vendrel;
using Kind = SettingSpec::Kind;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }
// Borrows the bytes, so the array must outlive the view; a temporary passed straight into a call
// lives until that full expression ends.
std::string_view view(const QByteArray &bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
QString q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Rows that differ from the helper on purpose, each with its reason. The
// test fails when one of them stops differing, so the list stays true.
const std::map<std::string, const char *> kExceptions{
    {"BoldAsColour", "the terminal's reading: bold is drawn in brighter colours only on \"1\", unset is off; "
                     "the helper keeps the keyword and does nothing with it"},
    {"LineCodePage", "the terminal's reading: an unset code page decodes as UTF-8; the helper ignores it"},
    {"Answerback", "acts nowhere: the terminal answers no ^E, so the helper's \"Zarvo\" is never seen"},
    {"CtrlShiftCV", "acts nowhere: Ctrl+Shift+C/V always copy and paste; the helper's paste actions are unused"},
    {"SerialLine", "never reaches the helper empty: a serial session without a line has no destination and "
                   "opens no connection, so the helper's own device is never used"},
    {"Protocol", "\"local\" is the application's own local shell, run without the helper"},
};

// Rows whose values this test cannot compare, with the reason.
const std::map<std::string, const char *> kNotCompared{
    {"Colour", "the palette follows the application's slot table; the helper's built-in palette is unused"},
};

// The helper's backend names. Its backend table is linked only into
// vendrel-session itself (with every protocol), not into a unit test.
const std::set<std::string> kHelperBackends{"ssh", "telnet", "rlogin", "raw", "serial", "supdup"};

helperoracle::Pairs pairsOf(const SettingsMap &map) {
    helperoracle::Pairs pairs;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        pairs.emplace_back(it.key().toStdString(), it.value().toStdString());
    return pairs;
}

// A value as the helper receives it (the boundary translates some).
QString sentValue(const QString &key, const QString &value) {
    // A key the filter drops gives an empty string, the same as a key sent with an empty value.
    return SavedSession::helperSettings({{key, value}}).value(key);
}

// The helper row behind a catalogue keyword.
const VnSettingKeyword *helperRow(const QString &key) {
    // The seconds key is looked up under PingInterval, whose row has to hold minutes and seconds
    // together; other keys are looked up as they are.
    const QByteArray name = (key == q(VN_SETTING_PING_SECONDS) ? QByteArray("PingInterval") : key.toUtf8());
    return vn_find_setting_keyword(view(name));
}

// Accepts what fits an int in base 10, so "-1" passes while "1.5", an empty string and 3000000000
// do not.
bool isDecimal(const QString &text) {
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

// Everything in which the row disagrees with the helper.
std::vector<std::string> disagreements(const SettingSpec &spec) {
    // Findings are collected, not returned at the first one, so one run shows everything wrong
    // with a row. Only a missing helper row stops early, because the later checks read through it.
    std::vector<std::string> out;
    const QByteArray key = spec.key.toUtf8();

    // The keyword is one the helper reads.
    if (spec.kind.type == Kind::Palette) {
        // The palette is one catalogue row but many helper keywords, made from the key and a slot
        // number: Colour0, Colour1 and so on. The slot just past the last is asked for as well, so
        // a helper with more colours than the editor is noticed too.
        for (int slot = 0; slot < VN_SETTING_COLOUR_SLOTS; slot++)
            if (!vn_is_helper_keyword(view(key + QByteArray::number(slot))))
                out.push_back("Colour" + std::to_string(slot) + " is not read by the helper");
        if (vn_is_helper_keyword(view(key + QByteArray::number(VN_SETTING_COLOUR_SLOTS))))
            out.push_back("the helper reads more palette slots than the editor writes");
    } else if (!vn_is_helper_keyword(view(key))) {
        out.push_back("not a keyword the helper reads");
    }
    const VnSettingKeyword *row = helperRow(spec.key);
    if (!row) {
        out.push_back("no row in the helper's table");
        return out;
    }
    if (spec.key == q(VN_SETTING_PING_SECONDS) && row->savedForm != VN_SAVED_MINUTES_AND_SECONDS)
        out.push_back("the helper does not read PingIntervalSecs");

    // The editor writes the form of value the helper's type reads.
    auto enumValues = [&]() -> std::set<QString> {
        // No enum map leaves the set empty, so each value looked up in it is reported as unknown.
        // The name is passed without its length and so has to end in a zero byte.
        std::set<QString> values;
        if (auto saved = helperoracle::enumSavedValues(row->name.data()))
            for (int v : *saved)
                values.insert(QString::number(v));
        return values;
    };
    // Reports the mismatch itself and returns false, so callers join it with && to check the saved
    // form only when the type fits; a wrong type then gives one message, not two.
    auto typeIs = [&](std::initializer_list<VnSettingType> types) {
        for (VnSettingType t : types)
            if (row->type == t)
                return true;
        out.push_back("editor kind does not fit the helper's value type");
        return false;
    };
    switch (spec.kind.type) {
    case Kind::Toggle:
        typeIs({VN_SETTING_BOOL});
        break;
    case Kind::Number:
        if (typeIs({VN_SETTING_INT}) && row->savedForm != VN_SAVED_PLAIN &&
            row->savedForm != VN_SAVED_MINUTES_AND_SECONDS)
            out.push_back("a number, but the helper saves the keyword otherwise");
        break;
    case Kind::AutoOffOn:
    case Kind::OffOn:
        if (typeIs({VN_SETTING_INT})) {
            const std::set<QString> values = enumValues();
            for (const char *v : spec.kind.type == Kind::OffOn ? std::vector{"1", "2"} : std::vector{"0", "1", "2"})
                if (!values.count(s(v)))
                    out.push_back(std::string("the helper's map lacks the value ") + v);
        }
        break;
    case Kind::Choice:
        for (const SettingOption &o : spec.kind.options) {
            // The helper sees only the translated value, so that is what is judged; the message
            // shows both forms when it fails.
            const QString sent = sentValue(spec.key, o.value);
            bool known = true;
            // The first branch that fits the row decides. An integer row saved neither as an enum
            // nor as a plain number nor as a backend name reaches the last branch and is refused,
            // while a string row that is no backend name keeps known at true, since any text will
            // do.
            if (row->type == VN_SETTING_BOOL)
                known = sent == QLatin1String("0") || sent == QLatin1String("1");
            else if (row->type == VN_SETTING_INT && row->savedForm == VN_SAVED_ENUM)
                known = enumValues().count(sent) > 0;
            else if (row->type == VN_SETTING_INT && row->savedForm == VN_SAVED_PLAIN)
                known = isDecimal(sent);
            else if (row->savedForm == VN_SAVED_BACKEND_NAME)
                known = kHelperBackends.count(sent.toStdString()) > 0;
            else if (row->type != VN_SETTING_STR)
                known = false;
            if (!known)
                out.push_back("option \"" + o.value.toStdString() + "\" (sent as \"" + sent.toStdString() +
                              "\") is not a value the helper reads");
        }
        break;
    case Kind::Text:
        typeIs({VN_SETTING_STR, VN_SETTING_STR_AMBI, VN_SETTING_FILENAME});
        break;
    case Kind::File:
        typeIs({VN_SETTING_FILENAME});
        break;
    case Kind::SerialPort:
        typeIs({VN_SETTING_STR});
        break;
    case Kind::Font:
        typeIs({VN_SETTING_FONT});
        break;
    case Kind::Map:
    case Kind::PortFwd:
        if (typeIs({VN_SETTING_STR_MAP}) && row->savedForm != VN_SAVED_MAP)
            out.push_back("the helper reads no key=value list here");
        break;
    case Kind::StringList:
        if (typeIs({VN_SETTING_STR_MAP}) && row->savedForm != VN_SAVED_MAP_KEYS)
            out.push_back("the helper reads no plain list here");
        break;
    case Kind::PrefList: {
        if (typeIs({VN_SETTING_INT_LIST}) && row->savedForm != VN_SAVED_PREF_LIST)
            out.push_back("the helper reads no preference list here");
        // Three sources have to agree. The editor's items and its fallback order must equal the
        // helper's list in names and order; the loader's table is compared as a set, because only
        // which names it knows matters here. Without a list, order stays empty and the first
        // comparison reports it.
        const VnAlgorithmList *list = vn_find_algorithm_list(view(key));
        QStringList order;
        if (list)
            for (std::string_view name : list->defaultOrder)
                order.append(q(name));
        if (!list || spec.kind.fallbackOrder != order || spec.kind.items != order)
            out.push_back("names or default order differ from the helper's list");
        std::set<QString> loaderNames;
        for (const std::string &name : helperoracle::preferenceNames(key.toStdString()))
            loaderNames.insert(s(name.c_str()));
        // preferenceNames knows three keywords and gives nothing for others, so a preference row
        // under a new keyword fails here until the oracle learns its table.
        if (loaderNames != std::set<QString>(order.cbegin(), order.cend()))
            out.push_back("the helper's loader knows other names than its list");
        break;
    }
    case Kind::Palette:
        typeIs({VN_SETTING_INT_LIST});
        break;
    case Kind::Secret:
        out.push_back("no row edits a secret");
        break;
    }

    // Placed after the keyword and type checks, so an uncompared row is still held to those.
    if (kNotCompared.count(spec.key.toStdString()))
        return out;

    // The fallback is what the helper gets when the keyword is absent: the
    // built-in default the application sends, else the helper's own.
    const SettingsMap &builtIns = SessionStore::builtInDefaults();
    QString fallback = spec.fallback;
    // An empty fallback on a preference list stands for the default order, which is compared as
    // one string joined with commas, as in a,b,c.
    if (spec.kind.type == Kind::PrefList && fallback.isEmpty())
        fallback = spec.kind.fallbackOrder.join(QLatin1Char(','));
    const QString expected = builtIns.contains(spec.key) ? builtIns.value(spec.key) : q(row->helperDefault);
    if (sentValue(spec.key, fallback) != expected)
        out.push_back("fallback \"" + spec.fallback.toStdString() + "\" is sent as \"" +
                      sentValue(spec.key, fallback).toStdString() + "\"; the helper's default is \"" +
                      expected.toStdString() + "\"");
    // And the helper's loader agrees: sending the fallback changes nothing.
    SettingsMap withFallback = builtIns;
    // The fallback goes in as the row gives it, so an empty preference list stays empty here and
    // must load like the default order. If a built-in default exists for the key, it is replaced.
    withFallback.insert(spec.key, spec.fallback);
    // Both sides start from the same built-in defaults, so a difference in the bytes can come only
    // from this one key. This catches what the table comparison above cannot: a loader that does
    // not follow its own table.
    if (helperoracle::loaded(pairsOf(SavedSession::helperSettings(withFallback))) !=
        helperoracle::loaded(pairsOf(SavedSession::helperSettings(builtIns))))
        out.push_back("the helper loads the fallback \"" + spec.fallback.toStdString() +
                      "\" differently from an absent keyword");
    return out;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += "\n  " + line;
    return text;
}

} // namespace

TEST(CatalogueAgainstHelper, EveryHelperRowMatchesTheHelperAsBuilt) {
    int checked = 0;
    for (const SettingCategory &category : SettingCategory::all()) {
        for (const SettingSpec &spec : category.specs) {
            if (spec.key.startsWith(SavedSession::appSettingPrefix()))
                continue;
            checked++;
            const std::string key = spec.key.toStdString();
            const std::vector<std::string> found = disagreements(spec);
            // The expectation turns round for listed rows: they must still disagree, so an entry
            // that has become needless fails the test. Any disagreement will do, since the finding
            // is not matched to the reason.
            if (auto exception = kExceptions.find(key); exception != kExceptions.end()) {
                EXPECT_FALSE(found.empty()) << key << " is listed as an exception (" << exception->second
                                            << ") but now agrees with the helper";
            } else {
                EXPECT_TRUE(found.empty()) << key << ":" << joined(found);
            }
        }
    }
    // Guards against a loop that passes because it saw too few rows. The 7 matches the application
    // rows listed in the last test, which leaves 147 for the helper; adding or removing a row
    // means changing this sum.
    EXPECT_EQ(checked, 154 - 7);
    // A misspelt exception would never be looked up by the loop above, so each key must name a
    // real row.
    for (const auto &[key, reason] : kExceptions)
        EXPECT_TRUE(SettingCategory::spec(s(key.c_str()))) << key << " (" << reason << ") is no row";
}

TEST(CatalogueAgainstHelper, ValuesMadeEqualToTheHelpersDefaults) {
    // Writing the shown value removes the keyword, so it must be the value
    // the helper uses without it.
    struct Case {
        const char *key, *value;
    } cases[] = {{"TerminalType", "xterm-256color"}, {"GssapiRekey", "2"}, {"MouseAutocopy", "0"}};
    for (const Case &c : cases) {
        EXPECT_EQ(SettingCategory::fallback(s(c.key)), s(c.value)) << c.key;
        const VnSettingKeyword *row = vn_find_setting_keyword(c.key);
        ASSERT_TRUE(row) << c.key;
        EXPECT_EQ(row->helperDefault, c.value) << c.key;
    }
    // Auto echo and editing: the application's "0" reaches the helper as its auto.
    for (const char *key : {"LocalEcho", "LocalEdit"}) {
        EXPECT_EQ(sentValue(s(key), *SettingCategory::fallback(s(key))), q(vn_find_setting_keyword(key)->helperDefault))
            << key;
        EXPECT_EQ(sentValue(s(key), s("1")), sentValue(s(key), s("2"))) << key << ": the helper echoes in neither";
    }
}

TEST(CatalogueAgainstHelper, ApplicationRowsMatchTheirReadersAndNeverReachTheHelper) {
    using namespace appsetting;
    struct Case {
        const char *key;
        // Taken from the constants the readers use, so the catalogue and the readers cannot drift
        // apart unnoticed.
        QString fallback;
    } cases[] = {
        {kAutoReconnect, s(kDefaultAutoReconnect ? "1" : "0")},
        {kOptionAsMeta, s(kDefaultOptionAsMeta ? "1" : "0")},
        {kFontSize, QString::number(kDefaultFontSize)},
        {kFontName, QString()},
        {kStartupCommand, QString()},
        {kShell, QString()},
        {kStartDir, QString()},
    };
    QSet<QString> listed;
    for (const Case &c : cases) {
        EXPECT_EQ(SettingCategory::fallback(s(c.key)), c.fallback) << c.key;
        listed.insert(s(c.key));
    }
    // Literal values here catch a constant and its row changing together, which the loop above
    // lets pass.
    EXPECT_EQ(SettingCategory::fallback(s(kFontSize)), s("13"));
    EXPECT_EQ(SettingCategory::fallback(s(kAutoReconnect)), s("1"));
    SettingsMap everything;
    for (const SettingCategory &category : SettingCategory::all()) {
        for (const SettingSpec &spec : category.specs) {
            if (!spec.key.startsWith(SavedSession::appSettingPrefix()))
                continue;
            EXPECT_TRUE(listed.contains(spec.key)) << spec.key.toStdString() << " has no reader's constant";
            // A non-empty value, so the filter has to drop the key for what it is and not for
            // being blank.
            everything.insert(spec.key, QStringLiteral("x"));
        }
    }
    // Each gathered key is expected in listed, so equal sizes make the two sets the same and no
    // listed key lacks a row.
    EXPECT_EQ(everything.size(), listed.size());
    EXPECT_TRUE(SavedSession::helperSettings(everything).isEmpty());
}
