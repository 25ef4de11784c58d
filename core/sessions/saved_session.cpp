/*
 * Converts sessions, default settings and application-only data to and from JSON, and hashes the
 * session types. On reading, bytes become one JSON object, a JsonFields reader copies its members
 * into a fresh value, and a single ok() check at the end decides whether that value is returned or
 * dropped. Nested objects are read in a second step with their path passed along, so that messages
 * can name the full member. On writing, toJson() builds the object and encode() turns it into
 * bytes. toJson() does not strip transient keys: a caller that writes to disk has to call
 * strippingTransientKeys() first.
 */
#include "core/sessions/saved_session.h"

#include <QJsonArray>
#include <QJsonValue>

#include "core/sessions/json_fields.h"

namespace vendrel {
namespace {

QJsonObject settingsObject(const SettingsMap &settings) {
    QJsonObject object;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Takes the map by value: the caller's own map stays as it is, while a map moved in is changed
// without a second copy. Removing a key that is not there does nothing.
SettingsMap withoutTransientKeys(SettingsMap settings) {
    for (const QString &key : SavedSession::transientKeys())
        settings.remove(key);
    return settings;
}

// QJsonObject keeps its keys sorted, and toJson() writes them in that order,
// so the files come out with ascending keys at every level.
QByteArray encode(const QJsonObject &object, JsonLayout layout) {
    return QJsonDocument(object).toJson(layout == JsonLayout::Indented ? QJsonDocument::Indented
                                                                      : QJsonDocument::Compact);
}

// Callers that do not want the message pass a null `why`, so each write to it goes through this
// check.
void setWhy(QString *why, const QString &text) {
    if (why)
        *why = text;
}

} // namespace

// QUuid prints lower-case hex, hence toUpper(). SessionStore also builds file names from this
// text, so another case or brace style would make sessionPath() miss files already written.
QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// --- MonitorConfig ---

QJsonObject MonitorConfig::toJson() const {
    return QJsonObject{
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("intervalSecs"), intervalSecs},
        {QStringLiteral("showCPU"), showCPU},
        {QStringLiteral("showMemory"), showMemory},
        {QStringLiteral("showDisk"), showDisk},
        {QStringLiteral("showLoad"), showLoad},
        {QStringLiteral("diskPath"), diskPath},
    };
}

std::optional<MonitorConfig> MonitorConfig::fromJson(const QJsonObject &object, QString *why) {
    return fromJsonAt(object, QString(), why);
}

std::optional<MonitorConfig> MonitorConfig::fromJsonAt(const QJsonObject &object, const QString &path,
                                                       QString *why) {
    // Starts from the member defaults, and an absent key leaves its member alone: {"enabled":true}
    // gives monitoring on with intervalSecs 60 and diskPath "/".
    MonitorConfig c;
    JsonFields f(object, path);
    f.boolean("enabled", c.enabled);
    f.int64("intervalSecs", c.intervalSecs, false);
    f.boolean("showCPU", c.showCPU);
    f.boolean("showMemory", c.showMemory);
    f.boolean("showDisk", c.showDisk);
    f.boolean("showLoad", c.showLoad);
    f.string("diskPath", c.diskPath, false);
    // One check covers all the reads above. After a failure the half-filled value is dropped, so a
    // caller gets either a complete config or none.
    if (!f.ok()) {
        setWhy(why, f.why());
        return std::nullopt;
    }
    return c;
}

// Hashes the same members that the defaulted operator== compares, so equal configs hash alike. A
// new member joins the comparison by itself but counts in the hash only once it is added here.
std::size_t qHash(const MonitorConfig &c, std::size_t seed) {
    return qHashMulti(seed, c.enabled, c.intervalSecs, c.showCPU, c.showMemory, c.showDisk, c.showLoad,
                      c.diskPath);
}

// --- SessionAppSettings ---

QJsonObject SessionAppSettings::toJson() const {
    return QJsonObject{
        {QStringLiteral("monitor"), monitor.toJson()},
        {QStringLiteral("tags"), QJsonArray::fromStringList(tags)},
        {QStringLiteral("note"), note},
    };
}

std::optional<SessionAppSettings> SessionAppSettings::fromJson(const QJsonObject &object, QString *why) {
    return fromJsonAt(object, QString(), why);
}

std::optional<SessionAppSettings> SessionAppSettings::fromJsonAt(const QJsonObject &object,
                                                                 const QString &path, QString *why) {
    SessionAppSettings s;
    JsonFields f(object, path);
    // Held as a plain object at first, because its members can be read only after this level has
    // passed its own check. If the key is absent it stays empty and s.monitor keeps its defaults.
    std::optional<QJsonObject> monitor;
    f.object("monitor", monitor);
    f.stringList("tags", s.tags);
    f.string("note", s.note, false);
    if (!f.ok()) {
        setWhy(why, f.why());
        return std::nullopt;
    }
    if (monitor) {
        // The path goes down with the object: inside a session it is appSettings.monitor, so a bad
        // flag is named appSettings.monitor.enabled. The nested read fills `why` itself, so a
        // failure is only passed on.
        auto config = MonitorConfig::fromJsonAt(*monitor, f.pathOf("monitor"), why);
        if (!config)
            return std::nullopt;
        s.monitor = *config;
    }
    return s;
}

std::size_t qHash(const SessionAppSettings &s, std::size_t seed) {
    return qHashMulti(seed, s.monitor, s.tags, s.note);
}

// --- SavedSession ---

const QString &SavedSession::appSettingPrefix() {
    // Built on the first call and kept until the program ends, so the reference stays valid and
    // does not depend on the initialisation order of other files.
    static const QString prefix = QStringLiteral("Vendrel.");
    return prefix;
}

const QSet<QString> &SavedSession::transientKeys() {
    static const QSet<QString> keys{QStringLiteral("ProxyPassword")};
    return keys;
}

// schemaVersion is no parameter: a session built here gets currentSchemaVersion from its member
// initialiser.
SavedSession::SavedSession(QUuid id, QString name, QString folder, SettingsMap settings,
                           std::optional<Timestamp> savedAt, std::optional<Timestamp> createdAt,
                           std::optional<SessionAppSettings> appSettings)
    : id(id), name(std::move(name)), folder(std::move(folder)), settings(std::move(settings)),
      savedAt(savedAt), createdAt(createdAt), appSettings(std::move(appSettings)) {}

QString SavedSession::idText() const { return uuidText(id); }

SavedSession SavedSession::strippingTransientKeys() const {
    SavedSession copy = *this;
    copy.settings = withoutTransientKeys(std::move(copy.settings));
    return copy;
}

QJsonObject SavedSession::toJson() const {
    QJsonObject o{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("id"), idText()},
        {QStringLiteral("name"), name},
        {QStringLiteral("folder"), folder},
        {QStringLiteral("settings"), settingsObject(settings)},
    };
    // An absent optional leaves its key out instead of writing null, so reading the object back
    // gives an absent value again.
    if (savedAt)
        o.insert(QStringLiteral("savedAt"), savedAt->secondsSince2001());
    if (createdAt)
        o.insert(QStringLiteral("createdAt"), createdAt->secondsSince2001());
    if (appSettings)
        o.insert(QStringLiteral("appSettings"), appSettings->toJson());
    return o;
}

QByteArray SavedSession::toJsonBytes(JsonLayout layout) const { return encode(toJson(), layout); }

// Takes any integer as schemaVersion. The limit is applied by SessionStore after the read, so
// other callers have to compare it themselves.
std::optional<SavedSession> SavedSession::fromJson(const QJsonObject &object, QString *why) {
    SavedSession s;
    JsonFields f(object);
    f.int64("schemaVersion", s.schemaVersion, true);
    f.uuid("id", s.id);
    f.string("name", s.name, true);
    f.string("folder", s.folder, true);
    f.stringMap("settings", s.settings);
    f.time("savedAt", s.savedAt);
    f.time("createdAt", s.createdAt);
    std::optional<QJsonObject> app;
    f.object("appSettings", app);
    if (!f.ok()) {
        setWhy(why, f.why());
        return std::nullopt;
    }
    // Absent and empty differ: without the key appSettings stays unset, while {} gives a
    // SessionAppSettings full of defaults. The two sessions compare unequal, and only the second
    // writes the key again.
    if (app) {
        s.appSettings = SessionAppSettings::fromJsonAt(*app, QStringLiteral("appSettings"), why);
        if (!s.appSettings)
            return std::nullopt;
    }
    return s;
}

std::optional<SavedSession> SavedSession::fromJsonBytes(const QByteArray &bytes, QString *why) {
    const auto object = parseJsonObject(bytes, why);
    if (!object)
        return std::nullopt;
    return fromJson(*object, why);
}

std::size_t qHash(const SavedSession &s, std::size_t seed) {
    // The has_value() flags go in first and the values follow only where present, so which
    // optionals are set counts in the hash as well as what they hold.
    seed = qHashMulti(seed, s.schemaVersion, s.id, s.name, s.folder, s.savedAt.has_value(),
                      s.createdAt.has_value(), s.appSettings.has_value());
    seed = hashSettings(s.settings, seed);
    QtPrivate::QHashCombine combine;
    if (s.savedAt)
        seed = combine(seed, *s.savedAt);
    if (s.createdAt)
        seed = combine(seed, *s.createdAt);
    if (s.appSettings)
        seed = combine(seed, *s.appSettings);
    return seed;
}

// --- DefaultSettings ---

DefaultSettings DefaultSettings::strippingTransientKeys() const {
    DefaultSettings copy = *this;
    copy.settings = withoutTransientKeys(std::move(copy.settings));
    return copy;
}

QJsonObject DefaultSettings::toJson() const {
    QJsonObject o{
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("settings"), settingsObject(settings)},
    };
    if (savedAt)
        o.insert(QStringLiteral("savedAt"), savedAt->secondsSince2001());
    return o;
}

QByteArray DefaultSettings::toJsonBytes(JsonLayout layout) const { return encode(toJson(), layout); }

std::optional<DefaultSettings> DefaultSettings::fromJson(const QJsonObject &object, QString *why) {
    DefaultSettings d;
    JsonFields f(object);
    // Follows the same rule as a session: the version is read but not limited here, and
    // loadDefaults() refuses one that is too high.
    f.int64("schemaVersion", d.schemaVersion, true);
    f.stringMap("settings", d.settings);
    f.time("savedAt", d.savedAt);
    if (!f.ok()) {
        setWhy(why, f.why());
        return std::nullopt;
    }
    return d;
}

std::optional<DefaultSettings> DefaultSettings::fromJsonBytes(const QByteArray &bytes, QString *why) {
    const auto object = parseJsonObject(bytes, why);
    if (!object)
        return std::nullopt;
    return fromJson(*object, why);
}

} // namespace vendrel
