// The remote side of the browser: listing and opening folders, typed paths,
// and the file operations of the remote pane (new folder, new file, rename,
// recursive delete). Each operation that changes something records a
// history row before its first request and finishes it once.
#include <memory>

#include <QCoreApplication>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"

namespace vendrel {

namespace {

// The context string selects the translations; under another context the lookup would fall back to
// the English text.
QString unsafeServerName(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1: unsafe file name from server — skipped")
        .arg(name);
}

QString invalidTypedName(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1 is not a valid file name").arg(name);
}

QString alreadyExists(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1 already exists").arg(name);
}

// Runs a completion that may be absent. Calling an empty std::function throws
// std::bad_function_call, and some callers pass none, as refreshRemoteIfReady does.
void call(const std::function<void()> &f) {
    if (f)
        f();
}

} // namespace

QString SftpBrowserModel::resolveRemotePath(const QString &path) const {
    // The qualifier is needed: inside the class the bare name finds this one-argument member,
    // which hides the free function.
    return vendrel::resolveRemotePath(remotePath_, path);
}

// Lists first and changes the pane only when the listing has arrived. After a failure remotePath_
// and the old entries stay as they were and the banner carries the text. Both ways out end the
// loading state and call finished.
void SftpBrowserModel::openRemoteFolder(const QString &path, std::function<void()> finished) {
    setLoading(true);
    setErrorBanner(std::nullopt);
    list(path, [this, path, finished](SftpOutcome<QList<SftpEntry>> outcome) {
        if (!outcome.ok()) {
            setErrorBanner(outcome.error.message);
            setLoading(false);
            call(finished);
            return;
        }
        QList<SftpEntry> shown;
        shown.reserve(outcome.value->size());
        // Entries whose names fail the test are left out of the pane; the parent entry has a test
        // of its own and stays.
        for (SftpEntry &e : *outcome.value)
            if (e.name == QLatin1String("..") || isSafeFileName(e.name))
                shown.append(std::move(e));
        sortRemoteListing(shown);
        // Path and entries change together, so relative names resolved from now on belong to the
        // folder that is shown.
        setRemotePath(path);
        setEntries(std::move(shown));
        setLoading(false);
        call(finished);
    });
}

// Blank text sends no request and leaves the pane alone. With homePath_ /home/dev, ~/logs becomes
// logs resolved against /home/dev, while ~logs matches neither tilde form and is resolved against
// remotePath_ like other text.
void SftpBrowserModel::goToRemotePath(const QString &text, std::function<void()> finished) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        call(finished);
        return;
    }
    if (typed == QLatin1String("~"))
        openRemoteFolder(homePath_, std::move(finished));
    else if (typed.startsWith(QLatin1String("~/")))
        openRemoteFolder(vendrel::resolveRemotePath(homePath_, typed.mid(2)), std::move(finished));
    else
        openRemoteFolder(resolveRemotePath(typed), std::move(finished));
}

// Lists the current folder again after a change. In another phase, or before a folder has been
// opened, it does nothing, so an answer that arrives then starts no listing.
void SftpBrowserModel::refreshRemoteIfReady() {
    if (phase_.is(Phase::Kind::ready) && !remotePath_.isEmpty())
        openRemoteFolder(remotePath_);
}

// The name is checked before anything is recorded, so a refused name leaves a banner but no
// history row. The row's id is carried into the completion to finish that same row.
void SftpBrowserModel::makeRemoteFolder(const QString &name, std::function<void()> finished) {
    if (!isSafeFileName(name)) {
        setErrorBanner(invalidTypedName(name));
        call(finished);
        return;
    }
    const QString path = resolveRemotePath(name);
    const SftpHistoryEntry row = SftpHistoryEntry::make(name, SftpHistoryEntry::Op::mkdirRemote, path);
    appendHistory(row);
    run(SftpOp::mkdir, path, {}, [this, id = row.id, finished](std::optional<SftpOpError> error) {
        if (error) {
            finishHistory(id, error->message);
            setErrorBanner(error->message);
        } else {
            finishHistory(id, std::nullopt);
            // Refreshed only after success: openRemoteFolder clears the banner and would wipe out
            // an error text just set.
            refreshRemoteIfReady();
        }
        call(finished);
    });
}

// Works like makeRemoteFolder, but a failed create takes a second request before the row is
// finished. If attrs finds something at the path, row and banner say that the name exists;
// otherwise they carry the text of the first error, not that of the stat.
void SftpBrowserModel::createRemoteFile(const QString &name, std::function<void()> finished) {
    if (!isSafeFileName(name)) {
        setErrorBanner(invalidTypedName(name));
        call(finished);
        return;
    }
    const QString path = resolveRemotePath(name);
    const SftpHistoryEntry row =
        SftpHistoryEntry::make(name, SftpHistoryEntry::Op::createRemote, path);
    appendHistory(row);
    run(SftpOp::create, path, {},
        [this, id = row.id, name, path, finished](std::optional<SftpOpError> error) {
            if (!error) {
                finishHistory(id, std::nullopt);
                refreshRemoteIfReady();
                call(finished);
                return;
            }
            // Servers word a clash differently; what is there now decides.
            attrs(path, [this, id, name, text = error->message,
                         finished](SftpOutcome<SftpAttrs> stat) {
                const QString message = stat.ok() ? alreadyExists(name) : text;
                finishHistory(id, message);
                setErrorBanner(message);
                call(finished);
            });
        });
}

// Both names are checked before a row is made: the old one must address the item the server
// listed, the new one must pass the test for typed names. Then come the stat of the new path, the
// rename and the move of the edit books. Either fail or the success branch ends the row.
void SftpBrowserModel::renameRemote(const SftpEntry &entry, const QString &newName,
                                    std::function<void()> finished) {
    if (!isUsableServerName(entry.name)) {
        setErrorBanner(unsafeServerName(entry.name));
        call(finished);
        return;
    }
    if (!isSafeFileName(newName)) {
        setErrorBanner(invalidTypedName(newName));
        call(finished);
        return;
    }
    const SftpHistoryEntry row =
        SftpHistoryEntry::make(entry.name, SftpHistoryEntry::Op::renameRemote, newName);
    appendHistory(row);
    // Both paths are fixed now, because remotePath_ may change while the stat is under way.
    const QString oldPath = resolveRemotePath(entry.name);
    const QString newPath = resolveRemotePath(newName);
    // Copied into both nested callbacks, so a clash and a failed rename end in the same way.
    auto fail = [this, id = row.id, finished](const QString &text) {
        finishHistory(id, text);
        setErrorBanner(text);
        call(finished);
    };
    // Some servers replace an existing target on rename; nothing is sent
    // while anything has the new name.
    attrs(newPath, [this, id = row.id, oldPath, newPath, newName, fail,
                    finished](SftpOutcome<SftpAttrs> stat) {
        if (stat.ok()) {
            fail(alreadyExists(newName));
            return;
        }
        run(SftpOp::rename, oldPath, newPath,
            [this, id, oldPath, newPath, fail, finished](std::optional<SftpOpError> error) {
                if (error) {
                    fail(error->message);
                    return;
                }
                finishHistory(id, std::nullopt);
                // The edit books move first, so an open edit is already under the new path when
                // the refresh is asked for.
                followRenamedEdit(oldPath, newPath);
                refreshRemoteIfReady();
                call(finished);
            });
    });
}

// Carries an open edit of the renamed file over to its new path, since editSessions_ and edits_
// are both keyed by remote path. Without a session under oldPath there is nothing to do.
void SftpBrowserModel::followRenamedEdit(const QString &oldPath, const QString &newPath) {
    const auto session = editSessions_.take(oldPath);
    if (!session)
        return;
    session->remotePath = newPath;
    session->conflicted = session->remoteDeleted = session->remoteUnreadable = false;
    editSessions_.insert(newPath, session);
    if (edits_.contains(oldPath)) {
        // Changed on a copy and handed over whole, so the old key gives way to the new one in a
        // single setEdits call.
        QMap<QString, RemoteEditInfo> edits = edits_;
        RemoteEditInfo info = edits.take(oldPath);
        info.conflicted = false;
        edits.insert(newPath, info);
        setEdits(std::move(edits));
    }
    // The snapshot is replaced by the attributes found under the new path; if this request fails,
    // the earlier one stays. The callback holds the session itself and needs no lookup by path.
    attrs(newPath, [session](SftpOutcome<SftpAttrs> outcome) {
        if (outcome.ok())
            session->snapshot = *outcome.value;
    });
}

// Deletes the entries one after another, with one history row each. An item that fails does not
// stop the queue. The refresh and finished come once, after the last entry, or at once for an
// empty list.
void SftpBrowserModel::deleteRemote(QList<SftpEntry> entries, std::function<void()> finished) {
    auto queue = std::make_shared<QList<SftpEntry>>(std::move(entries));
    auto next = std::make_shared<std::function<void()>>();
    // The queue's own step holds itself only through a weak link.
    *next = [this, queue, weak = std::weak_ptr<std::function<void()>>(next), finished] {
        while (!queue->isEmpty()) {
            const SftpEntry entry = queue->takeFirst();
            if (!isUsableServerName(entry.name)) {
                setErrorBanner(unsafeServerName(entry.name));
                continue;
            }
            const bool plain = !entry.isDirectory() && !entry.isSymlink();
            // Only a plain file counts with its size; a folder, a link or a file of unknown size
            // is recorded with 0.
            const std::uint64_t total = plain && entry.attrs.size ? *entry.attrs.size : 0;
            const QString path = resolveRemotePath(entry.name);
            const SftpHistoryEntry row =
                SftpHistoryEntry::make(entry.name, SftpHistoryEntry::Op::deleteRemote, path, total);
            appendHistory(row);
            // This strong link goes into the completion and keeps the step alive until the answer
            // comes. Held by the step itself, it would form a cycle that is never freed.
            auto self = weak.lock();
            deleteRemoteTree(path, entry,
                             [this, id = row.id, name = entry.name,
                              self](std::optional<SftpOpError> error) {
                                 if (error) {
                                     finishHistory(id, error->message);
                                     setErrorBanner(QStringLiteral("%1: %2").arg(name, error->message));
                                 } else {
                                     finishHistory(id, std::nullopt);
                                 }
                                 (*self)();
                             });
            // Leaves with one deletion under way; its completion calls the step again for the next
            // entry.
            return;
        }
        refreshRemoteIfReady();
        call(finished);
    };
    (*next)();
}

// Deletes depth first. If /srv/a lists an empty folder b and then a file c, the requests are list
// /srv/a, list /srv/a/b, rmdir /srv/a/b, remove /srv/a/c and rmdir /srv/a. The first error goes to
// done and ends the whole tree, so what was not reached stays.
void SftpBrowserModel::deleteRemoteTree(const QString &path, const SftpEntry &entry,
                                        SftpResultCompletion done) {
    // A link must be removed itself and not walked into, or the contents of its target would be
    // deleted. A long name that begins with l counts as a link even if the attributes call the
    // entry a directory.
    const bool folder = entry.isDirectory() && !entry.isSymlink() &&
                        !entry.longname.startsWith(QLatin1Char('l'));
    if (!folder) {
        run(SftpOp::remove, path, {}, std::move(done));
        return;
    }
    list(path, [this, path, done](SftpOutcome<QList<SftpEntry>> outcome) {
        if (!outcome.ok()) {
            done(outcome.error);
            return;
        }
        auto children = std::make_shared<QList<SftpEntry>>(std::move(*outcome.value));
        auto step = std::make_shared<std::function<void()>>();
        *step = [this, path, done, children, weak = std::weak_ptr<std::function<void()>>(step)] {
            while (!children->isEmpty()) {
                const SftpEntry child = children->takeFirst();
                // Passed over without an error. If such a name stands for a real item, the folder
                // is not yet empty when rmdir comes.
                if (!isSafeFileName(child.name))
                    continue;
                // A repaired name would address another item: stop here.
                if (!isUsableServerName(child.name)) {
                    done(SftpOpError{unsafeServerName(child.name)});
                    return;
                }
                auto self = weak.lock();
                deleteRemoteTree(path + QLatin1Char('/') + child.name, child,
                                 [done, self](std::optional<SftpOpError> error) {
                                     if (error)
                                         done(error);
                                     else
                                         (*self)();
                                 });
                return;
            }
            // Reached when no child is left. The answer to this request is the result for the
            // whole folder.
            run(SftpOp::rmdir, path, {}, done);
        };
        (*step)();
    });
}

} // namespace vendrel
