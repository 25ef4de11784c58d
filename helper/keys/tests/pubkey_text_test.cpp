// Public-key text forms: byte-identical with ssh-keygen's one-line files,
// RFC 4716 blocks that ssh-keygen converts both ways, the readers' error
// texts, and comments that can never split a line.
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "crypto/mpint.h"
#include "crypto/rsa.h"
#include "keys/keyfile.h"
#include "rsa_test_keys.h"
#include "runtime/memory.h"
#include "runtime/misc.h"
#include "runtime/strbuf.h"

namespace {

using rsa_ptr = std::unique_ptr<rsa_key, rsa_key_deleter>;

// Holds copies of what a reader returned, so a test can compare them after the reader's own
// buffers are gone. has_comment keeps a missing comment apart from an empty one; alg, blob and
// comment are filled only on success, error only on failure.
struct Loaded {
    bool ok = false;
    std::string alg, blob, error;
    bool has_comment = false;
    std::string comment;
};

// Runs one of the two public key readers over text and gathers its outputs. The source points into
// text without copying it, so text has to live until the call returns.
Loaded load(const std::string &text, bool rfc4716) {
    BinarySource src(text.data(), text.size());
    strbuf_ptr owned_sb = strbuf_make();
    strbuf *sb = owned_sb.get();
    sfree_ptr<char> alg, comment;
    const char *error = nullptr;
    Loaded r;
    r.ok = rfc4716 ? rfc4716_loadpub(&src, &alg, sb, &comment, &error)
                   : openssh_loadpub(&src, &alg, sb, &comment, &error);
    if (r.ok) {
        r.alg = alg.get();
        // The length is passed because a key blob holds zero bytes; its first field is a four-byte
        // big-endian length such as 00 00 00 07.
        r.blob.assign(sb->s, sb->len);
        r.has_comment = comment != nullptr;
        if (comment)
            r.comment = comment.get();
    } else {
        // A reader that fails must set error: building a std::string from a null pointer is
        // undefined.
        r.error = error;
        EXPECT_EQ(sb->len, 0u) << "nothing appended on failure";
    }
    return r;
}

// Builds the expected blob from the key's numbers rather than from any text form, so it can serve
// as the reference for both readers and writers.
std::string public_blob(const TestRsaKey &tk) {
    rsa_ptr k(rsa_key_from_test_key(tk));
    strbuf *sb = strbuf_new();
    ssh_key_public_blob(k.get(), sb);
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

// The result borrows the string's bytes. A temporary passed here lasts only to the end of the full
// expression, so keep the string in a variable if the ptrlen is stored.
ptrlen pl(const std::string &s) { return make_ptrlen(s.data(), s.size()); }

// Returns the complete file text, final newline included. A null comment means no comment at all,
// which the writers treat differently from an empty one.
std::string write_form(const char *comment, const std::string &blob, int type) {
    strbuf *sb = strbuf_new();
    ssh2_write_pubkey_bs(sb, comment, pl(blob), type);
    std::string s(sb->s, sb->len);
    strbuf_free(sb);
    return s;
}

// Returns the same line as the OpenSSH form of write_form but without the newline. A null comment
// also leaves out the space that would precede it.
std::string oneline(const char *comment, const std::string &blob) {
    sfree_ptr<char> s(ssh2_pubkey_openssh_str_internal(comment, pl(blob)));
    return s.get();
}

TEST(PubkeyText, OneLineMatchesSshKeygenFiles) {
    for (int bits : {1024, 2048}) {
        const TestRsaKey &tk = openssh_rsa_key(bits);
        std::string file = read_file(tk.path + ".pub");
        std::string blob = public_blob(tk);
        // The key files on disk must carry exactly this comment, such as "test key 1024", because
        // the whole file is compared byte for byte below.
        std::string comment = "test key " + std::to_string(bits);

        EXPECT_EQ(write_form(comment.c_str(), blob, KEYFILE_SSH2_PUBLIC_OPENSSH), file);
        rsa_ptr k(rsa_key_from_test_key(tk));
        sfree_ptr<char> s(ssh2_pubkey_openssh_str({k.get(), comment.c_str()}));
        // The string form ends without a newline, so one is added before comparing it with the
        // file.
        EXPECT_EQ(std::string(s.get()) + "\n", file);

        Loaded r = load(file, false);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.alg, "ssh-rsa");
        EXPECT_EQ(r.blob, blob);
        EXPECT_TRUE(r.has_comment);
        EXPECT_EQ(r.comment, comment);
    }
}

TEST(PubkeyText, Rfc4716ConvertedBySshKeygenBothWays) {
    for (int bits : {1024, 2048}) {
        const TestRsaKey &tk = openssh_rsa_key(bits);
        std::string blob = public_blob(tk);
        std::string line = read_file(tk.path + ".pub");
        // "ssh-rsa " takes 8 characters, so the base64 field starts at index 8 and runs up to the
        // space before the comment.
        std::string base64 = line.substr(8, line.find(' ', 8) - 8);

        // Ours to OpenSSH's one-line form.
        std::string ours = write_form("a \"quoted\" \\ comment", blob, KEYFILE_SSH2_PUBLIC_RFC4716);
        std::string path = write_temp_file("ours" + std::to_string(bits) + ".rfc", ours);
        int status;
        std::string imported = run_command("ssh-keygen -i -m RFC4716 -f " + shell_quote(path), &status);
        ASSERT_EQ(status, 0) << ours;
        // Importing drops the comment, so the expected line holds only the algorithm name and the
        // base64 text.
        EXPECT_EQ(imported, "ssh-rsa " + base64 + "\n");

        // OpenSSH's RFC 4716 export to our reader.
        std::string exported = run_command("ssh-keygen -e -f " + shell_quote(tk.path + ".pub"), &status);
        ASSERT_EQ(status, 0);
        Loaded r = load(exported, true);
        ASSERT_TRUE(r.ok) << r.error << "\n" << exported;
        EXPECT_EQ(r.alg, "ssh-rsa");
        EXPECT_EQ(r.blob, blob);
        EXPECT_TRUE(r.has_comment);
        // ssh-keygen writes its own comment into the export, so only the stable part is looked
        // for, such as "2048-bit RSA".
        EXPECT_NE(r.comment.find(std::to_string(bits) + "-bit RSA"), std::string::npos) << r.comment;
    }
}

TEST(PubkeyText, Rfc4716Layout) {
    // A blob of 100 bytes: length 2, the name "xy" and 94 filler bytes. It encodes to 136 base64
    // characters, which makes lines of 64, 64 and 8. The explicit length 6 keeps the leading zero
    // bytes in the string.
    std::string blob = std::string("\0\0\0\x02xy", 6) + std::string(94, '\x5a');
    std::string s = write_form("say \"hi\" \\o/", blob, KEYFILE_SSH2_PUBLIC_RFC4716);
    std::string want = "---- BEGIN SSH2 PUBLIC KEY ----\n"
                       "Comment: \"say \\\"hi\\\" \\\\o/\"\n";
    strbuf *b64 = base64_encode_sb(pl(blob), 64);
    want += std::string(b64->s, b64->len);
    strbuf_free(b64);
    want += "---- END SSH2 PUBLIC KEY ----\n";
    EXPECT_EQ(s, want);

    Loaded r = load(s, true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.comment, "say \"hi\" \\o/");
    EXPECT_EQ(r.blob, blob);

    // Without a comment there is no header line, and an empty blob adds no body line, so the begin
    // and end lines meet.
    EXPECT_EQ(write_form(nullptr, "", KEYFILE_SSH2_PUBLIC_RFC4716),
              "---- BEGIN SSH2 PUBLIC KEY ----\n---- END SSH2 PUBLIC KEY ----\n");
}

// Header lines longer than 72 bytes are folded with a trailing backslash,
// never inside an escape pair or a UTF-8 character; our reader and
// ssh-keygen read the comment back whole.
TEST(PubkeyText, Rfc4716FoldsLongHeaderLines) {
    const TestRsaKey &tk = openssh_rsa_key(2048);
    std::string blob = public_blob(tk);
    std::string line = read_file(tk.path + ".pub");
    std::string base64 = line.substr(8, line.find(' ', 8) - 8);
    // Each round adds a letter, a backslash and a quote. The last two are escaped when written, so
    // 120 bytes grow by 80.
    std::string escapes;
    for (int i = 0; i < 40; i++)
        escapes += "a\\\"";
    // Each character here takes two bytes, C3 A9, so a fold at a fixed byte count could cut one in
    // half.
    std::string utf8;
    for (int i = 0; i < 60; i++)
        utf8 += "\xC3\xA9";
    // "Comment: " and two quotes cost 11 bytes. A comment of 62 bytes therefore gives 73, one more
    // than a line may hold, and 63 gives 74; the other three need folding by a wide margin.
    const std::string comments[] = {std::string(200, 'c'), std::string(63, 'x'),
                                    std::string(62, 'x'), escapes, utf8};
    int n = 0;
    for (const std::string &comment : comments) {
        SCOPED_TRACE(comment);
        std::string w = write_form(comment.c_str(), blob, KEYFILE_SSH2_PUBLIC_RFC4716);
        size_t header_lines = 0;
        // Walks the block line by line. Once the Comment line is found, each following line counts
        // as part of it until one ends without a backslash, where the loop stops; header_lines
        // then holds the number of physical lines.
        for (size_t at = 0, end; at < w.size(); at = end + 1) {
            end = w.find('\n', at);
            std::string l = w.substr(at, end - at);
            EXPECT_LE(l.size(), 72u) << l;
            if (l.rfind("Comment: ", 0) == 0 || header_lines > 0) {
                header_lines++;
                if (l.back() != '\\')
                    break;
                // A fold keeps an escape pair whole: the backslashes before
                // the continuation mark come in pairs.
                size_t run = 0;
                // Counts the backslashes just before the final one. Cutting the pair for a quote
                // in half would leave one backslash before the mark, an odd run; a whole escaped
                // backslash leaves two.
                while (run < l.size() - 1 && l[l.size() - 2 - run] == '\\')
                    run++;
                EXPECT_EQ(run % 2, 0u) << l;
                // A byte whose top two bits are both set starts a multi-byte UTF-8 character.
                // Finding C3 right before the mark would mean its A9 had moved to the next line.
                EXPECT_NE(static_cast<unsigned char>(l[l.size() - 2]) & 0xC0, 0xC0u) << l;
            }
        }
        // "Comment: " and the quoted comment stay on one line up to 72 bytes.
        size_t quoted = 11 + comment.size() + (comment == escapes ? 80 : 0);
        if (quoted <= 72)
            EXPECT_EQ(header_lines, 1u) << w;
        else
            EXPECT_GE(header_lines, (quoted + 70) / 71) << w;

        Loaded r = load(w, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.comment, comment);
        EXPECT_EQ(r.blob, blob);

        std::string path = write_temp_file("folded" + std::to_string(n++) + ".rfc", w);
        int status;
        std::string imported =
            run_command("ssh-keygen -i -m RFC4716 -f " + shell_quote(path), &status);
        ASSERT_EQ(status, 0) << w;
        EXPECT_EQ(imported, "ssh-rsa " + base64 + "\n");
    }
}

TEST(PubkeyText, OneLineComments) {
    std::string blob = public_blob(openssh_rsa_key(1024));
    std::string plain = oneline(nullptr, blob);
    EXPECT_EQ(plain.substr(0, 8), "ssh-rsa ");
    EXPECT_EQ(plain.find(' ', 8), std::string::npos);
    // An empty comment still writes its separating space; only a null one leaves it out.
    EXPECT_EQ(oneline("", blob), plain + " ");
    EXPECT_EQ(oneline("with  spaces", blob), plain + " with  spaces");
    // Three bytes are too few for the length field of the algorithm name, so a placeholder name is
    // written, while the blob is still encoded: 00 00 01 becomes AAAB.
    EXPECT_EQ(oneline(nullptr, std::string("\0\0\x01", 3)), "INVALID-ALGORITHM AAAB");
}

TEST(PubkeyText, ControlBytesInCommentsNeverSplitLines) {
    std::string blob = public_blob(openssh_rsa_key(1024));
    // Holds a newline, a carriage return, an escape byte and a delete byte. Unreplaced, the
    // newline would turn the rest of the comment into a second key line.
    const char *evil = "first\nssh-rsa AAAA injected\r\x1b[2Jend\x7f";
    // Each control byte becomes one space and none is dropped: the carriage return and escape give
    // two spaces before "[2J", and the delete byte gives the one at the end.
    const char *clean = "first ssh-rsa AAAA injected  [2Jend ";

    std::string one = write_form(evil, blob, KEYFILE_SSH2_PUBLIC_OPENSSH);
    EXPECT_EQ(one, oneline(nullptr, blob) + " " + clean + "\n");
    std::string rfc = write_form(evil, blob, KEYFILE_SSH2_PUBLIC_RFC4716);
    EXPECT_NE(rfc.find(std::string("Comment: \"") + clean + "\"\n"), std::string::npos);

    rsa_ptr k(rsa_key_from_test_key(openssh_rsa_key(1024)));
    // The comment is set on the key itself because ssh1_pubkey_str takes it from there, not from
    // an argument.
    k->comment.reset(dupstr(evil));
    sfree_ptr<char> s1(ssh1_pubkey_str(k.get()));
    EXPECT_EQ(strchr(s1.get(), '\n'), nullptr);
    EXPECT_EQ(strchr(s1.get(), '\r'), nullptr);
    EXPECT_NE(strstr(s1.get(), clean), nullptr);

    // Readers replace them too (a tab, an escape), and the RFC 4716
    // Comment cannot smuggle a line break through its escapes.
    Loaded r = load(oneline(nullptr, blob) + " a\tb\x1b" + "c\n", false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.comment, "a b c");
    // The comment holds a backslash followed by byte 01. Removing the escape yields a bare control
    // byte, so the replacement has to cover the unescaped text. The substr(32) drops the writer's
    // begin line, 31 characters and a newline, since this text brings its own.
    r = load("---- BEGIN SSH2 PUBLIC KEY ----\nComment: \"x\\\x01y\"\n" +
                 write_form(nullptr, blob, KEYFILE_SSH2_PUBLIC_RFC4716).substr(32),
             true);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.comment, "x y");
}

TEST(PubkeyText, LineEnds) {
    std::string blob = public_blob(openssh_rsa_key(1024));
    std::string line = oneline(nullptr, blob);
    for (const char *end : {"\n", "\r\n", "\r", ""}) {
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        // Type detection has to settle on the first line. With the empty line end, the extra text
        // simply runs on from the base64 and the type must stay the same.
        std::string file = line + end + "ignored second line\n";
        BinarySource src(file.data(), file.size());
        EXPECT_EQ(key_type_s(&src), KEYFILE_SSH2_PUBLIC_OPENSSH);
        Loaded r = load(line + end, false);
        ASSERT_TRUE(r.ok) << r.error;
        // The line end must not be taken for a comment: after "\r\n", a leftover carriage return
        // would show up here or in the blob.
        EXPECT_FALSE(r.has_comment);
        EXPECT_EQ(r.blob, blob);

        r = load(oneline("cmt", blob) + end, false);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.comment, "cmt");

        std::string rfc = write_form("c", blob, KEYFILE_SSH2_PUBLIC_RFC4716);
        // Rewrites each newline with the line end under test. An empty end keeps the newline,
        // because a block with all its lines joined would have no begin line left to recognise.
        std::string converted;
        for (char c : rfc)
            converted += c == '\n' ? std::string(*end ? end : "\n") : std::string(1, c);
        r = load(converted, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.comment, "c");
        EXPECT_EQ(r.blob, blob);
    }
}

TEST(PubkeyText, OneLineErrors) {
    std::string blob = public_blob(openssh_rsa_key(1024));
    std::string line = oneline(nullptr, blob);
    std::string b64 = line.substr(8);
    // The blob must stand on the first line, have a base64 length divisible by 4, and carry the
    // same algorithm name as the text. Dropping one character breaks the length; "ssh-rs" shows
    // that a matching prefix is not enough; AAAA decodes to three zero bytes, too short to hold a
    // name.
    struct {
        std::string text;
        const char *error;
    } rows[] = {
        {"ssh-rsa", "no key blob in OpenSSH public key file"},
        {"ssh-rsa\nAAAA", "no key blob in OpenSSH public key file"},
        {"ssh-rsa " + b64.substr(1), "invalid length for base64 data in OpenSSH public key file"},
        {"rsa-sha2-256 " + b64, "key algorithms do not match in OpenSSH public key file"},
        {"ssh-rs " + b64, "key algorithms do not match in OpenSSH public key file"},
        {"ssh-rsa AAAA", "key algorithms do not match in OpenSSH public key file"},
    };
    for (auto &r : rows) {
        Loaded l = load(r.text, false);
        EXPECT_FALSE(l.ok) << r.text;
        EXPECT_EQ(l.error, r.error) << r.text;
    }
}

TEST(PubkeyText, Rfc4716HeadersAndErrors) {
    std::string blob = public_blob(openssh_rsa_key(1024));
    // The base64 lines and the end line, without the 32-byte begin line. With a null comment there
    // is no header, so each row can put its own in front.
    std::string body = write_form(nullptr, blob, KEYFILE_SSH2_PUBLIC_RFC4716).substr(32);
    const std::string begin = "---- BEGIN SSH2 PUBLIC KEY ----\n";
    // The end line is 30 bytes with its newline: removing 30 drops it, removing 5 takes just the
    // closing dashes and newline. AAA= decodes to two bytes, fewer than a length field. AAAAEGFi
    // claims a name of 16 bytes with two left, and gAAAAGFi a length of 0x80000000, which would be
    // negative as a signed 32-bit number.
    struct {
        const char *what;
        std::string text;
        const char *error; // null: loads
        const char *comment;
    } rows[] = {
        {"plain", begin + body, nullptr, nullptr},
        {"ignored headers", begin + "Subject: me\nx-tag: 1\n" + body, nullptr, nullptr},
        {"later comment wins", begin + "Comment: one\nComment: \"two\"\n" + body, nullptr, "two"},
        {"one-sided quote kept", begin + "Comment: \"open\n" + body, nullptr, "\"open"},
        // A trailing backslash continues a header line (RFC 4716 3.3).
        {"continued comment", begin + "Comment: \"one \\\ntwo\"\n" + body, nullptr, "one two"},
        {"continued twice", begin + "Subject: a\\\nb\\\nc\nComment: x\n" + body, nullptr, "x"},
        {"empty lines in body", begin + "\n" + body.substr(0, 64) + "\n\n" + body.substr(64),
         nullptr, nullptr},
        {"bad begin", "---- BEGIN SSH2 PUBLIC KEY ---\n" + body,
         "invalid begin line in SSH-2 public key file", nullptr},
        {"unknown header", begin + "Private: 1\n" + body,
         "unrecognised header in SSH-2 public key file", nullptr},
        {"bad end", begin + body.substr(0, body.size() - 5) + "-\n",
         "invalid end line in SSH-2 public key file", nullptr},
        {"no end", begin + body.substr(0, body.size() - 30),
         "invalid end line in SSH-2 public key file", nullptr},
        {"too little", begin + "AAA=\n---- END SSH2 PUBLIC KEY ----\n",
         "not enough data in SSH-2 public key file", nullptr},
        {"bad prefix", begin + "AAAAEGFi\n---- END SSH2 PUBLIC KEY ----\n",
         "invalid algorithm prefix in SSH-2 public key file", nullptr},
        {"top bit prefix", begin + "gAAAAGFi\n---- END SSH2 PUBLIC KEY ----\n",
         "invalid algorithm prefix in SSH-2 public key file", nullptr},
    };
    for (auto &r : rows) {
        Loaded l = load(r.text, true);
        if (r.error) {
            EXPECT_FALSE(l.ok) << r.what;
            EXPECT_EQ(l.error, r.error) << r.what;
        } else {
            ASSERT_TRUE(l.ok) << r.what << ": " << l.error;
            EXPECT_EQ(l.blob, blob) << r.what;
            EXPECT_EQ(l.has_comment, r.comment != nullptr) << r.what;
            if (r.comment) {
                EXPECT_EQ(l.comment, r.comment) << r.what;
            }
        }
    }
    // The algorithm name is taken as it stands, not looked up.
    Loaded l = load(begin + "AAAAAmFi\n---- END SSH2 PUBLIC KEY ----\n", true);
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.alg, "ab");
}

TEST(PubkeyText, Ssh1LineAndBlobNames) {
    rsa_key key;
    key.exponent.reset(mp_from_integer(37));
    // 0xC5 is 197, which needs 8 bits. The line gives bit count, exponent and modulus in decimal.
    key.modulus.reset(mp_from_integer(0xC5));
    EXPECT_STREQ(sfree_ptr<char>(ssh1_pubkey_str(&key)).get(), "8 37 197");
    // As in the SSH-2 form, an empty comment adds a trailing space and a null one does not.
    key.comment.reset(dupstr(""));
    EXPECT_STREQ(sfree_ptr<char>(ssh1_pubkey_str(&key)).get(), "8 37 197 ");
    freersakey(&key);

    std::string blob = public_blob(openssh_rsa_key(1024));
    ptrlen name = pubkey_blob_to_alg_name(pl(blob));
    EXPECT_TRUE(ptrlen_eq_string(name, "ssh-rsa"));
    EXPECT_EQ(pubkey_blob_to_alg(pl(blob)), &ssh_rsa);
    // The length field says 9 but three bytes follow, so the name comes back empty instead of
    // reaching past the end.
    EXPECT_EQ(pubkey_blob_to_alg_name(pl(std::string("\0\0\0\x09ssh", 7))).len, 0u);
    // Here the name is well formed but matches no known algorithm, which gives null. The literal
    // is split because a, b and c are hex digits and would extend \x03.
    EXPECT_EQ(pubkey_blob_to_alg(pl(std::string("\0\0\0\x03""abc", 7))), nullptr);
}

// The statement runs in a child process, which must die with "keytype" in its error output. An
// SSH-1 type has no SSH-2 text form, so the writer must stop rather than return something.
TEST(PubkeyTextDeathTest, WriterType) {
    EXPECT_DEATH(write_form(nullptr, "", KEYFILE_SSH1_PUBLIC), "keytype");
}

} // namespace
