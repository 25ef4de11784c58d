// What the application writes with ZarvoMap, the session helper's own
// reader of list settings (byte-wise, over UTF-8) reads back pair for pair:
// random lists over the specials, accented letters and combining marks.
#include <random>

#include <gtest/gtest.h>

#include "core/base/zarvo_map.h"
#include "runtime/settings_codec.h"

using namespace vendrel;

TEST(ZarvoMapAndHelper, HelperReadsWhatTheApplicationWrites) {
    const QString alphabet[] = {QStringLiteral("\\"), QStringLiteral(","), QStringLiteral("="),
                                QStringLiteral("a"), QString::fromUtf16(u"\u00e9"),
                                QString::fromUtf16(u"\u0301"), QString::fromUtf16(u"\U0001F600")};
    std::mt19937 rng(41);
    auto text = [&] {
        QString t;
        for (int n = int(rng() % 6); n > 0; --n)
            t += alphabet[rng() % std::size(alphabet)];
        return t;
    };
    for (int round = 0; round < 20000; ++round) {
        ZarvoPairs list;
        for (int n = int(rng() % 5); n > 0; --n)
            list.append({text(), text()});
        const QByteArray encoded = ZarvoMap::encode(list).toUtf8();
        std::vector<std::pair<std::string, std::string>> want;
        for (const auto &[k, v] : list)
            want.emplace_back(k.toStdString(), v.toStdString());
        ASSERT_EQ(map_items_from_text(encoded.constData()), want) << encoded.toStdString();
    }
}
