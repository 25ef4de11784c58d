// The two ends of an SSH channel. `Channel` is the local end, which knows
// what the channel is for (the main session, a forwarded port, an X11
// connection, an agent request, or nothing at all: a zombie); `ConnChannel`
// is the connection layer's end, which knows the wire protocol (numbers,
// windows, EOF and close, requests). The connection layer owns both once a
// channel is handed to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/marshal.h"
#include "runtime/memory.h"

struct Conf;
struct ConnLayer;
struct ssh_ttymodes;
struct ssh_sharing_connstate;
struct share_channel;

// The local end, called by the connection layer. Booleans answer whether a
// request was accepted; a refused request draws a failure reply when the
// peer wanted one.
struct Channel {
    // Non-zero: open with exactly this window and send no adjustments
    // until the channel calls its ConnChannel's window_override_removed.
    int initial_fixed_window_size = 0;

    Channel() = default;
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;
    // Releases the channel and everything it owns.
    virtual ~Channel() = default;

    // The peer confirmed a channel this side opened.
    virtual void open_confirmation() = 0;
    // The peer refused it; the connection layer frees the channel after.
    virtual void open_failure(const char *errtext) = 0;
    // Incoming data; returns the bytes still held unconsumed (the backlog).
    virtual size_t send(bool is_stderr, const void *buf, size_t len) = 0;
    virtual void send_eof() = 0;
    virtual void set_input_wanted(bool wanted) = 0;
    // A new event-log line for the channel's closing, or null.
    virtual sfree_ptr<char> log_close_msg() = 0;
    virtual bool want_close(bool sent_local_eof, bool rcvd_remote_eof);

    virtual bool rcvd_exit_status(int status);
    virtual bool rcvd_exit_signal(ptrlen signame, bool core_dumped, ptrlen msg);
    virtual bool rcvd_exit_signal_numeric(int signum, bool core_dumped, ptrlen msg);

    // Requests a peer sends to the side that runs the session: a client
    // refuses every one of them.
    virtual bool run_shell();
    virtual bool run_command(ptrlen command);
    virtual bool run_subsystem(ptrlen subsys);
    virtual bool enable_x11_forwarding(bool oneshot, ptrlen authproto, ptrlen authdata,
                                       unsigned screen_number);
    virtual bool enable_agent_forwarding();
    virtual bool allocate_pty(ptrlen termtype, unsigned width, unsigned height,
                              unsigned pixwidth, unsigned pixheight, const ssh_ttymodes &modes);
    virtual bool set_env(ptrlen var, ptrlen value);
    virtual bool send_break(unsigned length);
    virtual bool send_signal(ptrlen signame);
    virtual bool change_window_size(unsigned width, unsigned height, unsigned pixwidth,
                                    unsigned pixheight);

    // The reply to the oldest request this channel sent with a reply
    // wanted; false also when the channel closed before a reply came.
    virtual void request_response(bool success);
};

inline void chan_free(Channel *ch) { delete ch; }
// True exactly when EOF has gone both ways.
bool chan_default_want_close(bool sent_local_eof, bool rcvd_remote_eof);

// The placeholder for a local end that has gone while the SSH channel is
// still closing: discards data, refuses requests, always wants to close.
Channel *zombiechan_new();

// The connection layer's end of one channel, called by the local end.
// SSH-1 channels support only some of these; the rest stop with an
// internal error if called.
struct ConnChannel {
    ConnLayer *cl = nullptr;

    // Queues data and sends what the window allows; returns the bytes
    // still queued. Never called after the channel's EOF was sent.
    virtual size_t write(bool is_stderr, const void *buf, size_t len) = 0;
    virtual void write_eof() = 0;
    // Logs the close (with "due to local error: <err>" when err is given),
    // puts a zombie in place of the local end and closes the channel.
    virtual void initiate_close(const char *err) = 0;
    // The local end's backlog is now bufsize bytes.
    virtual void unthrottle(size_t bufsize) = 0;
    virtual Conf *get_conf() = 0;
    virtual void window_override_removed();
    virtual void x11_sharing_handover(ssh_sharing_connstate *share_cs, share_channel *share_chan,
                                      const char *peer_addr, int peer_port, int endian,
                                      int protomajor, int protominor, const void *initial_data,
                                      int initial_len);

    // Server side only.
    virtual void send_exit_status(int status);
    virtual void send_exit_signal(ptrlen signame, bool core_dumped, ptrlen msg);
    virtual void send_exit_signal_numeric(int signum, bool core_dumped, ptrlen msg);

    // Requests of a client. With want_reply the answer comes back through
    // the local end's request_response, in the order the requests went.
    virtual void request_x11_forwarding(bool want_reply, const char *authproto,
                                        const char *authdata, int screen_number, bool oneshot);
    virtual void request_agent_forwarding(bool want_reply);
    virtual void request_pty(bool want_reply, Conf *conf, int width, int height);
    virtual bool send_env_var(bool want_reply, const char *var, const char *value);
    virtual void start_shell(bool want_reply);
    virtual void start_command(bool want_reply, const char *command);
    virtual bool start_subsystem(bool want_reply, const char *subsystem);
    virtual bool send_serial_break(bool want_reply, int length);
    virtual bool send_signal(bool want_reply, const char *signame);
    virtual void send_terminal_size_change(int width, int height);
    virtual void hint_channel_is_simple();

  protected:
    ConnChannel() = default;
    ~ConnChannel() = default;
    ConnChannel(const ConnChannel &) = delete;
    ConnChannel &operator=(const ConnChannel &) = delete;
};
