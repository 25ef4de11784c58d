// SFTP mode's reply decoding and its one-request operations: stat, make
// folder, remove, remove folder, rename, create, and the listing (unusable
// names left out and counted, endless empty NAME replies a failure).
#include "frontend/sftp_ops.h"

#include <cstring>
#include <iterator>

#include "frontend/sftp.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

// ---------------------------------------------------------------------------
// Request bodies

std::string sftp_body_path(const std::string &path) {
    strbuf_ptr sb = strbuf_make();
    put_string(sb.get(), path.data(), path.size());
    // The length is passed because the encoded body holds zero bytes: a five-byte path starts with
    // 00 00 00 05, which a plain C string would end at once.
    return std::string(sb->s, sb->len);
}

// A handle goes out as a length and its bytes, just as a path does, so any byte value in it
// survives.
std::string sftp_body_handle(const std::string &handle) { return sftp_body_path(handle); }

std::string sftp_body_open(const std::string &path, uint32_t flags, const fxp_attrs *attrs) {
    strbuf_ptr sb = strbuf_make();
    put_string(sb.get(), path.data(), path.size());
    put_uint32(sb.get(), flags);
    // The attributes are not optional on the wire. Without any, a zero flags word still has to
    // follow, saying that no attribute fields come after it.
    if (attrs)
        BinarySink_put_fxp_attrs(sb.get(), *attrs);
    else
        put_uint32(sb.get(), 0);
    return std::string(sb->s, sb->len);
}

// ---------------------------------------------------------------------------
// Replies

namespace {

// Indexed by the status code, so the order is fixed by the protocol. Entry 0 is for an OK that
// arrives where a handle, names, attributes or data were due.
const char *const status_messages[] = {
    "unexpected OK response",   "end of file",     "no such file or directory",
    "permission denied",        "failure",         "bad message",
    "no connection",            "connection lost", "operation unsupported",
};

// Reads in place: strings taken from this source point into r.body, so they must be copied or
// turned into offsets before the body is moved or freed.
BinarySource body_source(const SftpReply &r) {
    return BinarySource(make_ptrlen(r.body.data(), r.body.size()));
}

// The code -1 equals no status a server can send, so a caller testing for SSH_FX_EOF or SSH_FX_OK
// takes a fault found here as a failure.
void internal(SftpError *err, const char *text) {
    err->code = -1;
    err->text = text;
}

// The status of a STATUS reply, or -1 when it cannot be read.
int got_status(const SftpReply &r, SftpError *err) {
    BinarySource src = body_source(r);
    unsigned long code = get_uint32(&src);
    // Tested before the code is used, since a body too short for four bytes holds no status and
    // must not pass for OK.
    if (get_err(&src)) {
        internal(err, "malformed FXP_STATUS packet");
        return -1;
    }
    // The wire value is unsigned. Unclamped, 0xFFFFFFFF would turn into -1 and look like a fault
    // found here; clamped, it becomes 0x7FFFFFFF and stays a server status.
    err->code = int(code > 0x7FFFFFFF ? 0x7FFFFFFF : code);
    // Codes 0 to 8 have a text, and 9 or more give "unknown error code". Any message the server
    // put after the code is not read.
    err->text = code < std::size(status_messages) ? status_messages[code] : "unknown error code";
    return err->code;
}

// A reply of the wrong type: a STATUS explains itself, anything else is a
// protocol error.
void unexpected(const SftpReply &r, SftpError *err) {
    // An OK status lands here too and leaves code 0 in err, so callers must go by their own false
    // return and not by err->code.
    if (r.type == SSH_FXP_STATUS)
        got_status(r, err);
    else
        internal(err, "expected FXP_STATUS packet");
}

} // namespace

bool sftp_reply_ok(const SftpReply &r, SftpError *err) {
    if (r.type != SSH_FXP_STATUS) {
        internal(err, "expected FXP_STATUS packet");
        return false;
    }
    // On success err still holds the text "unexpected OK response", so it means something only
    // after false. A malformed STATUS gives -1, which is not OK.
    return got_status(r, err) == SSH_FX_OK;
}

bool sftp_reply_handle(const SftpReply &r, std::string *handle, SftpError *err) {
    if (r.type != SSH_FXP_HANDLE) {
        unexpected(r, err);
        return false;
    }
    BinarySource src = body_source(r);
    ptrlen hs = get_string(&src);
    if (get_err(&src)) {
        internal(err, "received malformed FXP_HANDLE");
        return false;
    }
    // Copied by length: the handle is opaque bytes, possibly with NULs, and hs points into a reply
    // that the caller may not keep.
    handle->assign(static_cast<const char *>(hs.ptr), hs.len);
    return true;
}

bool sftp_reply_attrs(const SftpReply &r, fxp_attrs *attrs, SftpError *err) {
    if (r.type != SSH_FXP_ATTRS) {
        unexpected(r, err);
        return false;
    }
    BinarySource src = body_source(r);
    if (!BinarySource_get_fxp_attrs(&src, attrs)) {
        internal(err, "malformed SSH_FXP_ATTRS packet");
        return false;
    }
    return true;
}

bool sftp_reply_home(const SftpReply &r, std::string *path) {
    if (r.type != SSH_FXP_NAME)
        return false;
    BinarySource src = body_source(r);
    unsigned long count = get_uint32(&src);
    // Exactly one name is accepted. The long name and attributes that follow it are not read, and
    // on every false return *path keeps its old value.
    if (get_err(&src) || count != 1)
        return false;
    ptrlen name = get_string(&src);
    if (get_err(&src))
        return false;
    // Used as text: a NUL ends it.
    path->assign(static_cast<const char *>(name.ptr), strnlen(static_cast<const char *>(name.ptr),
                                                              name.len));
    return true;
}

bool sftp_reply_names(const SftpReply &r, std::vector<SftpName> *names, SftpError *err) {
    // Cleared before any check, so a false return leaves an empty list and no names from an
    // earlier reply.
    names->clear();
    if (r.type != SSH_FXP_NAME) {
        unexpected(r, err);
        return false;
    }
    BinarySource src = body_source(r);
    // The count is the server's claim, so it is held against the bytes present before memory is
    // reserved. With 120 bytes left, 120 / 12 = 10 names could fit, and a count of 11 is refused.
    // Dividing the bytes, not multiplying the count, leaves nothing to overflow.
    unsigned long count = get_uint32(&src);
    // Every name takes at least two string lengths and the flags.
    if (get_err(&src) || get_avail(&src) / 12 < count) {
        internal(err, "malformed FXP_NAME packet");
        return false;
    }
    if (count >= 29826162UL) {
        internal(err, "unreasonably large FXP_NAME packet");
        return false;
    }
    names->reserve(count);
    for (unsigned long i = 0; i < count; i++) {
        ptrlen filename = get_string(&src);
        ptrlen longname = get_string(&src);
        fxp_attrs attrs{};
        BinarySource_get_fxp_attrs(&src, &attrs);
        // One check covers the three reads above. A bad entry also drops the good ones before it:
        // the caller gets the whole reply or nothing.
        if (get_err(&src)) {
            names->clear();
            internal(err, "malformed FXP_NAME packet");
            return false;
        }
        SftpName n;
        // Kept whole so that ListOp can see a NUL and leave the name out. Cut at the NUL, "a",
        // NUL, "b" would be listed as "a", which may be another file.
        n.filename.assign(static_cast<const char *>(filename.ptr), filename.len);
        // Shown as text: a NUL ends it.
        n.longname.assign(static_cast<const char *>(longname.ptr),
                          strnlen(static_cast<const char *>(longname.ptr), longname.len));
        n.attrs = attrs;
        names->push_back(std::move(n));
    }
    return true;
}

bool sftp_reply_data_span(const SftpReply &r, size_t maxlen, size_t *start, size_t *len,
                          SftpError *err) {
    if (r.type != SSH_FXP_DATA) {
        unexpected(r, err);
        return false;
    }
    // The result is an offset, not a pointer, so it stays right when the body is moved into a
    // download's block. The data follows its four-byte length, so *start is 4 for a normal reply.
    BinarySource src = body_source(r);
    ptrlen got = get_string(&src);
    if (get_err(&src)) {
        internal(err, "READ returned malformed SSH_FXP_DATA packet");
        return false;
    }
    // Each read covers a fixed range of the file, so surplus bytes would overlap the range of the
    // next read. Fewer bytes are accepted, and the caller deals with a short read.
    if (got.len > maxlen) {
        internal(err, "READ returned more bytes than requested");
        return false;
    }
    *start = size_t(static_cast<const char *>(got.ptr) - r.body.data());
    *len = got.len;
    return true;
}

bool sftp_reply_data(const SftpReply &r, size_t maxlen, std::string *data, SftpError *err) {
    size_t start, len;
    if (!sftp_reply_data_span(r, maxlen, &start, &len, err))
        return false;
    // Reached only on success: at end of file or on an error *data is left as it was.
    data->assign(r.body, start, len);
    return true;
}

// The application reads the attribute flags with the SFTP protocol's values.
static_assert(SSH_FILEXFER_ATTR_SIZE == VN_SFTP_ATTR_SIZE &&
              SSH_FILEXFER_ATTR_PERMISSIONS == VN_SFTP_ATTR_PERMISSIONS &&
              SSH_FILEXFER_ATTR_ACMODTIME == VN_SFTP_ATTR_MODTIME);

// Writes a fixed 24 bytes (4 + 8 + 4 + 8) whatever the server sent. A field whose flag is clear
// goes out as zero, so the reader must look at the flags to tell an unknown size from an empty
// file.
void vn_sftp_put_attrs(BinarySink *bs, const fxp_attrs &a) {
    put_uint32(bs, a.flags);
    put_uint64(bs, (a.flags & SSH_FILEXFER_ATTR_SIZE) ? a.size : 0);
    put_uint32(bs, (a.flags & SSH_FILEXFER_ATTR_PERMISSIONS) ? a.permissions : 0);
    put_uint64(bs, (a.flags & SSH_FILEXFER_ATTR_ACMODTIME) ? uint64_t(a.mtime) : 0);
}

// Serves replies that are just a verdict and a text. StatOp and ListOp send more than that on
// success, so they build that frame themselves and must set done_ on their own.
void SftpOperation::finish(unsigned char type, bool ok, const char *text) {
    strbuf_ptr sb = strbuf_make();
    put_uint32(sb.get(), id_);
    put_bool(sb.get(), ok);
    put_stringz(sb.get(), text);
    mode_->frame(type, sb.get());
    done_ = true;
}

// ---------------------------------------------------------------------------
// The operations

namespace {

// Needs no state of its own: one request is sent, and whichever comes first, its reply or
// starved(), ends the operation.
class StatOp final : public SftpOperation {
  public:
    StatOp(SftpMode *m, uint32_t id, std::string path)
        : SftpOperation(m, id), path_(std::move(path)) {}
    void start() override { mode_->request(SSH_FXP_STAT, sftp_body_path(path_)); }
    void reply(SftpReply &r, int tag) override {
        if (tag == SFTP_FOREIGN) {
            foreign();
            return;
        }
        fxp_attrs attrs{};
        SftpError err;
        if (!sftp_reply_attrs(r, &attrs, &err)) {
            // The frame type is the same as on success. After the id, the false flag tells the
            // reader that a text follows in place of the attributes.
            finish(VN_FRAME_SFTP_ATTRS, false, err.refusal());
            return;
        }
        strbuf_ptr sb = strbuf_make();
        put_uint32(sb.get(), id_);
        put_bool(sb.get(), true);
        vn_sftp_put_attrs(sb.get(), attrs);
        mode_->frame(VN_FRAME_SFTP_ATTRS, sb.get());
        done_ = true;
    }
    void starved() override { finish(VN_FRAME_SFTP_ATTRS, false, "connection lost"); }
    const char *state_name() const override { return "stat: awaiting attributes"; }

  private:
    std::string path_;
};

// Make folder, remove folder, remove, rename, and create (an empty file,
// failing when it exists, whose handle is closed again).
class SimpleOp final : public SftpOperation {
  public:
    SimpleOp(SftpMode *m, uint32_t id, unsigned char code, std::string path, std::string path2)
        : SftpOperation(m, id), code_(code), path_(std::move(path)), path2_(std::move(path2)) {}

    void start() override {
        // sftp_operation_new builds this class for five codes only, so what reaches the default is
        // a create. A code newly routed here without its own case would create a file.
        switch (code_) {
        case VN_SFTP_OP_MKDIR: {
            std::string body = sftp_body_path(path_);
            // These four zero bytes are the flags word of an empty attribute block, the same that
            // sftp_body_open writes for null attributes.
            body.append(4, '\0'); // no attributes
            mode_->request(SSH_FXP_MKDIR, body);
            break;
        }
        case VN_SFTP_OP_RMDIR:
            mode_->request(SSH_FXP_RMDIR, sftp_body_path(path_));
            break;
        case VN_SFTP_OP_REMOVE:
            mode_->request(SSH_FXP_REMOVE, sftp_body_path(path_));
            break;
        case VN_SFTP_OP_RENAME:
            // Two strings back to back, the old name first and the new one second.
            mode_->request(SSH_FXP_RENAME, sftp_body_path(path_) + sftp_body_path(path2_));
            break;
        default: // VN_SFTP_OP_CREATE
            mode_->request(SSH_FXP_OPEN,
                           sftp_body_open(path_, SSH_FXF_WRITE | SSH_FXF_CREAT | SSH_FXF_EXCL,
                                          nullptr));
            break;
        }
        state_ = State::AwaitResult;
    }

    void reply(SftpReply &r, int tag) override {
        if (tag == SFTP_FOREIGN) {
            foreign();
            return;
        }
        // Tested before code_, because a create gets two replies and the second one, to the CLOSE,
        // must not be decoded as a handle.
        if (state_ == State::AwaitClose) {
            // Its result changes nothing.
            finish(VN_FRAME_SFTP_RESULT, true, "");
            return;
        }
        SftpError err;
        // A create is answered with a HANDLE where the other codes get a STATUS. Having the handle
        // means the file exists, but the result waits until the handle has been given back.
        if (code_ == VN_SFTP_OP_CREATE) {
            std::string handle;
            if (!sftp_reply_handle(r, &handle, &err)) {
                finish(VN_FRAME_SFTP_RESULT, false, err.refusal());
                return;
            }
            mode_->request(SSH_FXP_CLOSE, sftp_body_handle(handle));
            state_ = State::AwaitClose;
            return;
        }
        // The text is blanked on success because sftp_reply_ok fills err for an OK status too.
        bool ok = sftp_reply_ok(r, &err);
        finish(VN_FRAME_SFTP_RESULT, ok, ok ? "" : err.refusal());
    }

    void starved() override {
        // While closing, the file has already been created, so losing the close reply still counts
        // as success. A foreign reply ends here as well, through foreign().
        if (state_ == State::AwaitClose)
            finish(VN_FRAME_SFTP_RESULT, true, "");
        else
            finish(VN_FRAME_SFTP_RESULT, false, "connection lost");
    }

    const char *state_name() const override {
        switch (state_) {
        case State::Start: return "simple: not started";
        case State::AwaitResult: return "simple: awaiting result";
        case State::AwaitClose: return "create: closing handle";
        }
        return "?";
    }

  private:
    enum class State { Start, AwaitResult, AwaitClose };
    State state_ = State::Start;
    unsigned char code_;
    std::string path_, path2_;
};

// Lists a folder with OPENDIR, then one READDIR at a time until the server reports end of file,
// then CLOSE. Entries are encoded into entries_ as they arrive, and the application gets a single
// frame at the end. Once the folder is open, a failure is only noted in failure_ and reported
// after the close, so the server's handle is given back on those paths too.
class ListOp final : public SftpOperation {
  public:
    ListOp(SftpMode *m, uint32_t id, std::string path)
        : SftpOperation(m, id), path_(std::move(path)), entries_(strbuf_make()) {}

    void start() override {
        mode_->request(SSH_FXP_OPENDIR, sftp_body_path(path_));
        state_ = State::Opening;
    }

    void reply(SftpReply &r, int tag) override {
        if (tag == SFTP_FOREIGN) {
            foreign();
            return;
        }
        SftpError err;
        switch (state_) {
        case State::Opening:
            // A failed open ends the operation directly, as there is no handle to close.
            if (!sftp_reply_handle(r, &handle_, &err)) {
                finish(VN_FRAME_SFTP_ENTRIES, false, err.refusal());
                return;
            }
            read_more();
            return;
        case State::Reading:
            take_names(r);
            return;
        case State::Closing:
            // The reply is not looked at: the outcome was settled before the CLOSE was sent.
            send_listing();
            return;
        default:
            return;
        }
    }

    void starved() override {
        switch (state_) {
        case State::Opening:
            finish(VN_FRAME_SFTP_ENTRIES, false, "connection lost");
            return;
        case State::Reading:
            // The CLOSE is still sent, because foreign() also leads here and the connection may
            // then be working. The operation ends at the next reply or the next starved().
            failure_ = "connection lost";
            close();
            return;
        default:
            send_listing();
            return;
        }
    }

    const char *state_name() const override {
        switch (state_) {
        case State::Start: return "list: not started";
        case State::Opening: return "list: opening folder";
        case State::Reading: return "list: reading names";
        case State::Closing: return "list: closing folder";
        }
        return "?";
    }

  private:
    enum class State { Start, Opening, Reading, Closing };

    void read_more() {
        mode_->request(SSH_FXP_READDIR, sftp_body_handle(handle_));
        state_ = State::Reading;
    }

    void close() {
        mode_->request(SSH_FXP_CLOSE, sftp_body_handle(handle_));
        state_ = State::Closing;
    }

    void take_names(const SftpReply &r) {
        std::vector<SftpName> names;
        SftpError err;
        if (!sftp_reply_names(r, &names, &err)) {
            // End of file is the normal way out and leaves failure_ empty, which marks the listing
            // as complete. Any other status, or a malformed reply, fails the whole listing.
            if (err.code != SSH_FX_EOF)
                failure_ = err.refusal(); // the listing is only complete at end of folder
            close();
            return;
        }
        // Counts empty replies in a row: two empty ones followed by one with names bring it back
        // to 0. A reply holding only unusable names counts as progress.
        empty_replies_ = names.empty() ? empty_replies_ + 1 : 0;
        for (const SftpName &n : names) {
            // No file can have such a name, and the application would
            // build a wrong path from it: "." and ".." pass as sent, and so
            // do control characters (the application shows them escaped).
            if (n.filename.empty() || n.filename.find('\0') != std::string::npos ||
                n.filename.find('/') != std::string::npos) {
                unusable_++;
                continue;
            }
            // Both strings can go out NUL-terminated without loss: names holding a NUL were
            // skipped above, and sftp_reply_names cut the long name at its first one.
            put_stringz(entries_.get(), n.filename.c_str());
            put_stringz(entries_.get(), n.longname.c_str());
            vn_sftp_put_attrs(entries_.get(), n.attrs);
            // Must match the number of entries written to entries_, since it is sent ahead of them
            // as their count. Skipped names go to unusable_ instead.
            count_++;
        }
        // An empty reply is not an end of file, so without this bound a server sending nothing
        // else would be asked again forever.
        if (empty_replies_ >= VN_SFTP_MAX_EMPTY_NAME_REPLIES) {
            failure_ = "directory listing made no progress";
            close();
            return;
        }
        // Tested after a whole reply has been added, so the buffer may pass the limit by up to one
        // reply's entries. Exactly VN_SFTP_MAX_ENTRIES entries are still allowed.
        if (count_ > VN_SFTP_MAX_ENTRIES || entries_->len > VN_SFTP_MAX_LISTING_BYTES) {
            failure_ = "directory too large to list";
            close();
            return;
        }
        read_more();
    }

    void send_listing() {
        // Logged whether or not the listing succeeded, so names left out before a later failure
        // are mentioned too.
        if (unusable_) {
            mode_->log(str_printf("%zu entries of the listing of %s left out: a name that "
                                  "was empty or held \"/\" or a NUL",
                                  unusable_, path_.c_str())
                           .c_str());
        }
        strbuf_ptr sb = strbuf_make();
        put_uint32(sb.get(), id_);
        put_bool(sb.get(), failure_.empty());
        // On failure the entries gathered so far are dropped and only the text is sent, so a
        // partial listing is not taken for a full one.
        if (!failure_.empty()) {
            put_stringz(sb.get(), failure_.c_str());
        } else {
            put_uint32(sb.get(), uint32_t(count_));
            put_datapl(sb.get(), ptrlen_from_strbuf(entries_.get()));
        }
        mode_->frame(VN_FRAME_SFTP_ENTRIES, sb.get());
        done_ = true;
    }

    State state_ = State::Start;
    // An empty failure_ means success, so every failure path has to store a text that is not
    // empty.
    std::string path_, handle_, failure_;
    strbuf_ptr entries_;
    size_t count_ = 0, unusable_ = 0, empty_replies_ = 0;
};

} // namespace

std::unique_ptr<SftpOperation> sftp_operation_new(SftpMode *mode, uint32_t id,
                                                  unsigned char code, const std::string &path,
                                                  const std::string &path2) {
    // Only builds the object: no request goes out until start() is called. An unknown code gives
    // null, which the caller has to check for.
    switch (code) {
    case VN_SFTP_OP_LIST:
        return std::make_unique<ListOp>(mode, id, path);
    case VN_SFTP_OP_STAT:
        return std::make_unique<StatOp>(mode, id, path);
    case VN_SFTP_OP_MKDIR:
    case VN_SFTP_OP_RMDIR:
    case VN_SFTP_OP_REMOVE:
    case VN_SFTP_OP_RENAME:
    case VN_SFTP_OP_CREATE:
        // Of these five only rename uses path2.
        return std::make_unique<SimpleOp>(mode, id, code, path, path2);
    case VN_SFTP_OP_DOWNLOAD:
        // The source comes first in both transfers: path is the remote file here and the local
        // file for an upload.
        return sftp_download_new(mode, id, path, path2);
    case VN_SFTP_OP_UPLOAD:
        return sftp_upload_new(mode, id, path, path2);
    default:
        return nullptr;
    }
}
