// The frame codec: encoders against the engine's own frame driver and the
// fixed vectors, decoding of every helper frame type, truncation, fallbacks
// and the stream splitting of FrameDecoder.
#include <map>
#include <set>
#include <random>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTimeZone>

#include "core/client/frame_decoder.h"
#include "core/client/frame_encoder.h"
#include "core/client/tests/test_bytes.h"

namespace vendrel {
namespace {

using test::Bytes;
using test::frame;
namespace SP = SessionProtocol;

QByteArray unhex(const char *hex) { return QByteArray::fromHex(hex); }

// Runs a Python script that prints one vector per line as a name and its bytes in hex, and returns
// them by name. If the script cannot run, the checks here record the failure and the map comes
// back empty, which then stops the caller at its size check.
std::map<std::string, QByteArray> driverVectors() {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(VN_SOURCE_DIR "/core/client/tests/framedriver_vectors.py")});
    // waitForFinished() drives the process itself, so no event loop has to run; the script gets up
    // to a minute.
    EXPECT_TRUE(p.waitForFinished(60000));
    // The script's error output is read only when this check fails, and then becomes part of the
    // report.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    std::map<std::string, QByteArray> out;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // The empty piece that split() leaves after a final newline has one part, not two, and is
        // skipped here.
        if (parts.size() == 2)
            out[parts[0].toStdString()] = QByteArray::fromHex(parts[1]);
    }
    return out;
}

// Builds the same frames with our encoders and with the driver script and compares them by name. A
// vector must be added on both sides under the same name, or the test fails.
TEST(Encoders, MatchTheEngineFrameDriver) {
    const Secret pw("pw");
    std::vector<Secret> two;
    // The ä is the two bytes c3 a4 in UTF-8, so this answer is four characters but five bytes
    // long. The second answer is empty and must still take its place in the reply.
    two.emplace_back("p\xc3\xa4ss");
    two.emplace_back("");
    // The change_settings keys are chosen for their order: U+10000 sorts before U+FF5E by UTF-16
    // unit, since its first surrogate is D800, but after it by code point or UTF-8 byte. The
    // vector therefore pins down which order goes on the wire. The input vector passes its length,
    // 5, so that the NUL and the byte behind it are part of the data.
    std::map<std::string, QByteArray> ours = {
        {"open", SP::settingsFrame(SP::SettingsCommand::open,
                                   {{QStringLiteral("PortNumber"), QStringLiteral("22")},
                                    {QStringLiteral("HostName"), QStringLiteral("h\u00e9")}})},
        {"open_empty", SP::settingsFrame(SP::SettingsCommand::open, {})},
        {"change_settings",
         SP::settingsFrame(SP::SettingsCommand::changeSettings,
                           {{QString::fromUcs4(U"\U00010000"), QStringLiteral("a")},
                            {QString::fromUcs4(U"\uff5e"), QStringLiteral("b")},
                            {QStringLiteral("A"), QString()}})},
        {"open_sftp", SP::settingsFrame(SP::SettingsCommand::openSftp,
                                        {{QStringLiteral("UserName"), QStringLiteral("u")},
                                         {QStringLiteral("HostName"), QStringLiteral("x")}})},
        {"input", SP::inputFrame(QByteArrayView("ls\r\0\xff", 5))},
        {"resize", SP::resizeFrame(80, 24)},
        {"resize_max", SP::resizeFrame(0, 0xFFFFFFFF)},
        {"prompt_cancel", SP::promptReplyFrame(7, std::nullopt)},
        {"prompt_one", SP::promptReplyFrame(7, std::vector<Secret>{Secret("x")})},
        {"prompt_empty", SP::promptReplyFrame(9, std::vector<Secret>{})},
        {"prompt_two", SP::promptReplyFrame(PromptRequest{0xFFFFFFFE, {}, {}, true, false, {}}, two)},
        {"hostkey_abort", SP::hostKeyReplyFrame(3, HostKeyDecision::abort)},
        {"hostkey_once", SP::hostKeyReplyFrame(3, HostKeyDecision::connectOnce)},
        {"hostkey_accept", SP::hostKeyReplyFrame(HostKeyRequest{3, {}, 0, {}, {}, {}},
                                                 HostKeyDecision::accept)},
        {"dialog_yes", SP::dialogReplyFrame(4, true)},
        {"dialog_no", SP::dialogReplyFrame(DialogRequest{4, DialogRequest::Kind::weakCrypto, {}},
                                           false)},
        {"logfile_cancel", SP::logFileChoiceFrame(5, LogFileChoice::cancel)},
        {"logfile_append", SP::logFileChoiceFrame(5, LogFileChoice::append)},
        {"logfile_overwrite", SP::logFileChoiceFrame(5, LogFileChoice::overwrite)},
        {"special", SP::specialFrame(12, -1)},
        {"special_marker", SP::specialFrame(SessionSpecial{{}, SessionSpecial::submenuCode, 0})},
        {"close", SP::closeFrame()},
        {"sftp_cancel", SP::sftpCancelFrame(77)},
        {"keygen_generate", SP::keygenGenerateFrame(QStringLiteral("rsa"), 2048,
                                                    QStringLiteral("me@host"), pw, 2)},
        {"keygen_generate_plain",
         SP::keygenGenerateFrame(QStringLiteral("ed25519"), 0, QString(), Secret(), 3)},
        {"keygen_convert", SP::keygenConvertFrame(QByteArrayView("KEY\0\xff", 5), pw, 3)},
    };
    // Codes 1 to 9 are all the operations, with request ids 101 to 109 to tell the frames apart.
    // The optional is dereferenced directly, so sftpOpFromRaw() must accept each of these codes.
    // The map key comes from sftpOpName(), as in sftp_ls, so renaming an operation there also
    // changes the name the script has to print.
    for (unsigned code = 1; code <= 9; ++code) {
        const SftpOp op = *sftpOpFromRaw(code);
        // A second path is always supplied; only three operations send it.
        ours[std::string("sftp_") + sftpOpName(op)] =
            SP::sftpOpFrame(100 + code, op, QStringLiteral("/src/\u00fc"), QStringLiteral("dst"));
    }

    const auto theirs = driverVectors();
    // Equal sizes, together with each driver name being found below, mean that both sides hold the
    // same names. Without this check a vector present only on our side would go unnoticed.
    ASSERT_EQ(theirs.size(), ours.size());
    for (const auto &[name, bytes] : theirs) {
        ASSERT_TRUE(ours.count(name)) << name;
        // Compared as hex text so that a failure prints readable bytes.
        EXPECT_EQ(ours[name].toHex().toStdString(), bytes.toHex().toStdString()) << name;
    }
}

// Spells out the frame layout without needing the script: a type byte, a four-byte big-endian
// payload length, then the payload. The cancelled reply is 04, length 5, id 7 and a closing 00.
// One answer is 04, length 10, id 7, then 01, the string length 1 and 78 for x, which makes 4 + 1
// + 4 + 1 bytes.
TEST(Encoders, FixedVectors) {
    EXPECT_EQ(SP::promptReplyFrame(7, std::nullopt), unhex("04000000050000000700"));
    EXPECT_EQ(SP::promptReplyFrame(7, std::vector<Secret>{Secret("x")}),
              unhex("040000000a00000007010000000178"));
    EXPECT_EQ(SP::closeFrame(), unhex("0800000000"));
    const QByteArray open = SP::settingsFrame(
        SP::SettingsCommand::open, {{QStringLiteral("PortNumber"), QStringLiteral("22")},
                                    {QStringLiteral("HostName"), QStringLiteral("a")}});
    // PortNumber is listed first above, yet HostName has to come first in the frame: the order of
    // the keys counts, not the order in which they were given.
    EXPECT_LT(open.indexOf("HostName"), open.indexOf("PortNumber"));
    EXPECT_EQ(SP::settingsFrame(SP::SettingsCommand::changeSettings, {}), unhex("0900000000"));
    // Both calls pass a second path, but only rename sends it. The ls payload is id, operation and
    // one string, 4 + 1 + 5 = 10 bytes (0a); rename adds another string of 5 bytes and reaches 15
    // (0f).
    EXPECT_EQ(SP::sftpOpFrame(1, SftpOp::ls, QStringLiteral("a"), QStringLiteral("b")),
              unhex("0b0000000a00000001010000000161"));
    EXPECT_EQ(SP::sftpOpFrame(1, SftpOp::rename, QStringLiteral("a"), QStringLiteral("b")),
              unhex("0b0000000f000000010600000001610000000162"));
}

// -- decoding -----------------------------------------------------------------

struct DecodeCase {
    // Shown by SCOPED_TRACE beside a failed check, to tell which case it was.
    const char *name;
    std::uint8_t type;
    QByteArray payload; // every byte needed: each shorter prefix is truncated
    SessionEvent expected;
};

QDateTime utc(qint64 secs) { return QDateTime::fromSecsSinceEpoch(secs, QTimeZone::utc()); }

// The cases serve two tests: one cuts each payload at every length, the other joins all of them
// into one stream. For the first, the output case holds the stream byte alone, because output with
// data would still decode after losing its tail. For the second, two neighbouring output cases of
// the same stream would be merged and upset the expected event count.
std::vector<DecodeCase> decodeCases() {
    const QList<DialogTextItem> items = {{DialogTextItem::Kind::scaryHeading, QStringLiteral("W")},
                                         {DialogTextItem::Kind::moreInfoValueBlob, QString()}};
    // The wire form of the items above: a count, then a kind byte and a string for each. The host
    // key and dialog cases both end with it.
    const QByteArray itemBytes = Bytes().u32(2).u8(2).str("W").u8(8).str("");
    // This entry goes out with attribute flags 0xD, which give size, permissions and mtime. The
    // next one goes out with 0x2, which gives none of the three, so its attributes stay empty
    // although the values 1, 2 and 3 are passed along.
    SftpEntry file{QStringLiteral("f"), QStringLiteral("-rw"), {42, 0100644, utc(1700000000)}};
    SftpEntry bare{QStringLiteral("g"), QStringLiteral("l"), {}};
    // The explicit length keeps the NUL and the V behind it; a string_view made from the bare
    // literal would end after the Z. The key file must come through as binary data.
    KeygenResult key{Secret(std::string_view("Z\0V", 3)), Secret("OSSH"), QStringLiteral("ssh-ed25519 A c"),
                     QStringLiteral("---- BEGIN\n"), QStringLiteral("ssh-ed25519 255 SHA256:x"),
                     QStringLiteral("Ed25519")};
    // Signedness differs by field: 0xFFFFFFFF becomes -1 as an exit status or a special's
    // argument, while the special codes 0xFFFFFFFC and 0xFFFFFFFD stay unsigned and match the
    // separator and submenu markers. The progress case uses 1 << 40 and the largest 64-bit value,
    // which a 32-bit read would cut short.
    return {
        {"hello", VN_FRAME_HELLO, Bytes().u32(1).str("Unidentified build"),
         HelloEvent{1, QStringLiteral("Unidentified build")}},
        {"output-stream-only", VN_FRAME_OUTPUT, Bytes().u8(0), OutputEvent{{}, false}},
        {"eventLog", VN_FRAME_EVENTLOG, Bytes().str("Settings changed"),
         EventLogEvent{QStringLiteral("Settings changed")}},
        {"prompt", VN_FRAME_PROMPT,
         Bytes().u32(9).str("N").str("I").u8(1).u8(0).u32(2).str("Password: ").u8(0).str("OTP").u8(1),
         PromptEvent{{9, QStringLiteral("N"), QStringLiteral("I"), true, false,
                      {{QStringLiteral("Password: "), false}, {QStringLiteral("OTP"), true}}}}},
        {"prompt-empty-set", VN_FRAME_PROMPT, Bytes().u32(1).str("").str("").u8(0).u8(1).u32(0),
         PromptEvent{{1, {}, {}, false, true, {}}}},
        {"hostKey", VN_FRAME_HOSTKEY,
         Bytes().u32(3).str("h").u32(2222).str("ssh-ed25519").str("0x1,0x2").raw(itemBytes),
         HostKeyEvent{{3, QStringLiteral("h"), 2222, QStringLiteral("ssh-ed25519"),
                       QStringLiteral("0x1,0x2"), items}}},
        {"dialog", VN_FRAME_DIALOG, Bytes().u32(4).u8(2).raw(itemBytes),
         DialogEvent{{4, DialogRequest::Kind::logFileExists, items}}},
        {"fatal", VN_FRAME_FATAL, Bytes().str("Connection refused"),
         FatalEvent{QStringLiteral("Connection refused")}},
        {"nonFatal", VN_FRAME_NONFATAL, Bytes().str("n"), NonFatalEvent{QStringLiteral("n")}},
        {"echoEdit", VN_FRAME_ECHOEDIT, Bytes().u8(1).u8(0), EchoEditEvent{true, false}},
        {"exit", VN_FRAME_EXIT, Bytes().u32(0xFFFFFFFF).str("boom"),
         ExitEvent{-1, QStringLiteral("boom")}},
        {"specials", VN_FRAME_SPECIALS,
         Bytes().u32(3).str("Break").u32(12).u32(0xFFFFFFFF).str("").u32(0xFFFFFFFC).u32(0)
             .str("Signals").u32(0xFFFFFFFD).u32(0),
         SpecialsEvent{{{QStringLiteral("Break"), 12, -1},
                        {{}, SessionSpecial::separatorCode, 0},
                        {QStringLiteral("Signals"), SessionSpecial::submenuCode, 0}}}},
        {"sftpReady", VN_FRAME_SFTP_READY, Bytes().str("/home/u"),
         SftpReadyEvent{QStringLiteral("/home/u")}},
        {"sftpEntries", VN_FRAME_SFTP_ENTRIES,
         Bytes().u32(5).u8(1).u32(2).str("f").str("-rw").attrs(0xD, 42, 0100644, 1700000000)
             .str("g").str("l").attrs(0x2, 1, 2, 3),
         SftpEntriesEvent{5, QList<SftpEntry>{file, bare}, {}}},
        {"sftpEntries-error", VN_FRAME_SFTP_ENTRIES, Bytes().u32(5).u8(0).str("No such file"),
         SftpEntriesEvent{5, std::nullopt, QStringLiteral("No such file")}},
        {"sftpAttrs", VN_FRAME_SFTP_ATTRS, Bytes().u32(6).u8(1).attrs(0x1, 7, 0, 0),
         SftpAttrsEvent{6, SftpAttrs{7, {}, {}}, {}}},
        {"sftpAttrs-error", VN_FRAME_SFTP_ATTRS, Bytes().u32(6).u8(0).str("denied"),
         SftpAttrsEvent{6, std::nullopt, QStringLiteral("denied")}},
        {"sftpResult", VN_FRAME_SFTP_RESULT, Bytes().u32(7).u8(0).str("exists"),
         SftpResultEvent{7, QStringLiteral("exists")}},
        {"sftpProgress", VN_FRAME_SFTP_PROGRESS, Bytes().u32(8).u64(1ull << 40).u64(~0ull),
         SftpProgressEvent{8, 1ull << 40, ~0ull}},
        {"sftpDone", VN_FRAME_SFTP_DONE, Bytes().u32(9).u8(1), SftpDoneEvent{9, {}}},
        {"keygenResult", VN_FRAME_KEYJOB_RESULT,
         Bytes().u8(1).str(QByteArray("Z\0V", 3)).str("OSSH").str("ssh-ed25519 A c")
             .str("---- BEGIN\n").str("ssh-ed25519 255 SHA256:x").str("Ed25519"),
         KeygenResultEvent{key, {}}},
        {"keygenResult-error", VN_FRAME_KEYJOB_RESULT, Bytes().u8(0).str("malformed request"),
         KeygenResultEvent{std::nullopt, QStringLiteral("malformed request")}},
        {"keygenProgress", VN_FRAME_KEYJOB_PROGRESS, Bytes().u32(99), KeygenProgressEvent{99}},
    };
}

TEST(Decode, EveryTypeWholeAndAtEveryTruncation) {
    // Collects the frame types covered, for the completeness check after the loop.
    std::set<int> seen;
    for (const DecodeCase &c : decodeCases()) {
        SCOPED_TRACE(c.name);
        seen.insert(c.type);
        FrameDecodeResult whole = decodeFrame(c.type, c.payload);
        // These two are assertions because the event is dereferenced right after them.
        ASSERT_EQ(whole.error, DecodeError::none);
        ASSERT_TRUE(whole.event.has_value());
        EXPECT_EQ(whole.event->type(), c.type);
        EXPECT_TRUE(*whole.event == c.expected) << describe(*whole.event).toStdString();
        // Tries each strict prefix, the empty one included. The sftpProgress payload of 4 + 8 + 8
        // bytes, for example, is cut in 20 ways, and each must report truncation without handing
        // out a partly filled event.
        for (qsizetype n = 0; n < c.payload.size(); ++n) {
            FrameDecodeResult cut = decodeFrame(c.type, c.payload.first(n));
            EXPECT_EQ(cut.error, DecodeError::truncated) << "prefix " << n;
            EXPECT_FALSE(cut.event.has_value());
        }
        // Bytes after the last field are ignored (output takes them as data).
        if (c.type != VN_FRAME_OUTPUT) {
            FrameDecodeResult longer = decodeFrame(c.type, c.payload + QByteArray("\x01zz", 3));
            ASSERT_TRUE(longer.event.has_value());
            EXPECT_TRUE(*longer.event == c.expected);
        }
    }
    // The number of distinct types seen must equal the number from VN_FRAME_HELLO to
    // VN_FRAME_KEYJOB_PROGRESS. A type added after the last one needs a new upper bound here as
    // well as a case.
    EXPECT_EQ(seen.size(), std::size_t(VN_FRAME_KEYJOB_PROGRESS - VN_FRAME_HELLO + 1));
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. If
// no event came, a default SessionEvent is returned instead of dereferencing an empty optional.
SessionEvent decodeOk(std::uint8_t type, const QByteArray &payload) {
    FrameDecodeResult r = decodeFrame(type, payload);
    EXPECT_EQ(r.error, DecodeError::none);
    EXPECT_TRUE(r.event.has_value());
    return r.event ? *r.event : SessionEvent();
}

TEST(Decode, FallbacksAndFlags) {
    // Unknown dialog kinds are confirmations; unknown item kinds paragraphs.
    auto dialog = decodeOk(VN_FRAME_DIALOG, Bytes().u32(1).u8(7).u32(1).u8(12).str("t"));
    EXPECT_EQ(dialog.get<DialogEvent>()->request.kind, DialogRequest::Kind::weakCrypto);
    EXPECT_EQ(dialog.get<DialogEvent>()->request.text.value(0).kind,
              DialogTextItem::Kind::paragraph);
    // The known item kinds, 0 to 8, must come through unchanged, so that the paragraph fallback
    // applies only beyond them.
    for (unsigned k = 0; k <= 8; ++k) {
        auto e = decodeOk(VN_FRAME_DIALOG, Bytes().u32(1).u8(1).u32(1).u8(std::uint8_t(k)).str(""));
        EXPECT_EQ(toRaw(e.get<DialogEvent>()->request.text.value(0).kind), k);
        EXPECT_EQ(e.get<DialogEvent>()->request.kind, DialogRequest::Kind::weakCachedHostKey);
    }
    // Any nonzero byte is true.
    for (std::uint8_t b : {std::uint8_t(2), std::uint8_t(0xFF)}) {
        auto echo = decodeOk(VN_FRAME_ECHOEDIT, Bytes().u8(b).u8(b));
        EXPECT_EQ(*echo.get<EchoEditEvent>(), (EchoEditEvent{true, true}));
        // A nonzero status means success, so the string after it is not taken for an error
        // message.
        auto done = decodeOk(VN_FRAME_SFTP_DONE, Bytes().u32(1).u8(b).str("ignored"));
        EXPECT_EQ(*done.get<SftpDoneEvent>(), (SftpDoneEvent{1, {}}));
        auto prompt = decodeOk(VN_FRAME_PROMPT, Bytes().u32(1).str("").str("").u8(b).u8(b).u32(0));
        EXPECT_TRUE(prompt.get<PromptEvent>()->request.toServer);
        EXPECT_TRUE(prompt.get<PromptEvent>()->request.fromServer);
    }
    // Output: only stream byte 1 is standard error.
    EXPECT_EQ(*decodeOk(VN_FRAME_OUTPUT, Bytes().u8(1).raw("ab")).get<OutputEvent>(),
              (OutputEvent{"ab", true}));
    EXPECT_EQ(*decodeOk(VN_FRAME_OUTPUT, Bytes().u8(2).raw("ab")).get<OutputEvent>(),
              (OutputEvent{"ab", false}));
    // An echoEdit of three bytes decodes from the first two.
    EXPECT_EQ(*decodeOk(VN_FRAME_ECHOEDIT, Bytes().u8(0).u8(1).u8(1)).get<EchoEditEvent>(),
              (EchoEditEvent{false, true}));
    // Invalid UTF-8 is repaired, never an error.
    auto log = decodeOk(VN_FRAME_EVENTLOG, Bytes().str(QByteArray("a\xff\xc3(b")));
    // The byte ff cannot occur in UTF-8, and c3 opens a two-byte sequence that the parenthesis
    // does not continue. Each becomes one U+FFFD, and the parenthesis itself is kept.
    EXPECT_EQ(log.get<EventLogEvent>()->line, QStringLiteral("a\ufffd\ufffd(b"));
    // An unknown type is no event and no error.
    FrameDecodeResult unknown = decodeFrame(200, "abc");
    EXPECT_EQ(unknown.error, DecodeError::none);
    EXPECT_FALSE(unknown.event.has_value());
}

TEST(Decode, OkAndNotOkReplies) {
    // Success carries nothing more, whatever follows.
    auto result = decodeOk(VN_FRAME_SFTP_RESULT, Bytes().u32(2).u8(1).str("trailing"));
    EXPECT_EQ(*result.get<SftpResultEvent>(), (SftpResultEvent{2, {}}));
    auto entries = decodeOk(VN_FRAME_SFTP_ENTRIES, Bytes().u32(3).u8(1).u32(0).str("x"));
    ASSERT_TRUE(entries.get<SftpEntriesEvent>()->entries.has_value());
    // An empty listing is a success: the list exists, holds nothing and comes with no error text.
    EXPECT_TRUE(entries.get<SftpEntriesEvent>()->entries->isEmpty());
    EXPECT_TRUE(entries.get<SftpEntriesEvent>()->error.isEmpty());
    auto attrs = decodeOk(VN_FRAME_SFTP_ATTRS, Bytes().u32(4).u8(1).attrs(0, 1, 2, 3).str("x"));
    // With flags of 0 all three attributes stay unset, whatever values were supplied.
    EXPECT_EQ(attrs.get<SftpAttrsEvent>()->attrs, SftpAttrs{});
    auto failed = decodeOk(VN_FRAME_SFTP_DONE, Bytes().u32(5).u8(0).str("Cancelled").raw("zz"));
    EXPECT_EQ(failed.get<SftpDoneEvent>()->error, QStringLiteral("Cancelled"));
    auto keyFailed = decodeOk(VN_FRAME_KEYJOB_RESULT, Bytes().u8(0).str("wrong passphrase").u8(1));
    EXPECT_FALSE(keyFailed.get<KeygenResultEvent>()->result.has_value());
    // An empty list and no list differ.
    EXPECT_FALSE(SessionEvent(SftpEntriesEvent{1, QList<SftpEntry>{}, {}}) ==
                 SessionEvent(SftpEntriesEvent{1, std::nullopt, {}}));
}

// Each payload announces a huge count or length and ends soon after. The decoder has to notice by
// running out of bytes; one that reserved room for the announced count first would ask for
// gigabytes.
TEST(Decode, HugeCountsAllocateNothingBig) {
    const std::pair<std::uint8_t, QByteArray> cases[] = {
        {VN_FRAME_PROMPT, Bytes().u32(1).str("").str("").u8(0).u8(0).u32(0xFFFFFFFF)},
        {VN_FRAME_HOSTKEY, Bytes().u32(1).str("").u32(0).str("").str("").u32(0xFFFFFFFF)},
        {VN_FRAME_DIALOG, Bytes().u32(1).u8(0).u32(0xFFFFFFFF).u8(0).str("")},
        {VN_FRAME_SPECIALS, Bytes().u32(0xFFFFFFFF).str("a").u32(1).u32(1)},
        {VN_FRAME_SFTP_ENTRIES, Bytes().u32(1).u8(1).u32(0xFFFFFFFF)},
        {VN_FRAME_EVENTLOG, Bytes().u32(0xFFFFFFFF).raw("abc")},
        {VN_FRAME_KEYJOB_RESULT, Bytes().u8(1).u32(0xFFFFFFF0)},
    };
    for (const auto &[type, payload] : cases) {
        FrameDecodeResult r = decodeFrame(type, payload);
        EXPECT_EQ(r.error, DecodeError::truncated) << int(type);
    }
}

// -- the stream ---------------------------------------------------------------

TEST(FrameDecoder, HeaderLimit) {
    FrameDecoder over;
    // Type 81 is output, and the length 04000001 is one byte over the limit of 04000000, which is
    // 64 MiB. The header alone is enough for the refusal; no payload has to arrive.
    const QByteArray tooBig = unhex("8104000001");
    for (int i = 0; i < 2; ++i) { // the header stays, so it fails again
        FrameDecoder::Result r = over.feed(i == 0 ? tooBig : QByteArray("more"));
        EXPECT_EQ(r.error, DecodeError::protocolError);
        EXPECT_EQ(r.errorType, VN_FRAME_OUTPUT);
    }
    FrameDecoder atLimit;
    FrameDecoder::Result r = atLimit.feed(unhex("8104000000"));
    EXPECT_EQ(r.error, DecodeError::none);
    EXPECT_TRUE(r.events.empty());
    // A length exactly at the limit is accepted, and the five header bytes wait in the buffer for
    // their payload.
    EXPECT_EQ(atLimit.buffered(), 5);
}

TEST(FrameDecoder, MergingSkippingAndErrors) {
    const QByteArray out = frame(VN_FRAME_OUTPUT, "\0a" + QByteArray());
    // Output has no inner length, its data being all that follows the stream byte, so raw() is
    // used here; the log line below is a counted string and takes str().
    auto outFrame = [](bool err, const char *data) {
        return frame(VN_FRAME_OUTPUT, Bytes().u8(err ? 1 : 0).raw(data));
    };
    auto logFrame = [](const char *line) { return frame(VN_FRAME_EVENTLOG, Bytes().str(line)); };
    {
        FrameDecoder d;
        // Neighbouring output frames of one stream within a single feed come out as one event.
        auto r = d.feed(outFrame(false, "a") + outFrame(false, "b") + outFrame(false, "c"));
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].get<OutputEvent>()->data, "abc");
    }
    {
        FrameDecoder d;
        // A change of stream ends a run, so the order of standard output and standard error is
        // preserved.
        auto r = d.feed(outFrame(false, "a") + outFrame(true, "b") + outFrame(false, "c"));
        ASSERT_EQ(r.events.size(), 3u);
        EXPECT_TRUE(r.events[1].get<OutputEvent>()->isStderr);
    }
    {
        FrameDecoder d;
        // The unknown type 200 is skipped by its length, so the frame behind it is still found.
        auto r = d.feed(logFrame("one") + frame(200, "xyz") + logFrame("two"));
        ASSERT_EQ(r.events.size(), 2u);
        EXPECT_EQ(r.events[1].get<EventLogEvent>()->line, QStringLiteral("two"));
    }
    {
        // A short frame fails the call and is consumed; the next decodes.
        FrameDecoder d;
        auto r = d.feed(logFrame("lost") + frame(VN_FRAME_ECHOEDIT, "\1") + logFrame("partial"));
        EXPECT_EQ(r.error, DecodeError::truncated);
        EXPECT_EQ(r.errorType, VN_FRAME_ECHOEDIT);
        // Even the line "lost", which stood before the short frame, is not delivered by the failed
        // call. The frame after it stays buffered, and the empty feed below is enough to bring it
        // out.
        EXPECT_TRUE(r.events.empty());
        r = d.feed({});
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].get<EventLogEvent>()->line, QStringLiteral("partial"));
    }
    // Output split across two feeds stays two events.
    FrameDecoder d;
    // This frame is 8 bytes: 5 of header, the stream byte and two of data. The first 6 bytes yield
    // nothing, as the frame is incomplete; the second feed completes it and joins it with z into
    // one event.
    const QByteArray two = outFrame(false, "xy");
    EXPECT_TRUE(d.feed(two.first(6)).events.empty());
    EXPECT_EQ(d.feed(two.sliced(6) + outFrame(false, "z")).events.size(), 1u);
    (void)out;
}

// Joins output across calls, so different splits compare equal.
std::vector<SessionEvent> feedAll(const QByteArray &stream, const std::vector<qsizetype> &cuts) {
    FrameDecoder d;
    std::vector<SessionEvent> all;
    // Each cut is the offset at which one feed ends, so cuts must not decrease and the last has to
    // be the stream's length. A repeated offset feeds an empty piece.
    qsizetype pos = 0;
    for (qsizetype cut : cuts) {
        auto r = d.feed(QByteArrayView(stream).sliced(pos, cut - pos));
        EXPECT_EQ(r.error, DecodeError::none);
        all.insert(all.end(), r.events.begin(), r.events.end());
        pos = cut;
    }
    // All bytes must have been used up; a leftover would mean an unfinished frame.
    EXPECT_EQ(d.buffered(), 0);
    return mergeOutput(std::move(all));
}

TEST(FrameDecoder, WholeByteWiseAndRandomSplitsAgree) {
    QByteArray stream;
    for (const DecodeCase &c : decodeCases())
        stream += frame(c.type, c.payload);
    stream += frame(VN_FRAME_OUTPUT, Bytes().u8(0).raw("x")) +
              frame(VN_FRAME_OUTPUT, Bytes().u8(0).raw("y")) + frame(201, "") +
              frame(VN_FRAME_OUTPUT, Bytes().u8(1).raw("e")) +
              frame(VN_FRAME_OUTPUT, Bytes().u8(0).raw("z"));

    const auto whole = feedAll(stream, {stream.size()});
    // Each case gives one event. Of the five frames added above, x and y join, type 201 gives
    // nothing, and e and z stay apart because their streams differ, which makes three more.
    EXPECT_EQ(whole.size(), decodeCases().size() + 3);
    std::vector<qsizetype> bytewise;
    for (qsizetype i = 1; i <= stream.size(); ++i)
        bytewise.push_back(i);
    EXPECT_TRUE(feedAll(stream, bytewise) == whole);
    // The fixed seed repeats the same splits on each run, so a failing round can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 50; ++round) {
        std::vector<qsizetype> cuts;
        for (qsizetype pos = 0; pos < stream.size();) {
            // Steps are 0 to 39 bytes long, so cuts fall inside headers as well as payloads, and a
            // step of 0 also tries an empty feed.
            pos = std::min(stream.size(), pos + qsizetype(rng() % 40));
            cuts.push_back(pos);
        }
        EXPECT_TRUE(feedAll(stream, cuts) == whole) << "round " << round;
    }
}

TEST(FrameDecoder, LargeFrameInSmallPiecesIsOneEvent) {
    QByteArray data(10'000'000, Qt::Uninitialized);
    // As 7 is odd, the pattern runs through all 256 byte values before it repeats.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QByteArray stream = frame(VN_FRAME_OUTPUT, Bytes().u8(0).raw(data));
    FrameDecoder d;
    int events = 0;
    for (qsizetype pos = 0; pos < stream.size(); pos += 4096) {
        auto r = d.feed(QByteArrayView(stream).sliced(pos, std::min<qsizetype>(4096, stream.size() - pos)));
        for (const SessionEvent &e : r.events) {
            ++events;
            // The event may come only with the last piece: the stream is 10,000,006 bytes, so that
            // is the 2,442nd, and the pieces before it must yield nothing.
            EXPECT_EQ(pos + 4096 >= stream.size(), true);
            EXPECT_TRUE(e.get<OutputEvent>()->data == data);
        }
    }
    EXPECT_EQ(events, 1);
}

} // namespace
} // namespace vendrel
