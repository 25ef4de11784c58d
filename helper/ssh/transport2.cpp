// The SSH-2 transport layer: key derivation, the main sequence (first
// exchange, service request, then carrying the next layer's packets) as one
// step per state, and the reasons to exchange keys again. KEXINIT building
// and negotiation are in transport2_kexinit.cpp, the questions before weak
// algorithms in transport2_warn.cpp, the key exchange itself in kex2*.cpp.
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

// Attached to the next layer's output queue. It only schedules the transport's own processing, and
// step_idle later moves the packets on.
void higher_out_callback(void *ctx) {
    auto *s = static_cast<Ssh2Transport *>(ctx);
    queue_idempotent_callback(&s->ic_process_queue);
}

} // namespace

// ---------------------------------------------------------------------------
// The layer

SshLayer *ssh2_transport_new(Conf *conf, const char *host, int port, const char *fullhostname,
                             const char *client_greeting, const char *server_greeting,
                             ssh_gss_state *shgss, RekeyDataCounters *stats,
                             SshLayer *higher_layer, const SshServerConfig *) {
    // The configuration and strings are copied, so the caller may release its own. shgss and stats
    // are kept as plain pointers and must outlive the layer.
    auto *s = new Ssh2Transport;
    s->conf = conf_copy(conf);
    s->savedhost.reset(dupstr(host));
    s->savedport = port;
    s->fullhostname.reset(dupstr(fullhostname));
    s->client_greeting.reset(dupstr(client_greeting));
    s->server_greeting.reset(dupstr(server_greeting));
    s->shgss = shgss;
    s->stats = stats;
    s->higher_layer = higher_layer;
    pq_in_init(&s->pq_in_higher);
    pq_out_init(&s->pq_out_higher);
    s->ic_pq_out_higher = {higher_out_callback, s, false};
    s->pq_out_higher.ic = &s->ic_pq_out_higher;
    ssh_ppl_setup_queues(higher_layer, &s->pq_in_higher, &s->pq_out_higher);
    // Gives the next layer the address of the slot that holds it, so that slot must not move while
    // the layer exists.
    higher_layer->selfptr = &s->higher_layer;
    s->thc.reset(ssh_transient_hostkey_cache_new());
    s->max_data_size = parse_blocksize(conf_get_str(conf, CONF_RekeyBytes));
    // Offsets into the key letters used by install_keys: outgoing keys use A, C and E, incoming
    // keys B, D and F. Both ends must agree on this.
    s->out.mkkey_adjust = 0;
    s->in.mkkey_adjust = 1;
    return s;
}

ptrlen ssh2_transport_get_session_id(SshLayer *ppl) {
    auto *s = static_cast<Ssh2Transport *>(ppl);
    // Set in step_send_newkeys. The returned range points into the layer and lasts only as long as
    // it does.
    vn_assert(s->got_session_id);
    return make_ptrlen(s->session_id, s->session_id_len);
}

// Class 4 is a note for step_idle, which turns it into a real exchange or drops it. If an exchange
// is running now, step_after_kex keeps the 4, so the request isn't lost.
void ssh2_transport_notify_auth_done(SshLayer *ppl) {
    auto *s = static_cast<Ssh2Transport *>(ppl);
    s->rekey_reason = nullptr;
    s->rekey_class = 4;
    queue_idempotent_callback(&s->ic_process_queue);
}

// Only records the answer and schedules processing. state is unchanged, so the step that asked the
// question is the one that resumes.
void ssh2_transport_dialog_callback(void *ctx, SeatPromptReply spr) {
    auto *s = static_cast<Ssh2Transport *>(ctx);
    s->spr = spr;
    queue_idempotent_callback(&s->ic_process_queue);
}

// The shared secret must go in last, after everything step_start_kex and the exchange method have
// hashed. It is added without a length prefix, so the buffer must already hold its wire encoding.
// exhash is empty afterwards, so this runs once per exchange.
void ssh2transport_finalise_exhash(Ssh2Transport *s) {
    put_datapl(s->exhash.get(), ptrlen_from_strbuf(s->kex_shared_secret.get()));
    ssh_hash_final(s->exhash.release(), s->exchange_hash); // frees the state
}

Ssh2Transport::~Ssh2Transport() {
    if (higher_layer) {
        // Whatever the next layer still queued goes out with us.
        if (out_pq)
            pq_concatenate(out_pq, out_pq, &pq_out_higher);
        ssh_ppl_free(higher_layer);
    }
    // The queues are detached from their callbacks and from the packet layer before they are
    // cleared, so nothing keeps a pointer into this object.
    pq_out_higher.ic = nullptr;
    if (bpp && bpp->higher_in_pq == &pq_in_higher)
        bpp->higher_in_pq = nullptr;
    pq_in_higher.drained_ic = nullptr;
    pq_in_clear(&pq_in_higher);
    pq_out_clear(&pq_out_higher);
    conf_free(conf);
    kex_cleanup();
    thc.reset();
    // Timers and queued callbacks carry this pointer and would otherwise fire on freed memory.
    expire_timer_context(this);
    delete_callbacks_for_context(this);
}

// The constructor function can't pass these on because they aren't set at that point, so the first
// process_queue does it. It happens once; later changes to these members are not forwarded here.
void Ssh2Transport::bind_higher_layer() {
    if (higher_layer_bound || !higher_layer)
        return;
    higher_layer_bound = true;
    higher_layer->bpp = bpp;
    higher_layer->seat = seat;
    higher_layer->interactor = interactor;
    higher_layer->ssh = ssh;
    higher_layer->logctx = logctx;
    higher_layer->remote_bugs = remote_bugs;
}

// Packets held back in pq_out_higher during a key exchange count too, so the reported backlog
// includes data that can't be sent yet.
size_t Ssh2Transport::queued_data_size() {
    return SshLayer::queued_data_size() + pq_out_higher.total_size +
           (higher_layer ? higher_layer->queued_data_size() : 0);
}

void Ssh2Transport::final_output() {
    if (higher_layer)
        higher_layer->final_output();
}

// True when the connection ended.
bool Ssh2Transport::filter_queue() {
    // Until the first incoming keys are installed, any packet ahead of KEXINIT is remembered,
    // because whether strict mode applies is known only once both KEXINITs are compared. In strict
    // mode the common filter is then skipped, so messages it would otherwise absorb reach the
    // current step and are refused as unexpected.
    if (!enabled_incoming_crypto) {
        if (RxPacket *head = pq_peek(in_pq))
            if (head->type != SSH2_MSG_KEXINIT)
                seen_non_kexinit = true;
        if (strict_kex)
            return false;
    }
    // Transport messages the common filter handles can sit between
    // higher-layer packets, so the two alternate until neither applies.
    for (;;) {
        if (ssh2_common_filter_queue(this))
            return true;
        RxPacket *pkt = pq_peek(in_pq);
        // Numbers from 50 up belong to authentication and the connection protocol; lower ones stay
        // queued for the transport's own steps.
        if (!pkt || pkt->type < 50)
            break;
        // Before the service is accepted the next layer must see nothing, so an authentication
        // message arriving during the first exchange ends the connection.
        if (!higher_layer_ok) {
            ssh_proto_error(ssh, "Received premature higher-layer packet, type %d (%s)",
                            pkt->type, ssh2_pkt_type(bpp->pls->kexctx, bpp->pls->authctx,
                                                     pkt->type));
            return true;
        }
        pq_pop(in_pq);
        pq_push(&pq_in_higher, pkt);
        // The packet layer keeps this pointer until the destructor clears it.
        bpp->higher_in_pq = &pq_in_higher;
    }
    return false;
}

// The next packet for the transport itself, after the filters.
LayerStep Ssh2Transport::next_packet(RxPacket **out) {
    *out = nullptr;
    if (filter_queue())
        return LayerStep::Ended;
    *out = pq_pop(in_pq);
    return *out ? LayerStep::Continue : LayerStep::Wait;
}

// The transport's words for a message the state does not take.
void Ssh2Transport::report_unexpected(const RxPacket *pkt, const char *what) {
    const char *name = ssh2_pkt_type(bpp->pls->kexctx, bpp->pls->authctx, pkt->type);
    if (state == TState::Idle)
        ssh_proto_error(ssh,
                        "Received unexpected transport-layer packet outside a key exchange, "
                        "type %d (%s)",
                        pkt->type, name);
    else if (state == TState::AwaitServiceAccept)
        ssh_sw_abort(ssh, "Server refused request to start '%s' protocol", higher_layer->name());
    else if (state == TState::RunKex && kstate == KState::GssAwait)
        ssh_proto_error(ssh, "Received unexpected packet during GSSAPI key exchange, type %d (%s)",
                        pkt->type, name);
    else
        ssh_proto_error(ssh, "Received unexpected packet when expecting %s, type %d (%s)", what,
                        pkt->type, name);
}

const char *Ssh2Transport::state_name() const {
    switch (state) {
    case TState::Start: return "start";
    case TState::BeginKex: return "beginning key exchange";
    case TState::AwaitKexinit: return "awaiting KEXINIT";
    case TState::WarnKex: return "key-exchange warning";
    case TState::WarnHostKey: return "host key warning";
    case TState::WarnCsCipher: return "client-to-server cipher warning";
    case TState::WarnScCipher: return "server-to-client cipher warning";
    case TState::Terrapin: return "Terrapin check";
    case TState::TerrapinCs: return "client-to-server Terrapin warning";
    case TState::TerrapinSc: return "server-to-client Terrapin warning";
    case TState::DropGuess: return "dropping guessed packet";
    case TState::StartKex: return "starting key exchange";
    case TState::RunKex:
        // RunKex has a second state of its own in kstate, so the name comes from there.
        switch (kstate) {
        case KState::Start: return "key exchange: start";
        case KState::GexAwaitGroup: return "key exchange: awaiting group";
        case KState::DhSendInit: return "key exchange: sending DH value";
        case KState::DhAwaitReply: return "key exchange: awaiting DH reply";
        case KState::EcAwaitReply: return "key exchange: awaiting ECDH reply";
        case KState::RsaAwaitPubkey: return "key exchange: awaiting RSA key";
        case KState::RsaAwaitDone: return "key exchange: awaiting RSA signature";
        case KState::GssBegin: return "key exchange: GSSAPI start";
        case KState::GssLoop: return "key exchange: GSSAPI token";
        case KState::GssAwait: return "key exchange: awaiting GSSAPI reply";
        case KState::GssFinish: return "key exchange: GSSAPI finish";
        case KState::Finish: return "key exchange: checking signature";
        case KState::HostKeyDialog: return "key exchange: host key question";
        case KState::Done: return "key exchange: done";
        }
        return "key exchange";
    case TState::SendNewkeys: return "sending NEWKEYS";
    case TState::AwaitNewkeys: return "awaiting NEWKEYS";
    case TState::AfterKex: return "after key exchange";
    case TState::ServiceRequest: return "requesting service";
    case TState::AwaitServiceAccept: return "awaiting service accept";
    case TState::Idle: return "idle";
    case TState::Ended: return "ended";
    }
    return "?";
}

// client_kexinit keeps its message type as the first byte because the exchange hash covers it. The
// new packet already carries the type, so that byte is skipped here.
void Ssh2Transport::send_kexinit() {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXINIT);
    put_data(pkt, client_kexinit->u + 1, client_kexinit->len - 1);
    pq_push(out_pq, pkt);
}

// Derives keys as in RFC 4253: the first block hashes secret, exchange hash, letter and session
// id; each further block hashes secret, exchange hash and all output so far. out must be empty on
// entry. It is filled in whole hash blocks, so it can be longer than keylen: 20 bytes with a
// 32-byte hash gives 32, and 64 gives two blocks. A keylen of 0 leaves it empty.
void Ssh2Transport::mkkey(strbuf *out, char chr, int keylen) {
    if (keylen <= 0)
        return;
    const hash_desc *h = kex_alg->hash;
    size_t hlen = h->hlen;
    size_t padded = (size_t(keylen) + hlen - 1) / hlen * hlen;
    // base holds the prefix shared by all blocks. Each block finishes a copy, so base itself is
    // never finalised and has to be freed at the end.
    hashobj *base = ssh_hash_new(h);
    // Servers with this bug leave the shared secret out of the derivation, so it must be left out
    // here too for the keys to match.
    if (!(remote_bugs & BUG_SSH2_DERIVEKEY))
        put_datapl(base, ptrlen_from_strbuf(kex_shared_secret.get()));
    put_data(base, exchange_hash, hlen);
    secret_array<unsigned char, MAX_HASH_LEN> block;
    hashobj *first = ssh_hash_copy(base);
    put_byte(first, (unsigned char)chr);
    put_data(first, session_id, session_id_len);
    ssh_hash_final(first, block);
    put_data(out, block, hlen);
    while (out->len < padded) {
        hashobj *next = ssh_hash_copy(base);
        put_data(next, out->u, out->len);
        ssh_hash_final(next, block);
        put_data(out, block, hlen);
    }
    ssh_hash_free(base);
}

// Derives the initial vector, cipher key and MAC key for one direction and hands them to the
// packet layer. It needs exchange_hash, session_id and the shared secret, so it can run only
// between the end of run_kex and the reset in step_await_newkeys.
void Ssh2Transport::install_keys(bool outgoing) {
    TransportDirection &d = outgoing ? out : in;
    strbuf *iv = strbuf_new_nm(), *key = strbuf_new_nm(), *mackey = strbuf_new_nm();
    mkkey(iv, char('A' + d.mkkey_adjust), d.cipher->blksize);
    mkkey(key, char('C' + d.mkkey_adjust), d.cipher->key_bytes);
    // Without a separate MAC, mackey stays empty and d.mac is passed as null.
    if (d.mac)
        mkkey(mackey, char('E' + d.mkkey_adjust), d.mac->key_len);
    if (outgoing)
        ssh2_bpp_new_outgoing_crypto(bpp, d.cipher, key->u, iv->u, d.mac, d.etm_mode, mackey->u,
                                     d.comp, d.comp_delayed, strict_kex);
    else
        ssh2_bpp_new_incoming_crypto(bpp, d.cipher, key->u, iv->u, d.mac, d.etm_mode, mackey->u,
                                     d.comp, d.comp_delayed, strict_kex);
    strbuf_free(iv);
    strbuf_free(key);
    strbuf_free(mackey);
    (outgoing ? enabled_outgoing_crypto : enabled_incoming_crypto) = true;
}

// Runs steps until one has to wait or the connection ends. After Ended it returns without touching
// the object again.
void Ssh2Transport::process_queue() {
    bind_higher_layer();
    while (step() == LayerStep::Continue) {
    }
}

LayerStep Ssh2Transport::step_start() {
    state = TState::BeginKex;
    kex_in_progress = true;
    // Class 0 means no exchange is wanted, 1 the first one, 2 one started by the server, 3 one
    // this side wants and 4 a check due after authentication.
    rekey_class = 1;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_begin_kex() {
    // Repeated here because later exchanges enter at this state without passing through
    // step_start.
    kex_in_progress = true;
    // An exchange meant to fill the host-key cache needs the server to prove a host key, so GSSAPI
    // is switched off for it.
    if (need_gss_transient_hostkey) {
        can_gssapi_keyex = false;
    } else if (conf_get_bool(conf, CONF_AuthGSSAPIKEX)) {
        // Class 5 goes ahead with the GSSAPI status already held; other classes refresh it first.
        if (rekey_class != 5)
            gss_update(false);
        // Bit 1 of the status must be set. Bit 8 rules GSSAPI out in the first exchange only.
        can_gssapi_keyex = (gss_status & 1) && !(first_kex && (gss_status & 8));
        gss_delegate = conf_get_bool(conf, CONF_GssapiFwd);
    } else {
        can_gssapi_keyex = false;
    }
    // Key exchange methods reuse the same message numbers, so the previous method's names must not
    // be applied to packets of this one.
    bpp->pls->kexctx = SSH2_PKTCTX_NOKEX;
    // Certificate authorities are loaded once and kept in host_cas for later exchanges.
    if (first_kex) {
        host_ca_enum *handle = enum_host_ca_start();
        if (handle) {
            strbuf *name = strbuf_new();
            // The comma expression empties name before each call, so entries don't run together.
            while (strbuf_shrink_to(name, 0), enum_host_ca_next(handle, name)) {
                host_ca_ptr hca(host_ca_load(name->s));
                // An authority counts only if it loads, has a public key and an expression, and
                // that expression matches this host and port.
                if (hca && hca->ca_public_key && hca->validity_expression &&
                    cert_expr_match_str(hca->validity_expression->c_str(), savedhost.get(),
                                        unsigned(savedport)))
                    host_cas.push_back(std::move(hca));
            }
            enum_host_ca_finish(handle);
            strbuf_free(name);
        }
        // Sorting by public key makes the order independent of how storage lists the entries.
        std::sort(host_cas.begin(), host_cas.end(), [](const host_ca_ptr &a, const host_ca_ptr &b) {
            return ptrlen_strcmp(ptrlen_from_strbuf(a->ca_public_key.get()),
                                 ptrlen_from_strbuf(b->ca_public_key.get())) < 0;
        });
    }
    ssh2_write_kexinit_lists(kexlists, conf, remote_bugs, savedhost.get(), savedport, hostkey_alg,
                             thc.get(), host_cas, first_kex, can_gssapi_keyex,
                             transient_hostkey_mode());
    unsigned char cookie[16];
    random_read(cookie, 16);
    client_kexinit.reset(strbuf_new());
    ssh2_write_kexinit_message(client_kexinit.get(), kexlists, cookie, first_kex);
    kexinit_delayed = false;
    // This peer needs our KEXINIT filtered against its own. If its new one is already queued, or
    // none has been seen yet, sending waits for step_await_kexinit.
    if (remote_bugs & BUG_REQUIRES_FILTERED_KEXINIT) {
        RxPacket *head = pq_peek(in_pq);
        if (head && head->type == SSH2_MSG_KEXINIT) {
            // Filtered later against the one waiting.
            kexinit_delayed = true;
        } else if (server_kexinit) {
            // In a later exchange the server's KEXINIT from the previous one is still held, so
            // filtering against that lets ours go out at once.
            strbuf *filtered = strbuf_new();
            ssh2_filter_kexinit(filtered, ptrlen_from_strbuf(client_kexinit.get()),
                                ptrlen_from_strbuf(server_kexinit.get()));
            client_kexinit.reset(filtered);
        } else {
            kexinit_delayed = true;
        }
    }
    if (!kexinit_delayed)
        send_kexinit();
    state = TState::AwaitKexinit;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_await_kexinit() {
    RxPacket *pkt;
    // Returns Wait until the packet is there. Nothing has changed by then, so the step can simply
    // be run again.
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEXINIT}, "KEXINIT"); r != LayerStep::Continue)
        return r;
    server_kexinit.reset(strbuf_new());
    // The type byte was stripped when the packet was parsed, but the exchange hash covers it, so
    // it is put back.
    put_byte(server_kexinit.get(), SSH2_MSG_KEXINIT);
    put_datapl(server_kexinit.get(), get_data(&pkt->src, get_avail(&pkt->src)));
    // Must come before the scan: negotiation and the exchange hash both need client_kexinit
    // exactly as it was sent.
    if (kexinit_delayed) {
        strbuf *filtered = strbuf_new();
        ssh2_filter_kexinit(filtered, ptrlen_from_strbuf(client_kexinit.get()),
                            ptrlen_from_strbuf(server_kexinit.get()));
        client_kexinit.reset(filtered);
        send_kexinit();
        kexinit_delayed = false;
    }
    KexScanResult res;
    std::string err;
    ScanStatus st = ssh2_scan_kexinits(ptrlen_from_strbuf(client_kexinit.get()),
                                       ptrlen_from_strbuf(server_kexinit.get()), kexlists,
                                       first_kex, hostkey_alg, &res, &err);
    // A malformed KEXINIT is a protocol error; other failures, such as no algorithm in common, are
    // reported as an abort by this side.
    if (st == ScanStatus::Incomplete) {
        ssh_proto_error(ssh, "%s", err.c_str());
        return LayerStep::Ended;
    }
    if (st != ScanStatus::Ok) {
        ssh_sw_abort(ssh, "%s", err.c_str());
        return LayerStep::Ended;
    }
    kex_alg = res.kex_alg;
    hostkey_alg = res.hostkey_alg;
    // The assignments replace each direction as a whole, so the key letter offsets set at creation
    // are saved and put back.
    int adj_out = out.mkkey_adjust, adj_in = in.mkkey_adjust;
    out = res.cs;
    in = res.sc;
    out.mkkey_adjust = adj_out;
    in.mkkey_adjust = adj_in;
    warn_kex = res.warn_kex;
    warn_hk = res.warn_hk;
    warn_cscipher = res.warn_cscipher;
    warn_sccipher = res.warn_sccipher;
    ignorepkt = res.ignore_guess;
    hostkeys_offered = res.server_hostkeys;
    // Strict mode is decided in the first exchange only and stays on. A packet seen earlier by
    // filter_queue can be judged only now.
    if (first_kex && res.strict_kex) {
        strict_kex = true;
        logevent(logctx, "Enabling strict key exchange semantics");
        if (seen_non_kexinit) {
            ssh_proto_error(ssh, "Received a packet before KEXINIT in strict-kex mode");
            return LayerStep::Ended;
        }
    }
    // Rebuilt in each exchange: offered host-key algorithms, other than the chosen one, for which
    // no key is stored for this host.
    uncert_hostkeys.clear();
    for (int i : hostkeys_offered) {
        const keyalg *a = ssh2_hostkey_algs[i].alg;
        if (a != hostkey_alg && !have_ssh_host_key(savedhost.get(), savedport, a->cache_id))
            uncert_hostkeys.push_back(i);
    }
    state = TState::WarnKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_drop_guess() {
    if (ignorepkt) {
        // The server's guessed first packet, whatever its type.
        RxPacket *pkt;
        if (LayerStep r = next_packet(&pkt); r != LayerStep::Continue)
            return r;
        // Cleared only once the packet has been taken, so a Wait above leaves the drop pending.
        ignorepkt = false;
    }
    state = TState::StartKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_start_kex() {
    // The order is set by the protocol: our greeting, the server's, our KEXINIT, the server's.
    // Both ends must hash the same bytes. The exchange method adds its values next and
    // ssh2transport_finalise_exhash closes the hash.
    exhash.reset(ssh_hash_new(kex_alg->hash));
    put_stringz(exhash.get(), client_greeting.get());
    put_stringz(exhash.get(), server_greeting.get());
    put_stringpl(exhash.get(), ptrlen_from_strbuf(client_kexinit.get()));
    put_stringpl(exhash.get(), ptrlen_from_strbuf(server_kexinit.get()));
    kex_shared_secret.reset(strbuf_new_nm());
    kstate = KState::Start;
    state = TState::RunKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_run_kex() {
    // run_kex keeps its place in kstate, so after a Wait the next call resumes inside the
    // exchange.
    if (LayerStep r = run_kex(); r != LayerStep::Continue)
        return r;
    state = TState::SendNewkeys;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_send_newkeys() {
    // The first exchange hash serves as session id for the whole connection; later exchanges must
    // not change it, since key derivation uses it.
    if (!got_session_id) {
        session_id_len = kex_alg->hash->hlen;
        memcpy(session_id, exchange_hash, session_id_len);
        got_session_id = true;
    }
    pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH2_MSG_NEWKEYS));
    // Starts a fresh data allowance for the new keys. A max_data_size of 0 turns the limit off.
    stats->out.running = max_data_size != 0;
    stats->out.expired = false;
    stats->out.remaining = max_data_size;
    // NEWKEYS must leave under the old keys, so the output queue is processed before the new ones
    // go in. The next layer's held packets join only after that and so use the new keys.
    bpp->handle_output();
    install_keys(true);
    pq_concatenate(out_pq, out_pq, &pq_out_higher);
    state = TState::AwaitNewkeys;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_await_newkeys() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_NEWKEYS}, "SSH_MSG_NEWKEYS"); r != LayerStep::Continue)
        return r;
    // The server switches keys right after its NEWKEYS, so the incoming allowance and keys change
    // only when that message arrives.
    stats->in.running = max_data_size != 0;
    stats->in.expired = false;
    stats->in.remaining = max_data_size;
    install_keys(false);
    // Both directions have derived their keys by now, so the secret is no longer needed.
    kex_shared_secret.reset();
    seat->update_specials_menu();
    state = TState::AfterKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_after_kex() {
    first_kex = false;
    // A reason set aside during this exchange starts another at once. kex_in_progress stays true,
    // and the service request waits until that one is finished.
    if (deferred_rekey_reason) {
        logeventf(logctx, "Initiating key re-exchange (%s)", deferred_rekey_reason);
        deferred_rekey_reason = nullptr;
        rekey_class = 3;
        state = TState::BeginKex;
        return LayerStep::Continue;
    }
    kex_in_progress = false;
    rekey_reason = nullptr;
    // Class 4 is left for step_idle to settle.
    if (rekey_class != 4)
        rekey_class = 0;
    last_rekey = timing_now();
    set_rekey_timer();
    // The service is requested once, after the first exchange; later exchanges go straight back to
    // Idle.
    state = higher_layer_ok ? TState::Idle : TState::ServiceRequest;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_service_request() {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_SERVICE_REQUEST);
    put_stringz(pkt, higher_layer->name());
    pq_push(out_pq, pkt);
    state = TState::AwaitServiceAccept;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_await_service_accept() {
    RxPacket *pkt;
    if (LayerStep r = expect(&pkt, {SSH2_MSG_SERVICE_ACCEPT}, "SSH_MSG_SERVICE_ACCEPT");
        r != LayerStep::Continue)
        return r;
    // Opens filter_queue for packets from type 50 up, then schedules the next layer so it can
    // begin talking.
    higher_layer_ok = true;
    queue_idempotent_callback(&higher_layer->ic_process_queue);
    state = TState::Idle;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_idle() {
    // Outside an exchange the next layer's packets may go out straight away. Moving them changes
    // the backlog, so the connection is told.
    if (!pq_empty(&pq_out_higher)) {
        pq_concatenate(out_pq, out_pq, &pq_out_higher);
        ssh_sendbuffer_changed(ssh);
    }
    if (filter_queue())
        return LayerStep::Ended;
    // Between exchanges only a KEXINIT is ours; it stays queued for the
    // exchange it starts.
    if (RxPacket *pkt = pq_peek(in_pq)) {
        if (pkt->type == SSH2_MSG_KEXINIT) {
            logevent(logctx, "Remote side initiated key re-exchange");
            rekey_class = 2;
            state = TState::BeginKex;
            return LayerStep::Continue;
        }
        report_unexpected(pkt, nullptr);
        return LayerStep::Ended;
    }
    // Settles the note left by ssh2_transport_notify_auth_done: exchange keys if a host key is
    // still needed for the cache, otherwise forget it.
    if (rekey_class == 4) {
        if (need_gss_transient_hostkey) {
            rekey_reason = "populating transient host key cache";
            rekey_class = 3;
        } else {
            rekey_class = 0;
        }
    }
    // An expired allowance is looked at only when no other reason is set, so an earlier reason is
    // the one logged.
    if (!rekey_reason) {
        if (stats->in.expired) {
            rekey_reason = "too much data received";
            rekey_class = 3;
        } else if (stats->out.expired) {
            rekey_reason = "too much data sent";
            rekey_class = 3;
        }
    }
    if (rekey_class != 0 && rekey_class != 2) {
        // This server can't cope with a re-exchange, so the request is dropped. The allowances are
        // refilled and the timer restarted; otherwise the expired flags would raise the same
        // request on each call.
        if (remote_bugs & BUG_SSH2_REKEY) {
            logeventf(logctx, "Remote bug prevents key re-exchange (%s)",
                      rekey_reason ? rekey_reason : "");
            for (DataTransferStatsDirection *d : {&stats->in, &stats->out}) {
                d->running = max_data_size != 0;
                d->expired = false;
                d->remaining = max_data_size;
            }
            rekey_class = 0;
            rekey_reason = nullptr;
            set_rekey_timer();
            return LayerStep::Wait;
        }
        logeventf(logctx, "Initiating key re-exchange (%s)",
                  rekey_reason ? rekey_reason : "");
        state = TState::BeginKex;
        return LayerStep::Continue;
    }
    return LayerStep::Wait;
}

// Runs one step for the current state. A first exchange goes from Start through BeginKex,
// AwaitKexinit, the warning states, DropGuess, StartKex, RunKex, SendNewkeys, AwaitNewkeys and
// AfterKex to the service request and Idle; later ones loop from Idle back to BeginKex.
LayerStep Ssh2Transport::step() {
    switch (state) {
    case TState::Start: return step_start();
    case TState::BeginKex: return step_begin_kex();
    case TState::AwaitKexinit: return step_await_kexinit();
    case TState::WarnKex: return step_warn_kex();
    case TState::WarnHostKey: return step_warn_host_key();
    case TState::WarnCsCipher: return step_warn_cipher();
    case TState::WarnScCipher: return step_warn_cipher();
    case TState::Terrapin: return step_terrapin();
    case TState::TerrapinCs: return step_terrapin_warn();
    case TState::TerrapinSc: return step_terrapin_warn();
    case TState::DropGuess: return step_drop_guess();
    case TState::StartKex: return step_start_kex();
    case TState::RunKex: return step_run_kex();
    case TState::SendNewkeys: return step_send_newkeys();
    case TState::AwaitNewkeys: return step_await_newkeys();
    case TState::AfterKex: return step_after_kex();
    case TState::ServiceRequest: return step_service_request();
    case TState::AwaitServiceAccept: return step_await_service_accept();
    case TState::Idle: return step_idle();
    case TState::Ended: return LayerStep::Wait;
    }
    return LayerStep::Wait;
}
