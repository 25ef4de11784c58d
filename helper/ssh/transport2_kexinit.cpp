// The SSH-2 transport's KEXINIT: the lists we offer built from the
// settings, the filtered form for servers that need it, and negotiation
// against the server's lists.
#include <algorithm>
#include <cstring>
#include <string>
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

// Turns the configured preferences into ordered algorithm lists, puts them on the wire as a
// KEXINIT packet, and picks one algorithm per list once both sides' packets are known. The same
// lists serve both ends of the job: they supply the names to send, and negotiation later maps a
// chosen name back to its descriptor and its warn and extra flags. They must therefore stay
// unchanged between writing the packet and scanning the replies. The filter step sits between the
// two, cutting our packet down to names the server also sent.
const char *const kex_strict_client_marker = "kex-strict-c-v00@openssh.com";
// Both markers travel inside the key exchange list but name no method. We send the client one and
// look for the server one, so neither ever has an entry in a KexinitList.
const char *const kex_strict_server_marker = "kex-strict-s-v00@openssh.com";

namespace {

// Number of preference slots read from CONF_HostKey. The last index is also treated specially,
// since a warning marker there has nothing after it.
constexpr int HK_PREF_IDS = 6;

// Indexed by the KEXLIST_ constants and printed in negotiation errors, so the order has to match
// both those constants and the order of the lists in the packet.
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

// The extra flag marks a second name for the same descriptor: the encrypt-then-MAC name of a MAC,
// or the delayed name of a compression method. Negotiation copies it into etm_mode and
// comp_delayed.
void add(KexinitList &list, const char *name, const void *alg, bool extra, bool warn) {
    KexinitAlgorithm *a = add_alg(list, name);
    a->alg = alg;
    a->extra = extra;
    a->warn = warn;
}

// A null result tells the caller to skip the slot. Single DES gives null unless its own setting is
// on, even though its id still occupies a place in the preference order.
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

// Matches whole words, so "aes128" is not found in a list that holds only "aes128-ctr". The list
// is taken by value because reading words consumes it, and the caller's copy must stay intact.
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

// The result points into the list itself, so it is good only while that list is left alone.
const KexinitAlgorithm *find_in_list(const KexinitList &list, ptrlen name) {
    for (auto &a : list)
        if (ptrlen_eq_string(name, a.name.c_str()))
            return &a;
    return nullptr;
}

} // namespace

// The host-key preference order with each entry's warn flag.
std::vector<std::pair<int, bool>> ssh2_hostkey_prefs(Conf *conf) {
    std::vector<std::pair<int, bool>> prefs;
    bool warn = false;
    // Id 0 is the warning threshold, not an algorithm. Slots 3, 1, 0, 2 give 3 and 1 without a
    // warning and 2 with one.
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

// ---------------------------------------------------------------------------
// KEXINIT building

void ssh2_write_kexinit_lists(KexinitList lists[NKEXLIST], Conf *conf, unsigned remote_bugs,
                              const char *host, int port, const keyalg *hk_prev,
                              ssh_transient_hostkey_cache *thc,
                              const std::vector<host_ca_ptr> &host_cas, bool first_time,
                              bool can_gssapi_keyex, bool transient_hostkey_mode) {
    // Entries are merged by name and keep their first position, so leftovers from an earlier
    // exchange would distort the new order.
    for (int i = 0; i < NKEXLIST; i++)
        lists[i].clear();

    // Key exchange.
    if (can_gssapi_keyex)
        for (const kex_family *fam : kex_gss_families)
            for (int j = 0; j < fam->count; j++)
                add(lists[KEXLIST_KEX], fam->list[j]->name, fam->list[j], false, false);
    {
        // The GSS methods added above come ahead of every configured one and carry no warning.
        // From here the threshold rule applies, with id 0 switching the warning on for later
        // slots.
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
        auto prefs = ssh2_hostkey_prefs(conf);
        KexinitList &hk = lists[KEXLIST_HOSTKEY];
        // One pass walks the user's preference order and, within one id, the table order, adding
        // what the predicate accepts. Passes may overlap: a name added by an earlier pass keeps
        // its better position, and its warn flag comes out the same.
        auto pass = [&](auto want) {
            for (auto [id, warn] : prefs)
                for (size_t j = 0; j < n_ssh2_hostkey_algs; j++)
                    if (ssh2_hostkey_algs[j].id == id && want(ssh2_hostkey_algs[j].alg))
                        add(hk, ssh2_hostkey_algs[j].alg->ssh_id, ssh2_hostkey_algs[j].alg,
                            false, warn);
        };
        // The first exchange offers certificates if any host CA is configured, then types with a
        // stored key for this host, then all remaining plain types in the preferences. With plain
        // types A and B preferred in that order and only B stored, the offer becomes B, A.
        if (first_time) {
            bool have_cas = !host_cas.empty();
            if (have_cas)
                pass([](const keyalg *a) { return a->is_certificate; });
            if (conf_get_bool(conf, CONF_PreferKnownHostKeys))
                pass([&](const keyalg *a) {
                    // With CAs present the first pass has already listed the certificate types, so
                    // only plain ones are looked up here.
                    if (a->is_certificate && have_cas)
                        return false;
                    return have_ssh_host_key(host, port, a->cache_id);
                });
            pass([](const keyalg *a) { return !a->is_certificate; });
        } else if (transient_hostkey_mode) {
            // Later exchanges in this mode offer only the types for which the transient cache
            // holds a key to compare against.
            pass([&](const keyalg *a) { return ssh_transient_hostkey_cache_has(thc, a); });
        } else if (hk_prev) {
            // A repeat exchange offers just the algorithm used before. Its warn flag is looked up
            // again in the current preferences, and stays false if the algorithm's id is no longer
            // among them.
            bool warn = false;
            for (auto [id, w] : prefs)
                for (size_t j = 0; j < n_ssh2_hostkey_algs; j++)
                    if (ssh2_hostkey_algs[j].alg == hk_prev && ssh2_hostkey_algs[j].id == id)
                        warn = w;
            add(hk, hk_prev->ssh_id, hk_prev, false, warn);
        }
        // The "null" entry has no descriptor, so its alg pointer must not be used. It goes last so
        // that any real host key type shared with the server is chosen first.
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
        // Both directions offer the same ciphers, so the copy is taken only once the list is
        // complete.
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
            // Plain names go in before the encrypt-then-MAC ones, so a plain MAC wins whenever the
            // server supports one. Both names share a descriptor and differ only in the extra
            // flag.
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
        // Adds whatever the preferred method did not already cover, so the other one stays
        // available as a fallback. With compression off the order is ssh_comp_none, ssh_zlib, then
        // the delayed name of ssh_zlib if it has one.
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
        // These words belong only in the first KEXINIT of a connection. They are added to the text
        // alone, so looking them up in the lists finds nothing.
        if (i == KEXLIST_KEX && first_time) {
            add_to_commasep(list, "ext-info-c");
            add_to_commasep(list, kex_strict_client_marker);
        }
        put_stringsb(bs, list);
    }
    // The two language lists, left empty, then the flag saying no guessed key exchange packet
    // follows, and the reserved word.
    put_stringz(bs, "");
    put_stringz(bs, "");
    put_bool(bs, false);
    put_uint32(bs, 0);
}

// Rebuilds our packet in our own order, keeping the words that the server lists too. Both packets
// are read in step, and the type byte, cookie and trailing fields come from ours. A list with
// nothing in common goes out as an empty string.
void ssh2_filter_kexinit(BinarySink *out, ptrlen ours, ptrlen theirs) {
    BinarySource a(ours), b(theirs);
    put_byte(out, get_byte(&a));
    get_byte(&b);
    put_datapl(out, get_data(&a, 16));
    get_data(&b, 16);
    // Ten strings, not NKEXLIST: the eight algorithm lists plus the two language lists.
    for (int i = 0; i < 10; i++) {
        ptrlen mine = get_string(&a), server = get_string(&b);
        strbuf *list = strbuf_new();
        ptrlen w;
        while (get_commasep_word(&mine, &w)) {
            bool keep = in_commasep(server, w);
            // These words would never match literally, since the server announces its side with
            // different names. The extension word is kept regardless, and the strict marker only
            // if the server sent its own counterpart.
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
    // Skips the message type byte and the 16-byte cookie.
    get_data(&client, 17);
    get_data(&server, 17);
    // A null entry means the two sides share nothing in that list. This is not an error yet,
    // because a cipher with a built-in MAC makes the MAC list irrelevant.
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
        // The client's order decides: the first client word that the server lists anywhere wins.
        // For client "a,b" and server "b,a" the choice is a.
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
        // The choice so far is only text from the packets. It fails here if the client's packet
        // carried a name that our lists do not hold, such as one of the words added while writing.
        selected[i] = find_in_list(lists[i], chosen);
        if (!selected[i]) {
            *error = str_printf("Selected %s \"%.*s\" does not correspond to any supported "
                                "algorithm",
                                kexlist_descr[i], PTRLEN_PRINTF(chosen));
            return ScanStatus::Unknown;
        }
        // A guessed packet is only usable if both sides put the chosen name first, for key
        // exchange and host key alike. Client "a,b" against server "b,a" picks a, but the server's
        // first word is b, so its guess was wrong.
        if (i == KEXLIST_KEX || i == KEXLIST_HOSTKEY) {
            ptrlen sl = slist, sfirst;
            bool first_theirs = get_commasep_word(&sl, &sfirst) && ptrlen_eq_ptrlen(sfirst, chosen);
            if (!first_ours || !first_theirs)
                guess_wrong = true;
        }
    }
    // The language lists are read past on both sides to reach the server's guess flag.
    get_string(&client);
    get_string(&client);
    get_string(&server);
    get_string(&server);
    bool guess_follows = get_bool(&server);
    if (get_err(&server)) {
        *error = "KEXINIT packet was incomplete";
        return ScanStatus::Incomplete;
    }
    // The next packet is dropped only if the server really sent a guess and the guess was wrong.
    res->ignore_guess = guess_follows && guess_wrong;

    auto no_agreement = [&](int i) {
        *error = str_printf("Couldn't agree a %s (available: %.*s)", kexlist_descr[i],
                            PTRLEN_PRINTF(server_lists[i]));
        return ScanStatus::NoAgreement;
    };

    if (!selected[KEXLIST_KEX])
        return no_agreement(KEXLIST_KEX);
    res->kex_alg = static_cast<const kex_desc *>(selected[KEXLIST_KEX]->alg);
    res->warn_kex = selected[KEXLIST_KEX]->warn;

    // Results are filled in step by step from here, so res is complete only when Ok is returned.
    res->hostkey_alg = hk_prev;
    if (!selected[KEXLIST_HOSTKEY])
        return no_agreement(KEXLIST_HOSTKEY);
    // Tested by name before alg is touched, because this entry has no descriptor. A GSS exchange
    // needs no host key algorithm, so the pointer becomes null.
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
        // A cipher that dictates its MAC overrides the negotiated one, so an empty match in the
        // MAC list does no harm here. Otherwise a missing MAC is fatal.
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

    // The server's marker counts only in the first exchange, so one that turns up in a later
    // KEXINIT has no effect.
    res->strict_kex = first_time && in_commasep(server_lists[KEXLIST_KEX], kex_strict_server_marker);

    // Collects table indices for each host key type the server offers that we know, in the
    // server's order. Unknown names are passed over.
    res->server_hostkeys.clear();
    ptrlen sl = server_lists[KEXLIST_HOSTKEY], word;
    while (get_commasep_word(&sl, &word))
        for (size_t j = 0; j < n_ssh2_hostkey_algs; j++)
            if (ptrlen_eq_string(word, ssh2_hostkey_algs[j].alg->ssh_id))
                res->server_hostkeys.push_back(int(j));
    return ScanStatus::Ok;
}
