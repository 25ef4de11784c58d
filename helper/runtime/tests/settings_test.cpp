// Loading and saving settings: lookup order, legacy keywords, the custom
// encodings, preference lists and the full save/load round trip. Tests
// that touch the storage folder run in a fresh process with a scratch one.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "protocol/settings_keywords.h"
#include "runtime/memory.h"
#include "runtime/settings.h"
#include "runtime/settings_codec.h"
#include "settings_test_support.h"

namespace {

// Puts a four byte length, highest byte first, before the text: str("ab") gives the bytes 0, 0, 0,
// 2, 'a', 'b'. The length goes by s.size(), so text holding NUL bytes passes through whole, which
// the refusal tests need.
std::string str(const std::string &s) {
    uint32_t n = uint32_t(s.size());
    return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + s;
}

// The payload of an open frame carrying these pairs.
std::string pairs_payload(const std::vector<std::pair<std::string, std::string>> &pairs) {
    // Pairs are written in the order given, with no sorting here. A caller that wants the payload
    // accepted must pass ascending, unique keys.
    std::string payload;
    for (auto &[k, v] : pairs)
        payload += str(k) + str(v);
    return payload;
}

// Loads conf from these settings pairs, as the open frame does (in the
// ascending key order the application sends them in).
void load_pairs(Conf *conf, std::vector<std::pair<std::string, std::string>> pairs) {
    // settings_from_pairs refuses keys that are out of order, so the sort lets tests list pairs
    // freely. It works on this function's own copy of the vector.
    std::sort(pairs.begin(), pairs.end());
    std::string payload = pairs_payload(pairs);
    // src reads straight from payload's buffer, so payload must stay alive and unchanged while src
    // is in use.
    BinarySource src(make_ptrlen(payload.data(), payload.size()));
    sfree_ptr<char> err;
    settings_r *h = settings_from_pairs(&src, &err);
    // A failed ASSERT leaves only this function. The caller goes on with a conf that was not
    // filled, so its own checks may fail as well; the first failure is the one to read.
    ASSERT_NE(h, nullptr) << err.get();
    load_open_settings(h, conf);
    close_settings_r(h);
}

// Loads these settings pairs, in a fresh process with a scratch store.
void with_loaded(const std::map<std::string, std::string> &pairs,
                 const std::function<void(Conf *)> &check) {
    // check runs in the other process. What it writes to captured variables does not come back, so
    // expectations belong inside check, and the result reaches this process as the returned bool.
    EXPECT_TRUE(in_fresh_process([&] {
        ScratchStore store;
        conf_ptr conf(conf_new());
        load_pairs(conf.get(), {pairs.begin(), pairs.end()});
        check(conf.get());
    }));
}

std::vector<std::string> names_of(std::span<const std::string_view> order) {
    return {order.begin(), order.end()};
}

std::vector<std::string> list_names(Conf *conf, int key, const keyvalwhere *table, size_t n) {
    // Turns the ids stored in slots 0 to n - 1 back into names by searching the table. An id with
    // no row adds nothing, so a damaged list comes out shorter than n names and the comparison
    // with the expected order fails.
    std::vector<std::string> out;
    for (size_t i = 0; i < n; i++) {
        int id = conf_get_int_int(conf, key, int(i));
        for (size_t j = 0; j < n; j++)
            if (table[j].v == id)
                out.push_back(table[j].s);
    }
    return out;
}

std::vector<std::string> split(const std::string &s) {
    std::vector<std::string> out;
    size_t pos = 0;
    for (;;) {
        size_t c = s.find(',', pos);
        // At the last piece c is npos, and substr cuts the oversized count at the end of the
        // string. Empty pieces are kept: "a,,b" gives "a", "" and "b".
        out.push_back(s.substr(pos, c - pos));
        if (c == std::string::npos)
            return out;
        pos = c + 1;
    }
}

TEST(SettingsDefaults, NothingSentGivesPlatformAndTableDefaults) {
    with_loaded({}, [](Conf *conf) {
        EXPECT_STREQ(conf_get_str(conf, CONF_TerminalType), "xterm-256color");
        EXPECT_STREQ(conf_get_str(conf, CONF_SerialLine), "/dev/ttyUSB0");
        EXPECT_STREQ(filename_to_str(conf_get_filename(conf, CONF_LogFileName)), "vendrel.log");
        EXPECT_STREQ(filename_to_str(conf_get_filename(conf, CONF_PublicKeyFile)), "");
        EXPECT_STREQ(conf_get_fontspec(conf, CONF_Font)->name.c_str(), "");
        EXPECT_STREQ(conf_get_str(conf, CONF_Answerback), "Zarvo");
        EXPECT_STREQ(conf_get_str(conf, CONF_ProxyHost), "proxy");
        EXPECT_EQ(conf_get_int(conf, CONF_ProxyLogToTerm), 1);
        EXPECT_EQ(conf_get_int(conf, CONF_BugDropStart), 1);
        EXPECT_EQ(conf_get_int(conf, CONF_Protocol), PROT_SSH);
        EXPECT_EQ(conf_get_int(conf, CONF_PortNumber), 22);
        // Stored and in-memory figures for this key differ in scale: the default is 2000 in
        // memory, while a stored "2500" loads as 2 in the legacy test below.
        EXPECT_EQ(conf_get_int(conf, CONF_BellOverloadT), 2000);
        EXPECT_EQ(conf_get_int(conf, CONF_BellOverloadS), 5000);
        EXPECT_EQ(conf_get_int(conf, CONF_RemoteQTitleAction), 1);
        EXPECT_EQ(conf_get_int(conf, CONF_BugHMAC2), 2);
        EXPECT_EQ(conf_get_int(conf, CONF_LogFileClash), -1);
        EXPECT_EQ(conf_get_int(conf, CONF_MousePaste), 1);
        EXPECT_EQ(conf_get_int(conf, CONF_CtrlShiftCV), 0);
        EXPECT_EQ(conf_get_int(conf, CONF_GssapiRekey), 2);
        EXPECT_TRUE(conf_get_bool(conf, CONF_AuthGSSAPI));
        EXPECT_FALSE(conf_get_bool(conf, CONF_SimpleSession));
        EXPECT_STREQ(conf_get_str(conf, CONF_DirectTcpHost), "");
        EXPECT_EQ(conf_get_int(conf, CONF_DirectTcpPort), 0);
        EXPECT_STREQ(conf_get_str_ambi(conf, CONF_RemoteCommandFallback, nullptr), "");
        // Colours are kept as one number per component, at slot * 3 + component. So 5 * 3 + 1 = 16
        // is the second component of slot 5, and 0 is the first component of slot 0.
        EXPECT_EQ(conf_get_int_int(conf, CONF_Colour, 0), 187);
        EXPECT_EQ(conf_get_int_int(conf, CONF_Colour, 5 * 3 + 1), 255);
        // The subkey is the character code. 215 and 216 are neighbours with different classes,
        // which catches a table that is shifted by one.
        EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, 'a'), 2);
        EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, 215), 1);
        EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, 216), 2);
        EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, ' '), 0);
        EXPECT_EQ(conf_get_str_nthstrkey(conf, CONF_PortForwardings, 0), nullptr);
        // No TerminalModes at all: every mode "A".
        EXPECT_STREQ(conf_get_str_str(conf, CONF_TerminalModes, "ERASE"), "A");
        // The index counts from 0, so an entry at 53 and none at 54 means exactly 54 modes are
        // present.
        EXPECT_STREQ(conf_get_str_nthstrkey(conf, CONF_TerminalModes, 53) ? "54" : "", "54");
        EXPECT_EQ(conf_get_str_nthstrkey(conf, CONF_TerminalModes, 54), nullptr);
    });
}

// A session that names no order (nothing sent, or an empty text) gets the
// protocol's default orders: what the application's editor shows.
TEST(SettingsDefaults, PreferenceListsWithNoOrderNamed) {
    // Null stands for keywords that are not sent at all, the empty text for keywords sent without
    // a value. Both rounds must end in the same orders.
    for (const char *text : {static_cast<const char *>(nullptr), ""}) {
        std::map<std::string, std::string> pairs;
        if (text)
            pairs = {{"Cipher", text}, {"KEX", text}, {"HostKey", text}, {"GSSLibs", text}};
        with_loaded(pairs, [](Conf *conf) {
            EXPECT_EQ(list_names(conf, CONF_Cipher, ciphernames, 8),
                      names_of(vn_cipher_default_order()));
            EXPECT_EQ(list_names(conf, CONF_KEX, kexnames, 13), names_of(vn_kex_default_order()));
            EXPECT_EQ(list_names(conf, CONF_HostKey, hknames, 6),
                      names_of(vn_hostkey_default_order()));
            EXPECT_EQ(list_names(conf, CONF_GSSLibs, gsslibkeywords, 4),
                      split("libgssapi,libgssapi_krb5,libgss,custom"));
        });
    }
    // The weak algorithms the table keeps below the warning line.
    auto below_warn = [](std::span<const std::string_view> order, std::string_view name) {
        // Searches for the name from the warning mark onwards. If an order held no mark, warn
        // would be end(), the second search would cover nothing, and the answer would be false.
        auto warn = std::find(order.begin(), order.end(), VN_PREF_WARN);
        return std::find(warn, order.end(), name) != order.end();
    };
    EXPECT_TRUE(below_warn(vn_cipher_default_order(), "3des"));
    EXPECT_TRUE(below_warn(vn_hostkey_default_order(), "dsa"));
    // A name above the mark, to show that the lambda can also say false.
    EXPECT_FALSE(below_warn(vn_hostkey_default_order(), "rsa"));
}

struct PrefCase {
    // The list as stored; it may hold unknown, repeated, empty or missing names.
    const char *text;
    const keyvalwhere *table;
    // The number of rows in table, counting the WARN row where there is one. It is also the length
    // the finished list must have.
    size_t n;
    const char *expected;
};

TEST(SettingsPreferenceLists, MissingNamesArePlacedByTheirAnchors) {
    // Names given keep their order, and missing ones are slotted in around them. In
    // "rsa,bogus,rsa" the unknown name and the repeat are dropped. In "AES,aes" only the second
    // counts, since case matters. Empty pieces, as in ",,arcfour,,", are skipped. WARN is placed
    // like a name: when it is written first, as in "WARN,3des", the rest of the list ends up below
    // it.
    const PrefCase cases[] = {
        {"ecdh,rsa", kexnames, 13,
         "ntru-curve25519,mlkem-curve25519,mlkem-nist,ecdh,rsa,dh-gex-sha1,dh-group16-sha512,"
         "dh-group17-sha512,dh-group18-sha512,dh-group15-sha512,dh-group14-sha1,WARN,"
         "dh-group1-sha1"},
        {"rsa,bogus,rsa", hknames, 6, "ed448,ed25519,rsa,ecdsa,dsa,WARN"},
        {",,arcfour,,", ciphernames, 8, "arcfour,aes,chacha20,aesgcm,3des,WARN,des,blowfish"},
        {"AES,aes", ciphernames, 8, "aes,chacha20,aesgcm,3des,WARN,des,blowfish,arcfour"},
        {"custom,libgss", gsslibkeywords, 4, "custom,libgss,libgssapi,libgssapi_krb5"},
        {"WARN,3des", ciphernames, 8, "WARN,3des,aes,chacha20,aesgcm,des,blowfish,arcfour"},
    };
    for (const PrefCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> ids = prefs_from_text(c.text, c.table, c.n);
        // The list must be complete as well as ordered: each table row takes one slot, whatever
        // the text left out or repeated.
        EXPECT_EQ(ids.size(), c.n);
        EXPECT_EQ(prefs_to_text(ids, c.table, c.n), c.expected);
    }
}

// A server with broken group exchange (the legacy BugDHGEx2, or a list an
// old version saved for it) gets the default order with group exchange
// moved to the end; the other old default list gets the default order.
TEST(SettingsPreferenceLists, LegacyKexDefaults) {
    // The expected list is derived from the default order instead of being spelled out, so it
    // follows when that order changes: dh-gex-sha1 is left out on the way through and added at the
    // end.
    std::vector<std::string> gex_last;
    for (std::string_view name : vn_kex_default_order())
        if (name != "dh-gex-sha1")
            gex_last.emplace_back(name);
    gex_last.emplace_back("dh-gex-sha1");
    with_loaded({{"BugDHGEx2", "2"}}, [&](Conf *conf) {
        EXPECT_EQ(list_names(conf, CONF_KEX, kexnames, 13), gex_last);
    });
    // This list and the next hold the same five names and differ only in where dh-gex-sha1 stands.
    // Last, it marks a server with broken group exchange; first, it is just the old default.
    // Neither is taken as an order the user chose.
    with_loaded({{"KEX", "dh-group14-sha1,dh-group1-sha1,rsa,WARN,dh-gex-sha1"}},
                [&](Conf *conf) { EXPECT_EQ(list_names(conf, CONF_KEX, kexnames, 13), gex_last); });
    with_loaded({{"KEX", "dh-gex-sha1,dh-group14-sha1,dh-group1-sha1,rsa,WARN"}}, [&](Conf *conf) {
        EXPECT_EQ(list_names(conf, CONF_KEX, kexnames, 13), names_of(vn_kex_default_order()));
    });
}

TEST(SettingsMapCodec, EscapesAndSplits) {
    struct Case {
        const char *text;
        // Items in the order of the text, not sorted, and with all escapes already removed.
        std::vector<std::pair<std::string, std::string>> items;
    } cases[] = {
        {"A\\,B=x\\=y", {{"A,B", "x=y"}}},
        // The key ends at the first unescaped "=", the rest is the value.
        {"k=a=b", {{"k", "a=b"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"a==", {{"a", "="}}},
        {"=v", {{"", "v"}}},
        {"a\\=b=c", {{"a=b", "c"}}},
        {"a=b\\=c=d", {{"a", "b=c=d"}}},
        {"a\\\\=b", {{"a\\", "b"}}},
        {"a\\\\\\=b=c", {{"a\\=b", "c"}}},
        {"a=\\\\=", {{"a", "\\="}}},
        {"a=1,b=2", {{"a", "1"}, {"b", "2"}}},
        {"keyonly", {{"keyonly", ""}}},
        {"a\\\\b=c\\", {{"a\\b", "c"}}},
        {"x=,y", {{"x", ""}, {"y", ""}}},
        // The application escapes "," and "=" as code points even where a
        // combining mark follows (U+0301 is CC 81): read byte by byte, the
        // escape still covers only the "," or "=".
        {"e\\,\xcc\x81=\\=\xcc\x81", {{"e,\xcc\x81", "=\xcc\x81"}}},
        {"\xcc\x81=a,\xcc\x81", {{"\xcc\x81", "a"}, {"\xcc\x81", ""}}},
        {"", {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(map_items_from_text(c.text), c.items);
    }
    // The writer escapes "=" in the value too, although the reader would accept it bare there, as
    // "k=a=b" shows.
    EXPECT_EQ(map_item_to_text("A,B", "x=y"), "A\\,B=x\\=y");
    // A null value writes the key alone, with no "=" after it.
    EXPECT_EQ(map_item_to_text("back\\slash", nullptr), "back\\\\slash");
    // Whatever the writer escapes, the reader gives back.
    const char *nasty[] = {",", "=", "\\", "a,=\\b", "\\,", "==", "", ",\xcc\x81", "=\xcc\x81="};
    // Pairs each text as a key with each text as a value, so an escape at the end of the key also
    // meets the separator, and one at the start of the value follows it.
    for (const char *k : nasty)
        for (const char *v : nasty) {
            // Empty keys are left out; the round trip is claimed only for keys that have text.
            if (!*k)
                continue;
            auto items = map_items_from_text(map_item_to_text(k, v).c_str());
            // ASSERT, not EXPECT: the lines below read items[0], which does not exist if the text
            // came back as no item.
            ASSERT_EQ(items.size(), 1u) << k << " " << v;
            EXPECT_EQ(items[0].first, k);
            EXPECT_EQ(items[0].second, v);
        }
}

TEST(SettingsMaps, EnvironmentAndTerminalModes) {
    // The stored text of the first map is A\,B=x\=y,k=a=b once the C++ escapes are gone: two
    // items, split at the only comma without a backslash.
    with_loaded({{"Environment", "A\\,B=x\\=y,k=a=b"}, {"TerminalModes", "ERASE=^H"}},
                [](Conf *conf) {
                    EXPECT_STREQ(conf_get_str_str(conf, CONF_Environment, "A,B"), "x=y");
                    EXPECT_STREQ(conf_get_str_str(conf, CONF_Environment, "k"), "a=b");
                    EXPECT_STREQ(conf_get_str_str(conf, CONF_TerminalModes, "ERASE"), "^H");
                    EXPECT_STREQ(conf_get_str_str(conf, CONF_TerminalModes, "IUTF8"), "A");
                    int n = 0, n_n = 0;
                    const char *sub = nullptr, *v;
                    // sub is the position in the map: null asks for the first entry, and each call
                    // sets it to the key just found. The loop ends when no value comes back.
                    while ((v = conf_get_str_strs(conf, CONF_TerminalModes, sub, &sub))) {
                        n++;
                        n_n += !strcmp(v, "N");
                    }
                    EXPECT_EQ(n, 54);
                    // Once a TerminalModes map is sent, modes it does not name become "N". The
                    // exceptions are ERASE, which was sent, and IUTF8, which stays "A": 54 - 2 =
                    // 52.
                    EXPECT_EQ(n_n, 52);
                });
    // A map sent empty is not the same as none sent. Here the unnamed modes are "N" apart from
    // IUTF8, while the defaults test, which sends nothing, finds "A".
    with_loaded({{"TerminalModes", ""}}, [](Conf *conf) {
        EXPECT_STREQ(conf_get_str_str(conf, CONF_TerminalModes, "IUTF8"), "A");
        EXPECT_STREQ(conf_get_str_str(conf, CONF_TerminalModes, "INTR"), "N");
        EXPECT_STREQ(conf_get_str_str(conf, CONF_TerminalModes, "PARODD"), "N");
    });
}

// Port forwardings: in memory a dynamic forwarding is an L entry valued "D".
struct FwdCase {
    const char *text;                                        // as stored
    // Sorted by the in-memory key, as the walk over conf returns them: "L1080" comes before
    // "L8080" even where the text named them the other way round.
    std::vector<std::pair<std::string, std::string>> memory; // as loaded
    const char *saved;                                       // as saved again
};

TEST(SettingsPortForwardings, OnlyTheKindLetterMakesADynamicForwarding) {
    // "4D1080=" shows the whole path: it loads as key "4L1080" with value "D", and is saved as
    // "4D1080=" again. A prefix before the kind letter is kept. The saved order follows the
    // in-memory keys, so in the first case D1080, held as L1080, is written ahead of L8080.
    const FwdCase cases[] = {
        {"L8080=localhost:80,D1080=", {{"L1080", "D"}, {"L8080", "localhost:80"}},
         "D1080=,L8080=localhost:80"},
        {"4D1080=", {{"4L1080", "D"}}, "4D1080="},
        {"6D[::1]:1080=", {{"6L[::1]:1080", "D"}}, "6D[::1]:1080="},
        // A "D" anywhere else is part of an address or host name.
        {"L[DEAD::1]:80=x:1", {{"L[DEAD::1]:80", "x:1"}}, "L[DEAD::1]:80=x:1"},
        {"R2222=Devbox:22", {{"R2222", "Devbox:22"}}, "R2222=Devbox:22"},
        {"L8000=Devbox:80", {{"L8000", "Devbox:80"}}, "L8000=Devbox:80"},
        {"6R[ADD::1]:22=h:22", {{"6R[ADD::1]:22", "h:22"}}, "6R[ADD::1]:22=h:22"},
        {"AD1080=", {{"AL1080", "D"}}, "AD1080="},
    };
    for (const FwdCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(in_fresh_process([&] {
            ScratchStore store;
            // The session file is written by hand, before any save could have made the folder, so
            // the test makes it first.
            ASSERT_EQ(mkdir(store.path("sessions").c_str(), 0700), 0);
            write_file(store.path("sessions/s"), std::string("PortForwardings=") + c.text + "\n");
            conf_ptr conf(conf_new());
            load_settings("s", conf.get());
            std::vector<std::pair<std::string, std::string>> got;
            const char *sub = nullptr, *v;
            while ((v = conf_get_str_strs(conf.get(), CONF_PortForwardings, sub, &sub)))
                got.emplace_back(sub, v);
            EXPECT_EQ(got, c.memory);
            // save_settings returns an error text, or null when the file was written.
            EXPECT_EQ(save_settings("out", conf.get()), nullptr);
            std::string file = read_file(store.path("sessions/out"));
            // The line breaks on both sides tie the match to one whole line, so a longer value or
            // a longer keyword ending in the same letters does not pass. The keyword must
            // therefore not stand on the first line of the file.
            EXPECT_NE(file.find(std::string("\nPortForwardings=") + c.saved + "\n"),
                      std::string::npos)
                << file;
        }));
    }
}

TEST(SettingsLegacy, ValuesFromOlderSessions) {
    struct Case {
        // Where a case sends two keywords, it shows how they combine. ProxyMethod 6 wins over
        // ProxyType 1, and BugHMAC2 wins over BuggyMAC. ProxySOCKSVersion 4 turns ProxyType 2 into
        // method 1 instead of 2. A dropped protocol takes its port along: "local" with port 99
        // loads as SSH on 22, while "serial" keeps 99.
        std::map<std::string, std::string> pairs;
        int key;
        // The value in memory after conversion. PingInterval is in minutes and PingIntervalSecs in
        // seconds, so 2 and 5 give 2 * 60 + 5 = 125. For 99999999 minutes the product is
        // 5999999940, more than an int holds, and the result stops at 2147483647.
        int expected;
    } cases[] = {
        {{{"CloseOnExit", "7"}}, CONF_CloseOnExit, 2},
        {{{"CloseOnExit", "0"}}, CONF_CloseOnExit, 1},
        {{{"SshProt", "1"}}, CONF_SshProt, 0},
        {{{"SshProt", "2"}}, CONF_SshProt, 3},
        {{{"BugDropStart", "2"}}, CONF_BugDropStart, 0},
        {{{"ProxyType", "2"}, {"ProxySOCKSVersion", "4"}}, CONF_ProxyMethod, 1},
        {{{"ProxyType", "2"}}, CONF_ProxyMethod, 2},
        {{{"ProxyType", "1"}}, CONF_ProxyMethod, 3},
        {{{"ProxyType", "9"}}, CONF_ProxyMethod, 0},
        {{{"ProxyMethod", "6"}, {"ProxyType", "1"}}, CONF_ProxyMethod, 6},
        {{{"BuggyMAC", "1"}}, CONF_BugHMAC2, 0},
        {{{"BugHMAC2", "1"}, {"BuggyMAC", "1"}}, CONF_BugHMAC2, 1},
        {{{"BugHMAC2", "2"}}, CONF_BugHMAC2, 0},
        {{{"BugHMAC2", "9"}}, CONF_BugHMAC2, 2},
        {{{"NoRemoteQTitle", "0"}}, CONF_RemoteQTitleAction, 2},
        {{{"NoRemoteQTitle", "1"}}, CONF_RemoteQTitleAction, 1},
        {{{"RemoteQTitleAction", "0"}}, CONF_RemoteQTitleAction, 0},
        {{{"PingIntervalSecs", "60"}}, CONF_PingInterval, 60},
        {{{"PingInterval", "2"}, {"PingIntervalSecs", "5"}}, CONF_PingInterval, 125},
        {{{"PingInterval", "99999999"}}, CONF_PingInterval, 2147483647},
        {{{"BellOverloadT", "2500"}}, CONF_BellOverloadT, 2},
        {{{"Protocol", "telnet"}}, CONF_Protocol, PROT_TELNET},
        {{{"Protocol", "telnet"}}, CONF_PortNumber, 22},
        {{{"Protocol", "local"}, {"PortNumber", "99"}}, CONF_Protocol, PROT_SSH},
        {{{"Protocol", "local"}, {"PortNumber", "99"}}, CONF_PortNumber, 22},
        {{{"Protocol", "serial"}, {"PortNumber", "99"}}, CONF_PortNumber, 99},
        {{{"MousePaste", "explicit"}}, CONF_MousePaste, 2},
        {{{"MousePaste", "bogus"}}, CONF_MousePaste, 0},
        {{{"CtrlShiftCV", "implicit"}}, CONF_CtrlShiftCV, 1},
    };
    for (auto &c : cases) {
        // Reads the first pair in key order, so each case must have at least one pair. Two cases
        // can share a trace, as they may differ only in the key checked.
        SCOPED_TRACE(c.pairs.begin()->first + "=" + c.pairs.begin()->second);
        with_loaded(c.pairs, [&](Conf *conf) { EXPECT_EQ(conf_get_int(conf, c.key), c.expected); });
    }
}

TEST(SettingsLegacy, BooleansTextsAndFonts) {
    with_loaded({{"TCPNoDelay", "yes"},
                 {"TCPKeepalives", "7"},
                 {"HostName", "   spaced"},
                 {"MousePaste", "custom:PRIMARY"},
                 {"Font", "fixed"},
                 {"BoldFontName", "Mono Bold"},
                 {"Colour3", "1,2"},
                 {"Colour4", "10,20,30"},
                 {"Wordness0", "5,6"},
                 {"a.b*TermWidth", "132"}},
                [](Conf *conf) {
                    // A boolean is read as a number: "yes" is not one and gives false, while "7"
                    // is not zero and gives true.
                    EXPECT_FALSE(conf_get_bool(conf, CONF_TCPNoDelay));
                    EXPECT_TRUE(conf_get_bool(conf, CONF_TCPKeepalives));
                    // As sent: the front end tidies host names later.
                    EXPECT_STREQ(conf_get_str(conf, CONF_HostName), "   spaced");
                    // "custom:PRIMARY" is split in two on loading: the setting itself becomes 3,
                    // and the text after the colon goes to the key for the custom name.
                    EXPECT_EQ(conf_get_int(conf, CONF_MousePaste), 3);
                    EXPECT_STREQ(conf_get_str(conf, CONF_MousePasteCustom), "PRIMARY");
                    // A name under the older keyword "Font" gets the "server:" prefix, while one
                    // under "BoldFontName" is taken as it stands.
                    EXPECT_STREQ(conf_get_fontspec(conf, CONF_Font)->name.c_str(), "server:fixed");
                    EXPECT_STREQ(conf_get_fontspec(conf, CONF_BoldFont)->name.c_str(), "Mono Bold");
                    // An unparsable colour takes the built-in one.
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Colour, 9), 85);
                    // Colour3 covers subkeys 9 to 11. "1,2" has only two numbers, so the whole
                    // slot falls back; checking the first and last component shows that the 1 was
                    // not kept.
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Colour, 11), 85);
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Colour, 12), 10);
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Colour, 14), 30);
                    // "Wordness0" starts at code 0 and holds just two numbers, so codes 0 and 1
                    // take them and code 2 is the first one not covered.
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, 0), 5);
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, 1), 6);
                    EXPECT_EQ(conf_get_int_int(conf, CONF_Wordness, 2), 0);
                    // A key is only ever itself.
                    EXPECT_EQ(conf_get_int(conf, CONF_TermWidth), 80);
                });
}

TEST(SettingsPairs, ValuesArriveAsSent) {
    // pairs_payload does not sort, so these keys are listed in ascending order already. "UserName"
    // comes before "UserName:" because a key sorts ahead of a longer one that begins with it.
    std::string payload = pairs_payload({{"LogHost.UserName", "x"},
                                         {"TerminalType", "  vt220"},
                                         {"UserName", "\t me"},
                                         {"UserName:", "other"}});
    BinarySource src(make_ptrlen(payload.data(), payload.size()));
    sfree_ptr<char> err;
    settings_r *h = settings_from_pairs(&src, &err);
    ASSERT_NE(h, nullptr) << err.get();
    // Leading blanks stay, and a key is only ever itself.
    for (auto [key, want] : {std::pair{"TerminalType", "  vt220"}, {"UserName", "\t me"},
                             {"LogHost.UserName", "x"}, {"UserName:", "other"}}) {
        EXPECT_STREQ(read_setting_s(h, key).get(), want) << key;
    }
    // An absent key gives null, not an empty text, even when a longer key begins with the same
    // letters.
    EXPECT_EQ(read_setting_s(h, "LogHost"), nullptr);
    close_settings_r(h);
}

TEST(SettingsPairs, MapsThatAreNotSortedUniqueAndWholeAreRefused) {
    struct Case {
        // The payload is raw bytes, built by hand because pairs_payload can write only whole
        // pairs. One case announces 5 bytes and supplies 2. The texts with a NUL inside pass their
        // length explicitly, since a plain literal would stop at the NUL.
        std::string payload, error;
    } cases[] = {
        {str("UserName") + str("a") + str("UserName") + str("b"),
         "Settings refused: duplicate key \"UserName\""},
        {str("UserName") + str("a") + str("HostName") + str("b"),
         "Settings refused: key \"HostName\" is out of ascending order"},
        {str("HostName") + str("a") + str("LogHost"),
         "Settings refused: the settings map ends inside a pair"},
        {str("HostName") + std::string("\0\0\0\5" "ab", 6),
         "Settings refused: the settings map ends inside a pair"},
        {str("HostName") + str(std::string("a\0b", 3)),
         "Settings refused: the value of \"HostName\" holds a NUL"},
        {str(std::string("Host\0Name", 9)) + str("a"), "Settings refused: a key holds a NUL"},
    };
    for (const Case &c : cases) {
        BinarySource src(make_ptrlen(c.payload.data(), c.payload.size()));
        sfree_ptr<char> err;
        // A refusal returns null and puts the reason in err, so there is no reader to close here.
        EXPECT_EQ(settings_from_pairs(&src, &err), nullptr) << c.error;
        EXPECT_STREQ(err.get(), c.error.c_str());
    }
}

// Nothing a load reads stays behind for the next: one process loads any
// number of settings maps, each on its own (the helper's jump hosts and
// change-settings frames depend on it).
TEST(SettingsPairs, MapsLoadedOneAfterAnotherShareNothing) {
    EXPECT_TRUE(in_fresh_process([] {
        ScratchStore store;
        conf_ptr first(conf_new());
        // Each of these values differs from what the second load must find, so anything carried
        // over would show.
        load_pairs(first.get(), {{"HostName", "one.example"},
                                 {"ProxyPassword", "first-proxy-secret"},
                                 {"PingIntervalSecs", "30"},
                                 {"Cipher", "arcfour,aes"},
                                 {"ProxyMethod", "6"}});
        // Shows that the first load really took its values; without that, the checks on the second
        // would prove nothing.
        EXPECT_STREQ(conf_get_str(first.get(), CONF_ProxyPassword), "first-proxy-secret");
        EXPECT_EQ(conf_get_int(first.get(), CONF_PingInterval), 30);

        conf_ptr second(conf_new());
        // Sends only a host name, so the password, ping interval, proxy method and cipher order
        // all have to come from the defaults.
        load_pairs(second.get(), {{"HostName", "two.example"}});
        EXPECT_STREQ(conf_get_str(second.get(), CONF_HostName), "two.example");
        EXPECT_STREQ(conf_get_str(second.get(), CONF_ProxyPassword), "");
        EXPECT_EQ(conf_get_int(second.get(), CONF_PingInterval), 0);
        EXPECT_EQ(conf_get_int(second.get(), CONF_ProxyMethod), 0);
        EXPECT_EQ(list_names(second.get(), CONF_Cipher, ciphernames, 8),
                  names_of(vn_cipher_default_order()));

        // And a session file loaded after them sees neither.
        ASSERT_EQ(mkdir(store.path("sessions").c_str(), 0700), 0);
        write_file(store.path("sessions/third"), "HostName=three.example\n");
        conf_ptr third(conf_new());
        // Same checks through the other way in, a session file in place of a settings map: the
        // source of the values changes, but the rule that loads share nothing holds.
        ASSERT_TRUE(load_settings("third", third.get()));
        EXPECT_STREQ(conf_get_str(third.get(), CONF_HostName), "three.example");
        EXPECT_STREQ(conf_get_str(third.get(), CONF_ProxyPassword), "");
        EXPECT_EQ(conf_get_int(third.get(), CONF_PingInterval), 0);
    }));
}

// A session file in the form the application writes for jump hosts:
// sorted key=value lines, nothing escaped, every line ended by "\n".
TEST(SettingsPrecedence, JumpHostFileThenPlatformThenTable) {
    EXPECT_TRUE(in_fresh_process([] {
        ScratchStore store;
        const std::string name = "vendrel-jump-0F3A1B2C-4D5E-6F70-8192-A3B4C5D6E7F8";
        // A std::map, so the lines built from it below come out in ascending key order, as in the
        // files described above.
        std::map<std::string, std::string> jump = {
            {"HostName", "jump.example"},
            {"PortNumber", "2022"},
            {"Protocol", "ssh"},
            {"ProxyMethod", "0"},
            {"UserName", " hop user"},
            {"PortForwardings", "L8080=Devbox:80"},
            {"Vendrel.PublicKeyFile", "/keys/jump.zvk"},
            {"RemoteCommand", "echo a=b"},
        };
        std::string text;
        for (auto &[k, v] : jump)
            text += k + "=" + v + "\n";
        ASSERT_EQ(mkdir(store.path("sessions").c_str(), 0700), 0);
        write_file(store.path("sessions/" + name), text);

        // The main session's settings, loaded first, do not reach it.
        conf_ptr mainconf(conf_new());
        // Loaded before the jump host on purpose. The ping interval and the PublicKeyFile path are
        // not in the jump file, so if either turned up later it could only have come from here.
        load_pairs(mainconf.get(), {{"HostName", "main.example"},
                                    {"UserName", "mainuser"},
                                    {"PingIntervalSecs", "30"},
                                    {"PublicKeyFile", "/keys/converted.zvk"},
                                    {"ProxyMethod", "6"}});

        conf_ptr conf(conf_new());
        // ASSERT, because with no session found the checks below would only be looking at
        // defaults.
        ASSERT_TRUE(do_defaults(name.c_str(), conf.get()));
        // The file first (values kept literally, leading spaces and "=").
        EXPECT_STREQ(conf_get_str(conf.get(), CONF_HostName), "jump.example");
        EXPECT_EQ(conf_get_int(conf.get(), CONF_PortNumber), 2022);
        EXPECT_EQ(conf_get_int(conf.get(), CONF_ProxyMethod), 0);
        EXPECT_STREQ(conf_get_str_ambi(conf.get(), CONF_UserName, nullptr), " hop user");
        EXPECT_STREQ(conf_get_str_ambi(conf.get(), CONF_RemoteCommand, nullptr), "echo a=b");
        EXPECT_STREQ(conf_get_str_str(conf.get(), CONF_PortForwardings, "L8080"), "Devbox:80");
        // Then the platform default, then the key table.
        EXPECT_EQ(conf_get_int(conf.get(), CONF_PingInterval), 0);
        // The file has "Vendrel.PublicKeyFile", which is a different key from "PublicKeyFile". It
        // does not fill this setting, and the path from the main session must not either.
        EXPECT_STREQ(filename_to_str(conf_get_filename(conf.get(), CONF_PublicKeyFile)), "");
        EXPECT_STREQ(conf_get_str(conf.get(), CONF_TerminalType), "xterm-256color");
        EXPECT_EQ(conf_get_int(conf.get(), CONF_TermHeight), 24);

        settings_r *h = open_settings_r(name.c_str());
        // The prefixed key is still there for code that asks for it by its full name, through a
        // reader opened on the file itself.
        EXPECT_STREQ(read_setting_s(h, "Vendrel.PublicKeyFile").get(), "/keys/jump.zvk");
        close_settings_r(h);
    }));
}

// Blank host keys name no key: skipped, so that a stored "=" does not fail
// every connection.
TEST(SettingsMaps, BlankManualHostKeysAreSkipped) {
    // Four kinds of blank are mixed in: a bare "=", a lone space, an escaped space with a value,
    // and nothing between two commas. They must go without disturbing the two real keys around
    // them.
    with_loaded({{"SSHManualHostKeys", "=,SHA256:abc, ,\\ =x,,ssh-ed25519 AAAA"}}, [](Conf *conf) {
        std::vector<std::string> keys;
        // The condition declares k and ends the loop at the first null, which means that index is
        // past the last key.
        for (int i = 0; const char *k = conf_get_str_nthstrkey(conf, CONF_SSHManualHostKeys, i); i++)
            keys.emplace_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"SHA256:abc", "ssh-ed25519 AAAA"}));
    });
}

// The keyword table the application reads says what the helper does: a
// settings object with nothing sent saves every table keyword with the
// table's default as its text, and nothing the helper saves is unknown to
// the table.
TEST(SettingsKeywordTable, TheHelperSavesTheTablesKeywordsAndDefaults) {
    conf_ptr conf(conf_new());
    // With no reader at all, each setting falls back to its default. That conf is what gets saved
    // below.
    load_open_settings(nullptr, conf.get());
    settings_w *w = open_settings_w_memory();
    save_open_settings(w, conf.get());
    // Turns what was written into a reader, so only h is closed at the end. All saving must be
    // done before this call.
    settings_r *h = settings_w_memory_finish(w);
    auto saved = [&](std::string_view key) -> std::string {
        const char *v = settings_r_lookup(h, std::string(key).c_str());
        // The marker keeps a key that was not written apart from one written with an empty value;
        // some rows below require the first, others the second.
        return v ? v : "<absent>";
    };
    for (const VnSettingKeyword &row : vn_setting_keywords()) {
        SCOPED_TRACE(std::string(row.name));
        // How a keyword is saved decides what to look for: some are not written under their own
        // name, some get a suffix or a number, and the rest are written plainly, with the table's
        // default as the text.
        switch (row.savedForm) {
        case VN_SAVED_NOT_SAVED:
        case VN_SAVED_IN_PASTE_ACTION:
            EXPECT_EQ(saved(row.name), "<absent>");
            break;
        case VN_SAVED_FONT:
            EXPECT_EQ(saved(std::string(row.name) + std::string(VN_SETTING_FONT_SUFFIX)),
                      row.helperDefault);
            break;
        case VN_SAVED_MINUTES_AND_SECONDS:
            EXPECT_EQ(saved(row.name), row.helperDefault);
            // The interval is split over two keywords, so the second one has to be there too, and
            // the table row names only the first.
            EXPECT_EQ(saved(VN_SETTING_PING_SECONDS), "0");
            break;
        case VN_SAVED_COLOUR_SLOTS:
            EXPECT_EQ(saved(row.name), "<absent>");
            // One numbered keyword per slot, starting at 0. Only presence is checked, since the
            // table has no default text for the single slots.
            for (int i = 0; i < VN_SETTING_COLOUR_SLOTS; i++)
                EXPECT_NE(saved(std::string(row.name) + std::to_string(i)), "<absent>") << i;
            break;
        case VN_SAVED_WORDNESS_SLOTS:
            EXPECT_EQ(saved(row.name), "<absent>");
            // Each numbered keyword covers a block of VN_SETTING_WORDNESS_STEP codes, so the
            // numbers go up in that step and not by one.
            for (int i = 0; i < 256; i += VN_SETTING_WORDNESS_STEP)
                EXPECT_NE(saved(std::string(row.name) + std::to_string(i)), "<absent>") << i;
            break;
        case VN_SAVED_MAP:
            // Every terminal mode "A" has no single text in the table.
            if (row.keyNumber != CONF_TerminalModes) {
                EXPECT_EQ(saved(row.name), row.helperDefault);
            }
            break;
        default:
            EXPECT_EQ(saved(row.name), row.helperDefault);
        }
    }
    // The other direction of the check: the switch above finds table rows that are not saved
    // properly, and this loop finds saved keys the table does not know. "Present" is the one
    // exception.
    for (size_t i = 0; const char *key = settings_r_nth_key(h, i); i++)
        EXPECT_TRUE(vn_is_helper_keyword(key) || !strcmp(key, "Present")) << key;
    close_settings_r(h);

    EXPECT_EQ(vn_find_setting_keyword("NoSuchKeyword"), nullptr);
    EXPECT_EQ(vn_find_setting_keyword("hostname"), nullptr); // case counts
    EXPECT_EQ(vn_find_setting_key(CONF_Reserved110), nullptr);
    for (int key = 0; key < N_CONFIG_OPTIONS; key++) {
        // A key without a row must have no keyword in conf_key_info either: EXPECT_STREQ takes two
        // nulls as equal, but not a null and a text. name is read as a C string here, so it has to
        // end in a NUL.
        const VnSettingKeyword *row = vn_find_setting_key(key);
        EXPECT_STREQ(row ? row->name.data() : nullptr, conf_key_info[key].keyword) << key;
    }
}

// ---------------------------------------------------------------- round trip

std::string random_text(std::mt19937 &rng, bool allow_empty = true) {
    // Holds the characters the map and list encodings treat specially, plus a two-byte UTF-8
    // letter whose bytes are drawn singly, so broken sequences occur too. There is no line break,
    // as the session file keeps one setting per line.
    static const char chars[] =
        "abcXYZ019 ,=\\:;%@./-_*!\"'#$&()[]{}<>?~^|`+\t\x7f\xc3\xa9";
    std::uniform_int_distribution<int> len(allow_empty ? 0 : 1, 12);
    // sizeof counts the closing NUL, so the last real character is at sizeof - 2. The NUL is not
    // drawn, which would cut the text short at c_str().
    std::uniform_int_distribution<size_t> pick(0, sizeof(chars) - 2);
    std::string s;
    for (int i = len(rng); i > 0; i--)
        s += chars[pick(rng)];
    return s;
}

// Stores a shuffled copy of all the ids in the table. It has to be a full permutation: loading
// drops repeats and fills in missing names, so any other list would come back changed. N is taken
// from the array, which keeps it in step with the table.
template <size_t N> void random_prefs(std::mt19937 &rng, Conf *conf, int key, const keyvalwhere (&t)[N]) {
    std::vector<int> ids;
    for (auto &row : t)
        ids.push_back(row.v);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (size_t i = 0; i < N; i++)
        conf_set_int_int(conf, key, int(i), ids[i]);
}

// The caller owns the Conf returned; the round trip test puts it into a conf_ptr.
Conf *random_conf(std::mt19937 &rng) {
    Conf *conf = conf_new();
    load_open_settings(nullptr, conf); // not-saved keys keep these defaults
    // small is for settings that are converted between memory and file, such as minutes and
    // seconds. Even times 1000, its limit of 1000000 gives 1000000000, which still fits an int;
    // any_int would overflow.
    std::uniform_int_distribution<int> any_int(INT_MIN, INT_MAX), small(-1000000, 1000000);
    std::uniform_int_distribution<int> coin(0, 1);

    for (int k = 0; k < N_CONFIG_OPTIONS; k++) {
        const ConfKeyInfo &info = conf_key_info[k];
        // Only plain, directly saved settings are drawn by type here. Those with their own saving
        // code and the maps are filled one by one after the loop, so a new setting of that sort
        // must be added there by hand.
        if (info.not_saved || info.save_custom || info.subkey_type != CONF_TYPE_NONE)
            continue;
        switch (info.value_type) {
        case CONF_TYPE_BOOL:
            conf_set_bool(conf, k, coin(rng));
            break;
        case CONF_TYPE_INT:
            // Such a setting can hold only the values its table knows, so one is picked from the
            // rows not marked obsolete. An arbitrary int would have no stored form to come back
            // from.
            if (info.storage_enum) {
                std::vector<int> mem;
                for (size_t i = 0; i < info.storage_enum->nvalues; i++)
                    if (!info.storage_enum->values[i].obsolete)
                        mem.push_back(info.storage_enum->values[i].confval);
                // mem must not be empty, since size() - 1 would wrap round to a huge index. Each
                // storage table therefore needs at least one current value.
                conf_set_int(conf, k, mem[std::uniform_int_distribution<size_t>(0, mem.size() - 1)(rng)]);
            } else {
                conf_set_int(conf, k, any_int(rng));
            }
            break;
        case CONF_TYPE_STR:
        case CONF_TYPE_STR_AMBI:
            conf_set_str(conf, k, random_text(rng).c_str());
            break;
        case CONF_TYPE_FILENAME: {
            Filename *fn = filename_from_str(random_text(rng).c_str());
            conf_set_filename(conf, k, fn);
            // fn belongs to this function, which frees it once it has been set; the font below is
            // handled in the same way.
            filename_free(fn);
            break;
        }
        case CONF_TYPE_FONT: {
            FontSpec *f = fontspec_new(random_text(rng).c_str());
            conf_set_fontspec(conf, k, f);
            fontspec_free(f);
            break;
        }
        }
    }

    const int protos[] = {PROT_SSH, PROT_SERIAL, PROT_TELNET, PROT_RLOGIN, PROT_SUPDUP, PROT_RAW,
                          PROT_SSHCONN};
    // The range 0 to 6 has to match the seven entries of protos, and must grow with them.
    conf_set_int(conf, CONF_Protocol, protos[std::uniform_int_distribution<int>(0, 6)(rng)]);
    conf_set_int(conf, CONF_PingInterval, small(rng));
    conf_set_int(conf, CONF_BellOverloadT, small(rng));
    conf_set_int(conf, CONF_BellOverloadS, small(rng));
    conf_set_int(conf, CONF_GssapiRekey, any_int(rng));
    conf_set_bool(conf, CONF_GssapiFwd, coin(rng));
    conf_set_bool(conf, CONF_AuthGSSAPI, coin(rng));
    conf_set_bool(conf, CONF_AuthGSSAPIKEX, coin(rng));
    Filename *gss = filename_from_str(random_text(rng).c_str());
    conf_set_filename(conf, CONF_GSSCustom, gss);
    filename_free(gss);
    random_prefs(rng, conf, CONF_Cipher, ciphernames);
    random_prefs(rng, conf, CONF_KEX, kexnames);
    random_prefs(rng, conf, CONF_HostKey, hknames);
    random_prefs(rng, conf, CONF_GSSLibs, gsslibkeywords);
    // 66 numbers are 22 colour slots of three components each. Any int is allowed, not just 0 to
    // 255, as the file must keep what memory holds.
    for (int i = 0; i < 66; i++)
        conf_set_int_int(conf, CONF_Colour, i, any_int(rng));
    for (int i = 0; i < 256; i++)
        conf_set_int_int(conf, CONF_Wordness, i, any_int(rng));
    const int clip[][2] = {{CONF_MousePaste, CONF_MousePasteCustom},
                           {CONF_CtrlShiftIns, CONF_CtrlShiftInsCustom},
                           {CONF_CtrlShiftCV, CONF_CtrlShiftCVCustom}};
    for (auto &c : clip) {
        int v = std::uniform_int_distribution<int>(0, 3)(rng);
        conf_set_int(conf, c[0], v);
        // 3 is the custom choice. The name is stored in the same text as the choice, as in
        // "custom:PRIMARY", so with any other choice it would not be saved; it is left empty there
        // to keep both sides equal.
        conf_set_str(conf, c[1], v == 3 ? random_text(rng).c_str() : "");
    }
    // Gives all modes a value, because one left out would be filled in on loading and make the two
    // sides differ.
    for (const char *mode : ttymode_names)
        conf_set_str_str(conf, CONF_TerminalModes, mode, random_text(rng).c_str());
    // Up to five entries, fewer if the same key is drawn twice, since the later value replaces the
    // earlier. Keys are asked for with at least one character.
    for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; i--)
        conf_set_str_str(conf, CONF_Environment, random_text(rng, false).c_str(),
                         random_text(rng).c_str());
    for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; i--)
        conf_set_str_str(conf, CONF_SSHManualHostKeys, random_text(rng, false).c_str(), "");
    const char *prefixes[] = {"L", "R", "4L", "6R", "AL"};
    for (int i = std::uniform_int_distribution<int>(0, 6)(rng); i > 0; i--) {
        std::string key = prefixes[std::uniform_int_distribution<int>(0, 4)(rng)];
        key += random_text(rng, false);
        // Only an L entry can be dynamic, and the letter is at position 0 or 1 in "L", "4L" and
        // "AL". For "R" and "6R" find gives npos, because random_text has no capital L to offer,
        // so they always get an address.
        bool dynamic = key.find('L') <= 1 && coin(rng);
        // An ordinary value starts with "Devbox:", so it cannot be mistaken for the "D" of a
        // dynamic entry, while its capital D checks that saving leaves values alone.
        conf_set_str_str(conf, CONF_PortForwardings, key.c_str(),
                         dynamic ? "D" : ("Devbox:" + random_text(rng)).c_str());
    }
    return conf;
}

// Copies the bytes into a vector, as the buffer is released when sb goes out of scope. Comparing
// two of these covers the whole of two settings objects at once.
std::vector<unsigned char> serialised(Conf *conf) {
    strbuf_ptr sb = strbuf_make();
    conf_serialise(sb.get(), conf);
    return std::vector<unsigned char>(sb->u, sb->u + sb->len);
}

TEST(SettingsRoundTrip, RandomValuesForEverySavedKeySurviveAFile) {
    EXPECT_TRUE(in_fresh_process([] {
        ScratchStore store;
        // A fixed seed makes each run draw the same values, so a round that fails can be repeated.
        std::mt19937 rng(20240611);
        for (int round = 0; round < 40; round++) {
            SCOPED_TRACE(round);
            conf_ptr conf(random_conf(rng));
            // All rounds save under one name, so each save has to replace the previous file
            // completely; a leftover map entry would show up as a difference.
            ASSERT_EQ(save_settings("round trip", conf.get()), nullptr);
            conf_ptr back(conf_new());
            ASSERT_TRUE(load_settings("round trip", back.get()));
            if (serialised(conf.get()) != serialised(back.get())) {
                for (int k = 0; k < N_CONFIG_OPTIONS; k++) {
                    // The search for the culprit covers only plain int settings, which can be
                    // printed side by side. A difference in a text, a list or a map is not named
                    // here, but still ends in the FAIL below.
                    if (conf_key_info[k].subkey_type != CONF_TYPE_NONE ||
                        conf_key_info[k].value_type != CONF_TYPE_INT || k == CONF_Reserved110 ||
                        k == CONF_Reserved111)
                        continue;
                    EXPECT_EQ(conf_get_int(conf.get(), k), conf_get_int(back.get(), k))
                        << conf_key_info[k].keyword;
                }
                FAIL() << "settings differ after a save and load";
            }
        }
    }));
}

TEST(SettingsSave, UtfStringsAreWrittenInTheLocalEncoding) {
    EXPECT_TRUE(in_fresh_process([] {
        ScratchStore store;
        conf_ptr conf(conf_new());
        load_open_settings(nullptr, conf.get());
        // The last two bytes are one letter, U+00E9, in UTF-8. The name is stored as UTF-8 text,
        // so saving has to convert it, unlike values set with conf_set_str.
        conf_set_utf8(conf.get(), CONF_UserName, "caf\xc3\xa9");
        ASSERT_EQ(save_settings("u", conf.get()), nullptr);
        // The C locale has no form for U+00E9: it is dropped.
        EXPECT_NE(read_file(store.path("sessions/u")).find("\nUserName=caf\n"), std::string::npos);
    }));
}

TEST(SettingsList, DefaultSettingsFirstThenSortedNames) {
    EXPECT_TRUE(in_fresh_process([] {
        ScratchStore store;
        conf_ptr conf(conf_new());
        load_open_settings(nullptr, conf.get());
        // Saved out of order, so the sorted result cannot be an accident. "a b/c" has a space and
        // a slash, which a file name cannot hold as it stands, and must still be listed under its
        // real name.
        for (const char *name : {"zeta", "a b/c", "Default Settings", "Alpha"})
            ASSERT_EQ(save_settings(name, conf.get()), nullptr);
        sesslist list{};
        get_sesslist(&list, true);
        std::vector<std::string> names(list.sessions, list.sessions + list.nsessions);
        // "Default Settings" leads regardless of its spelling. The rest go by byte value, where
        // capitals precede small letters: "Alpha" comes before "a b/c", which a comparison
        // ignoring case would turn round.
        EXPECT_EQ(names, (std::vector<std::string>{"Default Settings", "Alpha", "a b/c", "zeta"}));
        // With false the call releases the list that the call with true filled, and clears the
        // pointer. The names were copied into a vector before this.
        get_sesslist(&list, false);
        EXPECT_EQ(list.sessions, nullptr);
    }));
}

TEST(SettingsUser, RemoteUserName) {
    conf_ptr conf(conf_new());
    conf_set_str(conf.get(), CONF_UserName, "");
    conf_set_bool(conf.get(), CONF_UserNameFromEnvironment, false);
    // No name is set and taking one from the environment is switched off, so the answer is null,
    // which tells the caller there is no user name to use.
    EXPECT_EQ(get_remote_username(conf.get()), nullptr);
    conf_set_str(conf.get(), CONF_UserName, "alice");
    EXPECT_STREQ(get_remote_username(conf.get()).get(), "alice");
}

} // namespace
