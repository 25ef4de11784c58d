// The browser's requests: each id matched to its one reply, transfers'
// progress and end, the per-request time-out, the history rows, and the
// listings refreshed after a transfer.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include "app/sftp/model/sftp_browser_model.h"
#include "core/client/session_process.h"

namespace vendrel {

namespace {

// Built anew at each call, so the text follows the translation installed at that moment.
SftpOpError notConnected() {
    return {QCoreApplication::translate("SftpBrowserModel", "Not connected")};
}

} // namespace

// Calls the one callback that belongs to `kind`. The other two are empty, and calling an empty
// std::function throws.
void SftpBrowserModel::PendingReply::fail(const SftpOpError &error) const {
    switch (kind) {
    case Kind::list:
        list({std::nullopt, error});
        break;
    case Kind::attrs:
        attrs({std::nullopt, error});
        break;
    case Kind::result:
        result(error);
        break;
    }
}

// -- requests ----------------------------------------------------------------------

std::uint32_t SftpBrowserModel::sendRequest(SftpOp op, const QString &path,
                                            const QString &secondPath) {
    // A helper whose output has ended answers nothing: fail now rather
    // than after the time-out.
    if (!session_ || session_->isFinished())
        return 0;
    // The id ties the reply, the timer and the caller's table entry together. Callers read a
    // returned 0 as "nothing was sent" and then register nothing.
    const std::uint32_t id = nextID_++;
    session_->sendSftpOp(id, op, path, secondPath);
    startOpTimer(id);
    return id;
}

// With no usable session `done` runs before this call returns, so a caller must be ready for its
// completion at once. Otherwise it waits in pending_ until deliver or opTimedOut takes it out.
// attrs and run work the same way.
void SftpBrowserModel::list(const QString &path, SftpListCompletion done) {
    const std::uint32_t id = sendRequest(SftpOp::ls, path, QString());
    if (!id) {
        done({std::nullopt, notConnected()});
        return;
    }
    PendingReply p;
    p.kind = PendingReply::Kind::list;
    p.list = std::move(done);
    pending_.insert(id, std::move(p));
}

void SftpBrowserModel::attrs(const QString &path, SftpAttrsCompletion done) {
    const std::uint32_t id = sendRequest(SftpOp::stat, path, QString());
    if (!id) {
        done({std::nullopt, notConnected()});
        return;
    }
    PendingReply p;
    p.kind = PendingReply::Kind::attrs;
    p.attrs = std::move(done);
    pending_.insert(id, std::move(p));
}

void SftpBrowserModel::run(SftpOp op, const QString &path, const QString &secondPath,
                           SftpResultCompletion done) {
    const std::uint32_t id = sendRequest(op, path, secondPath);
    if (!id) {
        done(notConnected());
        return;
    }
    PendingReply p;
    p.kind = PendingReply::Kind::result;
    p.result = std::move(done);
    pending_.insert(id, std::move(p));
}

// Transfers wait in opWaiters_, not in pending_, because progress reports come before the end and
// must not use up the completion; transferDone or the time-out does that. On a 0 return `done` has
// already run with the error, and no history row was touched here.
std::uint32_t SftpBrowserModel::startTransfer(const Transfer &transfer, SftpResultCompletion done) {
    const std::uint32_t id = sendRequest(transfer.op, transfer.path, transfer.secondPath);
    if (!id) {
        done(notConnected());
        return 0;
    }
    opWaiters_.insert(id, std::move(done));
    opToTransfer_.insert(id, transfer.transferId);
    // The size is optional. Without it transferDone falls back on the bytes last reported.
    if (transfer.size)
        opSize_.insert(id, *transfer.size);
    if (transfer.editRemotePath)
        opRemote_.insert(id, *transfer.editRemotePath);
    return id;
}

// Accepts the 0 of a transfer that never started. Nothing is removed from the tables here, so the
// completion still runs, through transferDone or the time-out.
void SftpBrowserModel::cancelRequest(std::uint32_t id) {
    if (session_ && id != 0)
        session_->sendSftpCancel(id);
}

void SftpBrowserModel::deliver(std::uint32_t id, const SessionEvent &event) {
    const auto it = pending_.constFind(id);
    if (it == pending_.cend())
        return; // timed out, or never asked: only lastReplyAt moved
    // Copied out and erased before the callback runs: a callback may send another request, and
    // inserting into pending_ would invalidate the iterator.
    const PendingReply p = *it;
    pending_.erase(it);
    // Used when the id matches but the event is of another type, so the caller still gets its one
    // completion.
    const SftpOpError unexpected{
        QCoreApplication::translate("SftpBrowserModel", "Unexpected reply from session helper")};
    switch (p.kind) {
    case PendingReply::Kind::list:
        if (const auto *e = event.get<SftpEntriesEvent>())
            p.list({e->entries, {e->entries ? QString() : e->error}});
        else
            p.list({std::nullopt, unexpected});
        break;
    case PendingReply::Kind::attrs:
        if (const auto *a = event.get<SftpAttrsEvent>())
            p.attrs({a->attrs, {a->attrs ? QString() : a->error}});
        else
            p.attrs({std::nullopt, unexpected});
        break;
    case PendingReply::Kind::result:
        if (const auto *r = event.get<SftpResultEvent>())
            p.result(r->error.isEmpty() ? std::nullopt : std::optional(SftpOpError{r->error}));
        else
            p.result(unexpected);
        break;
    }
}

// -- transfers ---------------------------------------------------------------------

void SftpBrowserModel::transferProgress(const SftpProgressEvent &e) {
    const auto transfer = opToTransfer_.constFind(e.id);
    if (transfer == opToTransfer_.cend())
        return;
    // Reports carry a running count per request, while the row adds up all requests of its
    // transfer, so only the difference is added. With 100 reported before and 250 now, the row
    // grows by 150.
    const std::uint64_t previous = opDone_.value(e.id, 0);
    // Reports never go back within one request; one that does is not
    // believed.
    if (e.done < previous)
        return;
    opDone_.insert(e.id, e.done);
    SftpHistoryEntry *row = SftpHistory::find(history_, *transfer);
    if (!row)
        return;
    row->done += e.done - previous;
    // The total only grows. A row already expecting 900 bytes is not cut down by one file's total
    // of 300, and a total of 0 changes nothing.
    if (e.total != 0 && row->total < e.total)
        row->total = e.total;
    historyChangedNow();
}

void SftpBrowserModel::transferDone(const SftpDoneEvent &e) {
    cancelOpTimer(e.id);
    // Each table gives up its entry for this id before any callback runs, so a second end event
    // for the same id finds nothing to complete.
    const std::optional<SftpResultCompletion> waiter =
        opWaiters_.contains(e.id) ? std::optional(opWaiters_.take(e.id)) : std::nullopt;
    const std::optional<QString> remote =
        opRemote_.contains(e.id) ? std::optional(opRemote_.take(e.id)) : std::nullopt;
    const std::optional<QUuid> transfer =
        opToTransfer_.contains(e.id) ? std::optional(opToTransfer_.take(e.id)) : std::nullopt;

    if (transfer) {
        // The row may be gone while the transfer is still mapped, so it is checked before use.
        SftpHistoryEntry *row = SftpHistory::find(history_, *transfer);
        if (!e.error.isEmpty()) {
            opDone_.remove(e.id);
            opSize_.remove(e.id);
        } else {
            // With no progress reported this is 0, and the whole size is then added below. A
            // 1000-byte file last reported at 800 adds the remaining 200.
            const std::uint64_t reported = opDone_.take(e.id);
            const std::uint64_t size = opSize_.contains(e.id) ? opSize_.take(e.id) : reported;
            // A finished file counts in full.
            if (row && size > reported) {
                row->done += size - reported;
                historyChangedNow();
            }
        }
        // A transfer in a group is one of several requests sharing a row, so the end of one
        // request neither finishes the row nor reloads the listings.
        if (!groupedTransfers.contains(*transfer)) {
            if (SftpHistory::finish(history_, *transfer,
                                    e.error.isEmpty() ? std::nullopt : std::optional(e.error),
                                    QDateTime::currentDateTimeUtc()))
                historyChangedNow();
            // Runs after a failure too, since a transfer that broke off can still have changed a
            // folder.
            reloadLocal();
            refreshRemoteIfReady();
        }
    }
    // After a successful transfer of an edited file, its session needs the attributes the remote
    // file has now, not those from before.
    if (e.error.isEmpty() && remote) {
        if (const auto session = editSessions_.value(*remote))
            refreshEditSnapshot(session, *remote);
    }
    // Last, so that the completion finds the tables and history settled and can start the next
    // transfer.
    if (waiter)
        (*waiter)(e.error.isEmpty() ? std::nullopt : std::optional(SftpOpError{e.error}));
}

void SftpBrowserModel::refreshEditSnapshot(std::shared_ptr<RemoteEditSession> session,
                                           const QString &path) {
    // The lambda shares ownership, so the session outlives the wait even if it is dropped from
    // editSessions_. A failed request leaves the old snapshot in place.
    attrs(path, [session](SftpOutcome<SftpAttrs> outcome) {
        if (outcome.ok())
            session->snapshot = *outcome.value;
    });
}

// -- the time-out ----------------------------------------------------------------------

void SftpBrowserModel::startOpTimer(std::uint32_t id) {
    cancelOpTimer(id);
    // The clock may still hold this call when the model is destroyed; the guarded pointer is null
    // by then.
    QPointer<SftpBrowserModel> self(this);
    opTimers_.insert(id, clock_->callAfter(kRequestTimeout, [self, id] {
        if (self)
            self->opTimedOut(id);
    }));
}

// Does nothing for an unknown id, so callers needn't check whether the timer has already fired.
void SftpBrowserModel::cancelOpTimer(std::uint32_t id) {
    const auto it = opTimers_.constFind(id);
    if (it == opTimers_.cend())
        return;
    clock_->cancel(*it);
    opTimers_.erase(it);
}

void SftpBrowserModel::opTimedOut(std::uint32_t id) {
    // The timer has fired, so its entry is dropped without a cancel. A missing entry means the
    // request was settled first.
    if (!opTimers_.remove(id))
        return;
    // The time-out measures the helper's silence, not the age of one request: a long transfer
    // survives as long as replies keep coming. A reply just before the timer fires buys another
    // full interval.
    if (clock_->now() - lastReplyAt_ < kRequestTimeout) {
        startOpTimer(id);
        return;
    }
    const SftpOpError error{QCoreApplication::translate("SftpBrowserModel", "Operation timed out")};
    // Taken out before anyone is told, so a late reply finds no entry and can't complete the
    // request twice.
    std::optional<PendingReply> pending =
        pending_.contains(id) ? std::optional(pending_.take(id)) : std::nullopt;
    std::optional<SftpResultCompletion> waiter =
        opWaiters_.contains(id) ? std::optional(opWaiters_.take(id)) : std::nullopt;
    const bool failed = pending || waiter;

    if (const auto transfer = opToTransfer_.constFind(id); transfer != opToTransfer_.cend()) {
        const QUuid transferId = *transfer;
        opToTransfer_.erase(transfer);
        opDone_.remove(id);
        opSize_.remove(id);
        // Rows of grouped transfers are left open here, as in transferDone.
        if (!groupedTransfers.contains(transferId) &&
            SftpHistory::finish(history_, transferId, error.message,
                                QDateTime::currentDateTimeUtc()))
            historyChangedNow();
        opRemote_.remove(id);
    } else {
        opRemote_.remove(id);
        // Neither a completion nor a transfer is left under this id, so there is nothing to report
        // and no banner is shown.
        if (!failed)
            return;
    }
    // A get or put the history calls failed must not go on to put a file
    // in place later.
    if (waiter)
        cancelRequest(id);
    setErrorBanner(error.message);
    // Callbacks come after the tables, history and banner are up to date, because they may send
    // new requests.
    if (pending)
        pending->fail(error);
    if (waiter)
        (*waiter)(error);
}

// -- history ----------------------------------------------------------------------

void SftpBrowserModel::appendHistory(SftpHistoryEntry entry) {
    SftpHistory::append(history_, std::move(entry));
    historyChangedNow();
}

// The change is announced only when finish reports that it altered a row.
void SftpBrowserModel::finishHistory(const QUuid &id, const std::optional<QString> &error) {
    if (SftpHistory::finish(history_, id, error, QDateTime::currentDateTimeUtc()))
        historyChangedNow();
}

void SftpBrowserModel::clearFinishedHistory() {
    if (SftpHistory::clearFinished(history_))
        historyChangedNow();
}

} // namespace vendrel
