// One installation's sync, driven over standard input by the two-profile
// test: the real session library in $XDG_DATA_HOME, the real preferences
// in $XDG_CONFIG_HOME, the keyring of the process's own D-Bus session and
// the WebDAV server named in the preferences. One JSON command per line,
// one JSON answer per line ({"ok": ...} or {"event": ...}).
//
// Sync is on only while a "sync" command runs, so the test decides when
// each machine talks to the server. "pause" blocks the next request of a
// verb until the test writes "go", so that the test can act in the middle
// of a push (another machine's write, the server stopped).
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSocketNotifier>

#include "app/sync/model/cloud_sync.h"
#include "app/sync/model/pref_codec.h"
#include "core/secrets/keychain_async.h"

using namespace vendrel;

namespace {

// Compact JSON contains no line break, so one object is one line of the protocol. std::endl also
// flushes, so a test that waits on the other end of a pipe gets the answer at once.
void emitLine(const QJsonObject &object) {
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

// At end of input this returns an empty string, the same as for an empty line. Callers have to
// look at std::cin to tell the two apart.
std::string readLine() {
    std::string line;
    std::getline(std::cin, line);
    return line;
}

// Counts requests by verb and can hold one before it is made.
class PausingNetwork : public QNetworkAccessManager {
public:
    // Empty means that no pause is armed.
    QByteArray pauseVerb;
    // A position in the running count of pauseVerb, not a distance from now. The "pause" command
    // does that sum.
    int pauseAt = 0;
    // Grows for the life of the process and is never reset, so positions taken from it stay valid.
    QMap<QByteArray, int> counts;

protected:
    // The hold happens inside the call, before the base class has made a reply, so the server has
    // seen nothing of the request yet. It also blocks the event loop: no other reply, timer or
    // command is handled until the test answers.
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override {
        QByteArray verb = request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        // Requests made with sendCustomRequest carry their verb in the attribute. The built-in
        // operations leave it empty, so their verb comes from the operation.
        if (verb.isEmpty())
            verb = op == GetOperation ? "GET" : op == PutOperation ? "PUT" : op == DeleteOperation ? "DELETE" : "?";
        const int n = ++counts[verb];
        if (!pauseVerb.isEmpty() && verb == pauseVerb && n == pauseAt) {
            // Disarmed before the wait, so one "pause" command holds one request.
            pauseVerb.clear();
            emitLine({{QStringLiteral("event"), QStringLiteral("paused")}});
            // Reads standard input directly, past the notifier. Lines other than "go" are dropped,
            // and end of input ends the wait as well, because readLine() would otherwise return
            // empty strings forever.
            while (readLine() != "go" && std::cin) {
            }
        }
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

// JSON has no byte type, so bytes are wrapped in an object that can't be mistaken for a string
// preference: the bytes "ab" become {"bytes":"YWI="}. prefValue() undoes this.
QJsonValue prefJson(const QVariant &v) {
    if (v.typeId() == QMetaType::QByteArray)
        return QJsonObject{{QStringLiteral("bytes"), QString::fromLatin1(v.toByteArray().toBase64())}};
    return QJsonValue::fromVariant(v);
}

// The type comes from the registry of synced preferences, not from the JSON, since a JSON number
// alone doesn't say which stored type is meant. A key outside the registry gives an invalid
// QVariant, and JSON of the wrong kind gives the default of the conversion, such as false or 0.
QVariant prefValue(const QString &key, const QJsonValue &v) {
    const SyncedPref *pref = findSyncedPref(key);
    if (!pref)
        return {};
    switch (pref->type) {
    case PreferenceType::Bool: return v.toBool();
    case PreferenceType::Int: return v.toInt();
    case PreferenceType::StringList: return v.toVariant().toStringList();
    case PreferenceType::Bytes: return QByteArray::fromBase64(v.toObject().value(QStringLiteral("bytes")).toString().toLatin1());
    default: return v.toString();
    }
}

class Driver : public QObject {
public:
    // The nullptr means that no backend is injected, so the chooser provides one from the
    // preferences. The false turns autoStart off.
    Driver()
        : library(store, prefs),
          sync(library, prefs, &network, nullptr, false) {
        sync.setSavedSessionDeleted([this](const QUuid &id) { panesTold.append(id.toString(QUuid::WithoutBraces).toUpper()); });
        // As the program entry does: a remote "snippets" reloads the snippet store.
        sync.engine()->setOnPrefApplied([this](const QString &key) {
            applied.append(key);
            if (key == QLatin1String("snippets"))
                ++snippetReloads;
        });
        // Written before the first command is read, so a switch left on by an earlier process with
        // the same preferences doesn't count here.
        prefs.setBool(prefs::kICloudSyncEnabled, false);
        // This is where a "sync" command gets its answer. The flag makes it one answer for each
        // command and drops the end of a run that nobody asked for.
        connect(sync.engine(), &SyncEngine::runFinished, this, [this] {
            if (!waitingForRun)
                return;
            waitingForRun = false;
            const SyncEngine *engine = sync.engine();
            // Status and error are read while sync is still on, because switching it off can
            // change the status. The switch goes off before the line is written, so the test's
            // next command finds sync off.
            QJsonObject answer{{QStringLiteral("ok"), true},
                               {QStringLiteral("status"), QString::fromLatin1(SyncEngine::statusName(engine->status()))},
                               {QStringLiteral("lastError"), engine->lastError()}};
            sync.engine()->setEnabled(false);
            emitLine(answer);
        });
        // Answers "configure". A null backend or one without a host, such as NoServerBackend,
        // doesn't count, so the test hears "ok" only when a real server is in place.
        connect(sync.chooser(), &SyncBackendChooser::backendChanged, this, [this](SyncBackend *backend) {
            if (waitingForBackend && backend != nullptr && !backend->containerEnvironment().isEmpty()) {
                waitingForBackend = false;
                emitLine({{QStringLiteral("ok"), true}});
            }
        });
        // Descriptor 0 is watched from the event loop, so network and keyring replies go on being
        // handled between commands. Each activation handles one line.
        notifier = new QSocketNotifier(0, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { command(); });
    }

    // Reports "ready" at once when no server is configured or its backend already exists.
    // Otherwise the event waits for the chooser to announce a backend with a host.
    void start() {
        if (prefs.stringValue(prefs::kSyncServerURL).isEmpty() || !sync.engine()->containerEnvironment().isEmpty())
            emitLine({{QStringLiteral("event"), QStringLiteral("ready")}});
        else
            waitingForReady = true;
        connect(sync.chooser(), &SyncBackendChooser::backendChanged, this, [this](SyncBackend *backend) {
            if (waitingForReady && !backend->containerEnvironment().isEmpty()) {
                waitingForReady = false;
                emitLine({{QStringLiteral("event"), QStringLiteral("ready")}});
            }
        });
    }

private:
    // Commands that finish at once fall through to the common "ok" at the end. Those with data to
    // return, or whose result comes later through a callback or signal, return early, so that a
    // command isn't answered twice.
    void command() {
        const std::string line = readLine();
        // The test closing its end stops the process. A last line without a newline is still
        // handled, since getline sets only the end-of-file bit for it.
        if (!std::cin) {
            QCoreApplication::quit();
            return;
        }
        // Text that isn't a JSON object gives an empty object and so an empty cmd, which is
        // answered at the end as an unknown command.
        const QJsonObject c = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        const QString cmd = c.value(QStringLiteral("cmd")).toString();
        if (cmd == u"configure") {
            // The password is stored first, so that the backend made for the
            // new address reads it.
            const QString url = c.value(QStringLiteral("url")).toString();
            QByteArray pw = c.value(QStringLiteral("password")).toString().toUtf8();
            const Secret secret(std::string_view(pw.constData(), std::size_t(pw.size())));
            wipe(pw);
            KeychainStore::saveAsync(syncPasswordAccount(url), secret, this, [this, url, c](auto error) {
                if (error)
                    return emitLine({{QStringLiteral("ok"), false}});
                // Raised only after the password is stored, and before the preferences change, so
                // that a backendChanged emitted inside the calls below is answered too.
                waitingForBackend = true;
                prefs.setString(prefs::kSyncUser, c.value(QStringLiteral("user")).toString());
                // Writing the same address again would leave the preference as it was, so a new
                // password or user for a known server needs an explicit reload.
                if (prefs.stringValue(prefs::kSyncServerURL) == url)
                    sync.chooser()->reload();
                else
                    prefs.setString(prefs::kSyncServerURL, url);
            });
            return;
        }
        if (cmd == u"keyring") {
            // A saved password or passphrase of this machine, which must never travel.
            QByteArray pw = c.value(QStringLiteral("secret")).toString().toUtf8();
            const Secret secret(std::string_view(pw.constData(), std::size_t(pw.size())));
            wipe(pw);
            KeychainStore::saveAsync(c.value(QStringLiteral("account")).toString(), secret, this,
                                     [](auto error) { emitLine({{QStringLiteral("ok"), !error}}); });
            return;
        }
        if (cmd == u"sync") {
            // Set before the switch, so that a run ending inside setEnabled() would still be
            // answered. The answer itself comes from the runFinished handler.
            waitingForRun = true;
            sync.engine()->setEnabled(true);
            return;
        }
        if (cmd == u"pause") {
            network.pauseVerb = c.value(QStringLiteral("verb")).toString().toLatin1();
            // Turns "the nth from now" into a position in the count. With 4 PUTs already made and
            // nth 2, the sixth PUT is held. Without nth, the next one is.
            network.pauseAt = network.counts.value(network.pauseVerb) + c.value(QStringLiteral("nth")).toInt(1);
        } else if (cmd == u"save_session") {
            SavedSession s;
            const QString id = c.value(QStringLiteral("id")).toString();
            // A known id starts from the stored session, so fields and settings that the command
            // doesn't name survive. An unknown id creates a session under that id, which lets two
            // machines use the same one. No id gives a random one.
            if (!id.isEmpty() && library.session(QUuid::fromString(id)))
                s = *library.session(QUuid::fromString(id));
            else
                s.id = id.isEmpty() ? QUuid::createUuid() : QUuid::fromString(id);
            if (c.contains(QStringLiteral("name")))
                s.name = c.value(QStringLiteral("name")).toString();
            const QJsonObject settings = c.value(QStringLiteral("settings")).toObject();
            for (auto it = settings.begin(); it != settings.end(); ++it)
                s.settings.insert(it.key(), it.value().toString());
            s = library.save(s);
            return emitLine({{QStringLiteral("ok"), true}, {QStringLiteral("id"), s.idText()}});
        } else if (cmd == u"delete_session") {
            library.deleteSession(QUuid::fromString(c.value(QStringLiteral("id")).toString()));
        } else if (cmd == u"save_defaults") {
            // Starts empty, unlike save_session: the library is given just the settings named in
            // the command.
            SettingsMap settings;
            const QJsonObject object = c.value(QStringLiteral("settings")).toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                settings.insert(it.key(), it.value().toString());
            library.saveDefaults(settings);
        } else if (cmd == u"set_pref") {
            const QString key = c.value(QStringLiteral("key")).toString();
            prefs.setValue(key, prefValue(key, c.value(QStringLiteral("value"))));
        } else if (cmd == u"remove_pref") {
            prefs.remove(c.value(QStringLiteral("key")).toString());
        } else if (cmd == u"forget_token") {
            prefs.remove(prefs::kICloudZoneToken);
        } else if (cmd == u"dump") {
            return emitLine(dump());
        } else if (cmd == u"quit") {
            QCoreApplication::quit();
            return;
        } else {
            return emitLine({{QStringLiteral("ok"), false}, {QStringLiteral("error"), cmd}});
        }
        emitLine({{QStringLiteral("ok"), true}});
    }

    // A snapshot of the local state for the test to compare between machines. It reads without
    // changing anything, so it can be asked for at any point between commands.
    QJsonObject dump() {
        QJsonObject sessions;
        for (const SavedSession &s : library.sessions())
            sessions.insert(s.idText(), s.toJson());
        QJsonObject prefValues;
        // Only preferences that are really stored are listed, so the test can tell a missing one
        // from one that holds its default value.
        for (const SyncedPref &pref : syncedPrefKeys())
            if (prefs.contains(pref.key))
                prefValues.insert(QString::fromLatin1(pref.key), prefJson(prefs.value(pref.key)));
        QJsonObject dirty;
        const PrefTracker::DirtyMap map = sync.prefTracker()->loadDirtyPrefs();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            dirty.insert(it.key(), it.value());
        QJsonObject pending;
        const QMap<QString, double> deletions = sync.librarySync()->pendingDeletions();
        for (auto it = deletions.cbegin(); it != deletions.cend(); ++it)
            pending.insert(it.key(), it.value());
        return {{QStringLiteral("ok"), true},
                {QStringLiteral("sessions"), sessions},
                {QStringLiteral("defaults"), library.defaults().toJson()},
                {QStringLiteral("prefs"), prefValues},
                {QStringLiteral("dirty"), dirty},
                {QStringLiteral("pending"), pending},
                {QStringLiteral("token"), QString::fromLatin1(prefs.bytesValue(prefs::kICloudZoneToken).toBase64())},
                {QStringLiteral("applied"), QJsonArray::fromStringList(applied)},
                {QStringLiteral("snippetReloads"), snippetReloads},
                {QStringLiteral("panesTold"), QJsonArray::fromStringList(panesTold)}};
    }

    // The order of these members matters. The library is built on store and prefs, and sync on
    // library, prefs and network, so each must be declared after what it refers to. Destruction
    // runs backwards and takes sync down first.
    Preferences prefs;
    SessionStore store;
    SessionLibrary library;
    PausingNetwork network;
    CloudSync sync;
    QSocketNotifier *notifier = nullptr;
    // The three flags mark an answer still owed to the test. Each is cleared just before its line
    // is written.
    bool waitingForRun = false;
    bool waitingForBackend = false;
    bool waitingForReady = false;
    // This list, panesTold and snippetReloads collect over the whole process, so a test looks at
    // what was added since its last dump.
    QStringList applied;
    QStringList panesTold;
    int snippetReloads = 0;
};

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Created after the application object, which the socket notifier needs, and destroyed before
    // it.
    Driver driver;
    driver.start();
    return app.exec();
}
