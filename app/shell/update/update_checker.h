// The update checker and installer: the update preferences, the hourly due
// check, the HTTPS version feed, the offer the library window shows and
// the in-place install of a user-owned tree. The windows observe this
// object's state through its signals; it shows nothing itself.
#pragma once

#include "app/shell/update/install_location.h"
#include "core/base/semver.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace vendrel {

class Preferences;
class UpdateInstall;

// What the checker needs of the application's quit handling: a quit
// request whose answer says whether the application is now quitting. With
// a prepared update the quit asks no questions; at termination, after its
// own teardown, the quit handling calls runPendingUpdateSwapAtExit()
// (update_swap.h).
class UpdateQuitHost {
public:
    virtual ~UpdateQuitHost() = default;
    virtual void requestQuit(std::function<void(bool quitting)> answer) = 0;
};

// The build's update settings, replaceable by tests.
struct UpdateConfig {
    QUrl baseUrl;           // https; VERSION and the archives live below it
    QString publicKey;      // the release key (base64 or an ssh-ed25519 line); empty: none
    QString currentVersion; // the running program's version
    InstallLocation install;
    std::function<double()> now; // seconds since 1970

    // The build's cache values (VENDREL_UPDATE_BASE_URL,
    // VENDREL_UPDATE_PUBLIC_KEY), the project version, the running
    // program's install location and the system clock.
    static UpdateConfig fromBuild();
};

class UpdateChecker : public QObject {
    Q_OBJECT
public:
    struct AvailableUpdate {
        SemVer version;
        QString versionString;         // the word as the feed spells it
        std::optional<QString> sha256; // 64 lower-case hex digits
        bool operator==(const AvailableUpdate &o) const { return versionString == o.versionString; }
    };

    enum class Phase { Idle, Downloading, Verifying, Installing, Restarting };
    struct InstallPhase {
        Phase phase = Phase::Idle;
        qint64 received = 0;
        std::optional<qint64> total;
        bool operator==(const InstallPhase &) const = default;
    };

    struct CheckOutcome {
        bool ok = false;
        QString error; // why reading the version file failed
    };

    static constexpr int kDueIntervalMs = 3600 * 1000;

    // `network` belongs to the owner and must outlive the checker; so must
    // `preferences`. Starts the hourly timer; checks nothing yet.
    UpdateChecker(Preferences *preferences, QNetworkAccessManager *network,
                  UpdateConfig config = UpdateConfig::fromBuild(), QObject *parent = nullptr);
    ~UpdateChecker() override;

    // Preferences.
    QString policy() const;
    void setPolicy(const QString &policy);
    QString frequency() const;
    void setFrequency(const QString &frequency);
    double lastCheckAt() const;
    QString snoozed() const;
    void setSnoozed(const QString &version);

    const std::optional<AvailableUpdate> &available() const { return available_; }
    void clearAvailable();
    bool busy() const { return busy_; }
    InstallPhase installPhase() const { return phase_; }
    const std::optional<QString> &installError() const { return installError_; }
    void clearInstallError();
    bool checking() const { return checking_; }
    bool quitForUpdate() const { return quitForUpdate_; }
    QString currentVersion() const { return config_.currentVersion; }
    const UpdateConfig &config() const { return config_; }
    const QTimer *dueTimer() const { return dueTimer_; }

    QUrl versionFileUrl() const;
    QUrl archiveUrl() const;
    QUrl signatureUrl() const;
    QUrl packageUrl() const;
    // What "Download" opens: the package for a package install, else the archive.
    QUrl downloadUrl() const;
    bool canInstallInPlace() const;

    // Starts a scheduled check when one is due.
    void checkIfDue();
    // Reads the version file and updates the offer; `done` gets whether the
    // file was read (the settings window's "Check Now" tells a failure
    // apart from "up to date").
    void check(bool userInitiated, std::function<void(CheckOutcome)> done = {});

    // The library window's offer ("Update available").
    bool offerShown(bool appLocked) const { return available_ && !appLocked; }
    bool offerInstallsInPlace() const;
    QString offerTitle() const;
    QString offerMessage() const;
    QString offerAcceptText() const; // "Do it" or "Download"
    QString offerCancelText() const; // "Next time" or "Later"
    // "Do it" installs; "Download" opens downloadUrl() through `openUrl`
    // and snoozes. Either way the offer is cleared.
    void acceptOffer();
    // "Later" / "Next time": snoozes the offered version, clears the offer.
    void postponeOffer();
    void setUrlOpener(std::function<void(const QUrl &)> openUrl) { openUrl_ = std::move(openUrl); }

    // The window's appearance and unlock (not the initial lock state).
    void windowShown() { checkIfDue(); }
    void appLockChanged(bool locked) {
        if (!locked)
            checkIfDue();
    }

    // The install.
    void install(const AvailableUpdate &update);
    void setQuitHost(UpdateQuitHost *host) { quitHost_ = host; }
    // Asks the application to quit into the prepared update, once.
    void quitForPendingUpdate();

    // The progress sheet "Updating Vendrel".
    static QString progressHeadline();
    QString phaseText() const;
    // received / total from 0 to 1, or none for an indeterminate bar.
    std::optional<double> progressFraction() const;
    // "received" or "received / total" in QLocale's data sizes; empty
    // outside the download.
    QString byteLine() const;
    // Escape and closing do nothing while the sheet shows.
    bool progressSheetShown() const { return phase_.phase != Phase::Idle; }

signals:
    void preferencesChanged();
    void availableChanged();
    void busyChanged();
    void installPhaseChanged();
    void installErrorChanged();
    void checkFinished(bool ok, const QString &error);

private:
    friend class UpdateInstall;
    double now() const;
    void setBusy(bool busy);
    void setPhase(InstallPhase phase);
    void setAvailable(std::optional<AvailableUpdate> update);
    void installFailed(const QString &error);
    void installPrepared();

    Preferences *prefs_;
    QPointer<QNetworkAccessManager> network_;
    UpdateConfig config_;
    std::optional<AvailableUpdate> available_;
    bool busy_ = false;
    InstallPhase phase_;
    std::optional<QString> installError_;
    bool checking_ = false;
    QTimer *dueTimer_ = nullptr;
    bool quitForUpdate_ = false;
    QPointer<UpdateInstall> running_;
    UpdateQuitHost *quitHost_ = nullptr;
    std::function<void(const QUrl &)> openUrl_;
};

} // namespace vendrel
