// Session logging: the log file of a session (printable or all terminal
// output, decoded SSH packets, raw SSH data) and the event log, which every
// event-log line passes through on its way to the log policy.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "runtime/defs.h"

struct Conf;
struct LogPolicy;
struct LogState;

enum { LGTYP_NONE = 0, LGTYP_ASCII = 1, LGTYP_DEBUG = 2, LGTYP_PACKETS = 3, LGTYP_SSHRAW = 4 };
enum { PKT_INCOMING = 0, PKT_OUTGOING = 1 };
enum { PKTLOG_EMIT = 0, PKTLOG_BLANK = 1, PKTLOG_OMIT = 2 };

// One region of a packet that the log shows, blanks or leaves out.
struct logblank_t {
    int offset;
    int len;
    int type;
};

LogState *log_init(LogPolicy *lp, Conf *conf);
void log_free(LogState *ctx);
void log_reconfig(LogState *ctx, Conf *conf);
void logfopen(LogState *ctx);
void logfclose(LogState *ctx);
void logflush(LogState *ctx);
void logtraffic(LogState *ctx, unsigned char c, int logmode);
void log_packet(LogState *ctx, int direction, int type, const char *texttype,
                const void *data, size_t len, int n_blanks, const logblank_t *blanks,
                const unsigned long *sequence, unsigned downstream_id,
                const char *additional_log_text);
void logevent(LogState *ctx, const char *event);
void logeventf(LogState *ctx, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void logeventvf(LogState *ctx, const char *fmt, va_list ap);
void logevent_and_free(LogState *ctx, char *event);
void logprintf(LogState *ctx, const char *fmt, ...) VN_PRINTF_LIKE(2, 3);
void logwrite(LogState *ctx, const void *data, size_t len);
LogPolicy *log_get_policy(LogState *ctx);

// The log file name after its substitutions (&H host, &P port, &Y &M &D
// date, &T time, && a single "&"), for the given local time.
struct tm;
struct Filename;
Filename *xlatlognam(const Filename *src, const char *hostname, int portnumber,
                     const struct tm *tm);
