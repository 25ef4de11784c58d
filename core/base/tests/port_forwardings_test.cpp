// The PortForwardings text form and the row validators.
#include <gtest/gtest.h>

#include "core/base/port_forwardings.h"

using namespace vendrel;
using Kind = PortForwarding::Kind;

namespace {

// The braces fill the struct by position; source and destination are both strings, so swapping
// them would still compile.
PortForwarding fwd(const char *family, Kind kind, const char *source, const char *destination) {
    return {QString::fromUtf8(family), kind, QString::fromUtf8(source),
            QString::fromUtf8(destination)};
}

} // namespace

void PrintTo(const PortForwarding &f, std::ostream *os) {
    *os << "{" << f.addressFamily.toStdString() << "|" << PortForwarding::letter(f.kind).toStdString()
        << "|" << f.source.toStdString() << "|" << f.destination.toStdString() << "}";
}

// Compares with the exact setting text, so item order, the trailing "=" of a dynamic forwarding
// and the escapes are all pinned. In the last case the comma in the source and the "=" in the
// destination gain a backslash, while the colons of "::1:2222" need none.
TEST(PortForwardingsCodec, Encodes) {
    const struct {
        QList<PortForwarding> list;
        const char *want;
    } cases[] = {
        {{}, ""},
        {{fwd("", Kind::local, "8080", "192.0.2.5:80")}, "L8080=192.0.2.5:80"},
        // A dynamic forwarding's destination is never written.
        {{fwd("", Kind::dynamic, "1080", "junk:1")}, "D1080="},
        {{fwd("4", Kind::local, "8080", "192.0.2.5:80"), fwd("", Kind::dynamic, "1080", "")},
         "4L8080=192.0.2.5:80,D1080="},
        {{fwd("6", Kind::remote, "::1:2222", "h:22")}, "6R::1:2222=h:22"},
        // The family is written unchecked; the specials are escaped.
        {{fwd("x", Kind::remote, "a,b", "c=d:1")}, "xRa\\,b=c\\=d:1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortForwardingsCodec::encode(c.list), QString::fromUtf8(c.want));
}

// Some texts read back in another form: "A" as the family becomes an empty one, and a local item
// whose whole value is "D" becomes dynamic with no destination, while a remote item keeps "D" as
// its destination.
TEST(PortForwardingsCodec, Decodes) {
    const struct {
        const char *text;
        QList<PortForwarding> want;
    } cases[] = {
        {"", {}},
        {"AL8080=192.0.2.5:80", {fwd("", Kind::local, "8080", "192.0.2.5:80")}},
        {"6R2222=192.0.2.5:22", {fwd("6", Kind::remote, "2222", "192.0.2.5:22")}},
        {"4D1080=ignored", {fwd("4", Kind::dynamic, "1080", "")}},
        {"L1080=D", {fwd("", Kind::dynamic, "1080", "")}},
        {"R1080=D", {fwd("", Kind::remote, "1080", "D")}},
        {"R9000=", {fwd("", Kind::remote, "9000", "")}},
        // Skipped: unknown or lower-case letter, no source, no letter,
        // empty key.
        {"X8080=a:1,l8080=a:1,L=a:1,4,A,=x", {}},
        // Only the first character can be a family: a "D" later in the
        // key is part of the bind address.
        {"LDevbox:8080=h:80", {fwd("", Kind::local, "Devbox:8080", "h:80")}},
        {"6LDevbox:8080=h:80", {fwd("6", Kind::local, "Devbox:8080", "h:80")}},
        {"D6:1080=", {fwd("", Kind::dynamic, "6:1080", "")}},
        // Nothing is checked while decoding; order and repeats stay.
        {"Lx=bad,Lx=again", {fwd("", Kind::local, "x", "bad"), fwd("", Kind::local, "x", "again")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortForwardingsCodec::decode(QString::fromUtf8(c.text)), c.want) << c.text;
}

// The rows are chosen to survive unchanged, so the dynamic one has an empty destination and "D"
// goes to a remote row, not a local one. The first and last share the id "L8080", which shows that
// equal keys are not merged.
TEST(PortForwardingsCodec, RoundTrips) {
    const QList<PortForwarding> list = {
        fwd("", Kind::local, "8080", "192.0.2.5:80"),
        fwd("4", Kind::remote, "127.0.0.1:9000", "db,1=x:5432"),
        fwd("6", Kind::dynamic, "::1:1080", ""),
        fwd("", Kind::local, "Devbox:8080", "Dhost:22"),
        fwd("", Kind::remote, "8080", "D"),
        fwd("", Kind::local, "8080", ""),
    };
    EXPECT_EQ(PortForwardingsCodec::decode(PortForwardingsCodec::encode(list)), list);
    for (const PortForwarding &f : list)
        EXPECT_EQ(f.id(), f.addressFamily + PortForwarding::letter(f.kind) + f.source);
}

TEST(PortForwarding, KindLetters) {
    for (Kind k : {Kind::local, Kind::remote, Kind::dynamic})
        EXPECT_EQ(PortForwarding::kindFromLetter(PortForwarding::letter(k)), k);
    // The letters are pinned as well, since the loop above would still pass if two kinds swapped
    // letters, and saved settings would then change meaning.
    EXPECT_EQ(PortForwarding::letter(Kind::local), QStringLiteral("L"));
    EXPECT_EQ(PortForwarding::letter(Kind::remote), QStringLiteral("R"));
    EXPECT_EQ(PortForwarding::letter(Kind::dynamic), QStringLiteral("D"));
    // Matching is by exact case and exactly one character, so "l" and "LL" both give nothing.
    for (const char *other : {"", "l", "d", "X", "LL", "L "})
        EXPECT_FALSE(PortForwarding::kindFromLetter(QString::fromUtf8(other))) << other;
}

TEST(PortForwarding, Validators) {
    // Each text goes through both validators; a bare "8080" passes only as a source, because a
    // destination needs a host. "::1:8080" splits into "::1" and 8080, and ":8080" fails for its
    // empty first part. "-80" falls outside the port range, and the 20-digit number must fail
    // rather than wrap into it.
    const struct {
        const char *text;
        bool source, destination;
    } cases[] = {
        {"8080", true, false},
        {"127.0.0.1:8080", true, true},
        {"::1:8080", true, true},
        {"192.0.2.5:22", true, true},
        {"+80", true, false},
        {"h:+80", true, true},
        {"1", true, false},
        {"65535", true, false},
        {":8080", false, false},
        {"127.0.0.1:", false, false},
        {"0", false, false},
        {"65536", false, false},
        {"80a", false, false},
        {"-80", false, false},
        {" 80", false, false},
        {"192.0.2.5", false, false},
        {"192.0.2.5:70000", false, false},
        {"", false, false},
        {"99999999999999999999", false, false},
    };
    for (const auto &c : cases) {
        QString t = QString::fromUtf8(c.text);
        EXPECT_EQ(PortForwarding::isValidSource(t), c.source) << c.text;
        EXPECT_EQ(PortForwarding::isValidDestination(t), c.destination) << c.text;
    }
    EXPECT_TRUE(PortForwarding::isValid(fwd("", Kind::dynamic, "1080", "")));
    EXPECT_TRUE(PortForwarding::isValid(fwd("", Kind::dynamic, "1080", "no port")));
    EXPECT_TRUE(PortForwarding::isValid(fwd("6", Kind::local, "::1:8080", "::1:22")));
    // Only a dynamic row may go without a valid destination, and its source is still checked, as
    // the last line shows.
    EXPECT_FALSE(PortForwarding::isValid(fwd("", Kind::remote, "9000", "")));
    EXPECT_FALSE(PortForwarding::isValid(fwd("", Kind::local, "0", "h:22")));
    EXPECT_FALSE(PortForwarding::isValid(fwd("", Kind::dynamic, ":1080", "")));
}
