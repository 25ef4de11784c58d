// The prompt frames a session helper gets from the controller, read back by
// tests/support's scripted helper (a stand-in for what the real engine never
// sends: a prompt without fields): a banner-only prompt is answered at once
// with no answers and never shown; a cancelled prompt gets the abort frame;
// an answered one its answers; the next helper prompt of the same kind
// replaces nothing that was answered.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/terminal/model/tests/controller_support.h"

using namespace vendrel;
using namespace vendrel::testing;

namespace {

constexpr int kPromptReply = 4;

struct ScriptedHelper {
    explicit ScriptedHelper(const QByteArray &steps) {
        QFile::link(QStringLiteral(VN_SOURCE_DIR "/tests/support/scripted_helper.py"),
                    dir.filePath(QStringLiteral("vendrel-session")));
        QFile f(dir.filePath(QStringLiteral("script.json")));
        f.open(QIODevice::WriteOnly);
        f.write(steps);
        f.close();
        saved = qgetenv("VENDREL_HELPER_DIR");
        qputenv("VENDREL_HELPER_DIR", dir.path().toUtf8());
        qputenv("VN_SCRIPT", dir.filePath(QStringLiteral("script.json")).toUtf8());
        qputenv("VN_SCRIPT_LOG", dir.filePath(QStringLiteral("frames.jsonl")).toUtf8());
    }
    ~ScriptedHelper() {
        qputenv("VENDREL_HELPER_DIR", saved);
        qunsetenv("VN_SCRIPT");
        qunsetenv("VN_SCRIPT_LOG");
    }
    QList<QJsonObject> replies() const {
        QList<QJsonObject> out;
        for (const QJsonObject &o : readFrameLog(dir.filePath(QStringLiteral("frames.jsonl"))))
            if (o.value(QStringLiteral("type")).toInt() == kPromptReply)
                out.append(o);
        return out;
    }
    QTemporaryDir dir;
    QByteArray saved;
};

QJsonObject reply(int id, bool answered, int count) {
    return {{QStringLiteral("type"), kPromptReply}, {QStringLiteral("id"), id},
            {QStringLiteral("answered"), answered}, {QStringLiteral("count"), count}};
}

} // namespace

TEST(PromptFrames, BannerAnsweredAtOnceThenAnswersAndCancel) {
    ScriptedHelper helper(R"([
        ["prompt", 7, "Server banner", true, true, []],
        ["wait", 4],
        ["prompt", 8, "", true, false, [["Password: ", false]]],
        ["wait", 4],
        ["prompt", 9, "", true, false, [["Password: ", false]]],
        ["wait", 4],
        ["hold"]])");
    Pane p({{QStringLiteral("Protocol"), QStringLiteral("ssh")}});
    p.c->start();
    ASSERT_TRUE(waitUntil([&] { return p.c->prompt().has_value(); }));
    // The banner went to the log and was answered before the next prompt.
    EXPECT_EQ(p.c->prompt()->id, 8u);
    ASSERT_EQ(helper.replies().size(), 1);
    EXPECT_EQ(helper.replies()[0], reply(7, true, 0));
    ASSERT_TRUE(waitUntil([&] { return p.c->eventLog().contains(QStringLiteral("Server banner")); }));

    std::vector<Secret> answer;
    answer.emplace_back("typed");
    p.c->answerPrompt(*p.c->prompt(), answer);
    ASSERT_TRUE(waitUntil([&] { return p.c->prompt() && p.c->prompt()->id == 9; }));
    p.c->answerPrompt(*p.c->prompt(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return helper.replies().size() == 3; }));
    EXPECT_EQ(helper.replies()[1], reply(8, true, 1));
    EXPECT_EQ(helper.replies()[2], reply(9, false, 0));
    EXPECT_FALSE(p.c->prompt());
    p.c->disconnect();
    ASSERT_TRUE(waitUntil([&] { return p.c->ended().has_value(); }));
}
