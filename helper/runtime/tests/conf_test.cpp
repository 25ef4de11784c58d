// The settings object: replacement, typed access, iteration of string
// maps, copying, the serialised form and the enum maps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/conf.h"
#include "runtime/strbuf.h"

namespace {

// Copies the bytes into a vector, since the strbuf is released when sb goes out of scope. Tests
// use the result to compare two Conf objects as a whole.
std::vector<unsigned char> serialised(Conf *conf) {
    strbuf_ptr sb = strbuf_make();
    conf_serialise(sb.get(), conf);
    return std::vector<unsigned char>(sb->u, sb->u + sb->len);
}

TEST(Conf, SettingTwiceKeepsOneEntryWithTheSecondValue) {
    conf_ptr conf(conf_new());
    // If the first value stayed beside the second, the size checked below would be 4 + 6 + 4 + 7 +
    // 4 = 25 bytes instead of 15.
    conf_set_str(conf.get(), CONF_HostName, "first");
    conf_set_str(conf.get(), CONF_HostName, "second");
    EXPECT_STREQ(conf_get_str(conf.get(), CONF_HostName), "second");
    // One entry: key number, NUL-terminated value, terminator.
    EXPECT_EQ(serialised(conf.get()).size(), 4u + 7u + 4u);

    Filename *a = filename_from_str("/a"), *b = filename_from_str("/b");
    conf_set_filename(conf.get(), CONF_LogFileName, a);
    conf_set_filename(conf.get(), CONF_LogFileName, b);
    EXPECT_STREQ(filename_to_str(conf_get_filename(conf.get(), CONF_LogFileName)), "/b");
    // The Conf holds copies: the caller's objects stay its own.
    EXPECT_STREQ(filename_to_str(a), "/a");
    filename_free(a);
    filename_free(b);
}

TEST(Conf, TrySetRefusesTheOtherStringKind) {
    conf_ptr conf(conf_new());
    // No key of the catalogue is UTF8-only, so the STR side is what can be
    // refused: a STR key rejects a UTF-8 value and keeps the old one.
    conf_set_str(conf.get(), CONF_HostName, "old");
    // The try variant reports the mismatch through its result; conf_set_utf8 on the same key stops
    // the process, as the death test further down shows.
    EXPECT_FALSE(conf_try_set_utf8(conf.get(), CONF_HostName, "new"));
    EXPECT_STREQ(conf_get_str(conf.get(), CONF_HostName), "old");
    EXPECT_TRUE(conf_try_set_str(conf.get(), CONF_HostName, "newer"));
    EXPECT_STREQ(conf_get_str(conf.get(), CONF_HostName), "newer");
}

TEST(Conf, AmbiguousStringsKeepTheirFlagThroughCopies) {
    conf_ptr conf(conf_new());
    // The flag starts as the opposite of what is expected, here and before the later reads of it,
    // so a getter that never writes it fails the check.
    bool utf8 = true;
    conf_set_str(conf.get(), CONF_UserName, "local");
    EXPECT_STREQ(conf_get_str_ambi(conf.get(), CONF_UserName, &utf8), "local");
    EXPECT_FALSE(utf8);
    conf_set_utf8(conf.get(), CONF_UserName, "\xc3\xa9");
    conf_get_str_ambi(conf.get(), CONF_UserName, &utf8);
    EXPECT_TRUE(utf8);
    // The copy has to carry the UTF-8 flag along with the bytes; the text alone would not show
    // whether it was lost.
    conf_ptr copy(conf_copy(conf.get()));
    utf8 = false;
    EXPECT_STREQ(conf_get_str_ambi(copy.get(), CONF_UserName, &utf8), "\xc3\xa9");
    EXPECT_TRUE(utf8);
    // A plain STR key always reports false.
    conf_set_str(conf.get(), CONF_HostName, "h");
    utf8 = true;
    conf_get_str_ambi(conf.get(), CONF_HostName, &utf8);
    EXPECT_FALSE(utf8);
}

TEST(Conf, StringMapIterationIsInSubkeyOrder) {
    conf_ptr conf(conf_new());
    const char *sub = nullptr;
    // A null subkey asks for the first entry, and a null result means there is none, so an empty
    // map ends the walk at once.
    EXPECT_EQ(conf_get_str_strs(conf.get(), CONF_Environment, nullptr, &sub), nullptr);
    EXPECT_EQ(conf_get_str_nthstrkey(conf.get(), CONF_Environment, 0), nullptr);

    // Inserted out of order, so the sorted walk below cannot come from insertion order.
    for (const char *k : {"b", "a", "c"})
        conf_set_str_str(conf.get(), CONF_Environment, k, (std::string("v") + k).c_str());
    // Entries of the neighbouring keys must not leak into the walk.
    conf_set_str_str(conf.get(), CONF_TerminalModes, "ZZ", "x");
    conf_set_str(conf.get(), CONF_UserName, "u");

    std::vector<std::string> keys, values;
    sub = nullptr;
    const char *v;
    // sub is both input and output: the previous subkey goes in, the next one comes back, and the
    // value is the result. It must be null before the first call.
    while ((v = conf_get_str_strs(conf.get(), CONF_Environment, sub, &sub)) != nullptr) {
        keys.push_back(sub);
        values.push_back(v);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(values, (std::vector<std::string>{"va", "vb", "vc"}));

    EXPECT_STREQ(conf_get_str_nthstrkey(conf.get(), CONF_Environment, 0), "a");
    EXPECT_STREQ(conf_get_str_nthstrkey(conf.get(), CONF_Environment, 2), "c");
    EXPECT_EQ(conf_get_str_nthstrkey(conf.get(), CONF_Environment, 3), nullptr);

    EXPECT_STREQ(conf_get_str_str(conf.get(), CONF_Environment, "b"), "vb");
    // The _opt getter answers null for a subkey that is not there.
    EXPECT_EQ(conf_get_str_str_opt(conf.get(), CONF_Environment, "zz"), nullptr);
    // Deleting an absent subkey changes nothing: index 2 is still "c".
    conf_del_str_str(conf.get(), CONF_Environment, "absent");
    EXPECT_STREQ(conf_get_str_nthstrkey(conf.get(), CONF_Environment, 2), "c");
    // Positions close up after a deletion, so "c" moves from index 2 to index 1.
    conf_del_str_str(conf.get(), CONF_Environment, "b");
    EXPECT_STREQ(conf_get_str_nthstrkey(conf.get(), CONF_Environment, 1), "c");
}

TEST(Conf, DestinationAndLaunchable) {
    conf_ptr conf(conf_new());
    // A new Conf holds no entries, so even the empty host name has to be stored explicitly.
    conf_set_str(conf.get(), CONF_HostName, "");
    conf_set_str(conf.get(), CONF_SerialLine, "/dev/ttyS0");
    conf_set_int(conf.get(), CONF_Protocol, PROT_SSH);
    // The serial line is filled in, but with PROT_SSH only the host name counts.
    EXPECT_FALSE(conf_launchable(conf.get()));
    conf_set_str(conf.get(), CONF_HostName, "example");
    EXPECT_TRUE(conf_launchable(conf.get()));
    // Switching the protocol changes which setting is the destination; the host name stays
    // "example" and is no longer looked at.
    conf_set_int(conf.get(), CONF_Protocol, PROT_SERIAL);
    EXPECT_STREQ(conf_dest(conf.get()), "/dev/ttyS0");
    conf_set_str(conf.get(), CONF_SerialLine, "");
    EXPECT_FALSE(conf_launchable(conf.get()));
}

// Builds a Conf with plain values of several types and both kinds of subkeyed entry. The caller
// owns the result; the tests wrap it in a conf_ptr at once.
Conf *sample_conf() {
    Conf *conf = conf_new();
    conf_set_str(conf, CONF_HostName, "host");
    // A negative number, so that the sign has to survive the trip through the serialised form.
    conf_set_int(conf, CONF_PortNumber, -5);
    conf_set_bool(conf, CONF_TCPNoDelay, true);
    conf_set_utf8(conf, CONF_UserName, "\xc3\xa9");
    conf_set_int_int(conf, CONF_Cipher, 0, 3);
    conf_set_int_int(conf, CONF_Cipher, 1, 6);
    conf_set_str_str(conf, CONF_Environment, "A", "1");
    Filename *fn = filename_from_str("/key");
    conf_set_filename(conf, CONF_PublicKeyFile, fn);
    // The Conf took its own copy, so the caller's object can and must be freed here; the FontSpec
    // below follows the same rule.
    filename_free(fn);
    FontSpec *f = fontspec_new("Mono");
    conf_set_fontspec(conf, CONF_Font, f);
    fontspec_free(f);
    return conf;
}

TEST(Conf, SerialiseRoundTripsAndMatchesTheWireLayout) {
    conf_ptr conf(sample_conf());
    std::vector<unsigned char> bytes = serialised(conf.get());
    // HostName comes first: key 0, then "host\0".
    const unsigned char head[] = {0, 0, 0, 0, 'h', 'o', 's', 't', 0, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFB};
    // After the name come key number 1 and its value -5 as four big-endian bytes, 0xFFFFFFFB. The
    // size is asserted first because memcmp would otherwise read past the end.
    ASSERT_GE(bytes.size(), sizeof(head));
    EXPECT_EQ(0, memcmp(bytes.data(), head, sizeof(head)));
    // The terminator stands where the next key number would be, as four 0xFF bytes.
    const unsigned char tail[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, memcmp(bytes.data() + bytes.size() - 4, tail, 4));

    conf_ptr back(conf_new());
    // The source reads straight from the vector's storage, so bytes has to stay unchanged while it
    // is in use.
    BinarySource src(bytes.data(), bytes.size());
    EXPECT_TRUE(conf_deserialise(back.get(), &src));
    // Comparing the serialised forms checks every entry at once, without a getter for each type.
    EXPECT_EQ(serialised(back.get()), bytes);
    bool utf8 = false;
    conf_get_str_ambi(back.get(), CONF_UserName, &utf8);
    EXPECT_TRUE(utf8);
}

TEST(Conf, DeserialiseStopsOnTruncationOrBadKey) {
    conf_ptr conf(sample_conf());
    std::vector<unsigned char> bytes = serialised(conf.get());

    // Without the terminator: false, but the entries read stay.
    conf_ptr partial(conf_new());
    // Dropping the last 4 bytes removes exactly the terminator and leaves each entry whole.
    BinarySource src(bytes.data(), bytes.size() - 4);
    EXPECT_FALSE(conf_deserialise(partial.get(), &src));
    EXPECT_STREQ(conf_get_str(partial.get(), CONF_HostName), "host");

    // A key number of 211 ends reading with false.
    std::vector<unsigned char> bad = {0, 0, 0, 0, 'x', 0, 0, 0, 0, 211};
    // The bad key follows a complete HostName entry "x", which must still be stored when reading
    // stops.
    conf_ptr b(conf_new());
    BinarySource src2(bad.data(), bad.size());
    EXPECT_FALSE(conf_deserialise(b.get(), &src2));
    EXPECT_STREQ(conf_get_str(b.get(), CONF_HostName), "x");

    // Empty input.
    BinarySource src3(bad.data(), 0);
    // No entry is cut short here, but without a terminator the result is still false.
    EXPECT_FALSE(conf_deserialise(b.get(), &src3));
}

TEST(ConfDeathTest, WrongTypeOrMissingEntryStops) {
    conf_ptr conf(conf_new());
    // EXPECT_DEATH runs its statement in a child process, so conf is unchanged for the checks that
    // follow. The brackets are escaped because the text is a regular expression.
    EXPECT_DEATH(conf_get_int(conf.get(), CONF_HostName),
                 "conf_key_info\\[primary\\].value_type == CONF_TYPE_INT");
    // The type is right this time, but the new Conf has no such entry. An empty pattern accepts
    // any message, so only the death itself is checked.
    EXPECT_DEATH(conf_get_bool(conf.get(), CONF_TCPNoDelay), "");
    EXPECT_DEATH(conf_get_bool(conf.get(), CONF_Reserved110), "");
    EXPECT_DEATH(conf_set_utf8(conf.get(), CONF_HostName, "x"), "conf_set_utf8 on CONF_TYPE_STR");
}

// One map with its expected translations. In both lists the first number goes in and the second
// comes out. Two lists are needed because loading may accept more than saving writes: ssh_protocol
// loads 1 as 0 and 2 as 3, but saves only 0 and 3.
struct EnumCase {
    const ConfSaveEnumType *map;
    const char *name;
    std::vector<std::pair<int, int>> memory_to_saved; // what saving writes
    std::vector<std::pair<int, int>> saved_to_memory; // what loading accepts
};

TEST(ConfEnumMaps, TranslateBothWays) {
    // Maps over the same memory values may store them differently: 2 is saved as 1 by off_auto_on
    // and as 0 by auto_off_on.
    const EnumCase cases[] = {
        {&conf_enum_off_auto_on, "off_auto_on", {{1, 0}, {2, 1}, {0, 2}}, {{0, 1}, {1, 2}, {2, 0}}},
        {&conf_enum_auto_off_on, "auto_off_on", {{2, 0}, {1, 1}, {0, 2}}, {{0, 2}, {1, 1}, {2, 0}}},
        {&conf_enum_off1_on2, "off1_on2", {{1, 1}, {0, 2}}, {{1, 1}, {2, 0}}},
        {&conf_enum_ssh_protocol, "ssh_protocol", {{0, 0}, {3, 3}}, {{0, 0}, {1, 0}, {2, 3}, {3, 3}}},
        {&conf_enum_old_proxy_type, "old_proxy_type", {{0, 0}, {3, 1}, {2, 2}, {4, 3}, {5, 4}},
         {{0, 0}, {1, 3}, {2, 2}, {3, 4}, {4, 5}}},
        {&conf_enum_bold_style, "bold_style", {{1, 0}, {2, 1}, {3, 2}}, {{0, 1}, {1, 2}, {2, 3}}},
        {&conf_enum_log_to_existing_file, "log_to_existing_file", {{1, 1}, {0, 0}, {-1, -1}},
         {{-1, -1}, {0, 0}, {1, 1}}},
        {&conf_enum_proxy_type, "proxy_type", {{0, 0}, {8, 8}}, {{6, 6}, {7, 7}}},
    };
    for (const EnumCase &c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [mem, saved] : c.memory_to_saved) {
            // -99 appears in neither list, so an output the function failed to write cannot pass
            // the comparison.
            int out = -99;
            EXPECT_TRUE(conf_enum_map_to_storage(c.map, mem, &out));
            EXPECT_EQ(out, saved);
        }
        for (auto [saved, mem] : c.saved_to_memory) {
            int out = -99;
            EXPECT_TRUE(conf_enum_map_from_storage(c.map, saved, &out));
            EXPECT_EQ(out, mem);
        }
        int out;
        // No map has a saved value 99; an unknown number is refused, and out is not read
        // afterwards.
        EXPECT_FALSE(conf_enum_map_from_storage(c.map, 99, &out));
    }
    // Obsolete rows are never written.
    int out;
    // Saved 1 loads as 0, so 1 is no memory value of this map and has no saved form.
    EXPECT_FALSE(conf_enum_map_to_storage(&conf_enum_ssh_protocol, 1, &out));
}

TEST(ConfKeyTable, EveryRowIsConsistent) {
    int keys_with_keyword = 0;
    for (int k = 0; k < N_CONFIG_OPTIONS; k++) {
        const ConfKeyInfo &info = conf_key_info[k];
        SCOPED_TRACE(k);
        // Keys may lack a keyword. For the others the lookup must lead back to the same row, which
        // a keyword used twice would break.
        if (info.keyword) {
            keys_with_keyword++;
            EXPECT_EQ(conf_key_by_keyword(info.keyword), k) << info.keyword;
        }
        // The default itself must be translatable, or a setting left at its default could not be
        // written out.
        if (info.storage_enum) {
            EXPECT_EQ(info.value_type, CONF_TYPE_INT);
            int saved;
            EXPECT_TRUE(conf_enum_map_to_storage(info.storage_enum, info.default_int, &saved));
        }
        if ((info.value_type == CONF_TYPE_STR || info.value_type == CONF_TYPE_STR_AMBI) &&
            info.subkey_type == CONF_TYPE_NONE) {
            // A string key without subkeys needs a real default; an empty string will do, null
            // will not.
            EXPECT_NE(info.default_str, nullptr);
        }
        // Keys with subkeys are always handled by custom code.
        if (info.subkey_type != CONF_TYPE_NONE) {
            EXPECT_TRUE(info.load_custom && info.save_custom);
        }
    }
    // These numbers pin the table. Key numbers are part of the serialised form, so inserting or
    // reordering rows would change what existing bytes mean.
    EXPECT_EQ(keys_with_keyword, 209);
    EXPECT_EQ(conf_key_by_keyword("PortForwardings"), 184);
    EXPECT_EQ(conf_key_by_keyword("WindowClass"), 210);
    EXPECT_EQ(conf_key_by_keyword("TermWidth"), 132);
    EXPECT_EQ(conf_key_by_keyword("DirectTcpPort"), 59);
    EXPECT_EQ(conf_key_by_keyword("Colour"), 157);
    // The names saved session files and the application use for these keys.
    const std::pair<const char *, int> names[] = {
        {"SimpleSession", CONF_SimpleSession},
        {"RemoteCommandFallback", CONF_RemoteCommandFallback},
        {"RemoteCommandFallbackIsSubsystem", CONF_RemoteCommandFallbackIsSubsystem},
        {"DirectTcpHost", CONF_DirectTcpHost},
        {"DirectTcpPort", CONF_DirectTcpPort},
    };
    for (auto &[name, key] : names)
        EXPECT_EQ(conf_key_by_keyword(name), key) << name;
}

} // namespace
