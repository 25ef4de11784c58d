/*
 * Decides what a category's settings show and which of them need an override. A value is looked up
 * in the overrides, then the inherited map, then the catalogue, and the protocol found in the same
 * way filters the settings that gridItems() arranges into rows. setValue() works on a copy of the
 * overrides, may adjust the port along with the protocol, and hands the copy back in one go.
 */
#include "app/settings/model/category_editor_model.h"

#include <QCoreApplication>
#include <QStringList>

namespace vendrel {
namespace {

const QString &protocolKey() {
    static const QString key = QStringLiteral("Protocol");
    return key;
}

const QString &portKey() {
    static const QString key = QStringLiteral("PortNumber");
    return key;
}

bool takesWholeRow(const SettingSpec &spec) {
    return spec.kind.type == SettingSpec::Kind::Map || spec.kind.type == SettingSpec::Kind::StringList;
}

} // namespace

// The type's number comes first, so a lone toggle and a lone field never share a name. A pair of
// Protocol and PortNumber gives "0:Protocol,PortNumber".
QString SettingsGridItem::identity() const {
    QStringList keys;
    for (const SettingSpec *spec : specs)
        keys.append(spec->key);
    return QString::number(int(type)) + QLatin1Char(':') + keys.join(QLatin1Char(','));
}

SettingsCategoryEditorModel::SettingsCategoryEditorModel(const SettingCategory &category,
                                                         SettingsMapBinding overrides, SettingsMap inherited)
    : category_(&category), overrides_(std::move(overrides)), inherited_(std::move(inherited)) {}

QString SettingsCategoryEditorModel::protocol() const {
    // Kept in a local because get() returns the map by value and the iterator points into it.
    const SettingsMap map = overrides_.get();
    if (auto it = map.constFind(protocolKey()); it != map.cend())
        return *it;
    if (auto it = inherited_.constFind(protocolKey()); it != inherited_.cend())
        return *it;
    return QStringLiteral("ssh");
}

// What the setting would show without an override. write() compares against this, so it must not
// look at the overrides.
QString SettingsCategoryEditorModel::baseline(const SettingSpec &spec) const {
    if (auto it = inherited_.constFind(spec.key); it != inherited_.cend())
        return *it;
    return spec.fallback;
}

// Being present is what counts, not being filled: an override stored as an empty string still
// hides the inherited value.
QString SettingsCategoryEditorModel::value(const SettingSpec &spec) const {
    const SettingsMap map = overrides_.get();
    if (auto it = map.constFind(spec.key); it != map.cend())
        return *it;
    return baseline(spec);
}

// A keyword the catalogue lacks has no fallback, so it gives an empty string when neither map
// holds it.
QString SettingsCategoryEditorModel::value(const QString &key) const {
    if (const SettingSpec *spec = SettingCategory::spec(key))
        return value(*spec);
    const SettingsMap map = overrides_.get();
    if (auto it = map.constFind(key); it != map.cend())
        return *it;
    return inherited_.value(key);
}

bool SettingsCategoryEditorModel::isVisible(const SettingSpec &spec) const { return spec.appliesTo(protocol()); }

// The protocol is read once, ahead of the loop, since each reading fetches the whole overrides
// map. The pointers returned lead into the category's own list.
QList<const SettingSpec *> SettingsCategoryEditorModel::visibleSpecs() const {
    const QString p = protocol();
    QList<const SettingSpec *> out;
    for (const SettingSpec &spec : category_->specs)
        if (spec.appliesTo(p))
            out.append(&spec);
    return out;
}

QList<SettingsGridItem> SettingsCategoryEditorModel::gridItems() const { return gridItems(visibleSpecs()); }

// Keeps the order and puts each setting in exactly one row. With F for a field, T for a toggle and
// M for a map, F1 F2 F3 T1 T2 M F4 becomes the rows F1+F2, F3, T1+T2, M, F4: F3 stands alone
// because a toggle follows it.
QList<SettingsGridItem> SettingsCategoryEditorModel::gridItems(const QList<const SettingSpec *> &visible) {
    QList<SettingsGridItem> rows;
    qsizetype i = 0;
    while (i < visible.size()) {
        const SettingSpec *current = visible[i];
        if (current->kind.type == SettingSpec::Kind::Toggle) {
            SettingsGridItem run{SettingsGridItem::Toggles, {}};
            while (i < visible.size() && visible[i]->kind.type == SettingSpec::Kind::Toggle)
                run.specs.append(visible[i++]);
            rows.append(run);
        } else if (takesWholeRow(*current)) {
            rows.append({SettingsGridItem::Full, {current}});
            ++i;
        } else if (i + 1 < visible.size() && visible[i + 1]->kind.type != SettingSpec::Kind::Toggle &&
                   !takesWholeRow(*visible[i + 1])) {
            rows.append({SettingsGridItem::Pair, {current, visible[i + 1]}});
            i += 2;
        } else {
            rows.append({SettingsGridItem::Pair, {current}});
            ++i;
        }
    }
    return rows;
}

// With an inherited "2222", writing "2222" drops the override, so a later change of the inherited
// value shows through; writing "22" stores it.
void SettingsCategoryEditorModel::write(SettingsMap &map, const QString &value, const QString &key) const {
    const SettingSpec *spec = SettingCategory::spec(key);
    if (spec && value == baseline(*spec))
        map.remove(key);
    else
        map.insert(key, value);
}

void SettingsCategoryEditorModel::setValue(const QString &value, const QString &key) {
    SettingsMap map = overrides_.get();
    const SettingSpec *spec = SettingCategory::spec(key);
    // The old value has to be taken before write() changes the map, as the port step below needs
    // the former protocol.
    QString previous;
    if (auto it = map.constFind(key); it != map.cend())
        previous = *it;
    else if (spec)
        previous = baseline(*spec);
    write(map, value, key);

    const SettingSpec *port = SettingCategory::spec(portKey());
    if (key == protocolKey() && value != QLatin1String("local") && port) {
        const std::optional<int> next = SettingSpec::defaultPort(value);
        if (next && *next > 0) {
            const std::optional<int> before = SettingSpec::defaultPort(previous);
            // The port moves only if it still shows the old default. With defaults of 22 before
            // and 23 after, a shown "22" becomes "23", while a port of "2222" stays.
            const QString shownPort = map.contains(portKey()) ? map.value(portKey()) : baseline(*port);
            if (before && shownPort == QString::number(*before))
                write(map, QString::number(*next), portKey());
        }
    }
    // One write for the setting and its follow-up, so the caller saves once.
    overrides_.set(map);
}

// The function looks the value up at each call, so it follows later changes. It holds a plain
// pointer to the model and must not be called after the model is gone; the same goes for writer().
std::function<QString()> SettingsCategoryEditorModel::reader(const QString &key) const {
    return [this, key] { return value(key); };
}

std::function<void(const QString &)> SettingsCategoryEditorModel::writer(const QString &key) {
    return [this, key](const QString &v) { setValue(v, key); };
}

QString SettingsCategoryEditorModel::hint(const QString &key) {
    if (key == QLatin1String("LogFileName"))
        return QCoreApplication::translate("SettingsCategoryEditor",
                                           "Relative paths start in your home folder. &H is replaced by the host "
                                           "name, &Y&M&D by the date, &T by the time.");
    if (key == QLatin1String("PublicKeyFile"))
        return QCoreApplication::translate("SettingsCategoryEditor",
                                           "Vendrel (.zvk) and OpenSSH private keys are supported.");
    return {};
}

} // namespace vendrel
