// The SSH-1 login layer: the server's keys, the host-key check, the
// cipher and session key, the user name, authentication (agent keys, RSA
// key file, TIS, CryptoCard, password) and compression; then it hands over to the
// connection layer. One resumable state machine: every wait for a packet,
// a dialog or a prompt returns and resumes in the same state.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/hash.h"
#include "crypto/mpint.h"
#include "crypto/random_pool.h"
#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "keys/rsa1_keyfile.h"
#include "network/network.h"
#include "runtime/conf.h"
#include "runtime/logging.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/platform.h"
#include "runtime/seat.h"
#include "runtime/settings.h"
#include "runtime/strbuf.h"
#include "runtime/stripctrl.h"
#include "ssh/agent.h"
#include "ssh/hostkey_dialogs.h"
#include "ssh/ssh1.h"

namespace {

// Each value names what the next step() call takes up. A method that returns Step::Wait leaves the
// state as it is and is entered again from its top, so nothing before a wait may be work that must
// not be repeated, such as sending a packet.
enum class St {
    PublicKey, HostKeyWait, CipherWarnWait, EncryptionReply, UsernamePrompt, UserReply,
    AuthRound, AgentList, AgentOfferReply, AgentAnswer, AgentResponseReply, KeyPassphrase, KeyOfferReply, KeyResponseReply, ChallengeReply, ResponsePrompt,
    ResponseReply, CompressionReply, Done,
};

using Step = LayerStep;

// Supplies the text for state_name(). The switch has no default: a state added to St without a
// case here reads "?", and in step() it would fall through to Step::Wait and stall the login, so
// both switches need the new case.
const char *st_name(St s) {
    switch (s) {
    case St::PublicKey: return "awaiting public keys";
    case St::HostKeyWait: return "host key check";
    case St::CipherWarnWait: return "cipher warning";
    case St::EncryptionReply: return "awaiting encryption reply";
    case St::UsernamePrompt: return "user name prompt";
    case St::UserReply: return "awaiting user name reply";
    case St::AuthRound: return "choosing method";
    case St::AgentList: return "agent list";
    case St::AgentOfferReply: return "agent key offered";
    case St::AgentAnswer: return "agent answering";
    case St::AgentResponseReply: return "agent response sent";
    case St::KeyPassphrase: return "key passphrase";
    case St::KeyOfferReply: return "key file offered";
    case St::KeyResponseReply: return "key response sent";
    case St::ChallengeReply: return "awaiting challenge";
    case St::ResponsePrompt: return "response prompt";
    case St::ResponseReply: return "awaiting response reply";
    case St::CompressionReply: return "awaiting compression reply";
    case St::Done: return "done";
    }
    return "?";
}

// The SSH-1 cipher numbers with their names and implementations.
struct Ssh1Cipher {
    // Serves both as the byte sent in the session key packet and as the bit position tested in
    // supported_ciphers_mask.
    int number;
    const char *name;
    const cipher_desc *alg;
};
// choose_cipher() looks up the number it has accepted here. A number without a row leaves cipher
// null, and the search goes on to the next preference.
const Ssh1Cipher ssh1_ciphers[] = {
    {SSH1_CIPHER_3DES, "3DES", &ssh_3des_ssh1},
    {SSH1_CIPHER_BLOWFISH, "Blowfish", &ssh_blowfish_ssh1},
    {SSH1_CIPHER_DES, "single-DES", &ssh_des},
};
// The Cipher setting's values that name an SSH-1 cipher.
enum { CIPHER_WARN = 0, CIPHER_3DES = 1, CIPHER_BLOWFISH = 2, CIPHER_AES = 3, CIPHER_DES = 4 };
// The number of slots of the Cipher preference list that choose_cipher() reads, starting from slot
// 0.
constexpr int CIPHER_MAX = 8;

// The SSH-1 agent requests and replies used for login.
enum {
    // In a reply this type byte stands at offset 4, after a four-byte length; in a request it is
    // the first byte put into the buffer from strbuf_new_for_agent_query().
    SSH1_AGENTC_REQUEST_RSA_IDENTITIES = 1,
    SSH1_AGENT_RSA_IDENTITIES_ANSWER = 2,
    SSH1_AGENTC_RSA_CHALLENGE = 3,
    SSH1_AGENT_RSA_RESPONSE = 4,
};

// One key the agent holds: its public numbers, its public blob as the
// agent sent it (bit count, exponent, modulus) and its comment.
struct AgentKey {
    // The parsed numbers build the offer and the agent's challenge request, while blob exists for
    // a byte-for-byte comparison with the configured key file.
    rsa_key key{};
    std::string blob, comment;
};

// Holds the login state across waits. process_queue() drives step(), each step method handles one
// state, and the callbacks do no more than store a result and queue another run. Step::Continue
// means run again at once, Step::Wait means stop until the queue is processed again, and
// Step::Ended means the layer is finished and must not be touched.
struct Ssh1Login final : SshLayer {
    // A private copy made by the constructor and freed by the destructor, so the caller's settings
    // object need not outlive the login.
    Conf *conf;
    sfree_ptr<char> savedhost;
    int savedport;
    // Owned here until hand_over() passes it on and sets this to null; a login that ends earlier
    // frees it in the destructor.
    SshLayer *successor;
    St state = St::PublicKey;

    // Comes from the server's public key packet, goes into the session id and is sent back
    // unchanged with the session key.
    unsigned char cookie[8] = {};
    rsa_key servkey{}, hostkey{};
    // In the cipher mask, bit n stands for cipher number n. The authentication mask is tested with
    // the SSH1_AUTH_*_MASK constants and may lose its RSA bit to a server bug flag.
    unsigned long remote_protoflags = 0, supported_ciphers_mask = 0, supported_auths_mask = 0;
    // Told to the server in the session key packet and to the connection layer in hand_over(), so
    // both work from the same value.
    unsigned local_protoflags = SSH1_PROTOFLAG_SCREEN_NUMBER;
    // Ties the login to this server and cookie. It masks the session key and goes into the answer
    // to an RSA challenge, whether the agent or this code computes it.
    secret_array<unsigned char, 16> session_id;
    // Random bytes drawn once the server's keys have arrived, wiped as soon as the packet layer
    // has been given its cipher.
    secret_array<unsigned char, 32> session_key;
    strbuf_ptr rsabuf; // the encrypted session key
    // Null until choose_cipher() finds a match; its preference loop also uses it as the stop
    // condition.
    const Ssh1Cipher *cipher = nullptr;
    sfree_ptr<char> username;
    // Owned, and set only while a question is open. In the KeyPassphrase state a null pointer has
    // a meaning of its own: the key file needs no passphrase.
    prompts_t *cur_prompt = nullptr;
    // The result of the host key dialog and later of the cipher warning. The two are never open
    // together, so one field serves both.
    SeatPromptReply dlgret = SPR_INCOMPLETE;

    Filename *keyfile = nullptr;
    // Set when the public half of the configured key file could be read. Its presence restricts
    // the agent keys on offer to the matching one, even if the file holds no private key.
    strbuf_ptr publickey_blob;
    sfree_ptr<char> publickey_comment;
    bool privatekey_available = false, privatekey_encrypted = false;
    rsa_key_ptr key; // the loaded private key
    // The key file is marked as soon as it is attempted and so gets one try. TIS and CryptoCard
    // are marked only when the server declines the method, so a wrong response leads to a fresh
    // challenge.
    bool keyfile_tried = false, tis_tried = false, ccard_tried = false;
    bool agent_available = false, agent_tried = false, authed_by_agent = false;
    // Non-null only while an agent query is in flight, which tells the destructor whether there is
    // something to cancel.
    agent_pending_query *agent_q = nullptr;
    agent_reply agent_response;
    // Tells "no reply yet" apart from "the reply is empty", which agent_response alone cannot do.
    bool agent_reply_in = false;
    std::vector<std::unique_ptr<AgentKey>> agent_keys;
    // A half-open range of keys still to offer: agent_index is the current one and agent_limit is
    // one past the last. Equal values mean there is nothing left.
    size_t agent_index = 0, agent_limit = 0;
    // The packet type that step_response_prompt() sends the user's answer in. step_auth_round()
    // resets it on entry and changes it for a TIS or CryptoCard challenge.
    int response_type = SSH1_CMSG_AUTH_PASSWORD;
    bool ccard = false; // the challenge in progress is CryptoCard's
    // Stays true until an RSA response, a password or a challenge response has been sent.
    // authenticated() tests it when the settings forbid a login that asked for no proof.
    bool trivial_auth = true;

    // Copies the settings and the host name but takes over the successor itself, which the caller
    // must not free afterwards.
    Ssh1Login(Conf *c, const char *host, int port, SshLayer *succ)
        : conf(conf_copy(c)), savedhost(dupstr(host)), savedport(port), successor(succ) {}
    ~Ssh1Login() override;

    void process_queue() override;
    bool get_specials(add_special_fn_t add, void *ctx) override {
        return ssh1_common_get_specials(this, add, ctx);
    }
    void special_cmd(SessionSpecialCode code, int arg) override;
    // Passes new settings to the connection layer alone. The login keeps the copy it started with,
    // so a change made halfway cannot alter the choices still to come.
    void reconfigure(Conf *c) override { successor->reconfigure(c); }

    Step step();
    Step step_public_key();
    Step after_host_key();
    Step choose_cipher();
    Step send_session_key();
    Step step_encryption_reply();
    Step step_username_prompt();
    Step step_user_reply();
    Step step_auth_round();
    Step step_agent_list();
    Step next_agent_key();
    Step step_agent_offer_reply();
    Step step_agent_answer();
    Step step_agent_response_reply();
    void send_agent_request(strbuf *req);
    // Clears the reply and its flag together. Were the flag left set, the next agent state would
    // take the emptied reply for a new one.
    void free_agent_response() {
        agent_response.reset();
        agent_reply_in = false;
    }
    Step step_key_passphrase();
    Step step_key_offer_reply();
    Step step_key_response_reply();
    Step step_challenge_reply();
    Step step_response_prompt();
    Step step_response_reply();
    Step authenticated();
    Step step_compression_reply();
    Step hand_over();

    const char *state_name() const override { return st_name(state); }
    void report_unexpected(const RxPacket *pkt, const char *what) override;
    // Ends the session for a dialog or prompt that closed without an answer. Callers return its
    // result directly, as the layer must do nothing more after it.
    Step spr_close(SeatPromptReply spr, const char *context) {
        ssh_spr_close(ssh, spr, context);
        return Step::Ended;
    }
    void user_output(const char *text) { ssh_ppl_user_output_string(this, text); }
    void user_output(const std::string &text) { user_output(text.c_str()); }
    void send_password(const char *pw);
    // Sets the pointer to null after freeing, so it can be called with no prompt open and the
    // destructor can call it again without a double free.
    void free_prompt() {
        if (cur_prompt) {
            free_prompts(cur_prompt);
            cur_prompt = nullptr;
        }
    }
};

// The pending query is cancelled first because its callback holds a pointer to this object and
// would otherwise run on freed memory.
Ssh1Login::~Ssh1Login() {
    if (agent_q)
        agent_cancel_query(agent_q);
    free_agent_response();
    if (successor)
        ssh_ppl_free(successor);
    conf_free(conf);
    free_prompt();
    if (keyfile)
        filename_free(keyfile);
}

// Stores the answer and asks for another run instead of stepping from inside the dialog's call.
// step() is still in the waiting state and then finds dlgret no longer pending.
void dialog_callback(void *ctx, SeatPromptReply spr) {
    auto *s = static_cast<Ssh1Login *>(ctx);
    s->dlgret = spr;
    queue_idempotent_callback(&s->ic_process_queue);
}

void agent_callback(void *ctx, agent_reply reply) {
    auto *s = static_cast<Ssh1Login *>(ctx);
    // The query is over, so the handle is dropped; otherwise the destructor would cancel a query
    // that no longer exists.
    s->agent_q = nullptr;
    s->agent_response = std::move(reply);
    s->agent_reply_in = true;
    queue_idempotent_callback(&s->ic_process_queue);
}

// A query that fails at once leaves its (empty) reply in place already.
void Ssh1Login::send_agent_request(strbuf *req) {
    // The previous reply has to go before the new query starts, or its leftover flag would end the
    // wait too early.
    free_agent_response();
    // A non-null handle means agent_callback() will deliver the reply. A null one means no
    // callback is coming, so the flag is set below and the waiting state goes on in the same run.
    agent_q = agent_query(req, &agent_response, agent_callback, this, logctx);
    // Takes ownership of the request: both callers build it, pass it in and must not use it again.
    strbuf_free(req);
    if (agent_q)
        return;
    agent_reply_in = true;
}

// Filters the incoming queue before every step, so messages common to the whole protocol are dealt
// with before a login state looks for its reply.
void Ssh1Login::process_queue() {
    for (;;) {
        if (ssh1_common_filter_queue(this))
            return;
        Step r = step();
        // Returns on Ended without reading a member, which matters after hand_over(), where this
        // layer has already been replaced.
        if (r != Step::Continue)
            return;
    }
}

Step Ssh1Login::step() {
    switch (state) {
    case St::PublicKey: return step_public_key();
    case St::HostKeyWait:
        // Reached straight after the dialog is opened and again after its callback. An answer
        // given at once thus takes the same path as one that comes later.
        if (dlgret.kind == SPRK_PENDING)
            return Step::Wait;
        // Any result other than an answer, a cancelled dialog included, closes the session before
        // the session key is sent.
        if (dlgret.kind != SPRK_ANSWERED)
            return spr_close(dlgret, "host key verification");
        return after_host_key();
    case St::CipherWarnWait:
        if (dlgret.kind == SPRK_PENDING)
            return Step::Wait;
        if (dlgret.kind != SPRK_ANSWERED)
            return spr_close(dlgret, "cipher warning");
        return send_session_key();
    case St::EncryptionReply: return step_encryption_reply();
    case St::UsernamePrompt: return step_username_prompt();
    case St::UserReply: return step_user_reply();
    case St::AuthRound: return step_auth_round();
    case St::AgentList: return step_agent_list();
    case St::AgentOfferReply: return step_agent_offer_reply();
    case St::AgentAnswer: return step_agent_answer();
    case St::AgentResponseReply: return step_agent_response_reply();
    case St::KeyPassphrase: return step_key_passphrase();
    case St::KeyOfferReply: return step_key_offer_reply();
    case St::KeyResponseReply: return step_key_response_reply();
    case St::ChallengeReply: return step_challenge_reply();
    case St::ResponsePrompt: return step_response_prompt();
    case St::ResponseReply: return step_response_reply();
    case St::CompressionReply: return step_compression_reply();
    case St::Done: return Step::Wait;
    }
    return Step::Wait;
}

// The words for a reply the state does not take: the first two replies
// have their own, the rest name what we sent.
void Ssh1Login::report_unexpected(const RxPacket *pkt, const char *what) {
    if (state == St::PublicKey)
        ssh_proto_error(ssh, "Public key packet not received");
    else if (state == St::EncryptionReply)
        ssh_proto_error(ssh, "Encryption not successfully enabled");
    else
        ssh_proto_error(ssh, "Received unexpected packet in response to %s, type %d (%s)", what,
                        pkt->type, ssh1_pkt_type(pkt->type));
}

// 1-3: the server's keys and the host-key check.
Step Ssh1Login::step_public_key() {
    RxPacket *pktin;
    // While no packet has come, expect() gives a result other than Continue and the state stays
    // the same, so this method starts again from here on the next run. The other expect() calls
    // work the same way.
    if (Step r = expect(&pktin, {SSH1_SMSG_PUBLIC_KEY}, "public keys"); r != Step::Continue)
        return r;
    logevent(logctx, "Received public keys");
    // A short packet gives fewer than 8 bytes and skips the copy. The error stays recorded in the
    // source, and the single get_err() check after the last field catches it along with any later
    // failure.
    ptrlen pl = get_data(&pktin->src, 8);
    if (pl.len == 8)
        memcpy(cookie, pl.ptr, 8);
    BinarySource_get_rsa_ssh1_pub(&pktin->src, &servkey, RSA_SSH1_EXPONENT_FIRST);
    BinarySource_get_rsa_ssh1_pub(&pktin->src, &hostkey, RSA_SSH1_EXPONENT_FIRST);
    remote_protoflags = get_uint32(&pktin->src);
    supported_ciphers_mask = get_uint32(&pktin->src);
    supported_auths_mask = get_uint32(&pktin->src);
    if (get_err(&pktin->src)) {
        ssh_proto_error(ssh, "Bad SSH-1 public key packet");
        return Step::Ended;
    }

    sfree_ptr<char> fingerprint(rsa_ssh1_fingerprint(&hostkey));
    logevent(logctx, "Host key fingerprint is:");
    logeventf(logctx, "      %s", fingerprint.get());
    fingerprint.reset();
    // Withdrawing the RSA bit here is enough to keep both the agent and the key file out, because
    // step_user_reply() marks both as tried when the bit is missing.
    if (remote_bugs & BUG_CHOKES_ON_RSA)
        supported_auths_mask &= ~SSH1_AUTH_RSA_MASK;

    ssh1_compute_session_id(session_id, cookie, &hostkey, &servkey);
    random_read(session_key, sizeof(session_key));

    // The declared bit count must fit in the bytes present: 1024 bits in 128 bytes pass, 1025 bits
    // in 128 bytes do not. The widening to 64 bits keeps the multiplication by 8 from overflowing
    // an int.
    if (int64_t(hostkey.bytes) * 8 < hostkey.bits || int64_t(servkey.bytes) * 8 < servkey.bits) {
        ssh_proto_error(ssh, "SSH-1 public keys were badly formatted");
        return Step::Ended;
    }
    // The buffer is encrypted in place under both keys, so it takes the size of the larger one:
    // with keys of 96 and 128 bytes it is 128 bytes long.
    size_t len = size_t(hostkey.bytes > servkey.bytes ? hostkey.bytes : servkey.bytes);
    // after_host_key() copies 32 bytes of session key into the buffer whatever the key sizes are,
    // so it must not be shorter than that.
    if (len < 32)
        len = 32;
    rsabuf.reset(strbuf_new_nm());
    memset(strbuf_append(rsabuf.get(), len), 0, len);

    sfree_ptr<char> keystr(rsastr_fmt(&hostkey));
    sfree_ptr<char> keydisp(ssh1_pubkey_str(&hostkey));
    fingerprints_ptr fingerprints(rsa_ssh1_fake_all_fingerprints(&hostkey));
    // May answer at once or return a pending reply and call dialog_callback() later. Either way
    // the HostKeyWait state evaluates dlgret.
    dlgret = verify_ssh_host_key(interactor_announce(interactor), conf, savedhost.get(), savedport,
                                 nullptr, "rsa", keystr.get(), keydisp.get(), fingerprints.get(),
                                 0, dialog_callback, this);
    state = St::HostKeyWait;
    return Step::Continue;
}

// 4-5: the session key, encrypted under both keys; the cipher.
Step Ssh1Login::after_host_key() {
    unsigned char *buf = rsabuf->u;
    memcpy(buf, session_key, 32);
    // Only the first 16 of the 32 bytes are masked, as the session id has 16. The mask goes into
    // the copy to be sent; session_key itself stays plain for the cipher set up later.
    for (int i = 0; i < 16; i++)
        buf[i] ^= session_id[i];
    // The smaller key goes first, so that its output fits under the larger one. With a 96-byte
    // server key and a 128-byte host key, 32 bytes become 96 and then 128. Keys of equal size put
    // the host key first.
    rsa_key *first = servkey.bytes < hostkey.bytes ? &servkey : &hostkey;
    rsa_key *second = first == &servkey ? &hostkey : &servkey;
    // The second encryption takes first->bytes of input, the full output of the first, and is not
    // attempted if the first fails.
    if (!rsa_ssh1_encrypt(buf, 32, first) || !rsa_ssh1_encrypt(buf, first->bytes, second)) {
        ssh_proto_error(ssh, "SSH-1 public key encryptions failed due to bad formatting");
        return Step::Ended;
    }
    logevent(logctx, "Encrypted session key");
    return choose_cipher();
}

Step Ssh1Login::choose_cipher() {
    bool warn = false, cipher_warn = false;
    // Walks the user's preferences in order and stops at the first cipher the server also
    // supports.
    for (int i = 0; i < CIPHER_MAX && !cipher; i++) {
        int next = conf_get_int_int(conf, CONF_Cipher, i);
        int number = -1;
        switch (next) {
        // A marker within the list, not a cipher: what follows it needs the user's consent. With
        // 3DES, the marker, Blowfish and a server that has only Blowfish, Blowfish is chosen with
        // a warning.
        case CIPHER_WARN: warn = true; break;
        case CIPHER_AES: logevent(logctx, "AES not supported in SSH-1, skipping"); break;
        case CIPHER_3DES: number = SSH1_CIPHER_3DES; break;
        case CIPHER_BLOWFISH: number = SSH1_CIPHER_BLOWFISH; break;
        case CIPHER_DES: number = SSH1_CIPHER_DES; break;
        default: break; // no SSH-1 form
        }
        // The test for a negative number has to come first, since shifting by -1 would be
        // undefined.
        if (number < 0 || !(supported_ciphers_mask & (1ul << number)))
            continue;
        for (const Ssh1Cipher &c : ssh1_ciphers)
            if (c.number == number)
                cipher = &c;
        // Records whether the marker came before the chosen cipher. The loop ends after this, so a
        // marker further down the list has no effect.
        cipher_warn = warn;
    }
    if (!cipher) {
        // SSH-1 obliges servers to offer 3DES. If this one does, the user's own list has ruled out
        // everything it supports; if not, the server is at fault, and the message says so.
        if (supported_ciphers_mask & (1ul << SSH1_CIPHER_3DES))
            ssh_sw_abort(ssh, "No supported ciphers found");
        else
            ssh_proto_error(ssh, "Server violates SSH-1 protocol by not supporting 3DES "
                                 "encryption");
        return Step::Ended;
    }
    // A cipher ahead of the warning marker needs no consent, so the key goes out in the same step
    // without passing through CipherWarnWait.
    if (!cipher_warn)
        return send_session_key();
    dlgret = confirm_weak_crypto_primitive(interactor_announce(interactor), "cipher",
                                           cipher->name, dialog_callback, this,
                                           WCR_BELOW_THRESHOLD);
    state = St::CipherWarnWait;
    return Step::Continue;
}

// 6: the session key goes out in clear; everything after it is encrypted.
Step Ssh1Login::send_session_key() {
    logeventf(logctx, "Using %s encryption", cipher->name);
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_SESSION_KEY);
    put_byte(pkt, static_cast<unsigned char>(cipher->number));
    put_data(pkt, cookie, 8);
    // An SSH-1 multiple-precision number starts with its length in bits, so a 128-byte buffer is
    // announced as 1024.
    put_uint16(pkt, rsabuf->len * 8);
    put_data(pkt, rsabuf->u, rsabuf->len);
    put_uint32(pkt, local_protoflags);
    pq_push(out_pq, pkt);
    rsabuf.reset();

    logevent(logctx, "Trying to enable encryption...");
    // Packets pushed to out_pq are formatted later. Forcing that now gets the session key packet
    // out before the new cipher is installed; otherwise it would be encrypted with a key the
    // server does not have yet.
    bpp->handle_output();
    ssh1_bpp_new_cipher(bpp, cipher->alg, session_key);
    // Must follow the cipher setup, which reads the key. Nothing later in the login needs it.
    smemclr(session_key, sizeof(session_key));
    state = St::EncryptionReply;
    return Step::Continue;
}

Step Ssh1Login::step_encryption_reply() {
    RxPacket *pktin;
    if (Step r = expect(&pktin, {SSH1_SMSG_SUCCESS}, "session key"); r != Step::Continue)
        return r;
    logevent(logctx, "Successfully started encryption");

    // 7: the user name.
    username = get_remote_username(conf);
    // With a configured name no prompt is created, and UsernamePrompt sends that name straight
    // away. Otherwise the prompt built here stays open until the user answers.
    if (!username) {
        cur_prompt = ssh_ppl_new_prompts(this);
        cur_prompt->to_server = true;
        cur_prompt->from_server = false;
        cur_prompt->name = "SSH login name";
        add_prompt(cur_prompt, "login as: ", true);
    }
    state = St::UsernamePrompt;
    return Step::Continue;
}

Step Ssh1Login::step_username_prompt() {
    if (!username) {
        // Called again with the same prompt set on every run until it reports something other than
        // pending, so the set has to survive between calls.
        SeatPromptReply spr = seat_get_userpass_input(interactor_announce(interactor), cur_prompt);
        if (spr.kind == SPRK_PENDING)
            return Step::Wait;
        if (spr.kind != SPRK_ANSWERED)
            return spr_close(spr, "username prompt");
        // The result belongs to the prompt set, so it is duplicated before free_prompt() destroys
        // it.
        username.reset(dupstr(prompt_get_result_ref(cur_prompt->prompts[0])));
        free_prompt();
    }
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_USER);
    put_stringz(pkt, username.get());
    pq_push(out_pq, pkt);
    logeventf(logctx, "Sent username \"%s\"", username.get());
    if (seat->verbose() || seat->interactive())
        user_output(str_printf("Sent username \"%s\"\r\n", username.get()));
    state = St::UserReply;
    return Step::Continue;
}

// 8: what there is to authenticate with, once the server has answered.
Step Ssh1Login::step_user_reply() {
    RxPacket *pktin;
    if (Step r = expect(&pktin, {SSH1_SMSG_SUCCESS, SSH1_SMSG_FAILURE}, "user name");
        r != Step::Continue)
        return r;
    // Success at this point means the server wants no authentication. trivial_auth is still true
    // then, so authenticated() may turn the login down.
    if (pktin->type == SSH1_SMSG_SUCCESS)
        return authenticated();

    // Without RSA on the server, marking both methods as tried makes step_auth_round() pass them
    // over with no further test.
    if (!(supported_auths_mask & SSH1_AUTH_RSA_MASK))
        keyfile_tried = agent_tried = true;
    keyfile = filename_copy(conf_get_filename(conf, CONF_PublicKeyFile));
    if (!filename_is_null(keyfile)) {
        const char *fn = filename_to_str(keyfile);
        logeventf(logctx, "Reading key file \"%s\"", fn);
        int keytype = key_type(keyfile);
        if (keytype == KEYFILE_SSH1 || keytype == KEYFILE_SSH1_PUBLIC) {
            const char *error = nullptr;
            publickey_blob.reset(strbuf_new());
            publickey_comment.reset();
            bool loaded =
                rsa1_loadpub_f(keyfile, publickey_blob.get(), &publickey_comment, &error);
            if (loaded) {
                // A file with only the public key cannot sign in by itself, but its blob still
                // picks out the matching agent key.
                privatekey_available = keytype == KEYFILE_SSH1;
                if (!privatekey_available)
                    logevent(logctx, "Key file contains public key only");
                privatekey_encrypted = privatekey_available && rsa1_encrypted_f(keyfile, nullptr);
            } else {
                logeventf(logctx, "Unable to load key (%s)", error);
                user_output(str_printf("Unable to load key file \"%s\" (%s)\r\n", fn, error));
                // An unreadable file must not leave a blob behind, or step_agent_list() would look
                // for a match to it and offer no agent key.
                publickey_blob.reset();
            }
        } else {
            logeventf(logctx, "Unable to use this key file (%s)", key_type_to_str(keytype));
            user_output(str_printf("Unable to use key file \"%s\" (%s)\r\n", fn,
                                  key_type_to_str(keytype)));
        }
    }
    if (conf_get_bool(conf, CONF_TryAgent))
        agent_available = agent_exists();
    state = St::AuthRound;
    return Step::Continue;
}

// 9: one round of the authentication loop; the last reply was a failure.
Step Ssh1Login::step_auth_round() {
    // An earlier TIS or CryptoCard round may have left its own type here, and a password would
    // then go out as a challenge response.
    response_type = SSH1_CMSG_AUTH_PASSWORD;

    if (agent_available && !agent_tried) {
        // Set before the request, so the agent gets one pass whether it fails, holds no keys or
        // has them all refused.
        agent_tried = true;
        logevent(logctx, "Talvex is running. Requesting keys.");
        strbuf *req = strbuf_new_for_agent_query();
        put_byte(req, SSH1_AGENTC_REQUEST_RSA_IDENTITIES);
        send_agent_request(req);
        state = St::AgentList;
        return Step::Continue;
    }

    if (privatekey_available && !keyfile_tried) {
        keyfile_tried = true;
        if (seat->verbose())
            user_output("Trying public key authentication.\r\n");
        logeventf(logctx, "Trying public key \"%s\"", filename_to_str(keyfile));
        if (!privatekey_encrypted) {
            if (seat->verbose())
                user_output("No passphrase required.\r\n");
        } else {
            cur_prompt = ssh_ppl_new_prompts(this);
            cur_prompt->to_server = false;
            cur_prompt->from_server = false;
            cur_prompt->name = "SSH key passphrase";
            add_prompt(cur_prompt,
                       str_printf("Passphrase for key \"%s\": ", publickey_comment.get()), false);
        }
        state = St::KeyPassphrase;
        return Step::Continue;
    }

    bool tis = conf_get_bool(conf, CONF_AuthTIS);
    // One setting governs both TIS and CryptoCard. CryptoCard gets its turn only if the server
    // does not offer TIS or has declined it.
    if (tis && (supported_auths_mask & SSH1_AUTH_TIS_MASK) && !tis_tried) {
        ccard = false;
        response_type = SSH1_CMSG_AUTH_TIS_RESPONSE;
        logevent(logctx, "Requested TIS authentication");
        pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_TIS));
        state = St::ChallengeReply;
        return Step::Continue;
    }
    if (tis && (supported_auths_mask & SSH1_AUTH_CCARD_MASK) && !ccard_tried) {
        ccard = true;
        response_type = SSH1_CMSG_AUTH_CCARD_RESPONSE;
        logevent(logctx, "Requested CryptoCard authentication");
        pq_push(out_pq, ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_CCARD));
        state = St::ChallengeReply;
        return Step::Continue;
    }

    // The password comes last and has no tried flag. After a refusal the user is asked again,
    // until a reply succeeds, the prompt is cancelled or the connection ends.
    if (!(supported_auths_mask & SSH1_AUTH_PASSWORD_MASK)) {
        ssh_sw_abort(ssh, "No supported authentication methods available");
        return Step::Ended;
    }
    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    cur_prompt->from_server = false;
    cur_prompt->name = "SSH password";
    add_prompt(cur_prompt, str_printf("%s@%s's password: ", username.get(), savedhost.get()), false);
    state = St::ResponsePrompt;
    return Step::Continue;
}

// 9a: the agent's SSH-1 keys, each offered in turn; the agent answers the
// server's challenge for the one the server takes.
Step Ssh1Login::step_agent_list() {
    if (!agent_reply_in)
        return Step::Wait;
    agent_keys.clear();
    agent_index = agent_limit = 0;
    BinarySource src(agent_response.data(), agent_response.size());
    get_uint32(&src);
    // The size test comes first and covers the length and type bytes, so an empty reply is
    // rejected before the type is looked at.
    if (agent_response.size() < 5 || get_byte(&src) != SSH1_AGENT_RSA_IDENTITIES_ANSWER ||
        get_err(&src)) {
        logevent(logctx, "Failed to get reply from Talvex");
    } else {
        unsigned long nkeys = get_uint32(&src);
        // A count beyond what the reply can hold is cut short below.
        for (unsigned long i = 0; i < nkeys && !get_err(&src); i++) {
            auto k = std::make_unique<AgentKey>();
            // Notes where the public part begins. The parser moves src.pos past bit count,
            // exponent and modulus, and the bytes between start and end become the blob.
            const char *start = static_cast<const char *>(src.data) + src.pos;
            BinarySource_get_rsa_ssh1_pub(&src, &k->key, RSA_SSH1_EXPONENT_FIRST);
            const char *end = static_cast<const char *>(src.data) + src.pos;
            ptrlen comment = get_string(&src);
            // Leaves before the half-read key is stored; its unique_ptr frees it.
            if (get_err(&src))
                break;
            k->blob.assign(start, size_t(end - start));
            k->comment.assign(static_cast<const char *>(comment.ptr), comment.len);
            agent_keys.push_back(std::move(k));
        }
        // One truncated entry discards the whole list, including keys that were read correctly.
        // agent_limit is still 0, so next_agent_key() goes straight back to the authentication
        // round.
        if (get_err(&src)) {
            logevent(logctx, "Talvex's response was truncated");
            agent_keys.clear();
        } else {
            logeventf(logctx, "Talvex has %zu SSH-1 keys", agent_keys.size());
            agent_limit = agent_keys.size();
            if (publickey_blob) {
                ptrlen want = ptrlen_from_strbuf(publickey_blob.get());
                // With a key file configured, the range starts out empty and opens only for a
                // match: a match at index 2 gives index 2 and limit 3, which is one offer. Without
                // a match no agent key is offered.
                agent_limit = 0;
                for (size_t i = 0; i < agent_keys.size(); i++)
                    if (agent_keys[i]->blob.size() == want.len &&
                        !memcmp(agent_keys[i]->blob.data(), want.ptr, want.len)) {
                        logeventf(logctx, "Talvex key #%zu matches configured key file", i);
                        agent_index = i;
                        agent_limit = i + 1;
                        break;
                    }
                if (!agent_limit)
                    logevent(logctx, "Configured key file not in Talvex");
            }
        }
    }
    // Possible only now, because the parser was reading from this buffer; the blobs and comments
    // have been copied out of it.
    free_agent_response();
    return next_agent_key();
}

// Offers the key at agent_index or, once the range is used up, returns to the authentication
// round. A caller whose key has failed must advance agent_index first, or the same key is offered
// again.
Step Ssh1Login::next_agent_key() {
    if (agent_index >= agent_limit) {
        agent_keys.clear();
        state = St::AuthRound; // on with the key file and the rest
        return Step::Continue;
    }
    logeventf(logctx, "Trying Talvex key #%zu", agent_index);
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_RSA);
    put_mp_ssh1(pkt, agent_keys[agent_index]->key.modulus.get());
    pq_push(out_pq, pkt);
    state = St::AgentOfferReply;
    return Step::Continue;
}

Step Ssh1Login::step_agent_offer_reply() {
    RxPacket *pktin;
    if (Step r = next_packet(&pktin); r != Step::Continue)
        return r;
    // Any type but a challenge counts as a refusal of this key and moves on to the next, without
    // ending the login.
    if (pktin->type != SSH1_SMSG_AUTH_RSA_CHALLENGE) {
        logevent(logctx, "Key refused");
        agent_index++;
        return next_agent_key();
    }
    // Read as a number and written again into the agent's request. It is freed on both paths out
    // of here.
    mpint *challenge = get_mp_ssh1(&pktin->src);
    if (get_err(&pktin->src)) {
        mp_free(challenge);
        ssh_proto_error(ssh, "Server's RSA challenge was badly formatted");
        return Step::Ended;
    }
    logevent(logctx, "Received RSA challenge");
    // The reference stays valid because agent_keys is not changed before the request has been
    // built.
    rsa_key &k = agent_keys[agent_index]->key;
    strbuf *req = strbuf_new_for_agent_query();
    put_byte(req, SSH1_AGENTC_RSA_CHALLENGE);
    put_uint32(req, uint32_t(k.bits));
    put_mp_ssh1(req, k.exponent.get());
    put_mp_ssh1(req, k.modulus.get());
    put_mp_ssh1(req, challenge);
    // The agent computes the whole response itself, so it needs the session id as well as the
    // challenge.
    put_data(req, session_id, 16);
    put_uint32(req, 1); // the response form: MD5 over the answer and session id
    mp_free(challenge);
    send_agent_request(req);
    state = St::AgentAnswer;
    return Step::Continue;
}

Step Ssh1Login::step_agent_answer() {
    if (!agent_reply_in)
        return Step::Wait;
    // An empty reply, a refusal and a short reply all end in the same place: the reply is freed
    // and the next key is offered.
    if (!agent_response) {
        logevent(logctx, "No reply received from Talvex");
    } else if (agent_response.size() > 20 && agent_response.data()[4] == SSH1_AGENT_RSA_RESPONSE) {
        logevent(logctx, "Sending Talvex's response");
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_RSA_RESPONSE);
        // The reply is four length bytes, one type byte and the 16-byte response. That makes 21
        // bytes, hence the test for more than 20 and the copy from offset 5.
        put_data(pkt, agent_response.data() + 5, 16);
        pq_push(out_pq, pkt);
        trivial_auth = false;
        free_agent_response();
        state = St::AgentResponseReply;
        return Step::Continue;
    } else {
        logevent(logctx, "Talvex failed to answer challenge");
    }
    free_agent_response();
    agent_index++;
    return next_agent_key();
}

Step Ssh1Login::step_agent_response_reply() {
    RxPacket *pktin;
    if (Step r = next_packet(&pktin); r != Step::Continue)
        return r;
    if (pktin->type != SSH1_SMSG_SUCCESS) {
        logevent(logctx, "Talvex's response not accepted");
        agent_index++;
        return next_agent_key();
    }
    logevent(logctx, "Talvex's response accepted");
    if (seat->verbose()) {
        // Has to be read before agent_keys is cleared below, as the reference points into the
        // current key.
        const std::string &c = agent_keys[agent_index]->comment;
        user_output(str_printf("Authenticated using RSA key \"%.*s\" from agent\r\n",
                              int(c.size()), c.c_str()));
    }
    authed_by_agent = true;
    agent_keys.clear();
    return authenticated();
}

// 9b: the key file, its passphrase and the offer of its public key.
Step Ssh1Login::step_key_passphrase() {
    secret_str passphrase;
    // No prompt means the key is not encrypted. The passphrase then stays unset and the load goes
    // ahead at once.
    if (cur_prompt) {
        SeatPromptReply spr = seat_get_userpass_input(interactor_announce(interactor), cur_prompt);
        if (spr.kind == SPRK_PENDING)
            return Step::Wait;
        if (spr.kind != SPRK_ANSWERED)
            return spr_close(spr, "passphrase prompt");
        passphrase = prompt_get_result(cur_prompt->prompts[0]);
    }
    // Starts from a fresh key object on every attempt, so a failed load leaves nothing behind for
    // the next one.
    key.reset(rsa_key_new());
    const char *error = nullptr;
    int ret = rsa1_load_f(keyfile, key.get(), passphrase.get(), &error);
    // Drops the passphrase directly after its one use, before any of the paths below goes on.
    passphrase.reset();
    if (ret == 1) {
        free_prompt();
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_RSA);
        put_mp_ssh1(pkt, key->modulus.get());
        pq_push(out_pq, pkt);
        state = St::KeyOfferReply;
        return Step::Continue;
    }
    key.reset();
    // Result -1 stands for a wrong passphrase. It leads to another question only if one was asked;
    // without a prompt the same load would fail again forever.
    if (ret == -1 && cur_prompt) {
        user_output("Wrong passphrase.\r\n");
        // Ask again: the same set, answers cleared.
        free_prompt();
        cur_prompt = ssh_ppl_new_prompts(this);
        cur_prompt->to_server = false;
        cur_prompt->from_server = false;
        cur_prompt->name = "SSH key passphrase";
        add_prompt(cur_prompt, str_printf("Passphrase for key \"%s\": ", publickey_comment.get()),
                   false);
        // The state is still KeyPassphrase, so the next step shows the new prompt.
        return Step::Continue;
    }
    free_prompt();
    user_output(str_printf("Couldn't load private key from %s (%s).\r\n",
                          filename_to_str(keyfile), error ? error : "unknown error"));
    // Go on with the next method, as after a refusal.
    state = St::AuthRound;
    // keyfile_tried was set before the load, so the round does not come back to this file.
    return Step::Continue;
}

Step Ssh1Login::step_key_offer_reply() {
    RxPacket *pktin;
    if (Step r = expect(&pktin, {SSH1_SMSG_FAILURE, SSH1_SMSG_AUTH_RSA_CHALLENGE},
                        "offer of public key");
        r != Step::Continue)
        return r;
    if (pktin->type == SSH1_SMSG_FAILURE) {
        user_output("Server refused our public key.\r\n");
        state = St::AuthRound;
        return Step::Continue;
    }
    mpint *challenge = get_mp_ssh1(&pktin->src);
    if (get_err(&pktin->src)) {
        mp_free(challenge);
        ssh_proto_error(ssh, "Server's RSA challenge was badly formatted");
        return Step::Ended;
    }
    // Having the private key is what lets this side recover the 32 bytes the server encrypted;
    // only a hash of them is sent back.
    mpint *response = rsa_ssh1_decrypt(challenge, key.get());
    mp_free(challenge);
    unsigned char buf[32];
    // mp_get_byte() counts from the least significant byte. Index 0 takes byte 31 and index 31
    // takes byte 0, which gives a big-endian buffer of fixed length with its leading zeros kept.
    for (int i = 0; i < 32; i++)
        buf[i] = static_cast<unsigned char>(mp_get_byte(response, 31 - i));
    mp_free(response);
    unsigned char digest[16];
    {
        hash_ptr h = ssh_hash_make(&ssh_md5);
        // The order is part of the response: the 32 decrypted bytes first, then the 16-byte
        // session id. The server computes the same MD5 and compares.
        put_data(h.get(), buf, 32);
        put_data(h.get(), session_id, 16);
        ssh_hash_digest(h.get(), digest);
    }
    smemclr(buf, sizeof(buf));
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_RSA_RESPONSE);
    put_data(pkt, digest, 16);
    pq_push(out_pq, pkt);
    smemclr(digest, sizeof(digest));
    trivial_auth = false;
    // One challenge is all the private key is needed for, so it is released before the server's
    // verdict arrives.
    key.reset();
    state = St::KeyResponseReply;
    return Step::Continue;
}

Step Ssh1Login::step_key_response_reply() {
    RxPacket *pktin;
    if (Step r = expect(&pktin, {SSH1_SMSG_FAILURE, SSH1_SMSG_SUCCESS}, "RSA authentication");
        r != Step::Continue)
        return r;
    if (pktin->type == SSH1_SMSG_FAILURE) {
        if (seat->verbose())
            user_output("Failed to authenticate with our public key.\r\n");
        state = St::AuthRound;
        return Step::Continue;
    }
    return authenticated();
}

// 9c, 9d: the server's TIS or CryptoCard challenge, put to the user.
Step Ssh1Login::step_challenge_reply() {
    RxPacket *pktin;
    // The two methods share this code. ccard, set in step_auth_round(), selects the expected
    // packet, the wording and the flag to mark.
    int want = ccard ? SSH1_SMSG_AUTH_CCARD_CHALLENGE : SSH1_SMSG_AUTH_TIS_CHALLENGE;
    if (Step r = expect(&pktin, {SSH1_SMSG_FAILURE, want},
                        ccard ? "CryptoCard authentication" : "TIS authentication");
        r != Step::Continue)
        return r;
    const char *kind = ccard ? "CryptoCard" : "TIS";
    // A refusal here means the server declines the method itself, so it is marked as tried. A
    // wrong response ends in step_response_reply() instead and leaves the flag alone.
    if (pktin->type == SSH1_SMSG_FAILURE) {
        logeventf(logctx, "%s authentication declined", kind);
        if (ccard || seat->interactive())
            user_output(str_printf("%s authentication refused.\r\n", kind));
        (ccard ? ccard_tried : tis_tried) = true;
        state = St::AuthRound;
        return Step::Continue;
    }
    ptrlen challenge = get_string(&pktin->src);
    if (get_err(&pktin->src)) {
        ssh_proto_error(ssh, "%s challenge packet was badly formed", kind);
        return Step::Ended;
    }
    logeventf(logctx, "Received %s challenge", kind);

    // The prompt set carries the server's challenge itself, filtered but
    // neither framed nor quoted.
    sfree_ptr<char> instr;
    if (StripCtrlChars *scc = seat->stripctrl_new(nullptr, SIC_KI_PROMPTS)) {
        instr.reset(stripctrl_string_ptrlen(scc, challenge));
        stripctrl_free(scc);
    } else {
        instr.reset(mkstr(challenge));
    }

    cur_prompt = ssh_ppl_new_prompts(this);
    cur_prompt->to_server = true;
    // Marks the set as holding text from the server, unlike the other prompts of this login, whose
    // words are all its own.
    cur_prompt->from_server = true;
    cur_prompt->name = str_printf("SSH %s authentication", kind);
    cur_prompt->name_reqd = true;
    cur_prompt->instruction = instr.get();
    cur_prompt->instr_reqd = true;
    add_prompt(cur_prompt, str_printf("%s authentication response: ", kind), false);
    state = St::ResponsePrompt;
    return Step::Continue;
}

// 9f: the password, or the challenge's response.
Step Ssh1Login::step_response_prompt() {
    SeatPromptReply spr = seat_get_userpass_input(interactor_announce(interactor), cur_prompt);
    if (spr.kind == SPRK_PENDING)
        return Step::Wait;
    if (spr.kind != SPRK_ANSWERED)
        return spr_close(spr, "password prompt");
    // Points into the prompt set, so the answer has to be put into a packet before free_prompt()
    // is called.
    const char *answer = prompt_get_result_ref(cur_prompt->prompts[0]);
    if (response_type == SSH1_CMSG_AUTH_PASSWORD) {
        send_password(answer);
    } else {
        // response_type is itself the packet type here, so TIS and CryptoCard need no separate
        // branches.
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, response_type);
        put_stringz(pkt, answer);
        pq_push(out_pq, pkt);
    }
    trivial_auth = false;
    logevent(logctx, "Sent password");
    free_prompt();
    state = St::ResponseReply;
    return Step::Continue;
}

// The password in the form the server's bugs allow. Without them it hides
// among IGNORE packets of the neighbouring lengths, so that its length
// cannot be read off the traffic.
void Ssh1Login::send_password(const char *pw) {
    const size_t n = strlen(pw);
    if (!(remote_bugs & (BUG_CHOKES_ON_SSH1_IGNORE | BUG_NEEDS_SSH1_PLAIN_PASSWORD))) {
        logevent(logctx, "Sending password with camouflage packets");
        // Up to 15 characters the lengths 0 to 15 are all sent, 16 packets in total. Longer
        // passwords use their block of eight: 20 gives bottom 16 and top 23, so 8 packets.
        size_t bottom = n < 16 ? 0 : n & ~size_t(7);
        size_t top = n < 16 ? 15 : bottom + 7;
        for (size_t i = bottom; i <= top; i++) {
            // Exactly one pass carries the password, because n always lies between bottom and top:
            // 15 falls in 0 to 15, 16 in 16 to 23.
            if (i == n) {
                TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_PASSWORD);
                put_stringz(pkt, pw);
                pq_push(out_pq, pkt);
            } else {
                strbuf *junk = strbuf_new_nm();
                // The filler has as many bytes as a password of length i, stored as a string of
                // the same form, so the two kinds of packet match in size. With i at 0 it is
                // empty.
                random_read(strbuf_append(junk, i), i);
                TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_IGNORE);
                put_stringsb(pkt, junk);
                pq_push(out_pq, pkt);
            }
        }
    } else if (!(remote_bugs & BUG_NEEDS_SSH1_PLAIN_PASSWORD)) {
        logevent(logctx, "Sending length-padded password");
        strbuf *padded = strbuf_new_nm();
        put_data(padded, pw, n);
        // The terminator separates the password from the random padding; the server has to stop
        // reading there for the password to match.
        put_byte(padded, 0);
        // Rounds password and terminator up to a multiple of 64. 10 characters give 64 with 53
        // random bytes, 63 give 64 with none, and 64 give 128 with 63.
        size_t total = (n + 1 + 63) / 64 * 64;
        size_t extra = total - padded->len;
        random_read(strbuf_append(padded, extra), extra);
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_PASSWORD);
        put_stringsb(pkt, padded);
        pq_push(out_pq, pkt);
    } else {
        // Reached when the server needs the plain form, whatever the other bug flag says. The
        // length of the password then shows in the packet size.
        logevent(logctx, "Sending unpadded password");
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_AUTH_PASSWORD);
        put_stringz(pkt, pw);
        pq_push(out_pq, pkt);
    }
}

Step Ssh1Login::step_response_reply() {
    RxPacket *pktin;
    if (Step r = expect(&pktin, {SSH1_SMSG_FAILURE, SSH1_SMSG_SUCCESS}, "password authentication");
        r != Step::Continue)
        return r;
    // No flag is set, so the next round asks for the password again or requests a new TIS or
    // CryptoCard challenge.
    if (pktin->type == SSH1_SMSG_FAILURE) {
        if (seat->verbose())
            user_output("Access denied\r\n");
        logevent(logctx, "Authentication refused");
        state = St::AuthRound;
        return Step::Continue;
    }
    return authenticated();
}

// 10-11: authenticated; compression when asked for.
Step Ssh1Login::authenticated() {
    // True only if the server let the user in before any proof was sent. This comes before the
    // compression request and the hand-over, so such a session never reaches the connection layer.
    if (conf_get_bool(conf, CONF_SshNoTrivialAuth) && trivial_auth) {
        ssh_proto_error(ssh, "Authentication was trivial! Abandoning session as specified in "
                             "configuration.");
        return Step::Ended;
    }
    logevent(logctx, "Authentication successful");
    if (!conf_get_bool(conf, CONF_Compression))
        return hand_over();
    logevent(logctx, "Requesting compression");
    TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_CMSG_REQUEST_COMPRESSION);
    put_uint32(pkt, 6);
    pq_push(out_pq, pkt);
    state = St::CompressionReply;
    return Step::Continue;
}

Step Ssh1Login::step_compression_reply() {
    RxPacket *pktin;
    if (Step r = expect(&pktin, {SSH1_SMSG_FAILURE, SSH1_SMSG_SUCCESS}, "compression request");
        r != Step::Continue)
        return r;
    // A refusal is reported but does not stop the login; both replies go on to hand_over().
    if (pktin->type == SSH1_SMSG_FAILURE) {
        logevent(logctx, "Server refused to enable compression");
        user_output("Server refused to compress\r\n");
    }
    return hand_over();
}

// 12: the connection layer takes over.
Step Ssh1Login::hand_over() {
    state = St::Done;
    // Has to come before the replacement, so that the connection layer knows both sides' protocol
    // flags when it starts.
    ssh1_connection_set_protoflags(successor, local_protoflags, unsigned(remote_protoflags));
    SshLayer *next = successor;
    // Ownership moves to the caller of the next line. If the pointer stayed set, this layer's
    // destructor would free the layer that has just taken over.
    successor = nullptr;
    ssh_ppl_replace(this, next);
    return Step::Ended;
}

// Answers the two keep-alive commands with an empty IGNORE packet, which asks for no reply and so
// cannot disturb the state machine. Other commands, and servers that choke on IGNORE, get nothing.
void Ssh1Login::special_cmd(SessionSpecialCode code, int) {
    if ((code == SPECIAL_NOP || code == SPECIAL_PING) &&
        !(remote_bugs & BUG_CHOKES_ON_SSH1_IGNORE)) {
        TxPacket *pkt = ssh_bpp_new_pktout(bpp, SSH1_MSG_IGNORE);
        put_stringz(pkt, "");
        pq_push(out_pq, pkt);
    }
}

} // namespace

SshLayer *ssh1_login_new(Conf *conf, const char *host, int port, SshLayer *successor) {
    // The returned layer owns successor from here on, while conf and host remain the caller's,
    // since the constructor copies both.
    return new Ssh1Login(conf, host, port, successor);
}
