// Transfers between the local folder and the server: copies and moves of
// files and whole folders in both directions, the overwrite questions of
// copies, cancellation, and the download behind a drag.
//
// The helper moves the bytes itself; this code walks folders, creates
// them, checks names and links and keeps the books. One top-level item is
// one transfer with one history row, finished by finishTransfer once all of
// it has ended. A walk goes on after an error (the first text is kept) and
// stops only when its transfer is cancelled.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/sftp/model/sftp_browser_model.h"
#include "app/sftp/model/sftp_file_names.h"

namespace vendrel {

namespace {

QString cancelledText() { return QCoreApplication::translate("SftpBrowserModel", "Cancelled"); }

QString unsafeServerName(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel",
                                       "%1: unsafe file name from server — skipped")
        .arg(name);
}

QString alreadyExists(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1 already exists").arg(name);
}

QString linkNotOverwritten(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel",
                                       "%1 is a symbolic link — not overwritten")
        .arg(name);
}

QString fileNotFound() { return QCoreApplication::translate("SftpBrowserModel", "File not found"); }

QString linkLoop(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1: symbolic link loop — not uploaded")
        .arg(name);
}

QString notRegular(const QString &name) {
    return QCoreApplication::translate("SftpBrowserModel", "%1: not a regular file — skipped")
        .arg(name);
}

// Takes the number as an argument, so a caller can save errno before a later call overwrites it.
QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Helper texts are English whatever the user's language: ASCII folding,
// never the locale's rules (a Turkish dotless i must not decide this).
bool mentionsNoSuchFile(const QString &text) {
    // The needle is lower case, and n leaves out its closing zero: 13 bytes, 12 characters. Each
    // start where 12 characters still fit is tried, so "No such file or directory" matches at 0,
    // and a text shorter than 12 never enters the loop.
    static constexpr char needle[] = "no such file";
    constexpr qsizetype n = sizeof needle - 1;
    for (qsizetype i = 0; i + n <= text.size(); ++i) {
        qsizetype k = 0;
        for (; k < n; ++k) {
            char16_t c = text[i + k].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + (u'a' - u'A'));
            if (c != char16_t(needle[k]))
                break;
        }
        if (k == n)
            return true;
    }
    return false;
}

// The root already ends in a slash: / and etc give /etc, while /srv and etc give /srv/etc.
QString joinRemote(const QString &folder, const QString &name) {
    return folder == QLatin1String("/") ? QLatin1Char('/') + name
                                        : folder + QLatin1Char('/') + name;
}

QString joinLocal(const QString &folder, const QString &name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Gives an empty name for a path that ends in a slash, since QFileInfo takes what follows the last
// one.
QString lastComponent(const QString &path) { return QFileInfo(path).fileName(); }

// A failed item's text; `named` texts already begin with the item's name
// (or are a folder's, which begins with the name of what failed inside).
struct ItemError {
    QString text;
    bool named = false;
};
using ItemDone = std::function<void(std::optional<ItemError>)>;

// The children of one folder, one after another. A child that ends at once
// (a refused name, a cancelled transfer) continues the loop instead of
// deepening the stack, so 10,000 such children cost no recursion.
struct Walk : std::enable_shared_from_this<Walk> {
    // start must call the ItemDone it is given exactly once, at once or later. Without that call
    // the walk would wait for ever; a second one would start the next child too early.
    struct Child {
        std::function<void(ItemDone)> start;
        QString name;
        // Whether the child's text goes unchanged (a folder), asked once it
        // has ended.
        std::function<bool()> isFolder;
    };
    // Children, cancelled and done are filled in before run() is called. The walk must be owned by
    // a shared_ptr, because run() calls shared_from_this.
    QList<Child> children;
    std::function<bool()> cancelled;
    ItemDone done;

    // Starts the next child or finishes. A child that ends during start finds running_ set, so the
    // nested run() only sets again_ and returns, and the loop here goes on. If start returns
    // first, again_ is still false and the loop ends; the later callback then enters run() afresh.
    void run() {
        if (running_) {
            again_ = true;
            return;
        }
        running_ = true;
        do {
            again_ = false;
            if (stopped_ || next_ >= children.size()) {
                running_ = false;
                // Moved out before the call, so the walk no longer holds the completion and what
                // it captured. An empty folder gets here on the first pass with kept_ empty, which
                // means success.
                ItemDone finish = std::move(done);
                finish(kept_);
                return;
            }
            const qsizetype i = next_++;
            // The callback's copy keeps the walk alive while a child is under way; the pointer of
            // the code that built the walk is gone once that code returns.
            auto self = shared_from_this();
            // Held here while it runs; released with it, and what it held.
            const std::function<void(ItemDone)> start = std::move(children[i].start);
            start([self, i](std::optional<ItemError> error) {
                self->ended(i, std::move(error));
                self->run();
            });
        } while (again_);
        running_ = false;
    }

  private:
    // Turns a child's error into the walk's. For the child b.txt with the text Permission denied,
    // the kept text is "b.txt: Permission denied". A text that already names its item, or comes
    // from a folder, stays unchanged. The result is marked as named, so the folders above put
    // nothing more in front.
    void ended(qsizetype i, std::optional<ItemError> error) {
        const Child &c = children[i];
        if (!error)
            return;
        if (!kept_) {
            const bool unchanged = error->named || (c.isFolder && c.isFolder());
            kept_ = ItemError{unchanged ? error->text : c.name + QStringLiteral(": ") + error->text,
                              true};
        }
        // Asked only after an error, which is enough: once a transfer is cancelled, the next item
        // to start ends with the cancelled text and brings the walk here.
        if (cancelled())
            stopped_ = true;
    }

    // The walk's result, empty as long as no child has failed.
    std::optional<ItemError> kept_;
    // Only grows, so a child is started at most once.
    qsizetype next_ = 0;
    bool running_ = false;
    bool again_ = false;
    bool stopped_ = false;
};

// What a move to the local folder downloaded, the only things it may then
// delete on the server: files in download order, folders in pre-order.
struct MoveRecord {
    // Filled by downloadItem and used up by deleteMoved. A file is added once its download has
    // ended without error, a folder once it has been listed.
    QStringList files;
    QStringList folders;
};

// Device and inode together identify a local item whatever path or link led to it; uploadItem
// compares them to find loops.
struct FileId {
    dev_t dev;
    ino_t ino;
    friend bool operator==(const FileId &, const FileId &) = default;
};

// Creates the folder (and what leads to it); an existing folder is merged.
std::optional<QString> makeLocalFolder(const QString &path) {
    const QByteArray p = QFile::encodeName(path);
    if (::mkdir(p.constData(), 0777) == 0)
        return std::nullopt;
    // Saved at once, since the calls below may change errno.
    int error = errno;
    struct stat st {};
    // lstat does not follow links, so a link to a folder is not taken for a folder here and ends
    // with the text for EEXIST.
    if (error == EEXIST && ::lstat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::nullopt;
    // Only a missing parent leads to mkpath. If that fails too, the text is still the one for the
    // first error.
    if (error == ENOENT && QDir().mkpath(path))
        return std::nullopt;
    return errnoText(error);
}

// Removes what a failed drag download made, never following a link.
void removeLocalItem(const QString &path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return;
    // lstat reports a link as a link, so a link to a folder takes the other branch, where the link
    // goes and its target stays.
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

// The steps of a transfer, with access to the model's books.
struct SftpTransferRunner {
    // An id stays in this set from cancelTransfer until finishTransfer takes it out, so each item
    // started in between sees the cancellation.
    static bool isCancelled(SftpBrowserModel &m, const QUuid &x) {
        return m.cancelledTransfers.contains(x);
    }

    // Downloads one item; done gets an error or nothing. A file is one get request. A folder is
    // created locally and listed, and its children go through a Walk that calls this method again
    // for each. move is null for copies; for a move it gathers what has been downloaded.
    static void downloadItem(SftpBrowserModel &m, const QString &remote, const QString &local,
                             bool isDir, std::optional<std::uint64_t> size, const QUuid &x,
                             const std::shared_ptr<MoveRecord> &move, ItemDone done) {
        if (isCancelled(m, x)) {
            done(ItemError{cancelledText()});
            return;
        }
        const QString name = lastComponent(local);
        struct stat st {};
        // With lstat a link is seen as itself, even if its target is missing.
        const bool exists = ::lstat(QFile::encodeName(local).constData(), &st) == 0;
        // Never written through, whatever it points to.
        if (exists && S_ISLNK(st.st_mode)) {
            done(ItemError{linkNotOverwritten(name), true});
            return;
        }
        // A move writes over nothing: a name taken since the walk began (or
        // one a case-insensitive mount folds onto another) stays, and the
        // server's copy with it.
        if (move && exists) {
            done(ItemError{alreadyExists(name), true});
            return;
        }
        if (!isDir) {
            // The total grows as files are found, because the size of a folder is not known before
            // it is walked. An unknown size counts as 0.
            m.addToTransferTotal(x, size.value_or(0));
            m.startTransfer({SftpOp::get, remote, local, x, size.value_or(0), std::nullopt},
                            [done, move, remote](std::optional<SftpOpError> error) {
                                if (error) {
                                    done(ItemError{error->message});
                                    return;
                                }
                                // Recorded only after success: a file that did not arrive must not
                                // be among those deleteMoved removes from the server.
                                if (move)
                                    move->files.append(remote);
                                done(std::nullopt);
                            });
            return;
        }
        // A folder that is already there is merged into. Anything else under the name also goes to
        // makeLocalFolder, where mkdir fails with EEXIST and the error text comes back.
        if (!exists || !S_ISDIR(st.st_mode)) {
            if (const auto error = makeLocalFolder(local)) {
                done(ItemError{*error});
                return;
            }
        }
        m.list(remote, [&m, remote, local, x, move, done](SftpOutcome<QList<SftpEntry>> listed) {
            if (!listed.ok()) {
                done(ItemError{listed.error.message});
                return;
            }
            // Added before any child is started. This gives the pre-order that lets deleteMoved
            // take folders from the end.
            if (move)
                move->folders.append(remote);
            auto walk = std::make_shared<Walk>();
            walk->cancelled = [&m, x] { return isCancelled(m, x); };
            walk->done = done;
            walk->children.reserve(listed.value->size());
            for (const SftpEntry &child : std::as_const(*listed.value)) {
                if (child.name == QLatin1String(".") || child.name == QLatin1String(".."))
                    continue;
                if (!isUsableServerName(child.name)) {
                    // The refusal becomes a child of its own, so its text can be kept as the
                    // folder's error. In a move this also makes the whole item fail, and nothing
                    // is deleted on the server.
                    walk->children.append({[text = unsafeServerName(child.name)](ItemDone d) {
                                               d(ItemError{text, true});
                                           },
                                           child.name, nullptr});
                    continue;
                }
                // Taken out as separate values for the child's closure, since the listing is gone
                // by the time a later child starts.
                const bool childDir = child.isDirectory();
                const QString childRemote = joinRemote(remote, child.name);
                const QString childLocal = joinLocal(local, child.name);
                const std::optional<std::uint64_t> childSize = child.attrs.size;
                walk->children.append(
                    {[&m, childRemote, childLocal, childDir, childSize, x, move](ItemDone d) {
                         downloadItem(m, childRemote, childLocal, childDir, childSize, x, move,
                                      std::move(d));
                     },
                     child.name, [childDir] { return childDir; }});
            }
            walk->run();
        });
    }

    // Answers whether the path is a folder; a failed stat counts as no. If the attributes carry no
    // permissions the type is unknown, so a listing is tried and its success counts as yes.
    static void remoteIsDirectory(SftpBrowserModel &m, const QString &path,
                                  std::function<void(bool)> done) {
        m.attrs(path, [&m, path, done](SftpOutcome<SftpAttrs> stat) {
            if (!stat.ok()) {
                done(false);
                return;
            }
            if (!stat.value->permissions) {
                m.list(path, [done](SftpOutcome<QList<SftpEntry>> listed) { done(listed.ok()); });
                return;
            }
            // The upper four bits of a POSIX mode hold the file type. A folder with mode 040755 is
            // 0x41ED, which leaves 0x4000 and gives true; a file with mode 0100644 is 0x81A4,
            // which leaves 0x8000 and gives false.
            done((*stat.value->permissions & 0xF000u) == 0x4000u);
        });
    }

    // Uploads one item into remoteFolder under its own last component. A file is one put request.
    // A folder is created on the server and walked, and each child comes back here with this
    // folder as its remoteFolder. ancestors holds the identities of the folders from the top item
    // down to the parent.
    static void uploadItem(SftpBrowserModel &m, const QString &local, const QString &remoteFolder,
                           const QUuid &x, QList<FileId> ancestors, ItemDone done) {
        if (isCancelled(m, x)) {
            done(ItemError{cancelledText()});
            return;
        }
        const QString name = lastComponent(local);
        struct stat st {};
        // stat follows links, so a link to a file is uploaded as that file and a link to a folder
        // is walked. A link whose target is missing fails here and is reported as not found.
        if (::stat(QFile::encodeName(local).constData(), &st) != 0) {
            done(ItemError{fileNotFound()});
            return;
        }
        const QString target = joinRemote(remoteFolder, name);
        if (S_ISREG(st.st_mode)) {
            // st_size is signed; a negative value would become a huge number in the cast.
            const std::uint64_t size = st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
            m.addToTransferTotal(x, size);
            m.startTransfer({SftpOp::put, local, target, x, size, target},
                            [done](std::optional<SftpOpError> error) {
                                done(error ? std::optional(ItemError{error->message})
                                           : std::nullopt);
                            });
            return;
        }
        // Opening a FIFO would hold the helper, and every request behind it.
        if (!S_ISDIR(st.st_mode)) {
            done(ItemError{notRegular(name), true});
            return;
        }
        const FileId id{st.st_dev, st.st_ino};
        // Each call has its own copy of ancestors, so only the folders above this one count. A
        // link back to a parent is a loop, while two links to one folder side by side are both
        // uploaded.
        if (ancestors.contains(id)) {
            done(ItemError{linkLoop(name), true});
            return;
        }
        ancestors.append(id);
        // Two answers lead here: the folder was created, or it was there already. The paths and
        // ancestors are captured by copy, because this method may have returned by then.
        auto walkFolder = [&m, local, target, x, ancestors, done] {
            DIR *dir = ::opendir(QFile::encodeName(local).constData());
            if (!dir) {
                done(ItemError{errnoText(errno)});
                return;
            }
            auto walk = std::make_shared<Walk>();
            walk->cancelled = [&m, x] { return isCancelled(m, x); };
            walk->done = done;
            // Every item, hidden ones too, in the file system's order.
            while (const dirent *d = ::readdir(dir)) {
                if (!std::strcmp(d->d_name, ".") || !std::strcmp(d->d_name, ".."))
                    continue;
                const QString childName = QFile::decodeName(d->d_name);
                const QString child = joinLocal(local, childName);
                walk->children.append({[&m, child, target, x, ancestors](ItemDone c) {
                                           uploadItem(m, child, target, x, ancestors, std::move(c));
                                       },
                                       childName, [child] { return QFileInfo(child).isDir(); }});
            }
            ::closedir(dir);
            // Started after the directory is closed, so a deep tree does not hold one open handle
            // per level.
            walk->run();
        };
        // mkdir is tried first and the type asked only if it fails, so a new folder needs no stat.
        // If the target is no folder, the text of the mkdir error is reported.
        m.run(SftpOp::mkdir, target, QString(),
              [&m, target, walkFolder, done](std::optional<SftpOpError> error) {
                  if (!error) {
                      walkFolder();
                      return;
                  }
                  // An existing folder is merged; anything else there is not.
                  remoteIsDirectory(m, target, [walkFolder, done, text = error->message](bool dir) {
                      if (dir)
                          walkFolder();
                      else
                          done(ItemError{text});
                  });
              });
    }

    // Removes on the server what the move downloaded: its files, then its
    // folders deepest first. A folder that gained an item meanwhile is not
    // empty, so it and that item stay and the move fails.
    static void deleteMoved(SftpBrowserModel &m, std::shared_ptr<MoveRecord> move,
                            SftpResultCompletion done) {
        // Works off the record one request at a time. The first error ends it, and what is still
        // in the record stays on the server.
        auto step = std::make_shared<std::function<void()>>();
        *step = [&m, move, done, weak = std::weak_ptr<std::function<void()>>(step)] {
            SftpOp op = SftpOp::remove;
            QString path;
            if (!move->files.isEmpty()) {
                path = move->files.takeFirst();
            } else if (!move->folders.isEmpty()) {
                op = SftpOp::rmdir;
                // Folders recorded as a, a/b, a/c go in the order a/c, a/b, a, so a parent comes
                // after the folders inside it.
                path = move->folders.takeLast();
            } else {
                done(std::nullopt);
                return;
            }
            // The strong link is taken for this request and released with its completion; the step
            // holds only a weak link to itself, so no cycle keeps it in memory.
            m.run(op, path, QString(), [done, self = weak.lock()](std::optional<SftpOpError> e) {
                if (e)
                    done(e);
                else
                    (*self)();
            });
        };
        (*step)();
    }
};

// -- books -----------------------------------------------------------------------------

void SftpBrowserModel::addToTransferTotal(const QUuid &id, std::uint64_t bytes) {
    // Empty files and unknown sizes come in as 0; the row would not change, so no change is
    // announced.
    if (bytes == 0)
        return;
    if (SftpHistoryEntry *row = SftpHistory::find(history_, id)) {
        row->total += bytes;
        historyChangedNow();
    }
}

// Ends a transfer's part in the books and must be called once per id. remove tells whether the id
// was marked as cancelled; if so, the cancelled text replaces the error or success passed in. Both
// panes are read again even after a failure, since part of the item may have arrived.
void SftpBrowserModel::finishTransfer(const QUuid &id, const std::optional<QString> &error) {
    const bool cancelled = cancelledTransfers.remove(id);
    groupedTransfers.remove(id);
    finishHistory(id, cancelled ? std::optional(cancelledText()) : error);
    reloadLocal();
    refreshRemoteIfReady();
}

// Works in two parts: the mark stops walks at their next item, and the requests already under way
// for this id are cancelled one by one. Only a transfer still in groupedTransfers is marked, so a
// late call leaves no id behind in the set.
void SftpBrowserModel::cancelTransfer(const QUuid &id) {
    if (groupedTransfers.contains(id))
        cancelledTransfers.insert(id);
    for (auto it = opToTransfer_.cbegin(); it != opToTransfer_.cend(); ++it)
        if (it.value() == id)
            cancelRequest(it.key());
}

// -- copies ----------------------------------------------------------------------------

void SftpBrowserModel::download(const QList<SftpEntry> &entries) {
    downloadInto(entries, localPath_, remotePath_);
}

// Starts the items without waiting for one another. Each is a transfer of its own with its own row
// and its own finishTransfer, so one that fails does not hold up the rest.
void SftpBrowserModel::downloadInto(const QList<SftpEntry> &entries, const QString &localFolder,
                                    const QString &remoteFolder) {
    for (const SftpEntry &entry : entries) {
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(entry.name, SftpHistoryEntry::Op::download);
        appendHistory(row);
        // Registered before the item starts: downloadItem may end at once, and finishTransfer must
        // then find the id to take it out.
        groupedTransfers.insert(row.id);
        // No move record is passed, so an existing local file is not refused here as it would be
        // in a move.
        SftpTransferRunner::downloadItem(
            *this, vendrel::resolveRemotePath(remoteFolder, entry.name),
            joinLocal(localFolder, entry.name), entry.isDirectory(), entry.attrs.size, row.id,
            nullptr, [this, id = row.id](std::optional<ItemError> error) {
                finishTransfer(id, error ? std::optional(error->text) : std::nullopt);
            });
    }
}

void SftpBrowserModel::upload(const QStringList &localPaths) {
    uploadInto(localPaths, remotePath_);
}

// Follows the scheme of downloadInto. The list of ancestors starts empty, because each path is the
// top of its own walk.
void SftpBrowserModel::uploadInto(const QStringList &localPaths, const QString &remoteFolder) {
    for (const QString &path : localPaths) {
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(lastComponent(path), SftpHistoryEntry::Op::upload);
        appendHistory(row);
        groupedTransfers.insert(row.id);
        SftpTransferRunner::uploadItem(*this, path, remoteFolder, row.id, {},
                                       [this, id = row.id](std::optional<ItemError> error) {
                                           finishTransfer(id, error ? std::optional(error->text)
                                                                    : std::nullopt);
                                       });
    }
}

// Collects the names already present locally and asks one question for all of them; if there are
// none, the download starts without asking. The folders are stored in the question, so an answer
// given after the user has opened another folder still applies to these.
void SftpBrowserModel::downloadWithOverwriteCheck(const QList<SftpEntry> &entries) {
    const QString localFolder = localPath_;
    QList<SftpEntry> kept;
    QStringList existing;
    for (const SftpEntry &entry : entries) {
        // A name the decoder repaired would be written under another name.
        if (!isUsableServerName(entry.name)) {
            setErrorBanner(unsafeServerName(entry.name));
            continue;
        }
        kept.append(entry);
        if (localItemExists(joinLocal(localFolder, entry.name)))
            existing.append(entry.name);
    }
    if (existing.isEmpty()) {
        downloadInto(kept, localFolder, remotePath_);
        return;
    }
    queueOverwriteQuestion(
        {{OverwritePrompt::Direction::download, existing}, kept, {}, localFolder, remotePath_});
}

// Asks the server about the names in turn, then uploads or queues one question for all clashes. An
// empty list reaches the end at index 0 and uploads nothing.
void SftpBrowserModel::uploadWithOverwriteCheck(const QStringList &localPaths) {
    // Fixed at the start, because remotePath_ may change between the stats.
    const QString folder = remotePath_;
    auto existing = std::make_shared<QStringList>();
    auto step = std::make_shared<std::function<void(qsizetype)>>();
    // One stat after another; a refused or failed stat counts as existing.
    *step = [this, localPaths, folder, existing,
             weak = std::weak_ptr<std::function<void(qsizetype)>>(step)](qsizetype i) {
        if (i == localPaths.size()) {
            if (existing->isEmpty())
                uploadInto(localPaths, folder);
            else
                queueOverwriteQuestion({{OverwritePrompt::Direction::upload, *existing},
                                        {},
                                        localPaths,
                                        localPath_,
                                        folder});
            return;
        }
        const QString name = lastComponent(localPaths[i]);
        attrs(joinRemote(folder, name),
              [existing, name, i, self = weak.lock()](SftpOutcome<SftpAttrs> stat) {
                  // Permission denied, for example, leaves open whether something has the name, so
                  // the user is asked.
                  if (stat.ok() || !mentionsNoSuchFile(stat.error.message))
                      existing->append(name);
                  (*self)(i + 1);
              });
    };
    (*step)(0);
}

// Only the head of the queue is shown. A question that finds others waiting is shown by
// resolveOverwrite once those before it have been answered.
void SftpBrowserModel::queueOverwriteQuestion(OverwriteQuestion question) {
    overwriteQueue_.append(std::move(question));
    if (overwriteQueue_.size() == 1)
        setOverwritePrompt(overwriteQueue_.first().prompt);
}

// Applies the answer to the question at the head of the queue, using the items and folders stored
// with it, not the folders open now. With an empty queue it does nothing.
void SftpBrowserModel::resolveOverwrite(OverwriteAnswer answer) {
    if (overwriteQueue_.isEmpty())
        return;
    const OverwriteQuestion q = overwriteQueue_.takeFirst();
    // Withdrawn first, so a next question equal to this one is still news.
    setOverwritePrompt(std::nullopt);
    if (!overwriteQueue_.isEmpty())
        setOverwritePrompt(overwriteQueue_.first().prompt);
    if (answer == OverwriteAnswer::cancel)
        return;
    // replace takes all items; the remaining answer leaves out the names in the prompt. If a.txt
    // and b.txt were chosen and a.txt exists, replace starts both and the other answer starts only
    // b.txt.
    const bool all = answer == OverwriteAnswer::replace;
    if (q.prompt.direction == OverwritePrompt::Direction::download) {
        QList<SftpEntry> items;
        for (const SftpEntry &e : q.entries)
            if (all || !q.prompt.names.contains(e.name))
                items.append(e);
        downloadInto(items, q.localFolder, q.remoteFolder);
    } else {
        QStringList items;
        for (const QString &p : q.localPaths)
            if (all || !q.prompt.names.contains(lastComponent(p)))
                items.append(p);
        uploadInto(items, q.remoteFolder);
    }
}

// -- moves -----------------------------------------------------------------------------

void SftpBrowserModel::moveToLocal(const QList<SftpEntry> &entries) {
    // A move is a download followed by a deletion on the server. The deletion begins only when the
    // whole item, with all its children, has arrived without an error.
    const QString localFolder = localPath_;
    for (const SftpEntry &entry : entries) {
        // These stand for the open folder itself and its parent, so they are dropped without a row
        // or a banner.
        if (entry.name == QLatin1String(".") || entry.name == QLatin1String(".."))
            continue;
        if (!isUsableServerName(entry.name)) {
            setErrorBanner(unsafeServerName(entry.name));
            continue;
        }
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(entry.name, SftpHistoryEntry::Op::moveToLocal);
        appendHistory(row);
        groupedTransfers.insert(row.id);
        const QString local = joinLocal(localFolder, entry.name);
        // Checked after the row is made, so the refusal shows in the history. Unlike a copy, a
        // move asks no overwrite question.
        if (localItemExists(local)) {
            finishTransfer(row.id, alreadyExists(entry.name));
            continue;
        }
        // Shared by the walk that fills it and the completion that hands it to deleteMoved.
        auto move = std::make_shared<MoveRecord>();
        SftpTransferRunner::downloadItem(
            *this, resolveRemotePath(entry.name), local, entry.isDirectory(), entry.attrs.size,
            row.id, move, [this, id = row.id, move](std::optional<ItemError> error) {
                // One failed child is enough to end here, so even the files that did arrive stay
                // on the server as well.
                if (error) {
                    finishTransfer(id, error->text);
                    return;
                }
                SftpTransferRunner::deleteMoved(
                    *this, move, [this, id](std::optional<SftpOpError> e) {
                        finishTransfer(id, e ? std::optional(e->message) : std::nullopt);
                    });
            });
    }
}

// Uploads each item and then gives the local one to moveToTrash. An item that already has the name
// on the server ends the move before anything is sent.
void SftpBrowserModel::moveToRemote(const QStringList &localPaths) {
    for (const QString &path : localPaths) {
        const QString name = lastComponent(path);
        const SftpHistoryEntry row =
            SftpHistoryEntry::make(name, SftpHistoryEntry::Op::moveToRemote);
        appendHistory(row);
        groupedTransfers.insert(row.id);
        // Kept for the callback, as remotePath_ may have changed by the time the stat is answered.
        const QString folder = remotePath_;
        attrs(joinRemote(folder, name),
              [this, id = row.id, path, name, folder](SftpOutcome<SftpAttrs> stat) {
                  if (stat.ok()) {
                      finishTransfer(id, alreadyExists(name));
                      return;
                  }
                  // A move goes on only if the server says that nothing has the name. Any other
                  // error leaves this open, so nothing is uploaded and the local item stays in
                  // place.
                  if (!mentionsNoSuchFile(stat.error.message)) {
                      finishTransfer(id, stat.error.message);
                      return;
                  }
                  SftpTransferRunner::uploadItem(*this, path, folder, id, {},
                                                 [this, id, path](std::optional<ItemError> error) {
                                                     if (error) {
                                                         finishTransfer(id, error->text);
                                                         return;
                                                     }
                                                     // Reached only after an upload without errors. What
                                                     // moveToTrash returns is passed on as the transfer's
                                                     // error, so a text from it marks the move as failed
                                                     // even though the upload has succeeded.
                                                     finishTransfer(id, vendrel::moveToTrash(path));
                                                 });
              });
    }
}

// -- drag ------------------------------------------------------------------------------

void SftpBrowserModel::downloadForDrag(const SftpEntry &entry, const QString &remotePath,
                                       const QString &localPath,
                                       std::function<void(std::optional<QString>)> done) {
    // Downloads one entry between two paths given by the caller, with the same row and books as a
    // copy. No overwrite question is asked, and done gets the error text or nothing.
    const SftpHistoryEntry row = SftpHistoryEntry::make(entry.name, SftpHistoryEntry::Op::download);
    appendHistory(row);
    groupedTransfers.insert(row.id);
    // Only what this download made is removed after a failure.
    const bool existed = localItemExists(localPath);
    SftpTransferRunner::downloadItem(
        *this, remotePath, localPath, entry.isDirectory(), entry.attrs.size, row.id, nullptr,
        [this, id = row.id, localPath, existed, done](std::optional<ItemError> error) {
            std::optional<QString> text;
            // The mark is read before finishTransfer, which takes the id out of the cancelled set.
            if (error)
                text = cancelledTransfers.contains(id) ? cancelledText() : error->text;
            finishTransfer(id, text);
            // A folder that was there before is merged into, so removing it would also delete what
            // it held earlier.
            if (text && !existed)
                removeLocalItem(localPath);
            // Called last, when the row is finished and a failed download has been removed. An
            // empty done is allowed.
            if (done)
                done(text);
        });
}

} // namespace vendrel
