// The SSH-2 transport layer: KEXINIT building, filtering and negotiation,
// the warnings before weak or attackable algorithms, key derivation, the
// main sequence (first exchange, service request, then carrying the next
// layer's packets), and the reasons to exchange keys again. The key
// exchange itself is in kex2.cpp.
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

const char *const kex_strict_client_marker = "kex-strict-c-v00@openssh.com";
const char *const kex_strict_server_marker = "kex-strict-s-v00@openssh.com";

namespace {

constexpr int CIPHER_PREF_IDS = 8;
constexpr int HK_PREF_IDS = 6;
constexpr int CIPHER_CHACHA20 = 6;
constexpr int CIPHER_WARN = 0;

// The one consent entry every Terrapin question shares.
const char terrapin_consent = 0;

const char *const kexlist_descr[NKEXLIST] = {
    "key exchange algorithm",        "host key algorithm",
    "client-to-server cipher",       "server-to-client cipher",
    "client-to-server MAC",          "server-to-client MAC",
    "client-to-server compression method", "server-to-client compression method"};

// Adding a name already present keeps its place and takes the new fields.
KexinitAlgorithm *add_alg(KexinitList &list, const char *name) {
    for (auto &a : list)
        if (a.name == name)
            return &a;
    list.push_back(KexinitAlgorithm{name, nullptr, false, false});
    return &list.back();
}

void add(KexinitList &list, const char *name, const void *alg, bool extra, bool warn) {
    KexinitAlgorithm *a = add_alg(list, name);
    a->alg = alg;
    a->extra = extra;
    a->warn = warn;
}

const cipher_family *cipher_family_for_pref_id(int id, Conf *conf) {
    switch (id) {
    case 1: return &ssh2_3des;
    case 2: return &ssh2_blowfish;
    case 3: return &ssh2_aes;
    case 4: return conf_get_bool(conf, CONF_SSH2DES) ? &ssh2_des : nullptr;
    case 5: return &ssh2_arcfour;
    case 6: return &ssh2_ccp;
    case 7: return &ssh2_aesgcm;
    default: return nullptr;
    }
}

bool in_commasep(ptrlen list, ptrlen word) {
    ptrlen w;
    while (get_commasep_word(&list, &w))
        if (ptrlen_eq_ptrlen(w, word))
            return true;
    return false;
}

bool in_commasep(ptrlen list, const char *word) {
    return in_commasep(list, ptrlen_from_asciz(word));
}

const KexinitAlgorithm *find_in_list(const KexinitList &list, ptrlen name) {
    for (auto &a : list)
        if (ptrlen_eq_string(name, a.name.c_str()))
            return &a;
    return nullptr;
}

// The host-key preference order with each entry's warn flag.
std::vector<std::pair<int, bool>> hostkey_prefs(Conf *conf) {
    std::vector<std::pair<int, bool>> prefs;
    bool warn = false;
    for (int i = 0; i < HK_PREF_IDS; i++) {
        int id = conf_get_int_int(conf, CONF_HostKey, i);
        if (id == 0) {
            if (i < HK_PREF_IDS - 1)
                warn = true;
            continue;
        }
        prefs.emplace_back(id, warn);
    }
    return prefs;
}

void timer_callback(void *ctx, unsigned long now) {
    static_cast<Ssh2Transport *>(ctx)->timer_fired(now);
}

void higher_out_callback(void *ctx) {
    auto *s = static_cast<Ssh2Transport *>(ctx);
    queue_idempotent_callback(&s->ic_process_queue);
}

int sanitised_rekey_time(int v, int def) { return v < 0 || v > 35791 ? def : v; }

const char *terrapin_vulnerable(const TransportDirection &d) {
    if (d.cipher == &ssh2_chacha20_poly1305)
        return "ChaCha20-Poly1305";
    if ((d.cipher->flags & CIPHER_FLAG_CBC) && d.etm_mode)
        return "a CBC-mode cipher in OpenSSH ETM mode";
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// KEXINIT building

void ssh2_write_kexinit_lists(KexinitList lists[NKEXLIST], Conf *conf, unsigned remote_bugs,
                              const char *host, int port, const keyalg *hk_prev,
                              ssh_transient_hostkey_cache *thc,
                              const std::vector<host_ca *> &host_cas, bool first_time,
                              bool can_gssapi_keyex, bool transient_hostkey_mode) {
    for (int i = 0; i < NKEXLIST; i++)
        lists[i].clear();

    // Key exchange.
    if (can_gssapi_keyex)
        for (const kex_family *fam : kex_gss_families)
            for (int j = 0; j < fam->count; j++)
                add(lists[KEXLIST_KEX], fam->list[j]->name, fam->list[j], false, false);
    {
        bool warn = false;
        for (int i = 0; i < KEX_PREF_IDS; i++) {
            int id = conf_get_int_int(conf, CONF_KEX, i);
            if (id == 0) {
                if (i < KEX_PREF_IDS - 1)
                    warn = true;
                continue;
            }
            const kex_family *fam = kex_family_for_pref_id(id);
            if (!fam)
                continue;
            for (int j = 0; j < fam->count; j++)
                add(lists[KEXLIST_KEX], fam->list[j]->name, fam->list[j], false, warn);
        }
    }

    // Host keys.
    {
        auto prefs = hostkey_prefs(conf);
        KexinitList &hk = lists[KEXLIST_HOSTKEY];
        auto pass = [&](auto want) {
            for (auto [id, warn] : prefs)
                for (size_t j = 0; j < n_ssh2_hostkey_algs; j++)
                    if (ssh2_hostkey_algs[j].id == id && want(ssh2_hostkey_algs[j].alg))
                        add(hk, ssh2_hostkey_algs[j].alg->ssh_id, ssh2_hostkey_algs[j].alg,
                            false, warn);
        };
        if (first_time) {
            bool have_cas = !host_cas.empty();
            if (have_cas)
                pass([](const keyalg *a) { return a->is_certificate; });
            if (conf_get_bool(conf, CONF_PreferKnownHostKeys))
                pass([&](const keyalg *a) {
                    if (a->is_certificate && have_cas)
                        return false;
                    return have_ssh_host_key(host, port, a->cache_id);
                });
            pass([](const keyalg *a) { return !a->is_certificate; });
        } else if (transient_hostkey_mode) {
            pass([&](const keyalg *a) { return ssh_transient_hostkey_cache_has(thc, a); });
        } else if (hk_prev) {
            bool warn = false;
            for (auto [id, w] : prefs)
                for (size_t j = 0; j < n_ssh2_hostkey_algs; j++)
                    if (ssh2_hostkey_algs[j].alg == hk_prev && ssh2_hostkey_algs[j].id == id)
                        warn = w;
            add(hk, hk_prev->ssh_id, hk_prev, false, warn);
        }
        if (can_gssapi_keyex)
            add(hk, "null", nullptr, false, false);
    }

    // Ciphers.
    {
        KexinitList &cs = lists[KEXLIST_CSCIPHER];
        bool warn = false;
        for (int i = 0; i < CIPHER_PREF_IDS; i++) {
            int id = conf_get_int_int(conf, CONF_Cipher, i);
            if (id == 0) {
                if (i < CIPHER_PREF_IDS - 1)
                    warn = true;
                continue;
            }
            const cipher_family *fam = cipher_family_for_pref_id(id, conf);
            if (!fam)
                continue;
            for (int j = 0; j < fam->n; j++)
                add(cs, fam->list[j]->ssh2_name, fam->list[j], false, warn);
        }
        lists[KEXLIST_SCCIPHER] = cs;
    }

    // MACs.
    {
        KexinitList &cs = lists[KEXLIST_CSMAC];
        if (remote_bugs & BUG_SSH2_HMAC) {
            for (const mac_desc *m : buggymacs)
                add(cs, m->name, m, false, false);
            add(cs, ssh_hmac_md5.etm_name, &ssh_hmac_md5, true, false);
        } else {
            for (const mac_desc *m : macs)
                add(cs, m->name, m, false, false);
            for (const mac_desc *m : macs)
                if (m->etm_name)
                    add(cs, m->etm_name, m, true, false);
        }
        lists[KEXLIST_SCMAC] = cs;
    }

    // Compression.
    {
        KexinitList &cs = lists[KEXLIST_CSCOMP];
        const compression_desc *pref =
            conf_get_bool(conf, CONF_Compression) ? &ssh_zlib : &ssh_comp_none;
        add(cs, pref->name, pref, false, false);
        if (pref->delayed_name)
            add(cs, pref->delayed_name, pref, true, false);
        for (const compression_desc *c : {&ssh_zlib, &ssh_comp_none}) {
            if (!find_in_list(cs, ptrlen_from_asciz(c->name)))
                add(cs, c->name, c, false, false);
            if (c->delayed_name && !find_in_list(cs, ptrlen_from_asciz(c->delayed_name)))
                add(cs, c->delayed_name, c, true, false);
        }
        lists[KEXLIST_SCCOMP] = cs;
    }
}

void ssh2_write_kexinit_message(BinarySink *bs, const KexinitList lists[NKEXLIST],
                                const unsigned char cookie[16], bool first_time) {
    put_byte(bs, SSH2_MSG_KEXINIT);
    put_data(bs, cookie, 16);
    for (int i = 0; i < NKEXLIST; i++) {
        strbuf *list = strbuf_new();
        for (auto &a : lists[i])
            add_to_commasep(list, a.name.c_str());
        if (i == KEXLIST_KEX && first_time) {
            add_to_commasep(list, "ext-info-c");
            add_to_commasep(list, kex_strict_client_marker);
        }
        put_stringsb(bs, list);
    }
    put_stringz(bs, "");
    put_stringz(bs, "");
    put_bool(bs, false);
    put_uint32(bs, 0);
}

void ssh2_filter_kexinit(BinarySink *out, ptrlen ours, ptrlen theirs) {
    BinarySource a(ours), b(theirs);
    put_byte(out, get_byte(&a));
    get_byte(&b);
    put_datapl(out, get_data(&a, 16));
    get_data(&b, 16);
    for (int i = 0; i < 10; i++) {
        ptrlen mine = get_string(&a), server = get_string(&b);
        strbuf *list = strbuf_new();
        ptrlen w;
        while (get_commasep_word(&mine, &w)) {
            bool keep = in_commasep(server, w);
            if (i == KEXLIST_KEX) {
                if (ptrlen_eq_string(w, "ext-info-c"))
                    keep = true;
                else if (ptrlen_eq_string(w, kex_strict_client_marker))
                    keep = in_commasep(server, kex_strict_server_marker);
            }
            if (keep)
                add_to_commasep_pl(list, w);
        }
        put_stringsb(out, list);
    }
    put_bool(out, get_bool(&a));
    put_uint32(out, get_uint32(&a));
}

// ---------------------------------------------------------------------------
// Negotiation

ScanStatus ssh2_scan_kexinits(ptrlen client_kexinit, ptrlen server_kexinit,
                              const KexinitList lists[NKEXLIST], bool first_time,
                              const keyalg *hk_prev, KexScanResult *res, std::string *error) {
    BinarySource client(client_kexinit), server(server_kexinit);
    get_data(&client, 17);
    get_data(&server, 17);
    const KexinitAlgorithm *selected[NKEXLIST] = {};
    ptrlen server_lists[NKEXLIST];
    bool guess_wrong = false;
    for (int i = 0; i < NKEXLIST; i++) {
        ptrlen clist = get_string(&client), slist = get_string(&server);
        if (get_err(&client) || get_err(&server)) {
            *error = "KEXINIT packet was incomplete";
            return ScanStatus::Incomplete;
        }
        server_lists[i] = slist;
        ptrlen word, chosen{};
        bool found = false, first_ours = true;
        ptrlen cl = clist;
        while (get_commasep_word(&cl, &word)) {
            if (in_commasep(slist, word)) {
                chosen = word;
                found = true;
                break;
            }
            first_ours = false;
        }
        if (!found)
            continue;
        selected[i] = find_in_list(lists[i], chosen);
        if (!selected[i]) {
            char *m = dupprintf("Selected %s \"%.*s\" does not correspond to any supported "
                                "algorithm",
                                kexlist_descr[i], PTRLEN_PRINTF(chosen));
            *error = m;
            safefree(m);
            return ScanStatus::Unknown;
        }
        if (i == KEXLIST_KEX || i == KEXLIST_HOSTKEY) {
            ptrlen sl = slist, sfirst;
            bool first_theirs = get_commasep_word(&sl, &sfirst) && ptrlen_eq_ptrlen(sfirst, chosen);
            if (!first_ours || !first_theirs)
                guess_wrong = true;
        }
    }
    get_string(&client);
    get_string(&client);
    get_string(&server);
    get_string(&server);
    bool guess_follows = get_bool(&server);
    if (get_err(&server)) {
        *error = "KEXINIT packet was incomplete";
        return ScanStatus::Incomplete;
    }
    res->ignore_guess = guess_follows && guess_wrong;

    auto no_agreement = [&](int i) {
        char *m = dupprintf("Couldn't agree a %s (available: %.*s)", kexlist_descr[i],
                            PTRLEN_PRINTF(server_lists[i]));
        *error = m;
        safefree(m);
        return ScanStatus::NoAgreement;
    };

    if (!selected[KEXLIST_KEX])
        return no_agreement(KEXLIST_KEX);
    res->kex_alg = static_cast<const kex_desc *>(selected[KEXLIST_KEX]->alg);
    res->warn_kex = selected[KEXLIST_KEX]->warn;

    res->hostkey_alg = hk_prev;
    if (!selected[KEXLIST_HOSTKEY])
        return no_agreement(KEXLIST_HOSTKEY);
    if (selected[KEXLIST_HOSTKEY]->name == "null") {
        if (res->kex_alg->main_type == KEXTYPE_GSS || res->kex_alg->main_type == KEXTYPE_GSS_ECDH)
            res->hostkey_alg = nullptr;
    } else {
        res->hostkey_alg = static_cast<const keyalg *>(selected[KEXLIST_HOSTKEY]->alg);
        res->warn_hk = selected[KEXLIST_HOSTKEY]->warn;
    }

    for (int d = 0; d < 2; d++) {
        TransportDirection &dir = d == 0 ? res->cs : res->sc;
        int ci = d == 0 ? KEXLIST_CSCIPHER : KEXLIST_SCCIPHER;
        int mi = d == 0 ? KEXLIST_CSMAC : KEXLIST_SCMAC;
        int zi = d == 0 ? KEXLIST_CSCOMP : KEXLIST_SCCOMP;
        if (!selected[ci])
            return no_agreement(ci);
        dir.cipher = static_cast<const cipher_desc *>(selected[ci]->alg);
        (d == 0 ? res->warn_cscipher : res->warn_sccipher) = selected[ci]->warn;
        if (dir.cipher->required_mac) {
            dir.mac = dir.cipher->required_mac;
            dir.etm_mode = dir.mac->etm_name != nullptr;
        } else {
            if (!selected[mi])
                return no_agreement(mi);
            dir.mac = static_cast<const mac_desc *>(selected[mi]->alg);
            dir.etm_mode = selected[mi]->extra;
        }
        if (!selected[zi])
            return no_agreement(zi);
        dir.comp = static_cast<const compression_desc *>(selected[zi]->alg);
        dir.comp_delayed = selected[zi]->extra;
    }

    res->strict_kex = first_time && in_commasep(server_lists[KEXLIST_KEX], kex_strict_server_marker);

    res->server_hostkeys.clear();
    ptrlen sl = server_lists[KEXLIST_HOSTKEY], word;
    while (get_commasep_word(&sl, &word))
        for (size_t j = 0; j < n_ssh2_hostkey_algs; j++)
            if (ptrlen_eq_string(word, ssh2_hostkey_algs[j].alg->ssh_id))
                res->server_hostkeys.push_back(int(j));
    return ScanStatus::Ok;
}

// ---------------------------------------------------------------------------
// The layer

SshLayer *ssh2_transport_new(Conf *conf, const char *host, int port, const char *fullhostname,
                             const char *client_greeting, const char *server_greeting,
                             ssh_gss_state *shgss, RekeyDataCounters *stats,
                             SshLayer *higher_layer, const SshServerConfig *) {
    auto *s = new Ssh2Transport;
    s->conf = conf_copy(conf);
    s->savedhost = dupstr(host);
    s->savedport = port;
    s->fullhostname = dupstr(fullhostname);
    s->client_greeting = dupstr(client_greeting);
    s->server_greeting = dupstr(server_greeting);
    s->shgss = shgss;
    s->stats = stats;
    s->higher_layer = higher_layer;
    pq_in_init(&s->pq_in_higher);
    pq_out_init(&s->pq_out_higher);
    s->ic_pq_out_higher = {higher_out_callback, s, false};
    s->pq_out_higher.ic = &s->ic_pq_out_higher;
    ssh_ppl_setup_queues(higher_layer, &s->pq_in_higher, &s->pq_out_higher);
    higher_layer->selfptr = &s->higher_layer;
    s->thc = ssh_transient_hostkey_cache_new();
    s->max_data_size = parse_blocksize(conf_get_str(conf, CONF_RekeyBytes));
    s->out.mkkey_adjust = 0;
    s->in.mkkey_adjust = 1;
    return s;
}

ptrlen ssh2_transport_get_session_id(SshLayer *ppl) {
    auto *s = static_cast<Ssh2Transport *>(ppl);
    vn_assert(s->got_session_id);
    return make_ptrlen(s->session_id, s->session_id_len);
}

void ssh2_transport_notify_auth_done(SshLayer *ppl) {
    auto *s = static_cast<Ssh2Transport *>(ppl);
    s->rekey_reason = nullptr;
    s->rekey_class = 4;
    queue_idempotent_callback(&s->ic_process_queue);
}

void ssh2_transport_dialog_callback(void *ctx, SeatPromptReply spr) {
    auto *s = static_cast<Ssh2Transport *>(ctx);
    s->spr = spr;
    queue_idempotent_callback(&s->ic_process_queue);
}

void ssh2transport_finalise_exhash(Ssh2Transport *s) {
    put_datapl(s->exhash, ptrlen_from_strbuf(s->kex_shared_secret));
    ssh_hash_final(s->exhash, s->exchange_hash);
    s->exhash = nullptr;
}

Ssh2Transport::~Ssh2Transport() {
    if (higher_layer) {
        // Whatever the next layer still queued goes out with us.
        if (out_pq)
            pq_concatenate(out_pq, out_pq, &pq_out_higher);
        ssh_ppl_free(higher_layer);
    }
    pq_out_higher.ic = nullptr;
    if (bpp && bpp->higher_in_pq == &pq_in_higher)
        bpp->higher_in_pq = nullptr;
    pq_in_higher.drained_ic = nullptr;
    pq_in_clear(&pq_in_higher);
    pq_out_clear(&pq_out_higher);
    conf_free(conf);
    safefree(savedhost);
    safefree(fullhostname);
    safefree(client_greeting);
    safefree(server_greeting);
    if (client_kexinit)
        strbuf_free(client_kexinit);
    if (server_kexinit)
        strbuf_free(server_kexinit);
    if (hostkey_blob)
        strbuf_free(hostkey_blob);
    for (host_ca *hca : host_cas)
        host_ca_free(hca);
    kex_cleanup();
    if (exhash)
        ssh_hash_free(exhash);
    if (kex_shared_secret)
        strbuf_free(kex_shared_secret);
    ssh_transient_hostkey_cache_free(thc);
    expire_timer_context(this);
    delete_callbacks_for_context(this);
}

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
        if (!pkt || pkt->type < 50)
            break;
        if (!higher_layer_ok) {
            ssh_proto_error(ssh, "Received premature higher-layer packet, type %d (%s)",
                            pkt->type, ssh2_pkt_type(bpp->pls->kexctx, bpp->pls->authctx,
                                                     pkt->type));
            return true;
        }
        pq_pop(in_pq);
        pq_push(&pq_in_higher, pkt);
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

void Ssh2Transport::send_kexinit() {
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH2_MSG_KEXINIT);
    put_data(pkt, client_kexinit->u + 1, client_kexinit->len - 1);
    pq_push(out_pq, pkt);
}

// Starts or continues one question. Returns 1 to go on, 0 to wait, -1
// when the connection ended.
static int dialog_outcome(Ssh2Transport *s, const char *context) {
    if (s->spr.kind == SPRK_PENDING)
        return 0;
    s->dialog_pending = false;
    if (s->spr.kind != SPRK_ANSWERED) {
        SeatPromptReply r = s->spr;
        ssh_spr_close(s->ssh, r, context);
        return -1;
    }
    return 1;
}

void Ssh2Transport::mkkey(strbuf *out, char chr, int keylen) {
    if (keylen <= 0)
        return;
    const hash_desc *h = kex_alg->hash;
    size_t hlen = h->hlen;
    size_t padded = (size_t(keylen) + hlen - 1) / hlen * hlen;
    hashobj *base = ssh_hash_new(h);
    if (!(remote_bugs & BUG_SSH2_DERIVEKEY))
        put_datapl(base, ptrlen_from_strbuf(kex_shared_secret));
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

void Ssh2Transport::install_keys(bool outgoing) {
    TransportDirection &d = outgoing ? out : in;
    strbuf *iv = strbuf_new_nm(), *key = strbuf_new_nm(), *mackey = strbuf_new_nm();
    mkkey(iv, char('A' + d.mkkey_adjust), d.cipher->blksize);
    mkkey(key, char('C' + d.mkkey_adjust), d.cipher->key_bytes);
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

void Ssh2Transport::set_rekey_timer() {
    int mins = sanitised_rekey_time(conf_get_int(conf, CONF_RekeyTime), 60);
    long ticks = long(mins) * 60000L;
    if (gss_kex_used && conf_get_int(conf, CONF_GssapiRekey) != 0) {
        int gmins = sanitised_rekey_time(conf_get_int(conf, CONF_GssapiRekey), 2);
        long gticks = long(gmins) * 60000L;
        if (gticks < ticks || ticks == 0)
            ticks = gticks;
        if ((gss_status & 1) && !(gss_status & 4) && (long)gss_ctxt_lifetime < ticks / 1000 + 10)
            ticks -= 10000;
    }
    if (ticks > 0)
        next_rekey = schedule_timer(int(ticks), timer_callback, this);
}

void Ssh2Transport::timer_fired(unsigned long now) {
    if (kex_in_progress || now != next_rekey)
        return;
    int mins = sanitised_rekey_time(conf_get_int(conf, CONF_RekeyTime), 60);
    if (conf_get_int(conf, CONF_RekeyTime) == 0)
        return;
    long ticks = long(mins) * 60000L;
    if (long(now - last_rekey) > ticks - 30000) {
        start_rekey("timeout", 3);
        return;
    }
    if (conf_get_int(conf, CONF_GssapiRekey) != 0) {
        gss_update(false);
        if ((gss_status & 1) && !(gss_status & 8) && (gss_status & (2 | 4))) {
            start_rekey("GSS credentials updated", 5);
            return;
        }
    }
    set_rekey_timer();
}

void Ssh2Transport::start_rekey(const char *reason, int cls) {
    if (kex_in_progress)
        return;
    rekey_reason = reason;
    rekey_class = cls;
    queue_idempotent_callback(&ic_process_queue);
}

void Ssh2Transport::gss_update(bool definitely_rekeying) {
    gss_status = 0;
    if (!shgss || !shgss->lib)
        return;
    if (!conf_get_bool(conf, CONF_AuthGSSAPI) && !conf_get_bool(conf, CONF_AuthGSSAPIKEX))
        return;
    ssh_gss_library *lib = shgss->lib;
    if (!shgss->srv_name) {
        Ssh_gss_stat named = lib->ops.import_name(lib, fullhostname, &shgss->srv_name);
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
    if (conf_get_bool(conf, CONF_GssapiFwd)) {
        if (gss_cred_expiry && long(expiry) > gss_cred_expiry)
            gss_status |= 2;
        int gmins = sanitised_rekey_time(conf_get_int(conf, CONF_GssapiRekey), 2);
        if (gmins > 0 && lifetime <= static_cast<unsigned long>(gmins) * 60)
            gss_status |= 4;
    }
    gss_ctxt_lifetime = lifetime;
    if (expiry > 0)
        gss_cred_expiry = long(expiry);
}

void Ssh2Transport::check_terrapin() {
    terrapin_cs = terrapin_vulnerable(out);
    terrapin_sc = terrapin_vulnerable(in);
    terrapin_reason = WCR_TERRAPIN;
    if (!terrapin_cs && !terrapin_sc)
        return;
    logevent(logctx, "SSH connection is vulnerable to 'Terrapin' attack (CVE-2023-48795)");
    int chacha = -1, marker = -1;
    for (int i = 0; i < CIPHER_PREF_IDS; i++) {
        int id = conf_get_int_int(conf, CONF_Cipher, i);
        if (id == CIPHER_CHACHA20)
            chacha = i;
        if (id == CIPHER_WARN)
            marker = i;
    }
    if (chacha < 0 || marker < 0 || chacha > marker)
        return;
    Conf *alt = conf_copy(conf);
    std::vector<int> ids;
    for (int i = 0; i < CIPHER_PREF_IDS; i++)
        if (i != chacha)
            ids.push_back(conf_get_int_int(conf, CONF_Cipher, i));
    auto pos = std::find(ids.begin(), ids.end(), CIPHER_WARN);
    ids.insert(pos + 1, CIPHER_CHACHA20);
    for (int i = 0; i < CIPHER_PREF_IDS; i++)
        conf_set_int_int(alt, CONF_Cipher, i, ids[size_t(i)]);
    KexinitList lists[NKEXLIST];
    ssh2_write_kexinit_lists(lists, alt, remote_bugs, savedhost, savedport, hostkey_alg, thc,
                             host_cas, first_kex, can_gssapi_keyex, transient_hostkey_mode());
    strbuf *kexinit = strbuf_new();
    unsigned char cookie[16] = {};
    ssh2_write_kexinit_message(kexinit, lists, cookie, first_kex);
    KexScanResult res;
    std::string err;
    ScanStatus st = ssh2_scan_kexinits(ptrlen_from_strbuf(kexinit),
                                       ptrlen_from_strbuf(server_kexinit), lists, first_kex,
                                       hostkey_alg, &res, &err);
    strbuf_free(kexinit);
    conf_free(alt);
    if (st != ScanStatus::Ok)
        return;
    if ((res.warn_kex && !warn_kex) || (res.warn_hk && !warn_hk) ||
        (res.warn_cscipher && !warn_cscipher) || (res.warn_sccipher && !warn_sccipher))
        return;
    if (terrapin_vulnerable(res.cs) || terrapin_vulnerable(res.sc))
        return;
    terrapin_reason = WCR_TERRAPIN_AVOIDABLE;
}

bool Ssh2Transport::get_specials(add_special_fn_t add, void *ctx) {
    bool toret = false;
    if (higher_layer && higher_layer->get_specials(add, ctx))
        toret = true;
    if (!(remote_bugs & BUG_SSH2_REKEY)) {
        if (toret)
            add(ctx, nullptr, SPECIAL_SEP, 0);
        add(ctx, "Repeat key exchange", SPECIAL_REKEY, 0);
        toret = true;
        if (!uncert_hostkeys.empty()) {
            add(ctx, nullptr, SPECIAL_SEP, 0);
            add(ctx, "Cache new host key type", SPECIAL_SUBMENU, 0);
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
        if (!kex_in_progress && arg >= 0 && size_t(arg) < n_ssh2_hostkey_algs) {
            hostkey_alg = cross_certifying = ssh2_hostkey_algs[arg].alg;
            start_rekey("cross-certifying new host key", 3);
        }
    } else if (higher_layer) {
        higher_layer->special_cmd(code, arg);
    }
}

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

    reason = cipher_reason ? cipher_reason
             : comp_reason ? comp_reason
             : data_reason ? data_reason
                           : timeout_reason;
    conf_free(conf);
    conf = conf_copy(newconf);
    if (reason) {
        if (!kex_in_progress && !ssh2_bpp_rekey_inadvisable(bpp)) {
            start_rekey(reason, 3);
        } else if (reason == cipher_reason || reason == comp_reason) {
            deferred_rekey_reason = reason;
        }
    }
    if (higher_layer)
        higher_layer->reconfigure(conf);
}

void Ssh2Transport::process_queue() {
    bind_higher_layer();
    while (step() == LayerStep::Continue) {
    }
}

bool Ssh2Transport::ask_weak(const void *alg, const char *type, const char *name) {
    if (weak_algs_consented.count(alg))
        return false;
    spr = confirm_weak_crypto_primitive(seat, type, name, ssh2_transport_dialog_callback, this,
                                        WCR_BELOW_THRESHOLD);
    dialog_pending = true;
    return true;
}

LayerStep Ssh2Transport::step_start() {
    state = TState::BeginKex;
    kex_in_progress = true;
    rekey_class = 1;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_begin_kex() {
    kex_in_progress = true;
    if (need_gss_transient_hostkey) {
        can_gssapi_keyex = false;
    } else if (conf_get_bool(conf, CONF_AuthGSSAPIKEX)) {
        if (rekey_class != 5)
            gss_update(false);
        can_gssapi_keyex = (gss_status & 1) && !(first_kex && (gss_status & 8));
        gss_delegate = conf_get_bool(conf, CONF_GssapiFwd);
    } else {
        can_gssapi_keyex = false;
    }
    bpp->pls->kexctx = SSH2_PKTCTX_NOKEX;
    if (first_kex) {
        host_ca_enum *handle = enum_host_ca_start();
        if (handle) {
            strbuf *name = strbuf_new();
            while (strbuf_shrink_to(name, 0), enum_host_ca_next(handle, name)) {
                host_ca *hca = host_ca_load(name->s);
                if (!hca)
                    continue;
                if (hca->ca_public_key && hca->validity_expression &&
                    cert_expr_match_str(hca->validity_expression, savedhost,
                                        unsigned(savedport)))
                    host_cas.push_back(hca);
                else
                    host_ca_free(hca);
            }
            enum_host_ca_finish(handle);
            strbuf_free(name);
        }
        std::sort(host_cas.begin(), host_cas.end(), [](host_ca *a, host_ca *b) {
            return ptrlen_strcmp(ptrlen_from_strbuf(a->ca_public_key),
                                 ptrlen_from_strbuf(b->ca_public_key)) < 0;
        });
    }
    ssh2_write_kexinit_lists(kexlists, conf, remote_bugs, savedhost, savedport, hostkey_alg,
                             thc, host_cas, first_kex, can_gssapi_keyex,
                             transient_hostkey_mode());
    unsigned char cookie[16];
    random_read(cookie, 16);
    if (client_kexinit)
        strbuf_free(client_kexinit);
    client_kexinit = strbuf_new();
    ssh2_write_kexinit_message(client_kexinit, kexlists, cookie, first_kex);
    kexinit_delayed = false;
    if (remote_bugs & BUG_REQUIRES_FILTERED_KEXINIT) {
        RxPacket *head = pq_peek(in_pq);
        if (head && head->type == SSH2_MSG_KEXINIT) {
            // Filtered later against the one waiting.
            kexinit_delayed = true;
        } else if (server_kexinit) {
            strbuf *filtered = strbuf_new();
            ssh2_filter_kexinit(filtered, ptrlen_from_strbuf(client_kexinit),
                                ptrlen_from_strbuf(server_kexinit));
            strbuf_free(client_kexinit);
            client_kexinit = filtered;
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
    if (LayerStep r = expect(&pkt, {SSH2_MSG_KEXINIT}, "KEXINIT"); r != LayerStep::Continue)
        return r;
    if (server_kexinit)
        strbuf_free(server_kexinit);
    server_kexinit = strbuf_new();
    put_byte(server_kexinit, SSH2_MSG_KEXINIT);
    put_datapl(server_kexinit, get_data(&pkt->src, get_avail(&pkt->src)));
    if (kexinit_delayed) {
        strbuf *filtered = strbuf_new();
        ssh2_filter_kexinit(filtered, ptrlen_from_strbuf(client_kexinit),
                            ptrlen_from_strbuf(server_kexinit));
        strbuf_free(client_kexinit);
        client_kexinit = filtered;
        send_kexinit();
        kexinit_delayed = false;
    }
    KexScanResult res;
    std::string err;
    ScanStatus st = ssh2_scan_kexinits(ptrlen_from_strbuf(client_kexinit),
                                       ptrlen_from_strbuf(server_kexinit), kexlists,
                                       first_kex, hostkey_alg, &res, &err);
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
    if (first_kex && res.strict_kex) {
        strict_kex = true;
        logevent(logctx, "Enabling strict key exchange semantics");
        if (seen_non_kexinit) {
            ssh_proto_error(ssh, "Received a packet before KEXINIT in strict-kex mode");
            return LayerStep::Ended;
        }
    }
    uncert_hostkeys.clear();
    for (int i : hostkeys_offered) {
        const keyalg *a = ssh2_hostkey_algs[i].alg;
        if (a != hostkey_alg && !have_ssh_host_key(savedhost, savedport, a->cache_id))
            uncert_hostkeys.push_back(i);
    }
    state = TState::WarnKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_warn_kex() {
    if (!dialog_pending) {
        if (!warn_kex || !ask_weak(kex_alg, "key-exchange algorithm", kex_alg->name)) {
            state = TState::WarnHostKey;
            return LayerStep::Continue;
        }
    }
    int r = dialog_outcome(this, "kex warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(kex_alg);
    state = TState::WarnHostKey;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_warn_host_key() {
    if (!dialog_pending) {
        if (!warn_hk || !hostkey_alg || weak_algs_consented.count(hostkey_alg)) {
            state = TState::WarnCsCipher;
            return LayerStep::Continue;
        }
        better_hostkeys.clear();
        auto prefs = hostkey_prefs(conf);
        for (int i : uncert_hostkeys) {
            for (auto [id, warn] : prefs)
                if (id == ssh2_hostkey_algs[i].id && !warn) {
                    better_hostkeys.emplace_back(ssh2_hostkey_algs[i].alg->ssh_id);
                    break;
                }
        }
        if (!better_hostkeys.empty()) {
            std::vector<const char *> names;
            for (auto &n : better_hostkeys)
                names.push_back(n.c_str());
            spr = confirm_weak_cached_hostkey(seat, hostkey_alg->ssh_id, names.data(),
                                              names.size(), ssh2_transport_dialog_callback,
                                              this);
        } else {
            spr = confirm_weak_crypto_primitive(seat, "host key type", hostkey_alg->ssh_id,
                                                ssh2_transport_dialog_callback, this,
                                                WCR_BELOW_THRESHOLD);
        }
        dialog_pending = true;
    }
    int r = dialog_outcome(this, "host key warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(hostkey_alg);
    state = TState::WarnCsCipher;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_warn_cipher() {
    bool cs = state == TState::WarnCsCipher;
    const cipher_desc *c = cs ? out.cipher : in.cipher;
    TState next = cs ? TState::WarnScCipher : TState::Terrapin;
    if (!dialog_pending) {
        if (!(cs ? warn_cscipher : warn_sccipher) ||
            !ask_weak(c, cs ? "client-to-server cipher" : "server-to-client cipher",
                      c->ssh2_name)) {
            state = next;
            return LayerStep::Continue;
        }
    }
    int r = dialog_outcome(this, "cipher warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(c);
    state = next;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_terrapin() {
    terrapin_cs = terrapin_sc = nullptr;
    if (!strict_kex)
        check_terrapin();
    state = TState::TerrapinCs;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_terrapin_warn() {
    bool cs = state == TState::TerrapinCs;
    const char *vuln = cs ? terrapin_cs : terrapin_sc;
    TState next = cs ? TState::TerrapinSc : TState::DropGuess;
    if (!dialog_pending) {
        if (!vuln || weak_algs_consented.count(&terrapin_consent)) {
            if (!cs && (terrapin_cs || terrapin_sc))
                logevent(logctx, "Continuing despite 'Terrapin' vulnerability, at user "
                                 "request");
            state = next;
            return LayerStep::Continue;
        }
        spr = confirm_weak_crypto_primitive(
            seat, cs ? "client-to-server cipher" : "server-to-client cipher", vuln,
            ssh2_transport_dialog_callback, this, terrapin_reason);
        dialog_pending = true;
    }
    int r = dialog_outcome(this, "vulnerability warning");
    if (r <= 0)
        return r < 0 ? LayerStep::Ended : LayerStep::Wait;
    weak_algs_consented.insert(&terrapin_consent);
    return LayerStep::Continue; // the same state again: logs and moves on
}

LayerStep Ssh2Transport::step_drop_guess() {
    if (ignorepkt) {
        // The server's guessed first packet, whatever its type.
        RxPacket *pkt;
        if (LayerStep r = next_packet(&pkt); r != LayerStep::Continue)
            return r;
        ignorepkt = false;
    }
    state = TState::StartKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_start_kex() {
    if (exhash)
        ssh_hash_free(exhash);
    exhash = ssh_hash_new(kex_alg->hash);
    put_stringz(exhash, client_greeting);
    put_stringz(exhash, server_greeting);
    put_stringpl(exhash, ptrlen_from_strbuf(client_kexinit));
    put_stringpl(exhash, ptrlen_from_strbuf(server_kexinit));
    if (kex_shared_secret)
        strbuf_free(kex_shared_secret);
    kex_shared_secret = strbuf_new_nm();
    kstate = KState::Start;
    state = TState::RunKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_run_kex() {
    if (LayerStep r = run_kex(); r != LayerStep::Continue)
        return r;
    state = TState::SendNewkeys;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_send_newkeys() {
    if (!got_session_id) {
        session_id_len = kex_alg->hash->hlen;
        memcpy(session_id, exchange_hash, session_id_len);
        got_session_id = true;
    }
    pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH2_MSG_NEWKEYS));
    stats->out.running = max_data_size != 0;
    stats->out.expired = false;
    stats->out.remaining = max_data_size;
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
    stats->in.running = max_data_size != 0;
    stats->in.expired = false;
    stats->in.remaining = max_data_size;
    install_keys(false);
    strbuf_free(kex_shared_secret);
    kex_shared_secret = nullptr;
    seat->update_specials_menu();
    state = TState::AfterKex;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_after_kex() {
    first_kex = false;
    if (deferred_rekey_reason) {
        logeventf(logctx, "Initiating key re-exchange (%s)", deferred_rekey_reason);
        deferred_rekey_reason = nullptr;
        rekey_class = 3;
        state = TState::BeginKex;
        return LayerStep::Continue;
    }
    kex_in_progress = false;
    rekey_reason = nullptr;
    if (rekey_class != 4)
        rekey_class = 0;
    last_rekey = timing_now();
    set_rekey_timer();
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
    higher_layer_ok = true;
    queue_idempotent_callback(&higher_layer->ic_process_queue);
    state = TState::Idle;
    return LayerStep::Continue;
}

LayerStep Ssh2Transport::step_idle() {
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
    if (rekey_class == 4) {
        if (need_gss_transient_hostkey) {
            rekey_reason = "populating transient host key cache";
            rekey_class = 3;
        } else {
            rekey_class = 0;
        }
    }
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
