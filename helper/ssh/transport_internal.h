// What the transport layer and its key-exchange routine share: the
// transport's state record, the KEXINIT algorithm lists, and the steps of
// negotiation that the tests drive directly.
#pragma once

#include <cstdint>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "crypto/dh.h"
#include "crypto/hash.h"
#include "crypto/kex.h"
#include "crypto/keyalg.h"
#include "crypto/mpint.h"
#include "keys/keyfile.h"
#include "runtime/host_ca.h"
#include "runtime/memory.h"
#include "runtime/seat.h"
#include "runtime/strbuf.h"
#include "ssh/hostkey_dialogs.h"
#include "ssh/transient_hostkey.h"
#include "ssh/transport.h"

struct cipher_desc;
struct mac_desc;
struct compression_desc;
struct kex_desc;
struct keyalg;
struct rsa_key;
void ssh_rsakex_freekey(rsa_key *key);
struct ssh_transient_hostkey_cache;

// The eight negotiated lists of a KEXINIT, in message order.
enum {
    KEXLIST_KEX = 0,
    KEXLIST_HOSTKEY,
    KEXLIST_CSCIPHER,
    KEXLIST_SCCIPHER,
    KEXLIST_CSMAC,
    KEXLIST_SCMAC,
    KEXLIST_CSCOMP,
    KEXLIST_SCCOMP,
    NKEXLIST
};

// One name we offer: the descriptor behind it (a kex_desc, keyalg,
// cipher_desc, mac_desc or compression_desc, by list), the
// encrypt-then-MAC or delayed-compression flag, and whether it stands
// below the user's warning line. The "null" host-key entry has no alg.
struct KexinitAlgorithm {
    std::string name;
    const void *alg = nullptr;
    bool extra = false;
    bool warn = false;
};
using KexinitList = std::vector<KexinitAlgorithm>;

// The Cipher setting's number of entries.
constexpr int CIPHER_PREF_IDS = 8;

// The HostKey setting's order, each entry with whether it stands below the
// warning line.
std::vector<std::pair<int, bool>> ssh2_hostkey_prefs(Conf *conf);

// OpenSSH's markers for strict key exchange, and the extension marker.
extern const char *const kex_strict_client_marker;
extern const char *const kex_strict_server_marker;

void ssh2_write_kexinit_lists(KexinitList lists[NKEXLIST], Conf *conf, unsigned remote_bugs,
                              const char *host, int port, const keyalg *hk_prev,
                              ssh_transient_hostkey_cache *thc,
                              const std::vector<host_ca_ptr> &host_cas, bool first_time,
                              bool can_gssapi_keyex, bool transient_hostkey_mode);
// The KEXINIT message from its type byte: the cookie, the lists, two empty
// language lists, no guess, a zero word.
void ssh2_write_kexinit_message(BinarySink *bs, const KexinitList lists[NKEXLIST],
                                const unsigned char cookie[16], bool first_time);
// Our KEXINIT keeping only the names the server also offers.
void ssh2_filter_kexinit(BinarySink *out, ptrlen ours, ptrlen theirs);

struct TransportDirection {
    const cipher_desc *cipher = nullptr;
    const mac_desc *mac = nullptr;
    bool etm_mode = false;
    const compression_desc *comp = nullptr;
    bool comp_delayed = false;
    int mkkey_adjust = 0;
};

struct KexScanResult {
    const kex_desc *kex_alg = nullptr;
    const keyalg *hostkey_alg = nullptr;
    TransportDirection cs, sc;
    bool warn_kex = false, warn_hk = false, warn_cscipher = false, warn_sccipher = false;
    bool ignore_guess = false;
    bool strict_kex = false;
    std::vector<int> server_hostkeys; // indices into ssh2_hostkey_algs
};

enum class ScanStatus { Ok, Incomplete, NoAgreement, Unknown };
// On anything but Ok, *error is the message (a protocol error for
// Incomplete, a software abort otherwise). hk_prev is kept when "null" is
// chosen without a GSSAPI method.
ScanStatus ssh2_scan_kexinits(ptrlen client_kexinit, ptrlen server_kexinit,
                              const KexinitList lists[NKEXLIST], bool first_time,
                              const keyalg *hk_prev, KexScanResult *res, std::string *error);

enum class TState {
    Start,
    BeginKex,
    AwaitKexinit,
    WarnKex,
    WarnHostKey,
    WarnCsCipher,
    WarnScCipher,
    Terrapin,
    TerrapinCs,
    TerrapinSc,
    DropGuess,
    StartKex,
    RunKex,
    SendNewkeys,
    AwaitNewkeys,
    AfterKex,
    ServiceRequest,
    AwaitServiceAccept,
    Idle,
    Ended,
};

enum class KState {
    Start,
    GexAwaitGroup,
    DhSendInit,
    DhAwaitReply,
    EcAwaitReply,
    RsaAwaitPubkey,
    RsaAwaitDone,
    GssBegin,
    GssLoop,
    GssAwait,
    GssFinish,
    Finish,
    HostKeyDialog,
    Done,
};

struct Ssh2Transport final : SshLayer {
    Conf *conf = nullptr;
    sfree_ptr<char> savedhost;
    int savedport = 0;
    sfree_ptr<char> fullhostname;
    sfree_ptr<char> client_greeting, server_greeting;
    ssh_gss_state *shgss = nullptr;
    RekeyDataCounters *stats = nullptr;

    SshLayer *higher_layer = nullptr;
    bool higher_layer_bound = false;
    PktInQueue pq_in_higher;
    PktOutQueue pq_out_higher;
    IdempotentCallback ic_pq_out_higher{};
    bool higher_layer_ok = false;

    uint64_t max_data_size = 0;
    const char *rekey_reason = nullptr;
    int rekey_class = 0;
    const char *deferred_rekey_reason = nullptr;
    bool kex_in_progress = false;
    unsigned long last_rekey = 0, next_rekey = 0;
    bool ever_rekeyed = false;

    const kex_desc *kex_alg = nullptr;
    const keyalg *hostkey_alg = nullptr;
    const keyalg *cross_certifying = nullptr;
    TransportDirection out, in;
    strbuf_ptr client_kexinit, server_kexinit;
    KexinitList kexlists[NKEXLIST];
    bool warn_kex = false, warn_hk = false, warn_cscipher = false, warn_sccipher = false;
    bool ignorepkt = false;
    std::vector<int> hostkeys_offered, uncert_hostkeys;

    secret_array<unsigned char, MAX_HASH_LEN> session_id;
    size_t session_id_len = 0;
    bool got_session_id = false;
    hash_ptr exhash;
    secret_array<unsigned char, MAX_HASH_LEN> exchange_hash;
    strbuf_ptr kex_shared_secret; // wiped when freed

    strbuf_ptr hostkey_blob;
    std::vector<host_ca_ptr> host_cas;
    ssh_transient_hostkey_cache_ptr thc;

    bool strict_kex = false, seen_non_kexinit = false;
    bool enabled_incoming_crypto = false, enabled_outgoing_crypto = false;
    bool kexinit_delayed = false;
    bool first_kex = true;

    // GSSAPI
    unsigned gss_status = 0;
    unsigned long gss_ctxt_lifetime = 0;
    long gss_cred_expiry = 0;
    bool gss_delegate = false;
    bool can_gssapi_keyex = false;
    bool gss_kex_used = false;
    bool need_gss_transient_hostkey = false;
    bool warned_about_no_gss_transient_hostkey = false;
    // After a GSSAPI exchange a plain one may use only host keys that exchange
    // vouched for; the exchange that fetches the first such key offers the
    // type already negotiated instead.
    bool transient_hostkey_mode() const {
        return !first_kex && gss_kex_used && !need_gss_transient_hostkey;
    }

    std::set<const void *> weak_algs_consented;
    SeatPromptReply spr = SPR_INCOMPLETE;
    bool dialog_pending = false;
    const char *terrapin_cs = nullptr, *terrapin_sc = nullptr;
    WeakCryptoReason terrapin_reason = WCR_TERRAPIN;
    bool terrapin_warned = false;
    std::vector<std::string> better_hostkeys; // for the weak cached host-key dialog

    TState state = TState::Start;

    // The key exchange's own state.
    KState kstate = KState::Start;
    int nbits = 0, pbits = 0;
    bool gex = false;
    unsigned gex_size = 0;
    std::unique_ptr<dh_context, dh_context_deleter> dh_ctx;
    mpint_ptr p, g, f;
    mpint *e = nullptr; // owned by dh_ctx
    std::unique_ptr<ecdh_key, free_with<ecdh_key_free>> ecdh;
    std::unique_ptr<rsa_key, free_with<ssh_rsakex_freekey>> rsa_kex_key;
    strbuf_ptr hostkeydata;
    keyobj_ptr hkey;
    strbuf_ptr sigdata;
    sfree_ptr<char> keystr;
    fingerprints_ptr fingerprints;
    int kex_init_value = 0, kex_reply_value = 0;
    int ca_count = 0;
    bool cert_accepted = false;
    // GSSAPI exchange state
    strbuf_ptr gss_rcvtok, gss_mic;
    bool gss_init_token_sent = false, gss_complete_rcvd = false;
    int gss_last_stat = 0;
    strbuf_ptr ebuf; // our elliptic public value in GSSAPI ECDH

    Ssh2Transport() = default;
    ~Ssh2Transport() override;

    void process_queue() override;
    bool get_specials(add_special_fn_t add, void *ctx) override;
    void special_cmd(SessionSpecialCode code, int arg) override;
    void reconfigure(Conf *conf) override;
    size_t queued_data_size() override;
    void final_output() override;

    const char *state_name() const override;
    LayerStep next_packet(RxPacket **out) override;
    void report_unexpected(const RxPacket *pkt, const char *what) override;

    // The main sequence: one step per state (after Ended the layer may be
    // gone).
    LayerStep step();
    LayerStep step_start();
    LayerStep step_begin_kex();
    LayerStep step_await_kexinit();
    LayerStep step_warn_kex();
    LayerStep step_warn_host_key();
    LayerStep step_warn_cipher();
    LayerStep step_terrapin();
    LayerStep step_terrapin_warn();
    LayerStep step_drop_guess();
    LayerStep step_start_kex();
    LayerStep step_run_kex();
    LayerStep step_send_newkeys();
    LayerStep step_await_newkeys();
    LayerStep step_after_kex();
    LayerStep step_service_request();
    LayerStep step_await_service_accept();
    LayerStep step_idle();
    // True when the connection ended.
    bool filter_queue();
    void take_host_key(ptrlen hk);
    void bind_higher_layer();
    void send_kexinit();
    bool ask_weak(const void *alg, const char *type, const char *name);
    bool dialog_result(const char *context);
    void check_terrapin();
    void mkkey(strbuf *out, char chr, int keylen);
    void install_keys(bool outgoing);
    void idle_loop_checks();
    void start_rekey(const char *reason, int cls);
    void set_rekey_timer();
    void timer_fired(unsigned long now);
    // The key exchange: one step per state, run by run_kex, which returns
    // Continue once the exchange has finished.
    LayerStep run_kex();
    LayerStep kex_start();
    LayerStep kex_gex_await_group();
    LayerStep kex_dh_send_init();
    LayerStep kex_dh_await_reply();
    LayerStep kex_ec_await_reply();
    LayerStep kex_rsa_await_pubkey();
    LayerStep kex_rsa_await_done();
    LayerStep kex_gss_begin();
    LayerStep kex_gss_loop();
    LayerStep kex_gss_await();
    LayerStep kex_gss_finish();
    LayerStep kex_finish();
    LayerStep kex_host_key_dialog();
    void kex_cleanup();
    void gss_update(bool definitely_rekeying);
    void end_with(bool aborted);
};

// Feeds the shared secret to the running exchange hash and finishes it.
void ssh2transport_finalise_exhash(Ssh2Transport *s);
// The completion of every confirmation dialog.
void ssh2_transport_dialog_callback(void *ctx, SeatPromptReply spr);
