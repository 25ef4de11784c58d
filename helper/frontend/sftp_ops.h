// Internal to SFTP mode: the operations' common shape, reply decoding and
// the helpers they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/sftp.h"
#include "frontend/sftp_mode.h"
#include "protocol/frames.h"

// Why a reply was not what was asked for: the server's status code, or -1
// for a fault found here, and its text.
struct SftpError {
    int code = -1;
    std::string text;
    // The text, "operation failed" when there is none.
    const char *refusal() const { return text.empty() ? "operation failed" : text.c_str(); }
};

// Tag of a reply whose id is not outstanding (it answers nothing of ours).
constexpr int SFTP_FOREIGN = -1;

// One operation: a small state machine stepped by SftpMode. Every reply to
// one of its requests comes to `reply` (with the tag it was sent with, or
// SFTP_FOREIGN); `starved` says no reply will come for what it has
// outstanding (the connection went, the stream cannot be read on, or the
// session stopped) and those requests are gone; `turn` is a turn of the
// poll loop, when it may send more.
class SftpOperation {
  public:
    SftpOperation(SftpMode *mode, uint32_t id) : mode_(mode), id_(id) {}
    virtual ~SftpOperation() = default;
    virtual void start() = 0;
    virtual void reply(SftpReply &r, int tag) = 0;
    virtual void starved() = 0;
    virtual void turn() {}
    virtual const char *state_name() const = 0;
    bool done() const { return done_; }

  protected:
    // A frame of u32 id, bool ok, str text; the operation is then done.
    void finish(unsigned char type, bool ok, const char *text);
    // A reply that answers nothing of ours while one request is awaited:
    // that request is given up (a late answer to it is foreign too) and
    // handled as never answered.
    void foreign() {
        mode_->forget_all();
        starved();
    }
    SftpMode *mode_;
    uint32_t id_;
    bool done_ = false;
};

std::unique_ptr<SftpOperation> sftp_operation_new(SftpMode *mode, uint32_t id,
                                                  unsigned char code, const std::string &path,
                                                  const std::string &path2);
std::unique_ptr<SftpOperation> sftp_download_new(SftpMode *mode, uint32_t id,
                                                 const std::string &remote,
                                                 const std::string &local);
std::unique_ptr<SftpOperation> sftp_upload_new(SftpMode *mode, uint32_t id,
                                               const std::string &local,
                                               const std::string &remote);

// Request bodies (what follows the id).
std::string sftp_body_path(const std::string &path);
std::string sftp_body_handle(const std::string &handle);
std::string sftp_body_open(const std::string &path, uint32_t flags, const fxp_attrs *attrs);

// Reply decoding, with the texts the application is shown.
bool sftp_reply_ok(const SftpReply &r, SftpError *err);
bool sftp_reply_handle(const SftpReply &r, std::string *handle, SftpError *err);
bool sftp_reply_attrs(const SftpReply &r, fxp_attrs *attrs, SftpError *err);
bool sftp_reply_home(const SftpReply &r, std::string *path);
struct SftpName {
    std::string filename, longname; // filename as sent, NULs included
    fxp_attrs attrs;
};
bool sftp_reply_names(const SftpReply &r, std::vector<SftpName> *names, SftpError *err);
// DATA of at most maxlen bytes. EOF comes back as false with code SSH_FX_EOF.
bool sftp_reply_data(const SftpReply &r, size_t maxlen, std::string *data, SftpError *err);
// The same, giving where the data lies in the reply's body instead of a copy.
bool sftp_reply_data_span(const SftpReply &r, size_t maxlen, size_t *start, size_t *len,
                          SftpError *err);

// Attributes as the application reads them: flags, size, permissions, mtime.
void vn_sftp_put_attrs(BinarySink *bs, const fxp_attrs &attrs);
