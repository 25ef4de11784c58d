/*
 * Keeps typed preferences in one INI file through QSettings. The catalogue row found for a key
 * drives reading, writing and removing: its type picks how toStored shapes a value and how
 * fromStored checks it on the way back, and its fallback fills in when nothing usable is stored. A
 * failed conversion is an invalid QVariant, while the two writing methods return an error text
 * that is empty on success. Both sync to disk before they emit the change signal, which watchers
 * filter by key.
 */
#include "core/settings/preferences.h"

#include "core/base/xdg_paths.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace vendrel {
namespace {

// Scalars and lists are stored as text the reader below parses back
// strictly, so the INI file stays readable and a hand-edited value of the
// wrong form reads as absent rather than as something else.
QVariant fromStored(PreferenceType type, const QVariant &raw) {
    // QSettings can hand back other types than text, for example a string list for an unquoted
    // value with commas. Such a value leaves text empty and is refused by the isText tests below.
    const bool isText = raw.typeId() == QMetaType::QString;
    const QString text = isText ? raw.toString() : QString();
    bool ok = false;
    switch (type) {
    case PreferenceType::Bool:
        if (isText && text == QLatin1String("true"))
            return true;
        if (isText && text == QLatin1String("false"))
            return false;
        return {};
    case PreferenceType::Int: {
        // Empty text and numbers outside int, such as "2147483648", leave ok false and so read as
        // absent.
        const int v = text.toInt(&ok);
        return isText && ok ? QVariant(v) : QVariant();
    }
    case PreferenceType::Double: {
        const double v = text.toDouble(&ok);
        return isText && ok && std::isfinite(v) ? QVariant(v) : QVariant();
    }
    case PreferenceType::String:
        return isText ? raw : QVariant();
    case PreferenceType::StringList: {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (!isText || !doc.isArray())
            return {};
        QStringList out;
        for (const QJsonValue &v : doc.array()) {
            // One element that is not a string voids the whole list: ["a",1] reads as absent, not
            // as ["a"].
            if (!v.isString())
                return {};
            out.append(v.toString());
        }
        return out;
    }
    // The INI format marks byte arrays apart from text, so their type survives the round trip and
    // plain text under such a key is refused.
    case PreferenceType::Bytes:
        return raw.typeId() == QMetaType::QByteArray ? raw : QVariant();
    case PreferenceType::Map: {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        return isText && doc.isObject() ? QVariant(doc.object().toVariantMap()) : QVariant();
    }
    }
    return {};
}

bool isNumber(const QVariant &v) {
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A bool does not count as a number here, so true cannot be stored under an Int key.
bool isInteger(const QVariant &v) { return isNumber(v) && v.typeId() != QMetaType::Double &&
                                           v.typeId() != QMetaType::Float; }

// The stored form of `value`, or an invalid QVariant when it is not of the
// key's type.
QVariant toStored(PreferenceType type, const QVariant &value) {
    switch (type) {
    case PreferenceType::Bool:
        if (value.typeId() != QMetaType::Bool)
            return {};
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case PreferenceType::Int: {
        if (!isInteger(value))
            return {};
        bool ok = false;
        // The range is tested in 64 bits before anything is narrowed, so a LongLong of 2147483648
        // is refused rather than wrapped to a negative int.
        const qlonglong v = value.toLongLong(&ok);
        if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return {};
        return QString::number(v);
    }
    case PreferenceType::Double: {
        if (!isNumber(value) || !std::isfinite(value.toDouble()))
            return {};
        // Seventeen significant digits let any finite double read back as exactly the same value;
        // with fewer, the comparison in setValue could see a change where there is none.
        return QString::number(value.toDouble(), 'g', 17);
    }
    case PreferenceType::String:
        return value.typeId() == QMetaType::QString ? value : QVariant();
    case PreferenceType::StringList: {
        QJsonArray array;
        if (value.typeId() == QMetaType::QStringList) {
            for (const QString &s : value.toStringList())
                array.append(s);
        } else if (value.typeId() == QMetaType::QVariantList) {
            // A generic list is accepted only if each element is a string; nothing is converted.
            // An empty list becomes "[]", which counts as a stored value, unlike a missing key.
            for (const QVariant &v : value.toList()) {
                if (v.typeId() != QMetaType::QString)
                    return {};
                array.append(v.toString());
            }
        } else {
            return {};
        }
        return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
    }
    case PreferenceType::Bytes:
        return value.typeId() == QMetaType::QByteArray ? value : QVariant();
    case PreferenceType::Map: {
        if (value.typeId() != QMetaType::QVariantMap)
            return {};
        const QJsonObject object = QJsonObject::fromVariantMap(value.toMap());
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    }
    return {};
}

// Empty text is not valid JSON, so empty list and map fallbacks are built directly instead of
// being parsed. Bytes also bypass fromStored, which would refuse text for that type. The other
// types go through the same parser as stored values.
QVariant fallbackValue(const PreferenceKey &key) {
    const QString text = QString::fromUtf8(key.fallback);
    switch (key.type) {
    case PreferenceType::StringList:
        return text.isEmpty() ? QVariant(QStringList()) : fromStored(key.type, text);
    case PreferenceType::Bytes:
        return text.toUtf8();
    case PreferenceType::Map:
        return text.isEmpty() ? QVariant(QVariantMap()) : fromStored(key.type, text);
    default:
        return fromStored(key.type, text);
    }
}

} // namespace

Preferences::Preferences(const QString &filePath, QObject *parent) : QObject(parent) {
    // A missing folder is made private; a failure shows as a write error.
    (void)makePrivateFolder(QFileInfo(filePath).absolutePath());
    settings_ = std::make_unique<QSettings>(filePath, QSettings::IniFormat);
}

Preferences::~Preferences() = default;

QString Preferences::defaultFilePath() { return configRoot() + QStringLiteral("/Vendrel.conf"); }

QString Preferences::filePath() const { return settings_->fileName(); }

// A missing entry and a malformed one both come back invalid, so the callers treat the two alike.
QVariant Preferences::stored(const PreferenceKey &key) const {
    const QString name = QString::fromUtf8(key.name);
    if (!settings_->contains(name))
        return {};
    return fromStored(key.type, settings_->value(name));
}

bool Preferences::contains(QAnyStringView key) const {
    const PreferenceKey *row = findPreference(key);
    return row && stored(*row).isValid();
}

QVariant Preferences::value(QAnyStringView key) const {
    const PreferenceKey *row = findPreference(key);
    if (!row)
        return {};
    // Only a key without a catalogue row ends in an invalid result above; a listed key with no
    // usable entry gets its fallback.
    const QVariant v = stored(*row);
    return v.isValid() ? v : fallbackValue(*row);
}

QString Preferences::setValue(QAnyStringView key, const QVariant &value) {
    const PreferenceKey *row = findPreference(key);
    if (!row)
        return QStringLiteral("Unknown preference \"%1\"").arg(key.toString());
    const QVariant form = toStored(row->type, value);
    if (!form.isValid())
        return QStringLiteral("Wrong type of value for the preference \"%1\"").arg(key.toString());
    const QString name = QString::fromUtf8(row->name);
    const QVariant before = stored(*row);
    // The new value is compared after a trip through its stored form, so both sides have the type
    // a read gives: a LongLong 15 equals a stored int 15, and nothing is written or signalled.
    // With no valid entry the value is written even if it equals the fallback.
    if (before.isValid() && before == fromStored(row->type, form))
        return {};
    settings_->setValue(name, form);
    // Syncing now makes the write happen before status() is asked, so a failure can be returned to
    // this caller.
    settings_->sync();
    const QString error = settings_->status() == QSettings::NoError
                              ? QString()
                              : QStringLiteral("Could not write the preferences to %1").arg(filePath());
    // The signal goes out even after a failed write. The error text is already fixed, so a slot
    // that sets another preference cannot alter what this call returns.
    emit changed(name);
    return error;
}

QString Preferences::remove(QAnyStringView key) {
    const PreferenceKey *row = findPreference(key);
    if (!row)
        return QStringLiteral("Unknown preference \"%1\"").arg(key.toString());
    const QString name = QString::fromUtf8(row->name);
    if (!settings_->contains(name))
        return {};
    // Must be read before the entry is removed. A malformed entry is deleted from the file without
    // a signal, since readers got the fallback before and still do.
    const bool hadValue = stored(*row).isValid();
    settings_->remove(name);
    settings_->sync();
    const QString error = settings_->status() == QSettings::NoError
                              ? QString()
                              : QStringLiteral("Could not write the preferences to %1").arg(filePath());
    if (hadValue)
        emit changed(name);
    return error;
}

// The callback receives no value and is not run at the start, so a caller reads the current value
// itself. The key is copied into the lambda because the view may not outlive this call. The
// connection ends when context is destroyed, so context must be a live object that covers whatever
// onChange uses.
QMetaObject::Connection Preferences::watch(QAnyStringView key, const QObject *context,
                                           std::function<void()> onChange) {
    return connect(this, &Preferences::changed, context,
                   [name = key.toString(), onChange = std::move(onChange)](const QString &k) {
                       if (k == name)
                           onChange();
                   });
}

} // namespace vendrel
