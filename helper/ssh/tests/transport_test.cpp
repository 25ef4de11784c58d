// The transport's KEXINIT (the default lists, written out here name by
// name from the published identifiers), its filtering and negotiation, and
// the texts of the host-key and weak-algorithm questions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "crypto/cipher.h"
#include "crypto/kex.h"
#include "crypto/keyalg.h"
#include "crypto/mac.h"
#include "runtime/conf.h"
#include "runtime/memory.h"
#include "runtime/storage.h"
#include "runtime/strbuf.h"
#include "ssh/hostkey_dialogs.h"
#include "ssh/transient_hostkey.h"
#include "ssh/transport_internal.h"
#include "ssh_test_support.h"

namespace {

// The default orders (ML-KEM hybrids first, DSA and triple DES below the
// warning line), as OpenSSH names them.
const char *const default_kex =
    "mlkem768x25519-sha256,mlkem1024nistp384-sha384,mlkem768nistp256-sha256,"
    "sntrup761x25519-sha512,sntrup761x25519-sha512@openssh.com,curve448-sha512,curve25519-sha256,"
    "curve25519-sha256@libssh.org,ecdh-sha2-nistp256,ecdh-sha2-nistp384,ecdh-sha2-nistp521,"
    "diffie-hellman-group-exchange-sha256,diffie-hellman-group-exchange-sha1,"
    "diffie-hellman-group18-sha512,diffie-hellman-group17-sha512,"
    "diffie-hellman-group16-sha512,diffie-hellman-group15-sha512,"
    "diffie-hellman-group14-sha256,diffie-hellman-group14-sha1,rsa2048-sha256,rsa1024-sha1,"
    "diffie-hellman-group1-sha1,ext-info-c,kex-strict-c-v00@openssh.com";
// The last name, ssh-dss, is the one the first test expects to carry the warn flag.
const char *const default_hostkeys =
    "ssh-ed25519,ssh-ed448,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
    "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss";
// Offered alike in both directions. The names from 3des-ctr to the end are the six expected below
// the warning line, and the single-DES names are expected just before blowfish-ctr when that
// setting is on.
const char *const default_ciphers =
    "aes256-ctr,aes256-cbc,rijndael-cbc@lysator.liu.se,aes192-ctr,aes192-cbc,aes128-ctr,"
    "aes128-cbc,chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
    "3des-ctr,3des-cbc,blowfish-ctr,blowfish-cbc,arcfour256,arcfour128";
// The plain names come first, then the -etm forms of the same five in the same order. For a server
// with the HMAC bug only part of this list is expected.
const char *const default_macs =
    "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-sha1-96,hmac-md5,"
    "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,"
    "hmac-sha1-96-etm@openssh.com,hmac-md5-etm@openssh.com";

// Copies by length, since a string inside a message has no terminating zero.
std::string str(ptrlen pl) { return std::string(static_cast<const char *>(pl.ptr), pl.len); }

// A KEXINIT taken apart. lists follows the wire order: 0 key exchange, 1 host key, 2 and 3
// ciphers, 4 and 5 MACs, 6 and 7 compression, 8 and 9 languages, with client-to-server first in
// each pair.
struct Kexinit {
    std::vector<std::string> lists;
    bool guess;
    unsigned long reserved;
    // True when every field could be read and no byte was left over.
    bool complete;
};

// Read errors build up in the source and are looked at once at the end, so a message cut short
// gives complete == false instead of stopping the loop. The strings are copies, so the message may
// be freed while the result is in use.
Kexinit parse(ptrlen msg) {
    BinarySource src(msg);
    Kexinit k{};
    EXPECT_EQ(get_byte(&src), SSH2_MSG_KEXINIT);
    // Steps over the cookie, which the tests compare on the raw bytes where it matters.
    get_data(&src, 16);
    for (int i = 0; i < 10; i++)
        k.lists.push_back(str(get_string(&src)));
    k.guess = get_bool(&src);
    k.reserved = get_uint32(&src);
    k.complete = !get_err(&src) && get_avail(&src) == 0;
    return k;
}

// Keeps the candidate lists next to the cache they are built from, because the message and the
// later scan must both work from the same l. build() can be called again to refill them with other
// settings.
struct Lists {
    KexinitList l[NKEXLIST];
    // No test here adds a key to it, so the host-key lists come from the settings alone.
    ssh_transient_hostkey_cache *thc = ssh_transient_hostkey_cache_new();
    ~Lists() { ssh_transient_hostkey_cache_free(thc); }
    // first chooses between the opening exchange, which carries the two marker names, and a later
    // one. Pass the same value to message().
    void build(Conf *conf, unsigned bugs = 0, bool first = true) {
        ssh2_write_kexinit_lists(l, conf, bugs, "example.invalid", 22, nullptr, thc, {}, first,
                                 false, false);
    }
    // The caller frees the result. The cookie is all zero so that the output is the same on each
    // run and differs from the one server_kexinit() writes.
    strbuf *message(bool first = true) {
        strbuf *sb = strbuf_new();
        unsigned char cookie[16] = {};
        ssh2_write_kexinit_message(sb, l, cookie, first);
        return sb;
    }
};

// Returns the names flagged for a warning in list order, so a comparison checks their order as
// well as their number.
std::vector<std::string> warned(const KexinitList &list) {
    std::vector<std::string> out;
    for (auto &a : list)
        if (a.warn)
            out.push_back(a.name);
    return out;
}

TEST(Transport, FirstKexinitWithDefaultSettings) {
    Conf *conf = ssh_test_conf_new();
    Lists lists;
    lists.build(conf);
    strbuf *msg = lists.message();
    Kexinit k = parse(ptrlen_from_strbuf(msg));
    EXPECT_TRUE(k.complete);
    EXPECT_EQ(k.lists[0], default_kex);
    EXPECT_EQ(k.lists[1], default_hostkeys);
    EXPECT_EQ(k.lists[2], default_ciphers);
    EXPECT_EQ(k.lists[3], default_ciphers);
    EXPECT_EQ(k.lists[4], default_macs);
    EXPECT_EQ(k.lists[5], default_macs);
    // With compression off, none leads the list; switching the setting on further down moves it to
    // the end.
    EXPECT_EQ(k.lists[6], "none,zlib,zlib@openssh.com");
    EXPECT_EQ(k.lists[7], "none,zlib,zlib@openssh.com");
    EXPECT_EQ(k.lists[8], "");
    EXPECT_EQ(k.lists[9], "");
    EXPECT_FALSE(k.guess);
    EXPECT_EQ(k.reserved, 0u);
    // Below the warning lines.
    EXPECT_EQ(warned(lists.l[KEXLIST_KEX]), std::vector<std::string>{"diffie-hellman-group1-sha1"});
    EXPECT_EQ(warned(lists.l[KEXLIST_HOSTKEY]), std::vector<std::string>{"ssh-dss"});
    EXPECT_EQ(warned(lists.l[KEXLIST_CSCIPHER]),
              (std::vector<std::string>{"3des-ctr", "3des-cbc", "blowfish-ctr", "blowfish-cbc",
                                        "arcfour256", "arcfour128"}));
    strbuf_free(msg);

    // A later exchange leaves out the two markers; compression first when on.
    conf_set_bool(conf, CONF_Compression, true);
    conf_set_bool(conf, CONF_SSH2DES, true);
    lists.build(conf, 0, false);
    msg = lists.message(false);
    k = parse(ptrlen_from_strbuf(msg));
    std::string kex = default_kex;
    // find() gives the position of the comma before ext-info-c, so the cut removes both markers
    // and leaves the list ending in diffie-hellman-group1-sha1.
    EXPECT_EQ(k.lists[0], kex.substr(0, kex.find(",ext-info-c")));
    // The lists were built with first false and an empty transient cache, and then no host-key
    // name is offered.
    EXPECT_EQ(k.lists[1], "");
    std::string ciphers = default_ciphers;
    ciphers.insert(ciphers.find("blowfish-ctr"), "des-cbc,des-cbc@ssh.com,");
    EXPECT_EQ(k.lists[2], ciphers);
    EXPECT_EQ(k.lists[6], "zlib,zlib@openssh.com,none");
    strbuf_free(msg);
    conf_free(conf);
}

TEST(Transport, KexinitForServerWithHmacBug) {
    Conf *conf = ssh_test_conf_new();
    Lists lists;
    lists.build(conf, BUG_SSH2_HMAC);
    strbuf *msg = lists.message();
    // The workaround drops the SHA-2 names and also the SHA-1 -etm names, while hmac-md5-etm
    // stays.
    EXPECT_EQ(parse(ptrlen_from_strbuf(msg)).lists[4],
              "hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-etm@openssh.com");
    // The name on the wire is still hmac-sha1, so comparing names cannot show that the
    // implementation behind it was swapped; the pointer does.
    EXPECT_EQ(lists.l[KEXLIST_CSMAC][0].alg, &ssh_hmac_sha1_buggy);
    strbuf_free(msg);
    conf_free(conf);
}

// A server KEXINIT from its ten lists.
strbuf *server_kexinit(const std::vector<std::string> &lists, bool guess = false) {
    strbuf *sb = strbuf_new();
    put_byte(sb, SSH2_MSG_KEXINIT);
    // Sixteen bytes of 0x55, unlike our zero cookie, so a test can tell whose cookie ended up in a
    // filtered message.
    put_padding(sb, 16, 0x55);
    // Lists missing from the argument are sent empty, so a caller can give just the leading ones
    // and the message still has ten.
    for (size_t i = 0; i < 10; i++)
        put_stringz(sb, i < lists.size() ? lists[i].c_str() : "");
    put_bool(sb, guess);
    put_uint32(sb, 0);
    return sb;
}

TEST(Transport, FilteredKexinitKeepsCommonNamesInOurOrder) {
    Conf *conf = ssh_test_conf_new();
    Lists lists;
    lists.build(conf);
    strbuf *ours = lists.message();
    strbuf *theirs = server_kexinit({"curve25519-sha256,diffie-hellman-group14-sha1",
                                     "ssh-rsa,ssh-ed25519", "aes128-ctr", "aes128-ctr",
                                     "hmac-sha1", "hmac-sha1", "none", "none"});
    strbuf *filtered = strbuf_new();
    // Our message gives the order and the cookie; the server's only decides which names stay.
    ssh2_filter_kexinit(filtered, ptrlen_from_strbuf(ours), ptrlen_from_strbuf(theirs));
    Kexinit k = parse(ptrlen_from_strbuf(filtered));
    EXPECT_TRUE(k.complete);
    // ext-info-c always stays; the strict marker only with the server's.
    EXPECT_EQ(k.lists[0], "curve25519-sha256,diffie-hellman-group14-sha1,ext-info-c");
    // The server named ssh-rsa first, but ssh-ed25519 comes earlier in our list, and our order is
    // kept.
    EXPECT_EQ(k.lists[1], "ssh-ed25519,ssh-rsa");
    EXPECT_EQ(k.lists[2], "aes128-ctr");
    EXPECT_EQ(k.lists[4], "hmac-sha1");
    // The 17 bytes are 1 for the type and 16 for the cookie. The server's cookie is 0x55
    // throughout and ours is zero, so a copy taken from the wrong side would fail here.
    EXPECT_EQ(0, memcmp(filtered->u, ours->u, 17)); // type and cookie kept
    strbuf_free(filtered);
    strbuf_free(theirs);
    // The other nine lists stay empty, as this part looks at the key-exchange list alone. The
    // server's marker has -s- where ours has -c-, so keeping ours cannot come from matching equal
    // names.
    theirs = server_kexinit({"curve25519-sha256,kex-strict-s-v00@openssh.com"});
    filtered = strbuf_new();
    ssh2_filter_kexinit(filtered, ptrlen_from_strbuf(ours), ptrlen_from_strbuf(theirs));
    EXPECT_EQ(parse(ptrlen_from_strbuf(filtered)).lists[0],
              "curve25519-sha256,ext-info-c,kex-strict-c-v00@openssh.com");
    strbuf_free(filtered);
    strbuf_free(theirs);
    strbuf_free(ours);
    conf_free(conf);
}

// One row of the negotiation table. Rows with status Ok are judged by the fields from kex to
// ignore_guess, the others by status and error text.
struct ScanCase {
    const char *name;
    // The server's lists in wire order. A short row is padded with empty lists by
    // server_kexinit().
    std::vector<std::string> server;
    bool guess;
    ScanStatus status;
    const char *error; // or, for Ok, the chosen kex / cs cipher / cs MAC / etm
    // A null mac in an Ok row says that the cipher brings its own MAC, and the test then checks
    // the pointers instead of a name.
    const char *kex = nullptr, *cipher = nullptr, *mac = nullptr;
    bool etm = false, strict = false, ignore_guess = false;
};

TEST(Transport, Negotiation) {
    const std::string hk = "ssh-ed25519", ctr = "aes128-ctr", sha = "hmac-sha2-256",
                      none = "none";
    // The rows play against our default lists. In the first the server prefers ecdh-sha2-nistp256
    // and aes128-ctr, but curve25519-sha256 and aes256-ctr stand earlier in ours and win. In the
    // last the server also claims a guess; its first method is not the one chosen, so the guessed
    // packet has to be ignored.
    const ScanCase cases[] = {
        {"client order wins", {"ecdh-sha2-nistp256,curve25519-sha256", hk, "aes128-ctr,aes256-ctr", ctr,
                               "umac-64@openssh.com,hmac-sha2-512-etm@openssh.com", sha, none, none},
         false, ScanStatus::Ok, "", "curve25519-sha256", "aes256-ctr",
         "hmac-sha2-512", true, false, false},
        {"AEAD cipher needs no common MAC",
         {"curve25519-sha256,kex-strict-s-v00@openssh.com", hk, "aes256-gcm@openssh.com",
          "chacha20-poly1305@openssh.com", "umac-64@openssh.com", "umac-64@openssh.com", none, none},
         false, ScanStatus::Ok, "", "curve25519-sha256", "aes256-gcm@openssh.com", nullptr, true,
         true, false},
        {"no common cipher", {"curve25519-sha256", hk, "twofish-cbc", ctr, sha, sha, none, none},
         false, ScanStatus::NoAgreement,
         "Couldn't agree a client-to-server cipher (available: twofish-cbc)"},
        {"no common MAC", {"curve25519-sha256", hk, ctr, ctr, "umac-64@openssh.com", sha, none, none},
         false, ScanStatus::NoAgreement,
         "Couldn't agree a client-to-server MAC (available: umac-64@openssh.com)"},
        {"marker chosen", {"ext-info-c", hk, ctr, ctr, sha, sha, none, none}, false,
         ScanStatus::Unknown,
         "Selected key exchange algorithm \"ext-info-c\" does not correspond to any supported "
         "algorithm"},
        {"cut short", {"curve25519-sha256", hk}, false, ScanStatus::Incomplete,
         "KEXINIT packet was incomplete"},
        {"wrong guess dropped", {"ecdh-sha2-nistp256,curve25519-sha256", hk, ctr, ctr, sha, sha, none, none},
         true, ScanStatus::Ok, "", "curve25519-sha256", "aes128-ctr", "hmac-sha2-256", false, false,
         true},
    };
    Conf *conf = ssh_test_conf_new();
    Lists lists;
    lists.build(conf);
    strbuf *ours = lists.message();
    for (const ScanCase &c : cases) {
        SCOPED_TRACE(c.name);
        strbuf *theirs = server_kexinit(c.server, c.guess);
        // Cuts in the middle of the third list's length field: 17 bytes of type and cookie, 4 + 17
        // for curve25519-sha256, 4 + 11 for ssh-ed25519, and 2 of the next 4 length bytes, 55 in
        // all.
        if (std::string(c.name) == "cut short")
            strbuf_shrink_to(theirs, 17 + 4 + c.server[0].size() + 4 + c.server[1].size() + 2);
        // Made anew for each row, so a choice from one row cannot make the next one pass.
        KexScanResult res;
        std::string err;
        ScanStatus st = ssh2_scan_kexinits(ptrlen_from_strbuf(ours), ptrlen_from_strbuf(theirs),
                                           lists.l, true, nullptr, &res, &err);
        EXPECT_EQ(st, c.status);
        if (st == ScanStatus::Ok) {
            EXPECT_STREQ(res.kex_alg->name, c.kex);
            EXPECT_STREQ(res.cs.cipher->ssh2_name, c.cipher);
            if (c.mac) {
                EXPECT_STREQ(res.cs.mac->name, c.mac);
            } else {
                // This row has AES-GCM towards the server and ChaCha20-Poly1305 back. Neither
                // side's MAC list has a common name, so both MACs must come from the ciphers
                // themselves.
                EXPECT_EQ(res.cs.mac, res.cs.cipher->required_mac);
                EXPECT_EQ(res.sc.mac, &ssh2_poly1305);
            }
            EXPECT_EQ(res.cs.etm_mode, c.etm);
            EXPECT_EQ(res.strict_kex, c.strict);
            // True just in the row where the server guessed and its first key-exchange method
            // differs from the agreed one.
            EXPECT_EQ(res.ignore_guess, c.ignore_guess);
            EXPECT_STREQ(res.hostkey_alg->ssh_id, "ssh-ed25519");
        } else {
            EXPECT_EQ(err, c.error);
        }
        strbuf_free(theirs);
    }
    strbuf_free(ours);
    conf_free(conf);
}

// ---------------------------------------------------------------------------
// Question texts

struct DialogSeat final : TestSeatBase {
    // The latest question as pairs of item type and text, in the order they would be shown.
    std::vector<std::pair<int, std::string>> items;
    // Counts questions over the seat's life, which also lets a test prove that none was asked.
    int asked = 0;
    // Copies the texts, so they can be checked after the call that owned the dialog has returned.
    // Clearing first means that a second question replaces the first instead of adding to it.
    void record(SeatDialogText *t) {
        asked++;
        items.clear();
        for (const SeatDialogTextItem &item : t->items)
            items.emplace_back(int(item.type), item.text);
    }
    // SPR_INCOMPLETE says that the user has not answered yet, so the asking function returns and
    // the test can look at the recorded text.
    SeatPromptReply confirm_ssh_host_key(const char *, int, const char *, char *,
                                         SeatDialogText *t, HelpCtx, seat_reply_fn_t,
                                         void *) override {
        record(t);
        return SPR_INCOMPLETE;
    }
    SeatPromptReply confirm_weak_crypto_primitive(SeatDialogText *t, seat_reply_fn_t,
                                                  void *) override {
        record(t);
        return SPR_INCOMPLETE;
    }
    SeatPromptReply confirm_weak_cached_hostkey(SeatDialogText *t, seat_reply_fn_t,
                                                void *) override {
        record(t);
        return SPR_INCOMPLETE;
    }
    // These phrases are worked into the questions, which is why the expected texts say click
    // "Accept" and the like. The table is static because a pointer to it is returned.
    const SeatPromptDescriptions *prompt_descriptions() override {
        static const SeatPromptDescriptions pds = {
            "click \"Accept\"", "click \"Connect Once\"", "click \"Cancel\"",
            "Clicking \"Cancel\"", "click \"Continue\"", "click \"Cancel\""};
        return &pds;
    }
    // Needs the type and the whole text to match, but not the position. Tests that care about
    // order compare items itself.
    bool has(int type, const std::string &text) const {
        for (auto &i : items)
            if (i.first == type && i.second == text)
                return true;
        return false;
    }
};

// The seat never calls back, so this just fills the callback argument.
void noop_cb(void *, SeatPromptReply) {}

TEST(Transport, WeakCryptoAndTerrapinTexts) {
    DialogSeat seat;
    confirm_weak_crypto_primitive(&seat, "key-exchange algorithm", "diffie-hellman-group1-sha1",
                                  noop_cb, nullptr, WCR_BELOW_THRESHOLD);
    // The title must come first and, below, the final prompt last; the paragraphs between them are
    // looked up wherever they stand.
    EXPECT_EQ(seat.items.front(), std::make_pair(3, std::string("Vendrel Security Alert")));
    EXPECT_TRUE(seat.has(0, "The first key-exchange algorithm supported by the server is "
                            "diffie-hellman-group1-sha1, which is below the configured "
                            "warning threshold."));
    EXPECT_TRUE(seat.has(0, "To accept the risk and continue, click \"Continue\". To abandon "
                            "the connection, click \"Cancel\"."));
    EXPECT_EQ(seat.items.back(), std::make_pair(4, std::string("Continue with connection?")));

    // Reuses the seat: record() has cleared the earlier question, so the checks below see this one
    // only.
    confirm_weak_crypto_primitive(&seat, "client-to-server cipher", "ChaCha20-Poly1305",
                                  noop_cb, nullptr, WCR_TERRAPIN_AVOIDABLE);
    EXPECT_TRUE(seat.has(0, "The client-to-server cipher selected for this session is "
                            "ChaCha20-Poly1305, which, with this server, is vulnerable to the "
                            "'Terrapin' attack CVE-2023-48795, potentially allowing an attacker "
                            "to modify the encrypted session."));
    EXPECT_TRUE(seat.has(0, "You can also avoid this vulnerability by abandoning this "
                            "connection, moving ChaCha20 to below the 'warn below here' line in "
                            "Zarvo's SSH cipher configuration (so that an algorithm without the "
                            "vulnerability will be selected), and starting a new connection."));
    EXPECT_TRUE(seat.has(5, "Connection abandoned."));

    const char *better[] = {"ssh-ed25519", "ecdsa-sha2-nistp256"};
    // Each name in better has to appear as an item of its own, in array order, which the full
    // comparison below checks.
    confirm_weak_cached_hostkey(&seat, "ssh-dss", better, 2, noop_cb, nullptr);
    std::vector<std::pair<int, std::string>> want = {
        {3, "Vendrel Security Alert"},
        {0, "The first host key type we have stored for this server is ssh-dss, which is below "
            "the configured warning threshold."},
        {0, "The server also provides the following types of host key above the threshold, "
            "which we do not have stored:"},
        {1, "ssh-ed25519"},
        {1, "ecdsa-sha2-nistp256"},
        {5, "Connection abandoned."},
        {0, "To accept the risk and continue, click \"Continue\". To abandon the connection, "
            "click \"Cancel\"."},
        {4, "Continue with connection?"},
    };
    EXPECT_EQ(seat.items, want);
}

TEST(Transport, HostKeyDialogItemByItem) {
    // mkdtemp writes the real name over the six X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vendrel-hkdialog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, cache = dir + "/sshhostkeys";
    FILE *f = fopen(cache.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The cache starts with one entry, for host known on port 22, whose value differs from the
    // NEWKEY shown later.
    fputs("ssh-ed25519@22:known OLDKEY\n", f);
    fclose(f);
    // The variable belongs to the whole process, so its old value is kept and put back at the end.
    // The new one must be set before verify_ssh_host_key looks up the cache.
    std::string saved = getenv("ZARVODIR") ? getenv("ZARVODIR") : "";
    setenv("ZARVODIR", dir.c_str(), 1);

    Conf *conf = ssh_test_conf_new();
    char md5[] = "ssh-ed25519 255 MD5:00:11", sha[] = "ssh-ed25519 255 SHA256:abcd";
    // The MD5 fingerprint sits before the SHA-256 one here, while the dialog lists SHA-256 first.
    // The two null slots must not produce any item.
    char *fps[SSH_N_FPTYPES] = {md5, sha, nullptr, nullptr};
    char keystr[] = "NEWKEY";
    const char *disp = "ssh-ed25519 AAAAnew";
    // The items that close both questions, kept once so that each case spells out just what
    // differs.
    const std::vector<std::pair<int, std::string>> tail = {
        {6, "Full text of host's public key"}, {8, disp},
        {6, "SHA256 fingerprint"},             {7, sha},
        {6, "MD5 fingerprint"},                {7, md5},
    };
    // Takes the list by value, so a case can pass a braced list and get that copy back with the
    // tail added.
    auto with_tail = [&](std::vector<std::pair<int, std::string>> v) {
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // fresh has no line in the cache and port 2222 appears in its text; known has a line with
    // another key and so gets the changed-key warning.
    struct {
        const char *host;
        int port;
        std::vector<std::pair<int, std::string>> want;
    } cases[] = {
        {"fresh", 2222,
         with_tail({
             {3, "Vendrel Security Alert"},
             {0, "The host key is not cached for this server:"},
             {1, "fresh (port 2222)"},
             {0, "You have no guarantee that the server is the computer you think it is."},
             {0, "The server's ssh-ed25519 key fingerprint is:"},
             {1, sha},
             {5, "Connection abandoned."},
             {0, "If you trust this host, click \"Accept\" to add the key to Vendrel's cache "
                 "and carry on connecting."},
             {0, "If you want to carry on connecting just once, without adding the key to the "
                 "cache, click \"Connect Once\"."},
             {0, "If you do not trust this host, click \"Cancel\" to abandon the connection."},
             {4, "Store key in cache?"},
         })},
        {"known", 22,
         with_tail({
             {3, "Vendrel Security Alert"},
             {2, "WARNING - POTENTIAL SECURITY BREACH!"},
             {0, "The host key does not match the one Vendrel has cached for this server:"},
             {1, "known (port 22)"},
             {0, "This means that either the server administrator has changed the host key, or "
                 "you have actually connected to another computer pretending to be the server."},
             {0, "The new ssh-ed25519 key fingerprint is:"},
             {1, sha},
             {5, "Connection abandoned."},
             {0, "If you were expecting this change and trust the new key, click \"Accept\" to "
                 "update Vendrel's cache and carry on connecting."},
             {0, "If you want to carry on connecting but without updating the cache, click "
                 "\"Connect Once\"."},
             {0, "If you want to abandon the connection completely, click \"Cancel\" to "
                 "cancel. Clicking \"Cancel\" is the ONLY guaranteed safe choice."},
             {4, "Update cached key?"},
         })},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.host);
        // A new seat for each case starts asked at zero, so exactly one question per call can be
        // required.
        DialogSeat seat;
        // The null pointer and the 0 after fps are the places where the certificate test passes
        // its key object and its number of authorities.
        verify_ssh_host_key(&seat, conf, c.host, c.port, nullptr, "ssh-ed25519", keystr, disp,
                            fps, 0, noop_cb, nullptr);
        ASSERT_EQ(seat.asked, 1);
        EXPECT_EQ(seat.items, c.want);
    }
    // The cached key itself asks nothing.
    DialogSeat seat;
    // The same value as in the cache file, for the same host, port and key type.
    char oldkey[] = "OLDKEY";
    verify_ssh_host_key(&seat, conf, "known", 22, nullptr, "ssh-ed25519", oldkey, disp, fps, 0,
                        noop_cb, nullptr);
    EXPECT_EQ(seat.asked, 0);

    conf_free(conf);
    if (saved.empty())
        unsetenv("ZARVODIR");
    else
        setenv("ZARVODIR", saved.c_str(), 1);
    // rmdir removes nothing but an empty directory, so the cache file has to go first.
    unlink(cache.c_str());
    rmdir(dir.c_str());
}

// The certified-key forms, against the texts as the design gives them; the
// key is a host certificate made by ssh-keygen.
TEST(Transport, CertifiedHostKeyDialogItemByItem) {
    char tmpl[] = "/tmp/vendrel-hkcert-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    // Makes an authority key, a host key and a host certificate (-h) signed by that authority for
    // the names known and fresh; ssh-keygen writes it to host-cert.pub. -N '' avoids a passphrase
    // prompt, and && stops at the first failure, so system() then returns nonzero. The test needs
    // ssh-keygen on the PATH.
    std::string make = "cd '" + dir + "' && ssh-keygen -q -t ed25519 -N '' -f ca && "
                       "ssh-keygen -q -t ed25519 -N '' -f host && "
                       "ssh-keygen -q -s ca -I hostcert -h -n known,fresh host.pub";
    ASSERT_EQ(system(make.c_str()), 0);
    FILE *f = fopen((dir + "/host-cert.pub").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[4096] = "";
    ASSERT_NE(fgets(line, sizeof(line), f), nullptr);
    fclose(f);
    std::string text = line;
    // The line reads type, base64, comment. sp1 and sp2 are the spaces around the base64 field:
    // for "ab cd ef" they are 2 and 5, and substr(3, 2) gives "cd".
    size_t sp1 = text.find(' '), sp2 = text.find(' ', sp1 + 1);
    const keyalg *alg = find_pubkey_alg(text.substr(0, sp1).c_str());
    ASSERT_NE(alg, nullptr);
    // Checks the premise of the test: with a plain key the certificate texts below would not
    // apply.
    ASSERT_TRUE(alg->is_certificate);
    strbuf_ptr blob = strbuf_make();
    std::string b64 = text.substr(sp1 + 1, sp2 - sp1 - 1);
    base64_decode_bs(blob.get(), make_ptrlen(b64.data(), b64.size()));
    keyobj *key = ssh_key_new_pub(alg, ptrlen_from_strbuf(blob.get()));
    ASSERT_NE(key, nullptr);

    FILE *c = fopen((dir + "/sshhostkeys").c_str(), "w");
    ASSERT_NE(c, nullptr);
    fputs("ssh-ed25519@22:known OLDKEY\n", c);
    fclose(c);
    std::string saved = getenv("ZARVODIR") ? getenv("ZARVODIR") : "";
    setenv("ZARVODIR", dir.c_str(), 1);

    Conf *conf = ssh_test_conf_new();
    // A fixed label, not computed from the key. ssh-keygen makes new keys on each run, so a real
    // fingerprint could not be written into the expected texts.
    char sha[] = "ssh-ed25519-cert-v01@openssh.com 255 SHA256:cert";
    // Just one fingerprint is given, so the tail below has a single fingerprint pair where the
    // plain-key test has two.
    char *fps[SSH_N_FPTYPES] = {nullptr, sha, nullptr, nullptr};
    char keystr[] = "NEWKEY";
    const char *disp = "ssh-ed25519-cert-v01@openssh.com AAAAcert";
    using Items = std::vector<std::pair<int, std::string>>;
    // The expected question is put together from parts: this head, lines of the case's own,
    // not_cached or changed, then tail.
    const Items head = {{3, "Vendrel Security Alert"},
                        {2, "WARNING - POTENTIAL SECURITY BREACH!"},
                        {0, "This server presented a certified host key:"}};
    // This sentence belongs to certified keys; the plain-key questions above do not have it. It
    // comes right after the paragraph on "Accept".
    const std::string note = "(Storing this certified key in the cache will NOT cause its "
                             "certification authority to be trusted for any other key or host.)";
    const Items not_cached = {
        {0, "The new ssh-ed25519 key fingerprint is:"},
        {1, sha},
        {5, "Connection abandoned."},
        {0, "If you trust this host, click \"Accept\" to add the key to Vendrel's cache and "
            "carry on connecting."},
        {0, note},
        {0, "If you want to carry on connecting just once, without adding the key to the "
            "cache, click \"Connect Once\"."},
        {0, "If you do not trust this host, click \"Cancel\" to abandon the connection."},
        {4, "Store key in cache?"},
    };
    // Used for both cases of host known, where the cache holds a different key. It differs from
    // not_cached in the advice and in the last prompt.
    const Items changed = {
        {0, "The new ssh-ed25519 key fingerprint is:"},
        {1, sha},
        {5, "Connection abandoned."},
        {0, "If you were expecting this change and trust the new key, click \"Accept\" to "
            "update Vendrel's cache and carry on connecting."},
        {0, note},
        {0, "If you want to carry on connecting but without updating the cache, click "
            "\"Connect Once\"."},
        {0, "If you want to abandon the connection completely, click \"Cancel\" to cancel. "
            "Clicking \"Cancel\" is the ONLY guaranteed safe choice."},
        {4, "Update cached key?"},
    };
    const Items tail = {{6, "Full text of host's public key"}, {8, disp},
                        {6, "SHA256 fingerprint"}, {7, sha}};
    // Takes named parts and braced lists alike, since both convert to Items, and keeps them in the
    // order given.
    auto join = [](std::initializer_list<Items> parts) {
        Items all;
        for (const Items &p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The start of the explanation shared by the two cases with a configured authority; each adds
    // its own ending.
    const std::string other_ca = "This means that either another certification authority is "
                                 "operating in this realm";
    // ca_count picks the wording: 1 gives "from the one", 2 gives "from the ones", and 0 leaves
    // out the sentence about authorities. With 2 and a differing cached key, the ALSO sentence is
    // added and the explanation names both causes.
    struct {
        const char *host;
        int ca_count;
        Items want;
    } cases[] = {
        {"fresh", 1,
         join({head,
               {{1, "fresh (port 22)"},
                {0, "which was signed by a different certification authority from the one "
                    "Vendrel is configured to trust for this server."},
                {0, other_ca + ", or you have actually connected to another computer "
                               "pretending to be the server."}},
               not_cached, tail})},
        {"known", 2,
         join({head,
               {{1, "known (port 22)"},
                {0, "which was signed by a different certification authority from the ones "
                    "Vendrel is configured to trust for this server."},
                {0, "ALSO, that key does not match the key Vendrel had previously cached for "
                    "this server."},
                {0, other_ca + " AND the server administrator has changed the host key, or "
                               "you have actually connected to another computer pretending "
                               "to be the server."}},
               changed, tail})},
        {"known", 0,
         join({head,
               {{1, "known (port 22)"},
                {0, "which does not match the certified key Vendrel had previously cached for "
                    "this server."},
                {0, "This means that either the server administrator has changed the host "
                    "key, or you have actually connected to another computer pretending to "
                    "be the server."}},
               changed, tail})},
    };
    for (auto &cs : cases) {
        // Host known occurs twice, so the count is added to tell the failing case apart.
        SCOPED_TRACE(std::string(cs.host) + " " + std::to_string(cs.ca_count));
        DialogSeat seat;
        // The key type passed here is plain ssh-ed25519, not the certificate's name. It is the
        // type in the cache line, so known meets OLDKEY, and the type named in the fingerprint
        // sentence.
        verify_ssh_host_key(&seat, conf, cs.host, 22, key, "ssh-ed25519", keystr, disp, fps,
                            cs.ca_count, noop_cb, nullptr);
        ASSERT_EQ(seat.asked, 1);
        EXPECT_EQ(seat.items, cs.want);
    }

    ssh_key_free(key);
    conf_free(conf);
    if (saved.empty())
        unsetenv("ZARVODIR");
    else
        setenv("ZARVODIR", saved.c_str(), 1);
    // Removes the directory recursively, because ssh-keygen has left key and certificate files
    // there beside the cache.
    ASSERT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

} // namespace
