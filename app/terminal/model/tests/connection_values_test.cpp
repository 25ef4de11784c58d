// The registry's two values: what a pane shows (SidebarItem) and what opens
// a connection (ConnectionRequest) — equality, hashing and the request's
// JSON form.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

#include "app/terminal/model/connection_request.h"
#include "app/terminal/model/sidebar_item.h"

using namespace vendrel;

TEST(SidebarItemValue, CasesInOrderEqualAndHashedByCaseAndIdentifier) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    using K = SidebarItem::Kind;
    EXPECT_EQ(int(K::defaults), 0);
    EXPECT_EQ(int(K::session), 1);
    EXPECT_EQ(int(K::connection), 2);
    EXPECT_EQ(int(K::snippets), 3);
    EXPECT_EQ(int(K::keys), 4);

    EXPECT_EQ(SidebarItem::session(a), SidebarItem::session(a));
    EXPECT_NE(SidebarItem::session(a), SidebarItem::session(b));
    // The same identifier in another case is another item.
    EXPECT_NE(SidebarItem::session(a), SidebarItem::connection(a));
    EXPECT_EQ(SidebarItem::keys(), SidebarItem::keys());
    EXPECT_NE(SidebarItem::keys(), SidebarItem::snippets());
    // Cases without an identifier ignore whatever the field holds.
    EXPECT_EQ((SidebarItem{K::defaults, a}), SidebarItem::defaults());
    EXPECT_EQ(qHash(SidebarItem{K::defaults, a}), qHash(SidebarItem::defaults()));

    const QSet<SidebarItem> all = {SidebarItem::defaults(),      SidebarItem::session(a),
                                   SidebarItem::session(b),      SidebarItem::connection(a),
                                   SidebarItem::snippets(),      SidebarItem::keys(),
                                   SidebarItem::session(a),      SidebarItem::keys()};
    EXPECT_EQ(all.size(), 6);
    EXPECT_TRUE(all.contains(SidebarItem::connection(a)));
    EXPECT_FALSE(all.contains(SidebarItem::connection(b)));
}

TEST(ConnectionRequestValue, EqualityHashAndJsonForm) {
    ConnectionRequest r;
    r.sessionID = QUuid::createUuid();
    r.title = QStringLiteral("prod \"db\"");
    r.settings = {{QStringLiteral("HostName"), QStringLiteral("h")}, {QStringLiteral("Vendrel.X"), QString()}};
    EXPECT_FALSE(r.id.isNull()) << "a new identifier unless given";
    EXPECT_NE(ConnectionRequest().id, ConnectionRequest().id);

    // Each of the four fields takes part in equality and (here) the hash.
    struct Change {
        const char *name;
        std::function<void(ConnectionRequest &)> apply;
    } changes[] = {
        {"id", [](ConnectionRequest &c) { c.id = QUuid::createUuid(); }},
        {"sessionID absent", [](ConnectionRequest &c) { c.sessionID.reset(); }},
        {"title", [](ConnectionRequest &c) { c.title += QLatin1Char('x'); }},
        {"settings", [](ConnectionRequest &c) { c.settings[QStringLiteral("Vendrel.X")] = QStringLiteral("1"); }},
    };
    for (const Change &c : changes) {
        ConnectionRequest other = r;
        EXPECT_EQ(other, r);
        EXPECT_EQ(qHash(other), qHash(r));
        c.apply(other);
        EXPECT_NE(other, r) << c.name;
        EXPECT_NE(qHash(other), qHash(r)) << c.name;
    }

    // The JSON form round-trips, with and without a saved session.
    for (const auto &sessionID : {r.sessionID, std::optional<QUuid>()}) {
        ConnectionRequest c = r;
        c.sessionID = sessionID;
        const QJsonObject o = c.toJson();
        EXPECT_EQ(o.contains(QStringLiteral("sessionID")), sessionID.has_value());
        const QByteArray text = QJsonDocument(o).toJson();
        const auto back = ConnectionRequest::fromJson(QJsonDocument::fromJson(text).object());
        ASSERT_TRUE(back) << text.constData();
        EXPECT_EQ(*back, c);
    }

    // A missing "id", "title" or "settings" is no request.
    for (const char *key : {"id", "title", "settings"}) {
        QJsonObject o = r.toJson();
        o.remove(QLatin1String(key));
        EXPECT_FALSE(ConnectionRequest::fromJson(o)) << key;
    }
}
