// Session logging: the log file and the event log of a session.
#include "runtime/logging.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/bufchain.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"

namespace {
// L_OPENING means a question about an existing file is unanswered and writes are queued. L_ERROR
// drops writes until logfclose returns the state to L_CLOSED, from which the next write opens the
// file again.
enum LogFileState { L_CLOSED = 0, L_OPENING = 1, L_OPEN = 2, L_ERROR = 3 };
}

// conf is a private copy, which lets log_reconfig compare old settings with new. lp is not freed
// here and must outlive the object. logtype mirrors the setting in conf and is refreshed with it.
struct LogState {
    file_ptr lgfp;
    LogFileState state = L_CLOSED;
    bufchain queue;
    filename_ptr currlogfilename;
    LogPolicy *lp = nullptr;
    conf_ptr conf;
    int logtype = 0;
};

namespace {

const char *logtype_name(int type) {
    switch (type) {
    case LGTYP_ASCII:
        return "ASCII";
    case LGTYP_DEBUG:
        return "raw";
    case LGTYP_PACKETS:
        return "SSH packets";
    case LGTYP_SSHRAW:
        return "SSH raw data";
    default:
        return "unknown";
    }
}

// With packet logging the file holds everything typed, passwords included,
// so a new log file is readable by its owner only.
FILE *open_log_file(const Filename *fn, bool append) {
    // O_CLOEXEC keeps the descriptor out of programs this process executes. The mode 0600 applies
    // only when this call creates the file; an existing one keeps its permissions.
    int fd = open(filename_to_str(fn), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC),
                  0600);
    if (fd < 0)
        return nullptr;
    FILE *fp = fdopen(fd, append ? "ab" : "wb");
    if (!fp)
        close(fd);
    return fp;
}

// Finishes the opening with the chosen mode: 0 writes no log, 1 appends and 2 starts the file
// afresh. logfopen calls it directly when the mode is known and otherwise hands it to askappend
// for a later answer.
void logfopen_callback(void *vctx, int mode) {
    LogState *ctx = static_cast<LogState *>(vctx);
    const char *desc;
    if (mode == 0) {
        ctx->state = L_ERROR;
        desc = "Disabled writing";
    } else {
        ctx->lgfp.reset(open_log_file(ctx->currlogfilename.get(), mode == 1));
        if (ctx->lgfp) {
            ctx->state = L_OPEN;
            desc = mode == 1 ? "Appending" : "Writing new";
        } else {
            ctx->state = L_ERROR;
            desc = "Error writing";
        }
    }

    // The state is already L_OPEN here, so logprintf writes straight to the file and the header
    // precedes the data that waited in the queue.
    if (ctx->state == L_OPEN && conf_get_bool(ctx->conf.get(), CONF_LogHeader)) {
        struct tm tm = ltime();
        char buf[64];
        strftime(buf, sizeof(buf), "%Y.%m.%d %H:%M:%S", &tm);
        logprintf(ctx, "=~=~=~=~=~=~=~=~=~=~=~= Zarvo log %s =~=~=~=~=~=~=~=~=~=~=~=\r\n", buf);
    }

    std::string event = str_printf("%s session log (%s mode) to file: %s", desc,
                                   logtype_name(ctx->logtype),
                                   filename_to_str(ctx->currlogfilename.get()));
    ctx->lp->eventlog(event.c_str());
    if (ctx->state == L_ERROR && mode != 0)
        ctx->lp->logging_error(event.c_str());

    // Whatever arrived while the question was open, in order; dropped
    // unless the file is now open.
    while (bufchain_size(&ctx->queue)) {
        ptrlen block = bufchain_prefix(&ctx->queue);
        size_t n = block.len;
        // If a write fails, logwrite leaves L_OPEN and the rest of the queue is consumed without
        // being written.
        if (ctx->state == L_OPEN)
            logwrite(ctx, block.ptr, n);
        bufchain_consume(&ctx->queue, n);
    }
    logflush(ctx);
}

} // namespace

LogState *log_init(LogPolicy *lp, Conf *conf) {
    auto *ctx = new LogState;
    bufchain_init(&ctx->queue);
    ctx->lp = lp;
    ctx->conf.reset(conf_copy(conf));
    ctx->logtype = conf_get_int(ctx->conf.get(), CONF_LogType);
    return ctx;
}

void log_free(LogState *ctx) {
    logfclose(ctx);
    bufchain_clear(&ctx->queue);
    delete ctx;
}

void log_reconfig(LogState *ctx, Conf *conf) {
    // Only a new file name or log type reopens the log. The comparison must run before conf is
    // replaced, or the new settings would be compared with themselves.
    bool reset = !filename_equal(conf_get_filename(ctx->conf.get(), CONF_LogFileName),
                                 conf_get_filename(conf, CONF_LogFileName)) ||
                 conf_get_int(ctx->conf.get(), CONF_LogType) != conf_get_int(conf, CONF_LogType);
    if (reset)
        logfclose(ctx);
    ctx->conf.reset(conf_copy(conf));
    // This must be refreshed before logfopen, which opens nothing for LGTYP_NONE; a change to that
    // type therefore just closes the log.
    ctx->logtype = conf_get_int(ctx->conf.get(), CONF_LogType);
    if (reset)
        logfopen(ctx);
}

void logfopen(LogState *ctx) {
    // Acting only on L_CLOSED means that a repeated call neither truncates an open file nor asks
    // twice, and a failed log is not retried.
    if (ctx->state != L_CLOSED || ctx->logtype == LGTYP_NONE)
        return;
    struct tm tm = ltime();
    ctx->currlogfilename.reset(
        xlatlognam(conf_get_filename(ctx->conf.get(), CONF_LogFileName), conf_dest(ctx->conf.get()),
                   conf_get_int(ctx->conf.get(), CONF_PortNumber), &tm));

    // Mode 2 truncates, which is fine unless the check below finds data to lose. Then LogFileClash
    // decides: -1 asks, 1 overwrites and any other value appends.
    int mode = 2;
    if (open_for_write_would_lose_data(ctx->currlogfilename.get())) {
        int clash = conf_get_int(ctx->conf.get(), CONF_LogFileClash);
        if (clash == -1) {
            mode = ctx->lp->askappend(filename_to_str(ctx->currlogfilename.get()), logfopen_callback,
                                      ctx);
            // A negative result means the answer will come through the callback; until then
            // L_OPENING makes logwrite queue its data. A result of 0 or more is already the answer
            // and goes to the call below.
            if (mode < 0) {
                ctx->state = L_OPENING;
                return;
            }
        } else {
            mode = clash == 1 ? 2 : 1;
        }
    }
    logfopen_callback(ctx, mode);
}

void logfclose(LogState *ctx) {
    ctx->lgfp.reset();
    ctx->state = L_CLOSED;
}

void logflush(LogState *ctx) {
    if (ctx->logtype > 0 && ctx->state == L_OPEN)
        fflush(ctx->lgfp.get());
}

void logwrite(LogState *ctx, const void *data, size_t len) {
    // The file is opened by the first write, not by log_init. With LGTYP_NONE the state stays
    // L_CLOSED and the data is dropped.
    if (ctx->state == L_CLOSED)
        logfopen(ctx);
    if (ctx->state == L_OPENING) {
        bufchain_add(&ctx->queue, data, len);
    } else if (ctx->state == L_OPEN) {
        if (fwrite(data, 1, len, ctx->lgfp.get()) < len) {
            // logfclose sets L_CLOSED, so L_ERROR must follow it, and must be set before logevent:
            // that call may write to the log itself, and from L_CLOSED it would open the file
            // again.
            logfclose(ctx);
            ctx->state = L_ERROR;
            logevent(ctx, "Disabled writing session log due to error while writing");
        }
    }
}

void logprintf(LogState *ctx, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string data = str_vprintf(fmt, ap);
    va_end(ap);
    logwrite(ctx, data.data(), data.size());
}

void logtraffic(LogState *ctx, unsigned char c, int logmode) {
    // The match is exact: a character passed with LGTYP_ASCII does not appear in an LGTYP_DEBUG
    // log.
    if (ctx->logtype > 0 && ctx->logtype == logmode)
        logwrite(ctx, &c, 1);
}

void logevent(LogState *ctx, const char *event) {
    if (!ctx)
        return;
    // One line per event, whatever the text holds.
    std::string line;
    // A run of CR and LF becomes one space, so "a\r\n\r\nb" is logged as "a b". line is declared
    // outside this block because event points into it until the method ends.
    if (strcspn(event, "\r\n") < strlen(event)) {
        for (const char *p = event; *p;) {
            size_t n = strcspn(p, "\r\n");
            line.append(p, n);
            p += n;
            if (*p) {
                line.push_back(' ');
                p += strspn(p, "\r\n");
            }
        }
        event = line.c_str();
    }
    if (ctx->logtype == LGTYP_PACKETS || ctx->logtype == LGTYP_SSHRAW) {
        logprintf(ctx, "Event Log: %s\r\n", event);
        logflush(ctx);
    }
    ctx->lp->eventlog(event);
}

// Takes ownership of event and frees it even when ctx is null and nothing is logged.
void logevent_and_free(LogState *ctx, char *event) {
    sfree_ptr<char> owned(event);
    logevent(ctx, owned.get());
}

void logeventvf(LogState *ctx, const char *fmt, va_list ap) {
    logevent_and_free(ctx, dupvprintf(fmt, ap));
}

void logeventf(LogState *ctx, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    logeventvf(ctx, fmt, ap);
    va_end(ap);
}

LogPolicy *log_get_policy(LogState *ctx) { return ctx->lp; }

// ---------------------------------------------------------------------------
// Packets

void log_packet(LogState *ctx, int direction, int type, const char *texttype,
                const void *data, size_t len, int n_blanks, const logblank_t *blanks,
                const unsigned long *seq, unsigned downstream_id,
                const char *additional_log_text) {
    // LGTYP_SSHRAW takes both packets and raw data, while LGTYP_PACKETS takes only calls with a
    // texttype; a null texttype marks raw data.
    if (!(ctx->logtype == LGTYP_SSHRAW || (ctx->logtype == LGTYP_PACKETS && texttype)))
        return;
    const char *dir = direction == PKT_INCOMING ? "Incoming" : "Outgoing";
    if (texttype) {
        logprintf(ctx, "%s packet ", dir);
        if (seq)
            logprintf(ctx, "#0x%lx, ", *seq);
        logprintf(ctx, "type %d / 0x%02x (%s)", type, unsigned(type), texttype);
        if (downstream_id) {
            logprintf(ctx, " on behalf of downstream #%u", downstream_id);
            if (additional_log_text)
                logprintf(ctx, " (%s)", additional_log_text);
        }
        logprintf(ctx, "\r\n");
    } else {
        struct tm tm = ltime();
        char buf[64];
        strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &tm);
        logprintf(ctx, "%s raw data at %s\r\n", dir, buf);
    }

    const auto *p = static_cast<const unsigned char *>(data);
    char dumpdata[128], smalldata[8];
    // p0 is the offset of the current byte and omitted counts bytes left out since the last note.
    // output_pos is the column after the last one filled in the pending row; 0 means no row is
    // pending.
    size_t p0 = 0, omitted = 0, output_pos = 0;
    int b = 0;
    while (p0 < len) {
        // b only moves forward, so blanks must be sorted by offset. A region with offset 4 and
        // length 3 covers bytes 4 to 6 and is passed at p0 = 7.
        while (b < n_blanks && size_t(blanks[b].offset) + size_t(blanks[b].len) <= p0)
            b++;
        int blktype = PKTLOG_EMIT;
        if (b < n_blanks && size_t(blanks[b].offset) <= p0)
            blktype = blanks[b].type;

        if (blktype == PKTLOG_OMIT) {
            // An omission after shown bytes ends their line first.
            if (output_pos) {
                strcpy(dumpdata + 10 + 1 + 3 * 16 + 2 + output_pos, "\r\n");
                logwrite(ctx, dumpdata, strlen(dumpdata));
                output_pos = 0;
            }
            omitted++;
        } else {
            if (omitted) {
                logprintf(ctx, "  (%zu byte%s omitted)\r\n", omitted, omitted == 1 ? "" : "s");
                omitted = 0;
            }
            // The offset fills the first 10 characters, hex pairs start at 12 in steps of 3 and
            // text starts at 61. Byte 0x23 goes in row 00000020, column 3: hex at 21, text at 64.
            // The row starts as spaces, so columns skipped by an omission stay blank.
            if (output_pos == 0)
                snprintf(dumpdata, sizeof(dumpdata), "  %08zx%*s\r\n", p0 - (p0 % 16), 1 + 3 * 16 + 2 + 16, "");
            size_t col = p0 % 16;
            if (blktype == PKTLOG_BLANK) {
                memcpy(dumpdata + 10 + 2 + 3 * col, "XX", 2);
                dumpdata[10 + 1 + 3 * 16 + 2 + col] = 'X';
            } else {
                // snprintf adds a NUL, which would cut the row short if written into dumpdata
                // directly, so only the two digits are copied.
                snprintf(smalldata, sizeof(smalldata), "%02x", p[p0]);
                memcpy(dumpdata + 10 + 2 + 3 * col, smalldata, 2);
                unsigned char c = p[p0];
                dumpdata[10 + 1 + 3 * 16 + 2 + col] = (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
            }
            output_pos = col + 1;
        }
        p0++;
        // A row ends after column 16 or at the last byte. The CR LF goes just after the last text
        // column and cuts off the unused spaces: with len 20 and no omissions, the second row ends
        // after 4 columns.
        if ((p0 % 16 == 0 || p0 == len) && output_pos) {
            strcpy(dumpdata + 10 + 1 + 3 * 16 + 2 + output_pos, "\r\n");
            logwrite(ctx, dumpdata, strlen(dumpdata));
            output_pos = 0;
        }
    }
    if (omitted)
        logprintf(ctx, "  (%zu byte%s omitted)\r\n", omitted, omitted == 1 ? "" : "s");
    logflush(ctx);
}

// ---------------------------------------------------------------------------
// File-name substitutions

Filename *xlatlognam(const Filename *src, const char *hostname, int portnumber,
                     const struct tm *tm) {
    // The finished name is newly allocated and passes to the caller. Plain characters of the
    // template are copied unchanged, so its own slashes still name directories; only substituted
    // text is sanitised.
    strbuf *out = strbuf_new();
    const char *s = filename_to_str(src);
    while (*s) {
        if (*s != '&') {
            put_byte(out, static_cast<unsigned char>(*s++));
            continue;
        }
        s++;
        if (!*s)
            break; // a lone "&" at the end is dropped
        char buf[64];
        const char *text = buf;
        switch (*s) {
        case 'h':
        case 'H':
            text = hostname ? hostname : "";
            break;
        case 'p':
        case 'P':
            snprintf(buf, sizeof(buf), "%d", portnumber);
            break;
        case 'y':
        case 'Y':
            strftime(buf, sizeof(buf), "%Y", tm);
            break;
        case 'm':
        case 'M':
            strftime(buf, sizeof(buf), "%m", tm);
            break;
        case 'd':
        case 'D':
            strftime(buf, sizeof(buf), "%d", tm);
            break;
        case 't':
        case 'T':
            strftime(buf, sizeof(buf), "%H%M%S", tm);
            break;
        case '&':
            strcpy(buf, "&");
            break;
        default:
            // An unknown letter keeps its "&", so "&x" stays "&x".
            snprintf(buf, sizeof(buf), "&%c", *s);
            break;
        }
        s++;
        // A "/" from a host name must not become a directory separator.
        for (const char *t = text; *t; t++)
            put_byte(out, static_cast<unsigned char>(filename_char_sanitise(*t)));
    }
    Filename *fn = filename_from_str(out->s);
    strbuf_free(out);
    return fn;
}
