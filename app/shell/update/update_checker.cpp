/*
 * Decides when to look for a new version, turns the feed's answer into an offer, and carries an
 * accepted offer through to the quit that swaps the new tree in. Due checks and user checks meet
 * in check(), whose result goes through setAvailable(). acceptOffer() either opens the download or
 * calls install(), which hands the work to an UpdateInstall; that object reports back through
 * setPhase() and then installFailed() or installPrepared(). busy_ stays set from the start of an
 * install until it fails or the quit is refused, and it holds back scheduled checks and second
 * installs meanwhile.
 */
#include "app/shell/update/update_checker.h"

#include "app/shell/update/update_install.h"
#include "app/shell/update/update_signature.h"
#include "app/shell/update/update_swap.h"
#include "app/shell/update/version_feed.h"
#include "core/settings/preferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimer>

#include <limits>

#ifndef VENDREL_VERSION
// The fallbacks keep the file compiling when the build defines none of these values.
#define VENDREL_VERSION "0"
#endif
#ifndef VENDREL_UPDATE_BASE_URL
#define VENDREL_UPDATE_BASE_URL ""
#endif
#ifndef VENDREL_UPDATE_PUBLIC_KEY
#define VENDREL_UPDATE_PUBLIC_KEY ""
#endif

Q_LOGGING_CATEGORY(lcUpdate, "vendrel.update")

namespace vendrel {

UpdateConfig UpdateConfig::fromBuild() {
    UpdateConfig c;
    c.baseUrl = QUrl(QStringLiteral(VENDREL_UPDATE_BASE_URL));
    c.publicKey = QStringLiteral(VENDREL_UPDATE_PUBLIC_KEY);
    c.currentVersion = QStringLiteral(VENDREL_VERSION);
    c.install = InstallLocation::detect(QCoreApplication::applicationDirPath());
    c.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    return c;
}

UpdateChecker::UpdateChecker(Preferences *preferences, QNetworkAccessManager *network,
                             UpdateConfig config, QObject *parent)
    : QObject(parent), prefs_(preferences), network_(network), config_(std::move(config)) {
    if (config_.currentVersion.isEmpty())
        config_.currentVersion = QStringLiteral("0");
    dueTimer_ = new QTimer(this);
    dueTimer_->setInterval(kDueIntervalMs);
    // The timer is the checker's child, so a tick never outlives it.
    connect(dueTimer_, &QTimer::timeout, this, &UpdateChecker::checkIfDue);
    dueTimer_->start();
    // The setters below write to the preferences and emit nothing themselves; this watch turns a
    // change of any of the four keys into the one signal.
    for (const char *key : {prefs::kUpdatePolicy, prefs::kUpdateFrequency, prefs::kLastUpdateCheckAt,
                            prefs::kSnoozedUpdateVersion})
        prefs_->watch(QLatin1String(key), this, [this] { emit preferencesChanged(); });
}

UpdateChecker::~UpdateChecker() = default;

QString UpdateChecker::policy() const { return prefs_->stringValue(prefs::kUpdatePolicy); }
void UpdateChecker::setPolicy(const QString &v) { prefs_->setString(prefs::kUpdatePolicy, v); }
QString UpdateChecker::frequency() const { return prefs_->stringValue(prefs::kUpdateFrequency); }
void UpdateChecker::setFrequency(const QString &v) { prefs_->setString(prefs::kUpdateFrequency, v); }
double UpdateChecker::lastCheckAt() const { return prefs_->doubleValue(prefs::kLastUpdateCheckAt); }
QString UpdateChecker::snoozed() const { return prefs_->stringValue(prefs::kSnoozedUpdateVersion); }
void UpdateChecker::setSnoozed(const QString &v) { prefs_->setString(prefs::kSnoozedUpdateVersion, v); }

// A configuration put together by hand may leave `now` unset, and calling an empty std::function
// throws, so the system clock steps in.
double UpdateChecker::now() const {
    return config_.now ? config_.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Extends the base path instead of resolving a relative URL, which would replace the last segment
// when the slash is missing: "/dl" and "VERSION" give "/dl/VERSION", where resolving would give
// "/VERSION".
static QUrl below(const QUrl &base, const QString &name) {
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + name);
    return url;
}

QUrl UpdateChecker::versionFileUrl() const { return below(config_.baseUrl, QStringLiteral("VERSION")); }
QUrl UpdateChecker::archiveUrl() const {
    return below(config_.baseUrl, QStringLiteral("Vendrel-latest-linux-x86_64.tar.xz"));
}
QUrl UpdateChecker::signatureUrl() const {
    return below(config_.baseUrl, QStringLiteral("Vendrel-latest-linux-x86_64.tar.xz.sig"));
}
QUrl UpdateChecker::packageUrl() const {
    return below(config_.baseUrl, QStringLiteral("vendrel_latest_amd64.deb"));
}
QUrl UpdateChecker::downloadUrl() const {
    return config_.install.kind == InstallLocation::Kind::Package ? packageUrl() : archiveUrl();
}
bool UpdateChecker::canInstallInPlace() const {
    return config_.install.kind == InstallLocation::Kind::SelfUpdatable;
}

void UpdateChecker::checkIfDue() {
    // A running check or install also suppresses the tick; the next hourly tick, window appearance
    // or unlock tries again.
    if (policy() == QLatin1String("off") || checking_ || busy_)
        return;
    const QString f = frequency();
    // Seven days, used for every frequency text not matched below. The others are one day, 30 days
    // and infinity, which no elapsed time reaches. With "daily" and a last check at 1000000, the
    // next one is due from 1086400.
    double interval = 604'800;
    if (f == QLatin1String("daily"))
        interval = 86'400;
    else if (f == QLatin1String("monthly"))
        interval = 2'592'000;
    else if (f == QLatin1String("never"))
        interval = std::numeric_limits<double>::infinity();
    // A stored time in the future gives a negative elapsed time: not due
    // until the clock passes it.
    if (now() - lastCheckAt() >= interval)
        check(false);
}

// Policy and interval are tested in checkIfDue() and not here, so a direct call reads the feed
// even when the policy is "off".
void UpdateChecker::check(bool userInitiated, std::function<void(CheckOutcome)> done) {
    checking_ = true;
    // The fetch can finish after the checker is gone. The guarded pointer then ends the callback
    // early, and `done` is not called.
    QPointer<UpdateChecker> self(this);
    VersionFetch::start(network_, versionFileUrl(), [self, userInitiated, done](VersionFetchResult r) {
        if (!self)
            return;
        // A failed read leaves the stored time and the current offer as they are, so a scheduled
        // check is still due at the next tick.
        if (!r.line) {
            qCWarning(lcUpdate).noquote() << QStringLiteral("Update check failed: ") + r.error;
            self->checking_ = false;
            emit self->checkFinished(false, r.error);
            if (done)
                done({false, r.error});
            return;
        }
        // Stored as soon as the file was read, even if its content yields no usable version; only
        // a failed read is retried early.
        self->prefs_->setDouble(prefs::kLastUpdateCheckAt, self->now());
        const QStringList words = versionLineWords(*r.line);
        const auto offered = words.isEmpty() ? std::nullopt : SemVer::parse(words.first());
        const auto running = SemVer::parse(self->config_.currentVersion);
        // Only a strictly newer version counts. Running 1.3.9, an offered 1.4.0 goes on to the
        // snooze test, while 1.3.9, 1.3.8 or an unreadable word withdraws any offer.
        if (!offered || !running || !(*running < *offered)) {
            self->setAvailable(std::nullopt);
        } else if (words.first() != self->snoozed() || userInitiated) {
            // Reached when the version isn't snoozed or the user asked for the check. The snooze
            // compares the feed's spelling, so a new version string is offered again by itself.
            AvailableUpdate update{*offered, words.first(), std::nullopt};
            // With a single word on the line the offer is still shown, but it carries no checksum
            // and install() will refuse it.
            if (words.size() > 1)
                update.sha256 = normalizedSha256(words.at(1));
            self->setAvailable(update);
        } else {
            self->setAvailable(std::nullopt);
        }
        // Cleared before the signal and the callback, so a receiver sees the check as over and can
        // start another.
        self->checking_ = false;
        emit self->checkFinished(true, {});
        if (done)
            done({true, {}});
    });
}

void UpdateChecker::setAvailable(std::optional<AvailableUpdate> update) {
    // The checksum is compared separately because AvailableUpdate's own comparison looks at the
    // version string alone; a release republished with another digest still gets announced. This
    // has to be worked out before the old value is overwritten.
    const bool same = available_.has_value() == update.has_value()
                      && (!update || (available_->versionString == update->versionString
                                      && available_->sha256 == update->sha256));
    available_ = std::move(update);
    if (!same)
        emit availableChanged();
}

void UpdateChecker::clearAvailable() { setAvailable(std::nullopt); }

void UpdateChecker::clearInstallError() {
    if (!installError_)
        return;
    installError_.reset();
    emit installErrorChanged();
}

bool UpdateChecker::offerInstallsInPlace() const {
    return policy() == QLatin1String("install") && canInstallInPlace();
}

QString UpdateChecker::offerTitle() const { return QCoreApplication::translate("vendrel::UpdateChecker", "Update available"); }

QString UpdateChecker::offerMessage() const {
    const QString version = available_ ? available_->versionString : QString();
    if (offerInstallsInPlace())
        return QCoreApplication::translate("vendrel::UpdateChecker", "Vendrel %1 is available — you're on %2. Update and restart?")
            .arg(version, currentVersion());
    return QCoreApplication::translate("vendrel::UpdateChecker", "Vendrel %1 is available — you're on %2.").arg(version, currentVersion());
}

QString UpdateChecker::offerAcceptText() const {
    return offerInstallsInPlace() ? QCoreApplication::translate("vendrel::UpdateChecker", "Do it") : QCoreApplication::translate("vendrel::UpdateChecker", "Download");
}

QString UpdateChecker::offerCancelText() const {
    return offerInstallsInPlace() ? QCoreApplication::translate("vendrel::UpdateChecker", "Next time") : QCoreApplication::translate("vendrel::UpdateChecker", "Later");
}

void UpdateChecker::acceptOffer() {
    if (!available_)
        return;
    // A copy, because clearAvailable() empties available_ while the offer is still needed for the
    // install or the snooze.
    const AvailableUpdate offer = *available_;
    if (offerInstallsInPlace()) {
        // The offer is not snoozed on this path, so a later check can bring it back if the install
        // fails.
        clearAvailable();
        install(offer);
        return;
    }
    if (openUrl_)
        openUrl_(downloadUrl());
    // Without the snooze the next due check would offer the version just downloaded again, since
    // the old program is still running.
    setSnoozed(offer.versionString);
    clearAvailable();
}

void UpdateChecker::postponeOffer() {
    if (!available_)
        return;
    // Must come before clearAvailable(), which drops the version string read here.
    setSnoozed(available_->versionString);
    clearAvailable();
}

void UpdateChecker::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void UpdateChecker::setPhase(InstallPhase phase) {
    // Equality covers the byte counts too, so each step of the download is announced while a
    // repeated identical report is not.
    if (phase_ == phase)
        return;
    phase_ = phase;
    emit installPhaseChanged();
}

void UpdateChecker::install(const AvailableUpdate &update) {
    if (busy_)
        return;
    // Set before the checks so that a refusal takes the same way out as a late failure:
    // installFailed() drops it again. The first check that fails decides the message, in the order
    // checksum, key, location.
    setBusy(true);
    if (!update.sha256) {
        installFailed(QCoreApplication::translate("vendrel::UpdateChecker", "The release doesn't publish a SHA-256 checksum — refusing to install"));
        return;
    }
    if (!isUpdatePublicKey(config_.publicKey)) {
        installFailed(QCoreApplication::translate("vendrel::UpdateChecker", "This build can't verify updates — download the update manually"));
        return;
    }
    if (!canInstallInPlace()) {
        installFailed(QCoreApplication::translate("vendrel::UpdateChecker", "This copy of Vendrel can't replace itself — download the update manually"));
        return;
    }
    // The install is the checker's child and deletes itself when it ends; running_ is a guarded
    // pointer and becomes null then.
    running_ = new UpdateInstall(this, update);
    running_->start();
}

void UpdateChecker::installFailed(const QString &error) {
    // Stored and announced before busy is dropped, so a receiver of busyChanged can already read
    // the reason. The phase goes back to idle last, which ends the progress sheet.
    installError_ = error;
    emit installErrorChanged();
    setBusy(false);
    setPhase({});
}

void UpdateChecker::installPrepared() {
    // Must be set before setPhase(): a receiver that closes the sheet may call
    // quitForPendingUpdate() straight from that signal, and it would do nothing without the flag.
    // busy_ stays set until the quit is answered.
    quitForUpdate_ = true;
    setPhase({});
    // The sheet's closing normally asks for the quit; this is the fallback.
    QTimer::singleShot(700, this, &UpdateChecker::quitForPendingUpdate);
}

void UpdateChecker::quitForPendingUpdate() {
    // Both the sheet and the timer may call this. The first call clears the flag, so the second
    // one returns here and the application is asked once.
    if (!quitForUpdate_ || !PendingUpdateSwap::current)
        return;
    quitForUpdate_ = false;
    // The answer may arrive after the checker is gone. The pending swap lives outside it, so a
    // refusal discards the swap either way and touches the checker only if it still exists.
    QPointer<UpdateChecker> self(this);
    auto answer = [self](bool quitting) {
        if (quitting)
            return; // the swap runs at exit
        discardPendingUpdateSwap();
        if (self) {
            self->setBusy(false);
            self->setPhase({});
        }
    };
    // Without a quit host nothing could end the program, so this counts as a refusal and the
    // prepared tree is dropped.
    if (quitHost_)
        quitHost_->requestQuit(answer);
    else
        answer(false);
}

QString UpdateChecker::progressHeadline() { return QCoreApplication::translate("vendrel::UpdateChecker", "Updating Vendrel"); }

QString UpdateChecker::phaseText() const {
    switch (phase_.phase) {
    case Phase::Downloading: return QCoreApplication::translate("vendrel::UpdateChecker", "Downloading update…");
    case Phase::Verifying: return QCoreApplication::translate("vendrel::UpdateChecker", "Verifying download…");
    case Phase::Installing: return QCoreApplication::translate("vendrel::UpdateChecker", "Installing update…");
    case Phase::Restarting: return QCoreApplication::translate("vendrel::UpdateChecker", "Restarting…");
    case Phase::Idle: break;
    }
    return {};
}

std::optional<double> UpdateChecker::progressFraction() const {
    // No value means an indeterminate bar. Requiring a total of at least 1 also keeps the division
    // below away from zero; 30 of 120 bytes gives 0.25, and the clamp holds the bar at 1 if more
    // arrives than announced.
    if (phase_.phase != Phase::Downloading || !phase_.total || *phase_.total < 1)
        return std::nullopt;
    return std::clamp(double(phase_.received) / double(*phase_.total), 0.0, 1.0);
}

QString UpdateChecker::byteLine() const {
    if (phase_.phase != Phase::Downloading)
        return {};
    const QLocale locale;
    const QString received = locale.formattedDataSize(phase_.received);
    if (!phase_.total)
        return received;
    return received + QStringLiteral(" / ") + locale.formattedDataSize(*phase_.total);
}

} // namespace vendrel
