// The SSH-2 transport's reasons to exchange keys again: the time and data
// limits, GSSAPI credentials that change or expire, settings that change,
// and the user's own request from the specials menu.
#include <algorithm>
#include <cstring>
#include "crypto/cipher.h"
#include "crypto/keyalg.h"
#include "crypto/kex.h"
#include "crypto/mac.h"
#include "crypto/random_pool.h"
#include "runtime/conf.h"
#include "runtime/host_ca.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"
#include "runtime/timing.h"
#include "ssh/bpp.h"
#include "ssh/compression.h"
#include "ssh/gssapi.h"
#include "ssh/transient_hostkey.h"
#include "ssh/transport_internal.h"

namespace {

// Decides when the transport should run another key exchange and hands the request to the main
// queue. Every trigger (timer, credential check, menu command, changed settings) ends in
// start_rekey, which records a reason and class and schedules the processing callback instead of
// starting the exchange itself. The timer path re-arms itself after each check that finds nothing
// to do. All of them respect kex_in_progress, so a running exchange is not interrupted by a second
// one.
void timer_callback(void *ctx, unsigned long now) {
    static_cast<Ssh2Transport *>(ctx)->timer_fired(now);
}
// Out-of-range minutes fall back to the default. The ceiling keeps the millisecond count inside a
// 32-bit signed int: 35791 minutes is 2147460000 ms, while 35792 would exceed 2147483647.
int sanitised_rekey_time(int v, int def) { return v < 0 || v > 35791 ? def : v; }

} // namespace

void Ssh2Transport::set_rekey_timer() {
    int mins = sanitised_rekey_time(conf_get_int(conf, CONF_RekeyTime), 60);
    long ticks = long(mins) * 60000L;
    if (gss_kex_used && conf_get_int(conf, CONF_GssapiRekey) != 0) {
        int gmins = sanitised_rekey_time(conf_get_int(conf, CONF_GssapiRekey), 2);
        long gticks = long(gmins) * 60000L;
        if (gticks < ticks || ticks == 0)
            ticks = gticks;
        // The context would run out around the time of the next check, so the timer is brought
        // forward by ten seconds. With a two-minute interval, 120000 ticks, a lifetime below 130
        // seconds makes the timer fire after 110 seconds.
        if ((gss_status & 1) && !(gss_status & 4) && (long)gss_ctxt_lifetime < ticks / 1000 + 10)
            ticks -= 10000;
    }
    if (ticks > 0)
        next_rekey = schedule_timer(int(ticks), timer_callback, this);
}

void Ssh2Transport::timer_fired(unsigned long now) {
    // Each new schedule overwrites next_rekey, so a timer that was since replaced arrives with a
    // different time and is ignored here.
    if (kex_in_progress || now != next_rekey)
        return;
    int mins = sanitised_rekey_time(conf_get_int(conf, CONF_RekeyTime), 60);
    if (conf_get_int(conf, CONF_RekeyTime) == 0)
        return;
    long ticks = long(mins) * 60000L;
    // The 30-second margin lets a check that lands slightly early still count. With a 60-minute
    // limit, anything over 3570000 ms since the last exchange triggers one, instead of waiting for
    // another full interval.
    if (long(now - last_rekey) > ticks - 30000) {
        start_rekey("timeout", 3);
        return;
    }
    if (conf_get_int(conf, CONF_GssapiRekey) != 0) {
        gss_update(false);
        // Needs a usable context (1) that is not about to lapse during the exchange (8), plus a
        // reason to refresh: a later credential expiry (2) or a short context lifetime (4).
        if ((gss_status & 1) && !(gss_status & 8) && (gss_status & (2 | 4))) {
            start_rekey("GSS credentials updated", 5);
            return;
        }
    }
    set_rekey_timer();
}

// A request made during an exchange is dropped, not queued. Callers that need it kept must
// remember it themselves, as reconfigure does with deferred_rekey_reason.
void Ssh2Transport::start_rekey(const char *reason, int cls) {
    if (kex_in_progress)
        return;
    rekey_reason = reason;
    rekey_class = cls;
    queue_idempotent_callback(&ic_process_queue);
}

// Rebuilds gss_status from zero by making a trial security context, so every early return leaves
// it reading as unavailable. The flag only controls whether a missing context is logged, which
// keeps periodic checks quiet.
void Ssh2Transport::gss_update(bool definitely_rekeying) {
    gss_status = 0;
    if (!shgss || !shgss->lib)
        return;
    if (!conf_get_bool(conf, CONF_AuthGSSAPI) && !conf_get_bool(conf, CONF_AuthGSSAPIKEX))
        return;
    ssh_gss_library *lib = shgss->lib;
    // The imported name is kept in shgss and reused by later checks. A failed import resets it to
    // null, so the next call tries again.
    if (!shgss->srv_name) {
        Ssh_gss_stat named = lib->ops.import_name(lib, fullhostname.get(), &shgss->srv_name);
        if (named != SSH_GSS_S_COMPLETE) {
            shgss->srv_name = nullptr;
            if (named == SSH_GSS_BAD_HOST_NAME)
                logevent(logctx, "GSSAPI import name failed - Bad service name; won't use GSS "
                                 "key exchange");
            else
                logevent(logctx, "GSSAPI import name failed; won't use GSS key exchange");
            return;
        }
    }
    Ssh_gss_ctx gctx = nullptr;
    time_t expiry = 0;
    if (lib->ops.acquire_cred(lib, &gctx, &expiry) != SSH_GSS_S_COMPLETE)
        return;
    Ssh_gss_buf in{0, nullptr}, outtok{0, nullptr};
    unsigned long lifetime = 0;
    // If the credentials gave no expiry time, the context call is asked to supply one instead. The
    // context is only a probe: its token is freed unsent and it is released before the status is
    // examined.
    Ssh_gss_stat st = lib->ops.init_sec_context(lib, &gctx, shgss->srv_name, false, &in, &outtok,
                                                expiry > 0 ? nullptr : &expiry, &lifetime);
    if (outtok.value)
        lib->ops.free_tok(lib, &outtok);
    lib->ops.release_cred(lib, &gctx);
    if (st != SSH_GSS_S_COMPLETE && st != SSH_GSS_S_CONTINUE_NEEDED) {
        if (definitely_rekeying)
            logevent(logctx, "No GSSAPI security context available");
        return;
    }
    gss_status |= 1;
    if (lifetime <= 4)
        gss_status |= 8;
    // The refresh flags are set only when credentials are forwarded. Without forwarding, the timer
    // finds no GSS reason to exchange keys.
    if (conf_get_bool(conf, CONF_GssapiFwd)) {
        // Compares with the expiry saved by an earlier call, so this must run before the saved
        // value is overwritten below. With nothing saved yet, no update is reported.
        if (gss_cred_expiry && long(expiry) > gss_cred_expiry)
            gss_status |= 2;
        int gmins = sanitised_rekey_time(conf_get_int(conf, CONF_GssapiRekey), 2);
        // The lifetime is in seconds: an interval of 2 minutes sets the flag at 120 seconds or
        // less. A configured 0 disables the test.
        if (gmins > 0 && lifetime <= static_cast<unsigned long>(gmins) * 60)
            gss_status |= 4;
    }
    gss_ctxt_lifetime = lifetime;
    // An unknown expiry leaves the last known one in place for later comparisons.
    if (expiry > 0)
        gss_cred_expiry = long(expiry);
}

bool Ssh2Transport::get_specials(add_special_fn_t add, void *ctx) {
    bool toret = false;
    if (higher_layer && higher_layer->get_specials(add, ctx))
        toret = true;
    if (!(remote_bugs & BUG_SSH2_REKEY)) {
        // A separator is wanted only if the higher layer has put items above ours.
        if (toret)
            add(ctx, nullptr, SPECIAL_SEP, 0);
        add(ctx, "Repeat key exchange", SPECIAL_REKEY, 0);
        toret = true;
        if (!uncert_hostkeys.empty()) {
            add(ctx, nullptr, SPECIAL_SEP, 0);
            add(ctx, "Cache new host key type", SPECIAL_SUBMENU, 0);
            // The table index travels as the command's argument and comes back to special_cmd,
            // which uses it to find the algorithm again.
            for (int i : uncert_hostkeys)
                add(ctx, ssh2_hostkey_algs[i].alg->ssh_id, SPECIAL_XCERT, i);
            add(ctx, nullptr, SPECIAL_EXITMENU, 0);
        }
    }
    return toret;
}

void Ssh2Transport::special_cmd(SessionSpecialCode code, int arg) {
    if (code == SPECIAL_REKEY) {
        if (!kex_in_progress)
            start_rekey("at user request", 3);
    } else if (code == SPECIAL_XCERT) {
        // The argument is checked against the table before use. Both fields are set before the
        // request is queued, so the coming exchange sees the chosen algorithm.
        if (!kex_in_progress && arg >= 0 && size_t(arg) < n_ssh2_hostkey_algs) {
            hostkey_alg = cross_certifying = ssh2_hostkey_algs[arg].alg;
            start_rekey("cross-certifying new host key", 3);
        }
    } else if (higher_layer) {
        higher_layer->special_cmd(code, arg);
    }
}

// Compares old and new settings while both still exist, then swaps them in and asks for at most
// one exchange.
void Ssh2Transport::reconfigure(Conf *newconf) {
    const char *reason = nullptr;
    const char *timeout_reason = nullptr, *data_reason = nullptr, *comp_reason = nullptr,
               *cipher_reason = nullptr;
    // The rekey timer for a new rekey time.
    {
        int oldt = sanitised_rekey_time(conf_get_int(conf, CONF_RekeyTime), 60);
        int newt = sanitised_rekey_time(conf_get_int(newconf, CONF_RekeyTime), 60);
        if (!kex_in_progress && got_session_id) {
            if (newt == oldt || newt == 0) {
                if (oldt > 0)
                    next_rekey = schedule_timer(oldt * 60000, timer_callback, this);
            } else {
                // The new limit counts from the last exchange, not from now. Going to 30 minutes
                // when the last exchange was 40 minutes ago leaves -10 minutes, so a new one is
                // due at once; after 20 minutes, the timer is set for the remaining 10.
                unsigned long due = last_rekey + (unsigned long)newt * 60000UL;
                long left = long(due - timing_now());
                if (left <= 0)
                    timeout_reason = "timeout shortened";
                else
                    next_rekey = schedule_timer(int(left), timer_callback, this);
            }
        }
    }
    uint64_t old_max = max_data_size;
    max_data_size = parse_blocksize(conf_get_str(newconf, CONF_RekeyBytes));
    if (old_max != max_data_size && max_data_size != 0) {
        if (max_data_size < old_max || old_max == 0) {
            // Lowering the limit takes the difference off what each direction has left. Going from
            // 1000 to 600 takes 400, so a direction with 300 left has already moved 700 and is
            // over. With no earlier limit, both counters start with the full new allowance.
            uint64_t diff = old_max == 0 ? 0 : old_max - max_data_size;
            bool expired = false;
            for (DataTransferStatsDirection *d : {&stats->in, &stats->out}) {
                if (old_max == 0) {
                    d->running = true;
                    d->remaining = max_data_size;
                } else if (rekey_counter_consume(d, diff)) {
                    expired = true;
                }
                if (d->expired)
                    expired = true;
            }
            if (expired)
                data_reason = "data limit lowered";
        } else {
            // Raising the limit extends the running counters by the difference, so data already
            // moved still counts.
            uint64_t diff = max_data_size - old_max;
            for (DataTransferStatsDirection *d : {&stats->in, &stats->out})
                if (d->running)
                    d->remaining += diff;
        }
    }
    if (conf_get_bool(conf, CONF_Compression) != conf_get_bool(newconf, CONF_Compression))
        comp_reason = "compression setting changed";
    for (int i = 0; i < CIPHER_PREF_IDS; i++)
        if (conf_get_int_int(conf, CONF_Cipher, i) != conf_get_int_int(newconf, CONF_Cipher, i))
            cipher_reason = "cipher settings changed";
    if (conf_get_bool(conf, CONF_SSH2DES) != conf_get_bool(newconf, CONF_SSH2DES))
        cipher_reason = "cipher settings changed";

    // One reason is reported, with cipher changes first and the timeout last. The pointer itself
    // is kept, which is what the comparison further down relies on.
    reason = cipher_reason ? cipher_reason
             : comp_reason ? comp_reason
             : data_reason ? data_reason
                           : timeout_reason;
    // The old settings are freed before the copy is made, so newconf must be a separate object.
    // Every comparison with the old values has to come before this.
    conf_free(conf);
    conf = conf_copy(newconf);
    if (reason) {
        if (!kex_in_progress && !ssh2_bpp_rekey_inadvisable(bpp)) {
            start_rekey(reason, 3);
        } else if (reason == cipher_reason || reason == comp_reason) {
            // Cipher and compression changes take effect only through a new exchange, so they are
            // remembered for later. Time and data reasons are not stored.
            deferred_rekey_reason = reason;
        }
    }
    if (higher_layer)
        higher_layer->reconfigure(conf);
}
