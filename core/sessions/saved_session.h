// The values of the saved-session library: one saved session, the default
// settings every session starts from, and the application-only data of a
// session. Plain values: copies are independent, nothing here touches the
// disk (SessionStore does).
//
// JSON form: every object holds the keys below; unknown keys are ignored
// on reading (and so dropped by a rewrite); a key present with the wrong
// type fails the whole read, optional or not; optional values that are
// absent are not written. Points in time are seconds since 2001-01-01 UTC,
// UUIDs upper-case hyphenated text.
#pragma once

#include <cstddef>
#include <optional>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include "core/base/timestamp.h"
#include "core/sessions/settings_map.h"

namespace vendrel {

// How a value is written: the store's files are indented with keys in
// ascending order; the compact form carries the same keys for sync.
enum class JsonLayout { Indented, Compact };

// The server-monitor options of a session. Every key is optional on reading
// (each absent one takes its own default) and all are written.
struct MonitorConfig {
    bool enabled = false;
    qint64 intervalSecs = 60;  // no range limit: 0 or below stays as read
    bool showCPU = true;
    bool showMemory = true;
    bool showDisk = true;
    bool showLoad = false;
    QString diskPath = QStringLiteral("/");

    static MonitorConfig defaultConfig() { return {}; }

    QJsonObject toJson() const;
    // No value and `*why` set when a key has the wrong type.
    static std::optional<MonitorConfig> fromJson(const QJsonObject &object, QString *why = nullptr);
    // The same, naming members as `path`.member in messages.
    static std::optional<MonitorConfig> fromJsonAt(const QJsonObject &object, const QString &path,
                                                   QString *why);

    friend bool operator==(const MonitorConfig &, const MonitorConfig &) = default;
};
std::size_t qHash(const MonitorConfig &config, std::size_t seed = 0);

// Application-only data of a session: monitoring, tags, a note.
struct SessionAppSettings {
    MonitorConfig monitor;
    QStringList tags;
    QString note;

    QJsonObject toJson() const;
    static std::optional<SessionAppSettings> fromJson(const QJsonObject &object, QString *why = nullptr);
    static std::optional<SessionAppSettings> fromJsonAt(const QJsonObject &object, const QString &path,
                                                        QString *why);

    friend bool operator==(const SessionAppSettings &, const SessionAppSettings &) = default;
};
std::size_t qHash(const SessionAppSettings &settings, std::size_t seed = 0);

struct SavedSession {
    // The schema new values get, and the highest the store accepts.
    static constexpr qint64 currentSchemaVersion = 1;
    // Settings with this prefix are the application's own per-session
    // settings; they share the map with the session helper's keywords.
    static const QString &appSettingPrefix();  // "Vendrel."
    // Keys never written to a session file or the default settings.
    static const QSet<QString> &transientKeys();  // {ProxyPassword}

    qint64 schemaVersion = currentSchemaVersion;
    QUuid id;
    QString name;
    QString folder;  // empty: in no folder
    SettingsMap settings;
    std::optional<Timestamp> savedAt;
    std::optional<Timestamp> createdAt;
    std::optional<SessionAppSettings> appSettings;

    SavedSession() = default;
    SavedSession(QUuid id, QString name, QString folder, SettingsMap settings,
                 std::optional<Timestamp> savedAt = std::nullopt,
                 std::optional<Timestamp> createdAt = std::nullopt,
                 std::optional<SessionAppSettings> appSettings = std::nullopt);

    // The upper-case hyphenated text of `id`.
    QString idText() const;
    // `appSettings`, or what a session without them means: no tags, no
    // note, monitoring off.
    SessionAppSettings appSettingsOrDefault() const { return appSettings.value_or(SessionAppSettings()); }
    // A copy without the transient keys.
    SavedSession strippingTransientKeys() const;

    QJsonObject toJson() const;
    QByteArray toJsonBytes(JsonLayout layout = JsonLayout::Indented) const;
    static std::optional<SavedSession> fromJson(const QJsonObject &object, QString *why = nullptr);
    // Also fails on bytes that are no JSON object.
    static std::optional<SavedSession> fromJsonBytes(const QByteArray &bytes, QString *why = nullptr);

    // `settings` without the application's keys and the transient keys,
    // limited to keywords the session helper knows, with the local echo and
    // editing choices translated into the helper's values. What goes to a
    // helper always passes through here.
    static SettingsMap helperSettings(const SettingsMap &settings);

    // The library's order: by folder, then by name lower-cased in the
    // user's locale (session_order.h).
    static bool sortsBefore(const SavedSession &a, const SavedSession &b);

    friend bool operator==(const SavedSession &, const SavedSession &) = default;
};
std::size_t qHash(const SavedSession &session, std::size_t seed = 0);

struct DefaultSettings {
    qint64 schemaVersion = SavedSession::currentSchemaVersion;
    SettingsMap settings;
    std::optional<Timestamp> savedAt;

    DefaultSettings() = default;
    explicit DefaultSettings(SettingsMap settings, std::optional<Timestamp> savedAt = std::nullopt)
        : settings(std::move(settings)), savedAt(savedAt) {}

    DefaultSettings strippingTransientKeys() const;

    QJsonObject toJson() const;
    QByteArray toJsonBytes(JsonLayout layout = JsonLayout::Indented) const;
    static std::optional<DefaultSettings> fromJson(const QJsonObject &object, QString *why = nullptr);
    static std::optional<DefaultSettings> fromJsonBytes(const QByteArray &bytes, QString *why = nullptr);

    friend bool operator==(const DefaultSettings &, const DefaultSettings &) = default;
};

// The upper-case hyphenated form the files use.
QString uuidText(const QUuid &id);

} // namespace vendrel
