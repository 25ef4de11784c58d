// Editing a remote file in a local application: a private copy in the edit
// folder, a watcher with a 0.4 s debounce, and a save that uploads only
// while the server's file is still the one the copy was made from. A
// conflict waits for the user's answer (resolveEditConflict).
//
// Every step is a request whose completion continues the work on the GUI
// thread; `syncing` keeps one session's saves, reloads and forced uploads
// from overlapping, and `savePending` folds what arrives meanwhile into
// one more check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QStandardPaths>
#include <QThreadPool>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_edit_opener.h"
#include "app/sftp/model/sftp_file_names.h"

namespace vendrel {

using namespace Qt::StringLiterals;

namespace {

constexpr std::chrono::milliseconds kDebounce{400};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Helper texts are English whatever the user's language: ASCII folding.
bool mentions(const QString &text, QLatin1StringView needle) {
    return text.contains(needle, Qt::CaseInsensitive);
}
// A missing file is told from other failures by the message text. A match usually leads to a
// conflict for the user to answer, where other texts just go to the banner.
bool noSuchFile(const QString &text) { return mentions(text, "no such file"_L1); }
bool permissionDenied(const QString &text) { return mentions(text, "permission denied"_L1); }

QString unsafeServerName(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel",
                                       "%1: unsafe file name from server — skipped")
        .arg(name);
}

QString unsafeFolder(const QString &path) {
    return QCoreApplication::translate("SftpBrowserModel",
                                       "%1 is not a private folder of yours — editing refused")
        .arg(path);
}

// The folder exists as ours, 0700, not a link; made 0700 when missing.
std::optional<QString> ensurePrivateFolder(const QString &path) {
    // lstat does not follow a link, so a link at this path fails the folder test below even when
    // its target is a private folder.
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(p.constData(), &st) != 0) {
        if (errno != ENOENT)
            return errnoText(errno);
        // EEXIST is no failure here: something else may have made the folder since the first
        // lstat. The second lstat then judges whatever is there now.
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST)
            return errnoText(errno);
        if (::lstat(p.constData(), &st) != 0)
            return errnoText(errno);
    }
    // The mode must be 0700 exactly, special bits included: 0750 is refused, and so is 01700.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
        return unsafeFolder(path);
    return std::nullopt;
}

// Copies of server files are data: never executable.
void dropExecuteBits(const QString &path) {
    struct stat st {};
    const QByteArray p = QFile::encodeName(path);
    // The mask also clears the setuid, setgid and sticky bits: 0755 becomes 0644. Only regular
    // files are touched, because chmod would follow a link to its target.
    if (::lstat(p.constData(), &st) == 0 && S_ISREG(st.st_mode))
        ::chmod(p.constData(), st.st_mode & 0666);
}

std::optional<QString> copyFileTo(const QString &from, const QString &to, mode_t mode, int flags) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    // The umask narrows the mode given here, which is why fchmod sets it again below: under 022 a
    // wanted 0664 would otherwise come out as 0644.
    const int fd = ::open(QFile::encodeName(to).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | flags, mode);
    if (fd < 0)
        return errnoText(errno);
    QFile out;
    // Once this succeeds, `out` owns the descriptor and closes it on every later return; when it
    // fails, closing is still up to this function.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return out.errorString();
    }
    ::fchmod(fd, mode);
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return in.errorString();
        if (n == 0)
            break;
        if (out.write(buffer, n) != n)
            return out.errorString();
    }
    // QFile buffers writes, so a full disk may show only now and not in the loop.
    if (!out.flush())
        return out.errorString();
    return std::nullopt;
}

void removeStagingFile(const QString &path) { ::unlink(QFile::encodeName(path).constData()); }

// No current signature means the copy could not be read, perhaps because it is just being
// replaced, and counts as unchanged, so nothing is uploaded because of it. With no earlier
// signature, any readable copy counts as changed.
bool localChanged(const std::optional<QString> &now, const std::optional<QString> &last) {
    return now && (!last || *last != *now);
}

std::optional<std::uint64_t> fileSize(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::uint64_t(st.st_size);
}

} // namespace

// -- signatures and folders -------------------------------------------------------------

void SftpBrowserModel::editSignature(const QString &path,
                                     std::function<void(std::optional<QString>)> done) {
    // The file is hashed on a pool thread so that a large one does not block the window. `done` is
    // queued to the GUI thread, so it runs after this call has returned, with no value when the
    // file could not be read. The model may be gone by then, hence the `self` checks in the
    // callers.
    QThreadPool::globalInstance()->start([path, done = std::move(done)]() mutable {
        std::optional<QString> result;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (hash.addData(&f) && f.error() == QFileDevice::NoError)
                result = QString::fromLatin1(hash.result().toHex());
        }
        // The application object lives on the GUI thread as long as we do.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [done = std::move(done), result = std::move(result)] { done(result); },
            Qt::QueuedConnection);
    });
}

std::optional<QString> SftpBrowserModel::editDirectory(const QString &name, QString *path) {
    // Only the parents are made with ordinary permissions. The edit folder itself is left to
    // ensurePrivateFolder, which makes it 0700 or checks the one that exists.
    if (!QDir().mkpath(QFileInfo(editFolder_).path()))
        return unsafeFolder(editFolder_);
    if (auto error = ensurePrivateFolder(editFolder_))
        return error;
    *path = QDir(editFolder_).filePath(name);
    return ensurePrivateFolder(*path);
}

std::optional<QString> SftpBrowserModel::editStagingPath(const EditPtr &session, QString *path) {
    // Staging files live below the edit folder so that reloadEdit can put one in place with a
    // single rename. The fresh UUID in front of the name keeps simultaneous transfers of equally
    // named files apart.
    QString folder;
    if (auto error = editDirectory(QStringLiteral(".staging"), &folder))
        return error;
    *path = QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                  QLatin1Char('-') + QFileInfo(session->localPath).fileName());
    return std::nullopt;
}

QString SftpBrowserModel::conflictCopyName(const QString &fileName, qsizetype attempt) {
    // The last extension only; a leading dot starts none (".bashrc").
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // "notes.txt" gives "notes-local.txt" and, on attempt 2, "notes-local-2.txt"; "a.tar.gz" gives
    // "a.tar-local.gz". For ".bashrc" the dot is at 0 and for "Makefile" it is -1, so both just
    // get the suffix at the end.
    const bool hasExt = dot > 0;
    const QString base = hasExt ? fileName.left(dot) : fileName;
    const QString ext = hasExt ? fileName.mid(dot) : QString();
    const QString suffix = attempt <= 1 ? QStringLiteral("-local")
                                        : QStringLiteral("-local-%1").arg(attempt);
    return base + suffix + ext;
}

// -- opening -----------------------------------------------------------------------------

bool SftpBrowserModel::editIsCurrent(const EditPtr &session) const {
    // Compares the session object, not just the path: after a stop or a replacement, completions
    // still holding the old session find that it no longer counts.
    return editSessions_.value(session->remotePath) == session;
}

void SftpBrowserModel::editRemoteFile(const SftpEntry &entry, const QString &application) {
    if (entry.isDirectory() || !phase_.is(Phase::Kind::ready))
        return;
    if (!isSafeFileName(entry.name) || !isUsableServerName(entry.name)) {
        setErrorBanner(unsafeServerName(entry.name));
        return;
    }
    const QString path = resolveRemotePath(entry.name);
    // A copy of this file is already on its way, so the application joins the list that
    // startEditSession works through at the end, and no second download starts.
    if (editStarting_.contains(path)) {
        editStarting_[path] << application; // opens the copy being made
        return;
    }
    // Three cases: without a session a copy is fetched; a session without conflict is first
    // compared with the server; a conflicted one opens its copy as it stands and raises its
    // question again unless one is already up.
    const EditPtr session = editSessions_.value(path);
    if (!session)
        startEditSession(entry, path, application);
    else if (!session->conflicted)
        reopenEditSession(session, application);
    else {
        openLocalCopy(session, application);
        if (!editConflict_)
            setEditConflict(session);
    }
}

void SftpBrowserModel::startEditSession(const SftpEntry &entry, const QString &remotePath,
                                        const QString &application) {
    // Entered before the first request, so that a second call for the path finds it. Each failure
    // has to go through `fail`, which takes the entry out again; an entry left behind would make
    // later calls queue up for a copy that never comes.
    editStarting_.insert(remotePath, {application});
    QPointer<SftpBrowserModel> self(this);
    auto fail = [this, remotePath](const QString &text) {
        editStarting_.remove(remotePath);
        setErrorBanner(text);
    };
    // The attributes are read before the download. If the file changes in between, the snapshot is
    // older than the content and the next comparison notices; read afterwards, they would hide
    // that change.
    attrs(remotePath, [this, self, entry, remotePath, fail](SftpOutcome<SftpAttrs> stat) {
        if (!self)
            return;
        if (!stat.ok())
            return fail(stat.error.message);
        QString folder;
        // Each session has a folder of its own, so files with the same name from different remote
        // folders do not collide and the application still sees the real name.
        if (auto error =
                editDirectory(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), &folder))
            return fail(*error);
        const QString localPath = QDir(folder).filePath(entry.name);
        const SftpAttrs snapshot = *stat.value;
        // The row knows its size up front, as other transfers' rows do.
        SftpHistoryEntry row = SftpHistoryEntry::make(entry.name, SftpHistoryEntry::Op::editOpen, std::nullopt,
                                                      snapshot.size.value_or(0));
        appendHistory(row);
        startTransfer({SftpOp::get, remotePath, localPath, row.id, snapshot.size, std::nullopt},
                      [this, self, remotePath, localPath, snapshot,
                       fail](std::optional<SftpOpError> error) {
                          if (!self)
                              return;
                          if (error)
                              return fail(error->message);
                          dropExecuteBits(localPath);
                          auto session =
                              std::make_shared<RemoteEditSession>(remotePath, localPath, snapshot);
                          editSignature(localPath, [this, self, session](
                                                       std::optional<QString> signature) {
                              if (!self)
                                  return;
                              // Taken before any application has the copy open, so it describes
                              // the content as downloaded, and the first edit differs from it.
                              session->localSignature = signature;
                              // Ends the starting state and collects every application that asked
                              // while the download ran.
                              const QStringList waiting = editStarting_.take(session->remotePath);
                              // A session this replaces stops watching.
                              if (const EditPtr old = editSessions_.value(session->remotePath))
                                  stopEditing(old);
                              // Registered and watched before the copy is opened, so that an
                              // application saving straight away is noticed.
                              addEditSession(session);
                              startEditWatching(session);
                              for (const QString &app : waiting)
                                  openLocalCopy(session, app);
                          });
                      });
    });
}

void SftpBrowserModel::reopenEditSession(const EditPtr &session, const QString &application) {
    // While a sync runs or a conflict waits, the copy is opened without asking the server: a
    // reload now could overlap the running work or replace what the user has yet to decide on.
    if (!editIsCurrent(session) || session->syncing || session->conflicted)
        return openLocalCopy(session, application);
    QPointer<SftpBrowserModel> self(this);
    attrs(session->remotePath, [this, self, session, application](SftpOutcome<SftpAttrs> stat) {
        if (!self)
            return;
        if (!stat.ok()) {
            // The file is gone on the server, which is a conflict; the local copy still exists and
            // is opened all the same.
            if (noSuchFile(stat.error.message))
                markEditConflict(session, true, false);
            else
                setErrorBanner(stat.error.message);
            return openLocalCopy(session, application);
        }
        const SftpAttrs now = *stat.value;
        editSignature(session->localPath, [this, self, session, application,
                                           now](std::optional<QString> signature) {
            if (!self)
                return;
            const bool unchanged = SftpEditPolicy::sameMetadata(now, session->snapshot);
            // The server's file is the one the copy came from, so the copy is opened as it is,
            // including edits not yet uploaded.
            if (unchanged && signature) {
                // nothing to do
            } else if (!localChanged(signature, session->localSignature)) {
                // Reached when the server's file changed and the copy did not, and also when the
                // copy cannot be read, since localChanged is false without a signature. Opening
                // waits for the reload, so the application gets the new content, or the old copy
                // if the reload failed.
                reloadEdit(session, [this, self, session, application](std::optional<QString> e) {
                    if (!self)
                        return;
                    if (e)
                        setErrorBanner(*e);
                    openLocalCopy(session, application);
                });
                return;
            } else {
                // Both sides changed, so neither may replace the other without an answer.
                markEditConflict(session, false, false);
            }
            openLocalCopy(session, application);
        });
    });
}

void SftpBrowserModel::openLocalCopy(const EditPtr &session, const QString &application) {
    if (opener_)
        return opener_(session->localPath, application);
    if (auto error = openEditCopy(session->localPath, application))
        setErrorBanner(*error);
}

// -- watching ------------------------------------------------------------------------------

void SftpBrowserModel::startEditWatching(const EditPtr &session) {
    auto *watcher = new QFileSystemWatcher(this);
    const QString file = session->localPath;
    const QString folder = QFileInfo(file).path();
    // The folder watch is the indispensable one: many editors save by writing a new file and
    // renaming it over the old, which ends a watch on the file itself.
    if (!watcher->addPath(folder)) {
        delete watcher;
        return; // unwatched: it never uploads on its own
    }
    // Catches writes made in place, which do not change the folder.
    watcher->addPath(file);
    // The handler holds the session weakly, so a watcher waiting for events does not keep an ended
    // session alive.
    std::weak_ptr<RemoteEditSession> weak = session;
    QPointer<SftpBrowserModel> self(this);
    auto onEvent = [self, weak, watcher, file] {
        // A rename-over replaces the file the watch was on.
        if (!watcher->files().contains(file) && QFileInfo::exists(file))
            watcher->addPath(file);
        const EditPtr s = weak.lock();
        if (self && s)
            self->scheduleEditSync(s);
    };
    // The watcher is also the context object, so the connection, and with it the handler's plain
    // pointer to the watcher, ends when the watcher does.
    QObject::connect(watcher, &QFileSystemWatcher::directoryChanged, watcher, onEvent);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, watcher, onEvent);
    // The id of the pending timer, -1 for none. It is shared by the timer callback, stopWatching
    // and editDebounce_, so each sees what the others did to it.
    auto debounce = std::make_shared<int>(-1);
    QPointer<QFileSystemWatcher> guard(watcher);
    std::shared_ptr<SftpClock> clock = clock_;
    // Holds the clock itself and needs no model. The exchange leaves -1 behind, so a second call
    // cancels nothing, and deleteLater lets a handler of the watcher that is still running return
    // first.
    session->stopWatching = [guard, debounce, clock] {
        if (*debounce >= 0)
            clock->cancel(std::exchange(*debounce, -1));
        if (guard)
            guard->deleteLater();
    };
    editDebounce_.insert(session->id, debounce);
}

void SftpBrowserModel::scheduleEditSync(const EditPtr &session) {
    // No entry means that the session is not watched, or no longer is, so a late event schedules
    // nothing.
    const auto debounce = editDebounce_.value(session->id);
    if (!debounce)
        return;
    // Each event starts the wait again: events at 0, 100 and 300 ms lead to one check at 700 ms,
    // when the application has probably finished writing.
    if (*debounce >= 0)
        clock_->cancel(*debounce);
    std::weak_ptr<RemoteEditSession> weak = session;
    QPointer<SftpBrowserModel> self(this);
    *debounce = clock_->callAfter(kDebounce, [self, weak, debounce] {
        *debounce = -1;
        // The spent id was cleared above, so the next event does not try to cancel a timer that
        // has already fired.
        const EditPtr s = weak.lock();
        if (self && s)
            self->syncEditIfNeeded(s);
    });
}

// -- synchronising ---------------------------------------------------------------------------

void SftpBrowserModel::syncEditIfNeeded(const EditPtr &session) {
    if (!editIsCurrent(session))
        return;
    if (session->syncing) {
        // The running sync may have read the copy before this change, so the change is noted and
        // finishEditSync checks again at the end.
        session->savePending = true;
    } else if (session->conflicted) {
        // Nothing is uploaded while the question is open. The note survives until the answer,
        // after which finishEditSync picks it up.
        session->savePending = true;
        if (!editConflict_)
            setEditConflict(session);
    } else {
        saveEdit(session);
    }
}

void SftpBrowserModel::saveEdit(const EditPtr &session) {
    if (!phase_.is(Phase::Kind::ready) || !editIsCurrent(session) || session->syncing)
        return;
    // Stays set across all the steps below. While the model exists, every path has to reach `end`,
    // directly or through actOnEditDecision; a session left syncing would only collect savePending
    // and never save again.
    session->syncing = true;
    QPointer<SftpBrowserModel> self(this);
    auto end = [this, self, session] {
        if (!self)
            return;
        session->syncing = false;
        finishEditSync(session);
    };
    editSignature(session->localPath, [this, self, session, end](std::optional<QString> signature) {
        if (!self)
            return;
        const bool changed = localChanged(signature, session->localSignature);
        attrs(session->remotePath, [this, self, session, end, changed](SftpOutcome<SftpAttrs> stat) {
            if (!self)
                return;
            std::optional<SftpAttrs> remote;
            if (stat.ok()) {
                // A missing file is not an error at this point: `remote` stays empty and the
                // policy decides. Any other failure ends the attempt with a banner and leaves the
                // session as it was.
                remote = *stat.value;
            } else if (!noSuchFile(stat.error.message)) {
                setErrorBanner(stat.error.message);
                return end();
            }
            // Our own failed upload left these: upload again, no conflict.
            if (changed && remote && session->failedUploadAttrs &&
                SftpEditPolicy::sameMetadata(*remote, *session->failedUploadAttrs))
                return actOnEditDecision(session, SftpEditDecision::upload, false, end);
            // The first pass has no verdict on the content, hence nullopt. When the policy asks
            // for one with verifyContent, the server's file is fetched and hashed, and decide runs
            // a second time with the answer.
            const SftpEditDecision decision =
                SftpEditPolicy::decide(changed, remote, session->snapshot, std::nullopt);
            if (decision != SftpEditDecision::verifyContent)
                return actOnEditDecision(session, decision, !remote, end);
            verifyRemoteContent(session, [this, self, session, end, changed,
                                          remote](std::optional<QString> error,
                                                  std::optional<QString> r) {
                if (!self)
                    return;
                if (error) {
                    // The file may have vanished or become unreadable since its attributes were
                    // read. Both need the user's answer; other failures are only reported.
                    if (noSuchFile(*error))
                        markEditConflict(session, true, false);
                    else if (permissionDenied(*error))
                        markEditConflict(session, false, true);
                    else
                        setErrorBanner(*error);
                    return end();
                }
                // Compared with the signature of the last synchronised content, not with the copy
                // as edited now: the question is whether the server still has what the edits were
                // based on. A signature missing on either side counts as no match.
                const bool matches = r && session->localSignature && *r == *session->localSignature;
                const SftpEditDecision again =
                    SftpEditPolicy::decide(changed, remote, session->snapshot, matches);
                actOnEditDecision(session, again, false, end);
            });
        });
    });
}

void SftpBrowserModel::actOnEditDecision(const EditPtr &session, SftpEditDecision decision,
                                         bool remoteMissing, std::function<void()> next) {
    switch (decision) {
    case SftpEditDecision::upload: {
        QPointer<SftpBrowserModel> self(this);
        // `next` runs after a failed upload too, because it is what clears `syncing` in saveEdit.
        uploadEdit(session, [this, self, next](std::optional<QString> error) {
            if (!self)
                return;
            if (error)
                setErrorBanner(*error);
            next();
        });
        return;
    }
    case SftpEditDecision::conflict:
    case SftpEditDecision::remoteMissing:
        // `next` still follows. A change noted meanwhile then meets a conflicted session in
        // syncEditIfNeeded, which notes it again instead of uploading.
        markEditConflict(session, remoteMissing, false);
        break;
    case SftpEditDecision::skip:
    // saveEdit deals with verifyContent before calling here, so a verdict still open after the
    // second pass uploads nothing.
    case SftpEditDecision::verifyContent:
        break;
    }
    next();
}

void SftpBrowserModel::verifyRemoteContent(
    const EditPtr &session,
    std::function<void(std::optional<QString>, std::optional<QString>)> done) {
    QString staging;
    if (auto error = editStagingPath(session, &staging))
        return done(error, std::nullopt);
    // The download goes to a staging file, so the user's copy is not touched, and no history row
    // is made for it: the id is null.
    startTransfer({SftpOp::get, session->remotePath, staging, QUuid(), std::nullopt, std::nullopt},
                  [staging, done](std::optional<SftpOpError> error) {
                      if (error) {
                          removeStagingFile(staging);
                          return done(error->message, std::nullopt);
                      }
                      // The staging file has served its purpose once hashed and is removed before
                      // `done` runs. The first argument of `done` is the error, the second the
                      // signature.
                      editSignature(staging, [staging, done](std::optional<QString> r) {
                          removeStagingFile(staging);
                          done(std::nullopt, r);
                      });
                  });
}

void SftpBrowserModel::uploadEdit(const EditPtr &session, EditDone done) {
    // What is sent is a staging copy, not the file being edited: the application may save again
    // during the transfer, and the upload would then mix two versions.
    QString staging;
    if (auto error = editStagingPath(session, &staging))
        return done(error);
    // The put sends the local mode: the staging copy carries the server's.
    const mode_t mode = session->snapshot.permissions ? mode_t(*session->snapshot.permissions & 0777)
                                                      : mode_t(0600);
    if (auto error = copyFileTo(session->localPath, staging, mode, O_EXCL)) {
        removeStagingFile(staging);
        return done(error);
    }
    QPointer<SftpBrowserModel> self(this);
    // Hashed from the staging copy, so `staged` describes exactly the bytes that are sent.
    editSignature(staging, [this, self, session, staging, done](std::optional<QString> staged) {
        if (!self)
            return removeStagingFile(staging);
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(QFileInfo(session->localPath).fileName(), SftpHistoryEntry::Op::editSave,
                                   std::nullopt, fileSize(staging).value_or(0));
        appendHistory(row);
        startTransfer(
            {SftpOp::put, staging, session->remotePath, row.id, fileSize(staging).value_or(0),
             session->remotePath},
            [this, self, session, staging, staged, done](std::optional<SftpOpError> error) {
                if (!self)
                    return removeStagingFile(staging);
                if (error) {
                    removeStagingFile(staging);
                    // What our truncated upload left is not a foreign change.
                    attrs(session->remotePath, [self, session, error, done](SftpOutcome<SftpAttrs> s) {
                        if (s.ok())
                            session->failedUploadAttrs = *s.value;
                        if (self)
                            done(error->message);
                    });
                    return;
                }
                // The signature of what was sent, not of the copy as it is now: an edit made
                // during the transfer must still count as a change.
                session->localSignature = staged;
                session->failedUploadAttrs.reset();
                // The upload itself changed the file's attributes. Without a fresh snapshot the
                // next save would take our own upload for someone else's change.
                attrs(session->remotePath, [this, self, session, staging, staged,
                                            done](SftpOutcome<SftpAttrs> s) {
                    if (!self)
                        return removeStagingFile(staging);
                    if (s.ok())
                        session->snapshot = *s.value;
                    if (edits_.contains(session->remotePath)) {
                        auto edits = edits_;
                        edits[session->remotePath].lastSync = QDateTime::currentDateTimeUtc();
                        setEdits(std::move(edits));
                    }
                    removeStagingFile(staging);
                    // Compares the live copy with what was sent. A difference, or a copy that
                    // cannot be read, sets savePending before `done` runs, so the finishEditSync
                    // that follows in the callers makes another check.
                    editSignature(session->localPath,
                                  [session, staged, done](std::optional<QString> current) {
                                      if (current != staged)
                                          session->savePending = true;
                                      done(std::nullopt);
                                  });
                });
            });
    });
}

void SftpBrowserModel::reloadEdit(const EditPtr &session, EditDone done) {
    // Set here and not by the callers; both ways out clear it and run finishEditSync before
    // calling `done`.
    session->syncing = true;
    QPointer<SftpBrowserModel> self(this);
    auto fail = [this, self, session, done](const QString &text) {
        if (!self)
            return;
        // Must be cleared before finishEditSync: syncEditIfNeeded would otherwise find the session
        // busy and only note the change again.
        session->syncing = false;
        finishEditSync(session);
        done(text);
    };
    // As in startEditSession, the attributes come before the content, so that a change during the
    // download shows at the next comparison.
    attrs(session->remotePath, [this, self, session, done, fail](SftpOutcome<SftpAttrs> stat) {
        if (!self)
            return;
        if (!stat.ok())
            return fail(stat.error.message);
        QString staging;
        if (auto error = editStagingPath(session, &staging))
            return fail(*error);
        const SftpAttrs now = *stat.value;
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(QFileInfo(session->localPath).fileName(), SftpHistoryEntry::Op::editReload,
                                   std::nullopt, now.size.value_or(0));
        appendHistory(row);
        // Downloaded beside the copy, not over it, so a transfer that breaks off leaves the
        // present copy whole.
        startTransfer(
            {SftpOp::get, session->remotePath, staging, row.id, now.size, std::nullopt},
            [this, self, session, staging, now, done, fail](std::optional<SftpOpError> error) {
                if (error) {
                    removeStagingFile(staging);
                    return fail(error->message);
                }
                // Done before the rename, so the copy is not executable even for a moment under
                // its final name.
                dropExecuteBits(staging);
                // Hashed before the rename too: once in place, the file may be written by the
                // application, and the signature would no longer be that of the server's content.
                editSignature(staging, [this, self, session, staging, now, done,
                                        fail](std::optional<QString> r) {
                    if (!self)
                        return removeStagingFile(staging);
                    // Both in the edit folder: one rename replaces the copy.
                    if (::rename(QFile::encodeName(staging).constData(),
                                 QFile::encodeName(session->localPath).constData()) != 0) {
                        const QString text = errnoText(errno);
                        removeStagingFile(staging);
                        return fail(text);
                    }
                    // Snapshot and signature change only after the rename has worked; until then
                    // they still describe the old copy. The rename also triggers the watcher, but
                    // the check that follows finds the signature equal and sees no local change.
                    session->snapshot = now;
                    session->localSignature = r;
                    session->syncing = false;
                    finishEditSync(session);
                    done(std::nullopt);
                });
            });
    });
}

void SftpBrowserModel::finishEditSync(const EditPtr &session) {
    // Callers clear `syncing` first. However many events came in during the sync, one more check
    // is made.
    if (!session->savePending)
        return;
    // Cleared before the check, which may have to set it again; clearing it afterwards would lose
    // that.
    session->savePending = false;
    if (editIsCurrent(session))
        syncEditIfNeeded(session);
}

void SftpBrowserModel::setEditConflictedFlag(const QString &path, bool on) {
    if (!edits_.contains(path))
        return;
    // The map is changed in a copy and handed over whole, so that the change passes through
    // setEdits.
    auto edits = edits_;
    edits[path].conflicted = on;
    setEdits(std::move(edits));
}

void SftpBrowserModel::markEditConflict(const EditPtr &session, bool deleted, bool unreadable) {
    session->conflicted = true;
    // The reasons are filled in before setEditConflict, so the session it receives already says
    // why it is in conflict.
    session->remoteDeleted = deleted;
    session->remoteUnreadable = unreadable;
    setEditConflictedFlag(session->remotePath, true);
    setEditConflict(session);
}

// -- answers and the end of a session -----------------------------------------------------------

void SftpBrowserModel::resolveEditConflict(std::shared_ptr<RemoteEditSession> session,
                                           EditConflictChoice choice) {
    if (editConflict_ == session)
        setEditConflict(nullptr);
    // Kept because the flags are cleared next: a failed keepBoth puts the same reasons back.
    const bool wasDeleted = session->remoteDeleted;
    const bool wasUnreadable = session->remoteUnreadable;
    // Cleared before the answer is carried out, since a session still marked as conflicted would
    // keep putting off its saves.
    session->conflicted = session->remoteDeleted = session->remoteUnreadable = false;
    setEditConflictedFlag(session->remotePath, false);
    QPointer<SftpBrowserModel> self(this);
    switch (choice) {
    case EditConflictChoice::reloadRemote:
        // The answer did not take effect if the reload fails, so the session becomes conflicted
        // again. Whether the file counts as deleted follows from this newer error.
        reloadEdit(session, [this, self, session](std::optional<QString> error) {
            if (!self || !error)
                return;
            session->conflicted = true;
            session->remoteDeleted = noSuchFile(*error);
            session->remoteUnreadable = false;
            setEditConflictedFlag(session->remotePath, true);
            setErrorBanner(*error);
        });
        return; // reloadEdit ran finishEditSync
    case EditConflictChoice::keepBoth: {
        QString folder = downloadsFolder_;
        // The Downloads folder is used when none is set, and the home folder when there is no such
        // place or it cannot be made.
        if (folder.isEmpty()) {
            folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
            if (folder.isEmpty() || !QDir().mkpath(folder))
                folder = QDir::homePath();
        }
        const QString name = QFileInfo(session->localPath).fileName();
        std::optional<QString> error;
        QString written;
        for (qsizetype attempt = 1; attempt < 10000; ++attempt) {
            const QString candidate = QDir(folder).filePath(conflictCopyName(name, attempt));
            // O_EXCL makes the copy itself the test for a taken name, so an existing file is not
            // overwritten: "notes-local.txt" is tried first, then "notes-local-2.txt".
            error = copyFileTo(session->localPath, candidate, 0600, O_EXCL);
            if (!error) {
                written = candidate;
                break;
            }
            // A taken name (a dangling link too) moves on; anything else ends it.
            if (!localItemExists(candidate))
                break;
        }
        // Without a written copy the session goes on, with its conflict and the reasons for it as
        // they were before the answer.
        if (error) {
            session->conflicted = true;
            session->remoteDeleted = wasDeleted;
            session->remoteUnreadable = wasUnreadable;
            setEditConflictedFlag(session->remotePath, true);
            setErrorBanner(*error);
        } else {
            // The session ends only once the user's version is written elsewhere, and the server's
            // file is left as it is.
            stopEditing(session);
            // Good news, so the notice strip rather than the error banner.
            setEditNotice(QCoreApplication::translate("SftpBrowserModel",
                                                      "Your version was saved as %1")
                              .arg(written));
        }
        break;
    }
    case EditConflictChoice::stopEditing:
        stopEditing(session);
        break;
    case EditConflictChoice::uploadAnyway:
        // No attributes are compared on this path: the answer allows replacing whatever the server
        // has now. `syncing` holds back other saves meanwhile, as in saveEdit.
        session->syncing = true;
        uploadEdit(session, [this, self, session](std::optional<QString> error) {
            if (!self)
                return;
            if (error)
                setErrorBanner(*error);
            session->syncing = false;
            finishEditSync(session);
        });
        // finishEditSync belongs to the upload's completion; run here, it would find the session
        // still syncing.
        return;
    }
    // After stopEditing the session is no longer current, so a noted change is dropped. After a
    // failed keepBoth it is conflicted, so the change stays noted.
    finishEditSync(session);
}

void SftpBrowserModel::stopEditing(const std::shared_ptr<RemoteEditSession> &session) {
    // Comes first, so that a save still waiting out its debounce does not start for a session that
    // is ending.
    if (session->stopWatching)
        session->stopWatching();
    editDebounce_.remove(session->id);
    // A session that has already been replaced must not take its successor out of the tables,
    // which are keyed by remote path.
    if (editIsCurrent(session)) {
        editSessions_.remove(session->remotePath);
        auto edits = edits_;
        edits.remove(session->remotePath);
        setEdits(std::move(edits));
    }
    // Withdraws only this session's question; one about another file stays up.
    if (editConflict_ && editConflict_->id == session->id)
        setEditConflict(nullptr);
}

} // namespace vendrel
