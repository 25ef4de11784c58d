// Account names and the choice of saved secret for a helper's prompt.
#include "core/secrets/keychain_store.h"

#include "core/client/session_types.h"
#include "core/secrets/utf8_check.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace vendrel;
using Settings = QMap<QString, QString>;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

// These names are the keys under which secrets already sit in the keyring. A change to the format
// would leave existing items unfound, so the exact text is pinned here.
TEST(KeychainAccounts, NamesAreThePlainConcatenation) {
    EXPECT_EQ(KeychainStore::passwordAccount(s("ssh"), s("alice"), s("192.0.2.7"), s("22")),
              s("password:ssh:alice@192.0.2.7:22"));
    // Empty parts keep their separators, so the name still has its full shape.
    EXPECT_EQ(KeychainStore::passwordAccount({}, {}, {}, {}), s("password::@:"));
    // No escaping: the parts' own colons and "@" stay as they are.
    EXPECT_EQ(KeychainStore::passwordAccount(s("ssh"), s("a@b"), s("2001:db8::1"), s("22")),
              s("password:ssh:a@b@2001:db8::1:22"));
    EXPECT_EQ(KeychainStore::passphraseAccount(s("/k/id.zvk")), s("passphrase:/k/id.zvk"));
    EXPECT_EQ(KeychainStore::proxyAccount(s("proxy.example"), s("3128")), s("proxy:proxy.example:3128"));
    EXPECT_EQ(KeychainStore::proxyAccount({}, {}), s("proxy::"));
}

// One row of the table below. `what` only labels a failure, while `name` is the prompt's title,
// which takes part in the choice. For `user`, nullopt and an empty string are different inputs
// with different results.
struct PromptCase {
    const char *what;
    QList<PromptRequest::Field> fields;
    const char *name;
    bool toServer;
    bool fromServer;
    Settings settings;
    std::optional<QString> user;
    std::optional<QString> expected;
};

// A field whose typed text isn't echoed, the only kind that can be given a saved secret.
PromptRequest::Field hidden(const char *text) { return {s(text), false}; }

// The base session for the rows. It has no UserName, LogHost, PublicKeyFile or proxy setting, so a
// row that depends on one adds it and the row shows what decides its result.
const Settings kServer{{s("Protocol"), s("ssh")}, {s("HostName"), s("192.0.2.7")},
                       {s("PortNumber"), s("22")}};

// Takes the map by value, so kServer stays as it is for the other rows. Inserting an existing key
// replaces its value, which is how a row turns "ssh" into "telnet".
Settings with(Settings base, std::initializer_list<std::pair<const char *, const char *>> extra) {
    for (const auto &[k, v] : extra)
        base.insert(s(k), s(v));
    return base;
}

Settings without(Settings base, const char *key) {
    base.remove(s(key));
    return base;
}

// The rows follow the order of the decision: a single hidden field, then key passphrase, then
// proxy password, then server password. A text that fits two kinds goes to the earlier one, so
// "Proxy password passphrase" with a key file set gives the passphrase account. Text sent by the
// server skips the two middle steps, so a server can't word its prompt to obtain a passphrase or
// proxy password.
TEST(KeychainAccounts, PromptClassificationTable) {
    // Expected where no saved secret may be offered. As a row's user it means the caller knows no
    // name, which lets the name come from the prompt's text; an empty string given as user blocks
    // that, so the row with both names empty expects no account although the text says "bob".
    const std::optional<QString> none;
    const std::optional<QString> bob = s("password:ssh:bob@192.0.2.7:22");
    const PromptCase cases[] = {
        // Only one hidden field can take a saved secret.
        {"two fields", {hidden("Password: "), hidden("Again: ")}, "", true, false, kServer, s("u"), none},
        {"echoing field", {{s("Password: "), true}}, "", true, false, kServer, s("u"), none},
        {"no field", {}, "", true, false, kServer, s("u"), none},
        // Key passphrases.
        {"passphrase title, no key file", {hidden("Key: ")}, "SSH key passphrase", true, false,
         kServer, none, none},
        {"passphrase title, empty key file", {hidden("Key: ")}, "SSH key passphrase", true, false,
         with(kServer, {{"PublicKeyFile", ""}}), none, none},
        {"passphrase in any case", {hidden("Enter PassPhrase for key: ")}, "", true, false,
         with(kServer, {{"PublicKeyFile", "/k/id.zvk"}}), none, s("passphrase:/k/id.zvk")},
        {"passphrase wins over proxy password", {hidden("Proxy password passphrase")}, "", true,
         false, with(kServer, {{"PublicKeyFile", "/k/id.zvk"}}), none, s("passphrase:/k/id.zvk")},
        // Proxy passwords.
        {"proxy password", {hidden("Proxy password:")}, "", false, false,
         with(kServer, {{"ProxyHost", "px"}, {"ProxyPort", "8080"}}), none, s("proxy:px:8080")},
        {"proxy password, no proxy settings", {hidden("Proxy password:")}, "", false, false, kServer,
         none, s("proxy::")},
        // Texts from the server skip the passphrase and proxy steps.
        {"server text with passphrase", {hidden("Passphrase: ")}, "", true, true,
         with(kServer, {{"PublicKeyFile", "/k/id.zvk"}}), s("u"), none},
        {"server text proxy password", {hidden("Proxy password:")}, "", true, true, kServer, s("u"),
         none},
        // Server passwords.
        {"keyboard-interactive Password", {hidden("Password: ")}, "", true, true, kServer, s("carol"),
         s("password:ssh:carol@192.0.2.7:22")},
        {"keyboard-interactive bare password", {hidden("\n password \n")}, "", true, true, kServer,
         s("carol"), s("password:ssh:carol@192.0.2.7:22")},
        {"server text of another form", {hidden("Your password please")}, "", true, true, kServer,
         s("carol"), none},
        {"same text not from the server", {hidden("Your password please")}, "", true, false, kServer,
         s("carol"), s("password:ssh:carol@192.0.2.7:22")},
        {"not for the server", {hidden("Password: ")}, "", false, false, kServer, s("carol"), none},
        {"no password in the text", {hidden("Token: ")}, "", true, false, kServer, s("carol"), none},
        // The user name: UserName, else the given user, else the text.
        {"user from the text", {hidden("bob@192.0.2.7's password: ")}, "", true, false, kServer, none,
         bob},
        {"UserName first", {hidden("bob@192.0.2.7's password: ")}, "", true, false,
         with(kServer, {{"UserName", "alice"}}), s("given"), s("password:ssh:alice@192.0.2.7:22")},
        {"given user before the text", {hidden("bob@192.0.2.7's password: ")}, "", true, false,
         with(kServer, {{"UserName", ""}}), s("dave"), s("password:ssh:dave@192.0.2.7:22")},
        {"empty UserName and empty given user", {hidden("bob@192.0.2.7's password: ")}, "", true,
         false, with(kServer, {{"UserName", ""}}), s(""), none},
        {"no user anywhere", {hidden("Password: ")}, "", true, false, kServer, none, none},
        {"first non-empty piece at @", {hidden("@@erin@x says password")}, "", true, false, kServer,
         none, s("password:ssh:erin@192.0.2.7:22")},
        // Absent settings.
        {"no Protocol", {hidden("Password: ")}, "", true, false, without(kServer, "Protocol"), s("u"),
         s("password:ssh:u@192.0.2.7:22")},
        {"empty Protocol stays empty", {hidden("Password: ")}, "", true, false,
         with(kServer, {{"Protocol", ""}}), s("u"), s("password::u@192.0.2.7:22")},
        {"no PortNumber", {hidden("Password: ")}, "", true, false, without(kServer, "PortNumber"),
         s("u"), s("password:ssh:u@192.0.2.7:")},
        {"telnet", {hidden("Password: ")}, "", true, false, with(kServer, {{"Protocol", "telnet"}}),
         s("u"), s("password:telnet:u@192.0.2.7:22")},
        // A prompt naming a host is for that host only: a jump host's
        // login gets nothing of the main server.
        {"jump host prompt", {hidden("bob@jump.example's password: ")}, "", true, false, kServer, none,
         none},
        {"jump host prompt with UserName", {hidden("alice@jump.example's password: ")}, "", true,
         false, with(kServer, {{"UserName", "alice"}}), none, none},
        {"the server's own prompt", {hidden("bob@192.0.2.7's password: ")}, "", true, false, kServer,
         none, bob},
        {"host compared without case", {hidden("bob@Server.Example's password: ")}, "", true, false,
         with(kServer, {{"HostName", "server.example"}}), none,
         s("password:ssh:bob@server.example:22")},
        {"LogHost named in the prompt", {hidden("bob@front.example's password: ")}, "", true, false,
         with(kServer, {{"LogHost", "front.example:2222"}}), none, bob},
        {"HostName when LogHost is set", {hidden("bob@192.0.2.7's password: ")}, "", true, false,
         with(kServer, {{"LogHost", "front.example"}}), none, none},
        {"IPv6 host without brackets", {hidden("bob@2001:db8::7's password: ")}, "", true, false,
         with(kServer, {{"HostName", "[2001:db8::7]"}}), none,
         s("password:ssh:bob@[2001:db8::7]:22")},
        {"IPv6 LogHost with brackets and port", {hidden("bob@2001:db8::7's password: ")}, "", true,
         false, with(kServer, {{"LogHost", "[2001:db8::7]:2200"}}), none, bob},
        {"unbracketed IPv6 LogHost keeps its colons", {hidden("bob@2001:db8::7's password: ")}, "",
         true, false, with(kServer, {{"LogHost", "2001:db8::7"}}), none, bob},
    };
    for (const PromptCase &c : cases) {
        // A new prompt for each row, so nothing carries over. The id and instruction keep their
        // defaults.
        PromptRequest prompt;
        prompt.name = s(c.name);
        prompt.toServer = c.toServer;
        prompt.fromServer = c.fromServer;
        prompt.fields = c.fields;
        // The row's label is added to the message, since the line number is the same for every
        // row.
        EXPECT_EQ(KeychainStore::account(prompt, c.settings, c.user), c.expected) << c.what;
    }
}

// Uses Qt's decoder as the reference instead of a hand-written expected value per input, so both
// sides must agree on accepting and on rejecting.
TEST(KeychainAccounts, Utf8CheckAgreesWithQtsStrictDecoder) {
    // The entry with a nul inside gives its length, 3 + 1 + 6 = 10 bytes; built from the bare
    // literal it would end at the nul and test only "nul".
    const QByteArray cases[] = {
        "", "plain", QByteArray("nul\0inside", 10), "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x94\x91",
        "\xf4\x8f\xbf\xbf",
        "\xff", "\xc0\xaf", "\xc1\xbf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf0\x80\x80\xaf",
        "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xc3", "\xe2\x82", "\x80", "a\xc3(b",
    };
    for (const QByteArray &bytes : cases) {
        // Stateless makes a sequence cut off at the end of the input an error; otherwise the
        // decoder would hold it back, waiting for more bytes. It is created anew for each input so
        // that an earlier error doesn't count against a later one.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Decoding has to come before hasError is asked, as the error flag is set by this call.
        const QString decoded = decoder.decode(bytes);
        EXPECT_EQ(isValidUtf8(std::string_view(bytes.constData(), std::size_t(bytes.size()))),
                  !decoder.hasError())
            << bytes.toHex().constData();
    }
}

} // namespace
