// The application's user defaults: one object over an INI file in
// $XDG_CONFIG_HOME/Vendrel/. The object graph holds the one instance and
// hands it to whoever reads or writes a preference, so that every write
// passes here and changed() reports each of them.
#pragma once

#include "core/settings/preference_keys.h"

#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QAnyStringView>
#include <QVariant>

#include <functional>
#include <memory>

namespace vendrel {

class Preferences : public QObject {
    Q_OBJECT
public:
    // Over `filePath` (an INI file; its folder is made private when
    // missing). The default is defaultFilePath().
    explicit Preferences(const QString &filePath = defaultFilePath(), QObject *parent = nullptr);
    ~Preferences() override;

    // $XDG_CONFIG_HOME/Vendrel/Vendrel.conf, read from the environment now.
    static QString defaultFilePath();
    QString filePath() const;

    // Whether a value of the key's catalogue type is stored.
    bool contains(QAnyStringView key) const;

    // The stored value converted to the key's catalogue type: QVariant of
    // bool, int, double, QString, QStringList, QByteArray or QVariantMap.
    // The catalogue's fallback when nothing of that type is stored; an
    // invalid QVariant for a key the catalogue does not list.
    QVariant value(QAnyStringView key) const;

    // Stores `value` (converted to the key's type); changed(key) follows
    // when the stored value differs from before. Returns an empty string,
    // or why nothing was stored (an unknown key, a value that does not
    // convert, a file that cannot be written).
    QString setValue(QAnyStringView key, const QVariant &value);
    // Removes the key; changed(key) follows when a value was stored.
    QString remove(QAnyStringView key);

    bool boolValue(QAnyStringView key) const { return value(key).toBool(); }
    int intValue(QAnyStringView key) const { return value(key).toInt(); }
    double doubleValue(QAnyStringView key) const { return value(key).toDouble(); }
    QString stringValue(QAnyStringView key) const { return value(key).toString(); }
    QStringList stringListValue(QAnyStringView key) const { return value(key).toStringList(); }
    QByteArray bytesValue(QAnyStringView key) const { return value(key).toByteArray(); }
    QVariantMap mapValue(QAnyStringView key) const { return value(key).toMap(); }

    QString setBool(QAnyStringView key, bool v) { return setValue(key, v); }
    QString setInt(QAnyStringView key, int v) { return setValue(key, v); }
    QString setDouble(QAnyStringView key, double v) { return setValue(key, v); }
    QString setString(QAnyStringView key, const QString &v) { return setValue(key, v); }
    QString setStringList(QAnyStringView key, const QStringList &v) { return setValue(key, v); }
    QString setBytes(QAnyStringView key, const QByteArray &v) { return setValue(key, v); }
    QString setMap(QAnyStringView key, const QVariantMap &v) { return setValue(key, v); }

    // Calls `onChange` (on this thread) after each change of `key`, while
    // `context` lives: the per-key form of changed().
    QMetaObject::Connection watch(QAnyStringView key, const QObject *context,
                                  std::function<void()> onChange);

signals:
    // After every change of a stored value, with the key's name.
    void changed(const QString &key);

private:
    QVariant stored(const PreferenceKey &key) const;

    std::unique_ptr<QSettings> settings_;
};

} // namespace vendrel
