// The settings list codec: the text forms of the examples, normal forms of
// odd texts, and the round trip over the characters that need care.
#include <random>

#include <gtest/gtest.h>

#include "core/base/zarvo_map.h"

using namespace vendrel;

namespace {

ZarvoPairs pairs(std::initializer_list<std::pair<const char16_t *, const char16_t *>> list) {
    ZarvoPairs out;
    for (const auto &[k, v] : list)
        out.append({QString::fromUtf16(k), QString::fromUtf16(v)});
    return out;
}

} // namespace

TEST(ZarvoMap, DecodesTexts) {
    const struct {
        const char16_t *text;
        ZarvoPairs want;
    } cases[] = {
        {u"", {}},
        {u",", {}},
        {u",,", {}},
        {u"\\", {}},
        {u"a\\,b=c\\=d\\\\e", pairs({{u"a,b", u"c=d\\e"}})},
        {u"=", pairs({{u"", u""}})},
        {u"=x", pairs({{u"", u"x"}})},
        {u"abc", pairs({{u"abc", u""}})},
        {u"abc\\", pairs({{u"abc", u""}})},
        {u"a=1,", pairs({{u"a", u"1"}})},
        {u",a=1", pairs({{u"a", u"1"}})},
        {u"a=1,,b=2", pairs({{u"a", u"1"}, {u"b", u"2"}})},
        {u"a\\==b", pairs({{u"a=", u"b"}})},
        // The first unescaped "=" separates; later ones are the value's.
        {u"a=b=c", pairs({{u"a", u"b=c"}})},
        {u"k=first,k=second", pairs({{u"k", u"first"}, {u"k", u"second"}})},
        {u"\\a\\b=\\c", pairs({{u"ab", u"c"}})},
        {u"a=\\", pairs({{u"a", u""}})},
        // A combining mark after a special does not hide it.
        {u"a,\u0301=b", pairs({{u"a", u""}, {u"\u0301", u"b"}})},
        {u"a\\,\u0301=\u0301", pairs({{u"a,\u0301", u"\u0301"}})},
        // An escaped character outside the BMP stays whole.
        {u"\\\U0001F600=\U0001F600", pairs({{u"\U0001F600", u"\U0001F600"}})},
    };
    for (const auto &c : cases) {
        QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(ZarvoMap::decode(text), c.want) << text.toStdString();
    }
}

TEST(ZarvoMap, EncodesPairs) {
    const struct {
        ZarvoPairs list;
        const char16_t *want;
    } cases[] = {
        {{}, u""},
        {pairs({{u"a,b", u"c=d\\e"}}), u"a\\,b=c\\=d\\\\e"},
        {pairs({{u"", u""}}), u"="},
        {pairs({{u"abc", u""}}), u"abc="},
        {pairs({{u"k", u"1"}, {u"k", u"2"}, {u"", u"x"}}), u"k=1,k=2,=x"},
        // Specials before a combining mark are escaped all the same:
        // the session helper reads byte by byte.
        {pairs({{u",\u0301", u"=\u0301\\\u0301"}}), u"\\,\u0301=\\=\u0301\\\\\u0301"},
        {pairs({{u"\u0301k", u"\u0301v"}}), u"\u0301k=\u0301v"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZarvoMap::encode(c.list), QString::fromUtf16(c.want));
}

TEST(ZarvoMap, NormalFormOfDecodedText) {
    const struct {
        const char16_t *text, *normal;
    } cases[] = {
        {u"abc", u"abc="},     {u"\\a", u"a="},         {u"a=1,,b=2", u"a=1,b=2"},
        {u"x=y\\", u"x=y"},    {u"a=b=c", u"a=b\\=c"},  {u",=,", u"="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZarvoMap::encode(ZarvoMap::decode(QString::fromUtf16(c.text))),
                  QString::fromUtf16(c.normal));
}

// Random lists over the specials, plain and accented letters and a lone
// combining mark (also first in a key or value), with empty texts and
// repeated keys, come back exactly.
TEST(ZarvoMap, RoundTripsRandomLists) {
    const QString alphabet[] = {QStringLiteral("\\"), QStringLiteral(","), QStringLiteral("="),
                                QStringLiteral("a"), QString::fromUtf16(u"\u00e9"),
                                QString::fromUtf16(u"\u0301")};
    std::mt19937 rng(20261219);
    auto text = [&] {
        QString t;
        for (int n = int(rng() % 5); n > 0; --n)
            t += alphabet[rng() % std::size(alphabet)];
        return t;
    };
    for (int round = 0; round < 20000; ++round) {
        ZarvoPairs list;
        for (int n = int(rng() % 5); n > 0; --n) {
            if (!list.isEmpty() && rng() % 4 == 0)
                list.append({list[rng() % list.size()].first, text()});
            else
                list.append({text(), text()});
        }
        const QString encoded = ZarvoMap::encode(list);
        ASSERT_EQ(ZarvoMap::decode(encoded), list) << encoded.toStdString();
    }
}
