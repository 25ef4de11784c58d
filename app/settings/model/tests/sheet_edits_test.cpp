// The sheets' logic without widgets: palette slots against the terminal's
// reading, the forwarded-ports rows and their validity, algorithm orders
// against the helper's own reading of a stored list, the private-key check
// over real files (OpenSSH's ssh-keygen makes the keys) and the key menu.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "app/settings/model/key_file_check.h"
#include "app/settings/model/palette_edits.h"
#include "app/settings/model/port_fwd_edits.h"
#include "app/settings/model/pref_list_order.h"
#include "app/terminal/model/terminal_options.h"
#include "core/settings/setting_catalogue.h"
#include "pref_order_oracle.h"
#include "protocol/settings_keywords.h"

using namespace vendrel;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

struct Owner {
    SettingsMap map;
    int writes = 0;
    SettingsMapBinding binding() {
        return {[this] { return map; }, [this](const SettingsMap &m) {
                    map = m;
                    ++writes;
                }};
    }
};

QString rgb(const QColor &c) { return ZarvoTerminalOptions::colourString(c); }

} // namespace

// ---------------------------------------------------------------- palette

TEST(PaletteEdits, SlotsReadAndWriteAgainstWhatTheyInherit) {
    struct Case {
        const char *name;
        SettingsMap overrides, inherited;
        int slot;
        QColor chosen;
        std::optional<QString> stored; // the slot's own entry afterwards; nullopt: none
    };
    const Case cases[] = {
        {"inherited colour removes the slot", {{s("Colour3"), s("1,1,1")}}, {{s("Colour3"), s("10,20,30")}}, 3,
         QColor(10, 20, 30), std::nullopt},
        {"the default on an empty slot 0 stores nothing", {}, {}, 0, QColor(187, 187, 187), std::nullopt},
        {"another colour is stored", {}, {}, 7, QColor(255, 0, 0), s("255,0,0")},
        {"an own entry equal to the inherited one is replaced", {{s("Colour9"), s("5,5,5")}},
         {{s("Colour9"), s("5,5,5")}}, 9, QColor(6, 6, 6), s("6,6,6")},
        {"the default where something else is inherited is stored", {}, {{s("Colour2"), s("9,9,9")}}, 2,
         QColor(0, 0, 0), s("0,0,0")},
        {"no sRGB form removes", {{s("Colour5"), s("1,2,3")}}, {}, 5, QColor(), std::nullopt},
        {"an out-of-range extended colour removes", {{s("Colour5"), s("1,2,3")}}, {}, 5,
         QColor::fromRgbF(1.5f, 0.f, 0.f), std::nullopt},
        {"no alpha in the text", {}, {}, 12, QColor(1, 2, 3, 100), s("1,2,3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner;
        owner.map = c.overrides;
        owner.map.insert(s("Font"), s("Mono")); // other keys are never touched
        palette::setColour(owner.binding(), c.inherited, c.slot, c.chosen);
        EXPECT_EQ(owner.writes, 1);
        const QString key = palette::slotKey(c.slot);
        EXPECT_EQ(owner.map.contains(key), c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(owner.map.value(key), *c.stored);
        }
        EXPECT_EQ(owner.map.value(s("Font")), s("Mono"));
    }
}

TEST(PaletteEdits, UnreadableTextsShowTheDefaultAndStay) {
    for (const char *text : {"256,0,0", "red", "1,2", "", "1,2,3,4"}) {
        SCOPED_TRACE(text);
        const SettingsMap own{{s("Colour7"), s(text)}};
        EXPECT_EQ(rgb(palette::colour(7, own, {})), s("187,0,0"));
        // An override wins over the inherited entry, unreadable or not.
        EXPECT_EQ(rgb(palette::colour(7, own, {{s("Colour7"), s("1,1,1")}})), s("187,0,0"));
    }
    EXPECT_EQ(rgb(palette::colour(7, {}, {{s("Colour7"), s("1,1,1")}})), s("1,1,1"));
    EXPECT_EQ(rgb(palette::colour(0, {}, {})), s("187,187,187"));
}

TEST(PaletteEdits, EveryStoredValueReadsBackAsItsOwnText) {
    // What a slot shows, chosen again, is exactly its text: no slot drifts
    // by one through the float round trip.
    for (int v = 0; v <= 255; ++v) {
        const QString text = QString::number(v) + s(",") + QString::number(255 - v) + s(",") + QString::number(v);
        const QColor shown = palette::colour(4, {{s("Colour4"), text}}, {});
        ASSERT_EQ(rgb(shown), text);
        ASSERT_EQ(rgb(QColor(v, 255 - v, v)), text);
        Owner owner;
        palette::setColour(owner.binding(), {{s("Colour4"), text}}, 4, shown);
        ASSERT_FALSE(owner.map.contains(s("Colour4"))) << text.toStdString();
    }
}

TEST(PaletteEdits, ResetAllRemovesOnlyThePaletteKeysInTwentyTwoWrites) {
    Owner owner;
    owner.map = {{s("Colour4"), s("1,2,3")}, {s("Colour17"), s("4,5,6")}, {s("Colour22"), s("7,8,9")},
                 {s("Font"), s("Mono")}, {s("ColourX"), s("1")}};
    palette::resetAll(owner.binding());
    EXPECT_EQ(owner.writes, 22);
    EXPECT_EQ(owner.map, (SettingsMap{{s("Colour22"), s("7,8,9")}, {s("Font"), s("Mono")}, {s("ColourX"), s("1")}}));
}

TEST(PaletteEdits, LabelsAndKeys) {
    const QStringList labels = palette::slotLabels();
    ASSERT_EQ(labels.size(), palette::kSlotCount);
    EXPECT_EQ(labels[0], s("Default foreground"));
    EXPECT_EQ(labels[5], s("Cursor colour"));
    EXPECT_EQ(labels[6], s("Black"));
    EXPECT_EQ(labels[13], s("White"));
    EXPECT_EQ(labels[14], s("Bright Black"));
    EXPECT_EQ(labels[21], s("Bright White"));
    for (int slot = 0; slot < palette::kSlotCount; ++slot)
        EXPECT_TRUE(vn_is_helper_keyword(palette::slotKey(slot).toStdString())) << slot;
    EXPECT_EQ(palette::slotKey(21), s("Colour21"));
}

// ---------------------------------------------------------------- forwarded ports

TEST(PortFwdEdits, CanAdd) {
    using K = PortForwarding::Kind;
    struct Case {
        K type;
        const char *source, *destination;
        bool canAdd;
    };
    const Case cases[] = {
        {K::local, "8080", "host.example:80", true},  {K::local, "0", "host:80", false},
        {K::local, "65536", "host:80", false},        {K::local, "65535", "host:1", true},
        {K::local, ":80", "host:80", false},          {K::local, " 80", "host:80", false},
        {K::local, "[::1]:8080", "host:80", true},    {K::local, "127.0.0.1:8080", "host:80", true},
        {K::local, "8080", "host", false},            {K::local, "8080", ":80", false},
        {K::remote, "8080", "", false},               {K::remote, "2222", "localhost:22", true},
        {K::dynamic, "1080", "junk", true},           {K::dynamic, "1080", "", true},
        {K::dynamic, "", "host:80", false},           {K::dynamic, "x", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
        PortFwdSheetModel m([] { return QString(); }, [](const QString &) {});
        m.newType = c.type;
        m.newSource = s(c.source);
        m.newDestination = s(c.destination);
        EXPECT_EQ(m.canAdd(), c.canAdd);
    }
}

TEST(PortFwdEdits, LoadAddRemove) {
    QString text = s("4L8080=db.example:5432,X99=junk,D1080=");
    int writes = 0;
    PortFwdSheetModel m([&] { return text; }, [&](const QString &t) {
        text = t;
        ++writes;
    });
    EXPECT_EQ(PortFwdSheetModel::summary(text), s("2 configured"));
    m.load();
    EXPECT_EQ(writes, 0); // loading writes nothing; the unreadable item stays
    EXPECT_EQ(text, s("4L8080=db.example:5432,X99=junk,D1080="));
    ASSERT_EQ(m.rows().size(), 2);
    EXPECT_EQ(PortFwdSheetModel::entryText(m.rows()[0].fwd), s("4L8080"));
    EXPECT_EQ(PortFwdSheetModel::entryText(m.rows()[1].fwd), s("D1080"));

    m.newType = PortForwarding::Kind::remote;
    m.newFamily = s("6");
    m.newSource = s("2222");
    m.newDestination = s("localhost:22");
    m.add();
    EXPECT_EQ(writes, 1);
    PortForwarding r{s("6"), PortForwarding::Kind::remote, s("2222"), s("localhost:22")};
    EXPECT_EQ(text, PortForwardingsCodec::encode({m.rows()[0].fwd, m.rows()[1].fwd, r}));
    EXPECT_FALSE(text.contains(s("junk"))); // gone at the first change
    EXPECT_TRUE(m.newSource.isEmpty());
    EXPECT_TRUE(m.newDestination.isEmpty());
    EXPECT_EQ(m.newType, PortForwarding::Kind::remote);
    EXPECT_EQ(m.newFamily, s("6"));

    // Dynamic: whatever the Destination field held is not stored.
    m.newType = PortForwarding::Kind::dynamic;
    m.newSource = s("1081");
    m.newDestination = s("left:1");
    m.add();
    EXPECT_TRUE(m.rows().last().fwd.destination.isEmpty());
    EXPECT_TRUE(text.endsWith(s("6D1081="))) << text.toStdString();

    // Nothing selected, or a gone row: nothing happens.
    const int before = writes;
    m.removeSelected();
    m.selection = QUuid::createUuid();
    m.removeSelected();
    EXPECT_EQ(writes, before);
    while (!m.rows().isEmpty()) {
        m.selection = m.rows().first().id;
        m.removeSelected();
    }
    EXPECT_EQ(text, QString());
    EXPECT_EQ(PortFwdSheetModel::summary(text), s("None"));
}

TEST(PortFwdEdits, TwoEqualForwardingsAreTwoRows) {
    QString text;
    PortFwdSheetModel m([&] { return text; }, [&](const QString &t) { text = t; });
    m.load();
    for (int i = 0; i < 2; ++i) {
        m.newSource = s("8080");
        m.newDestination = s("h:80");
        m.add();
    }
    EXPECT_EQ(text, s("L8080=h:80,L8080=h:80"));
    m.load();
    ASSERT_EQ(m.rows().size(), 2);
    EXPECT_NE(m.rows()[0].id, m.rows()[1].id);
    m.selection = m.rows()[1].id;
    m.removeSelected();
    EXPECT_EQ(text, s("L8080=h:80"));
    // An invalid entry is never added, even when asked.
    m.newSource = s("0");
    m.newDestination = s("h:80");
    m.add();
    EXPECT_EQ(text, s("L8080=h:80"));
}

// ---------------------------------------------------------------- algorithm order

namespace {

QStringList defaults(const char *keyword) {
    const SettingSpec *spec = SettingCategory::spec(s(keyword));
    EXPECT_TRUE(spec);
    return spec ? spec->kind.fallbackOrder : QStringList();
}

// The known names of a shown order as the helper reads them: first
// places only, unknown names passed over.
QString asHelperReads(const QStringList &order, const QStringList &known) {
    QStringList out;
    for (const QString &n : order)
        if (known.contains(n) && !out.contains(n))
            out.append(n);
    return out.join(u',');
}

} // namespace

TEST(PrefListOrder, LoadShowsWhatIsStoredCompletedAsTheHelperReadsIt) {
    struct Case {
        const char *keyword, *text, *shown;
    };
    const Case cases[] = {
        {"Cipher", "", "aes,chacha20,aesgcm,WARN,3des,des,blowfish,arcfour"},
        {"Cipher", ",,", "aes,chacha20,aesgcm,WARN,3des,des,blowfish,arcfour"},
        // The helper puts aesgcm after chacha20 and 3des at the end, before the
        // marker that is itself missing.
        {"Cipher", "chacha20,aes", "chacha20,aesgcm,aes,3des,WARN,des,blowfish,arcfour"},
        {"Cipher", "aes", "aes,chacha20,aesgcm,3des,WARN,des,blowfish,arcfour"},
        {"Cipher", "aes,,3des,", "aes,chacha20,aesgcm,3des,WARN,des,blowfish,arcfour"},
        {"Cipher", "aes,WARN", "aes,chacha20,aesgcm,WARN,3des,des,blowfish,arcfour"},
        // Unknown and repeated pieces keep their places; nothing is trimmed.
        {"Cipher", "aes,rot13,aes, des", "aes,chacha20,aesgcm,rot13,aes, des,3des,WARN,des,blowfish,arcfour"},
        {"HostKey", "rsa", "ed448,ed25519,rsa,ecdsa,dsa,WARN"},
        {"HostKey", "ed25519,ed448,ecdsa,rsa,WARN,dsa", "ed25519,ed448,ecdsa,rsa,WARN,dsa"},
        // Names the list lacks may land below the marker: the helper places
        // them by their anchors, not by the default order.
        {"KEX", "ecdh,WARN", "ntru-curve25519,mlkem-curve25519,mlkem-nist,ecdh,rsa,WARN,dh-group1-sha1,dh-gex-sha1,"
                             "dh-group16-sha512,dh-group17-sha512,dh-group18-sha512,dh-group15-sha512,"
                             "dh-group14-sha1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " " + c.text);
        const QStringList shown = preflist::load(s(c.text), defaults(c.keyword), s(c.keyword));
        EXPECT_EQ(shown.join(u',').toStdString(), c.shown);
        // Not stored (or nothing but commas): the helper's default order.
        const std::string stored = QString::fromUtf8(c.text).split(u',', Qt::SkipEmptyParts).isEmpty()
                                       ? defaults(c.keyword).join(u',').toStdString()
                                       : std::string(c.text);
        EXPECT_EQ(asHelperReads(shown, defaults(c.keyword)).toStdString(),
                  preforacle::helperOrder(c.keyword, stored));
    }
}

TEST(PrefListOrder, EveryPartialListShowsTheHelpersOrder) {
    // Every subset of the names, in default and in reversed order, with an
    // unknown name mixed in: what the sheet shows is what the helper reads.
    for (const char *keyword : {"Cipher", "HostKey", "KEX"}) {
        SCOPED_TRACE(keyword);
        const QStringList names = defaults(keyword);
        ASSERT_FALSE(names.isEmpty());
        for (quint32 mask = 0; mask < (1u << names.size()); ++mask) {
            QStringList picked;
            for (int i = 0; i < names.size(); ++i)
                if (mask & (1u << i))
                    picked.append(names[i]);
            QStringList reversed(picked.crbegin(), picked.crend());
            reversed.insert(reversed.size() / 2, s("unknown"));
            for (const QStringList &stored : {picked, reversed}) {
                if (stored.isEmpty())
                    continue; // not stored: the default order, above
                const QString text = stored.join(u',');
                const QStringList shown = preflist::load(text, names, s(keyword));
                ASSERT_EQ(asHelperReads(shown, names).toStdString(), preforacle::helperOrder(keyword, text.toStdString()))
                    << text.toStdString();
                // Every piece stays, and each missing name comes once.
                ASSERT_EQ(shown.size(), names.size() + stored.size() - picked.size()) << text.toStdString();
            }
        }
    }
}

TEST(PrefListOrder, Moves) {
    const QStringList order = defaults("Cipher");
    struct Case {
        QList<int> from;
        int to;
        const char *after;
    };
    const Case cases[] = {
        {{2}, 0, "aesgcm,aes,chacha20,WARN,3des,des,blowfish,arcfour"},
        {{3}, 8, "aes,chacha20,aesgcm,3des,des,blowfish,arcfour,WARN"}, // the marker below the last name
        {{4}, 3, "aes,chacha20,aesgcm,3des,WARN,des,blowfish,arcfour"}, // 3des above the marker
        {{0}, 1, "aes,chacha20,aesgcm,WARN,3des,des,blowfish,arcfour"}, // onto itself
        {{0, 1}, 4, "aesgcm,WARN,aes,chacha20,3des,des,blowfish,arcfour"},
        {{7}, 0, "arcfour,aes,chacha20,aesgcm,WARN,3des,des,blowfish"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(preflist::text(preflist::moved(order, c.from, c.to)), s(c.after)) << c.after;
    EXPECT_TRUE(preflist::isMarker(s("WARN")));
    EXPECT_FALSE(preflist::isMarker(s("warn")));
    EXPECT_EQ(preflist::markerText(), s("----- Warn below this line -----"));
}

// ---------------------------------------------------------------- key file check

namespace {

struct KeyFiles {
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(s(name)); }
    void write(const char *name, const QByteArray &bytes) const {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void keygen(const QStringList &args) const {
        QProcess p;
        p.start(s("ssh-keygen"), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
};

} // namespace

TEST(KeyFileCheck, PrivateKeysAreTakenPublicHalvesRefused) {
    KeyFiles f;
    ASSERT_TRUE(f.dir.isValid());
    f.keygen({s("-q"), s("-t"), s("ed25519"), s("-N"), QString(), s("-C"), s("me@host"), s("-f"), f.path("id_ed25519")});
    f.keygen({s("-q"), s("-t"), s("rsa"), s("-b"), s("2048"), s("-m"), s("PEM"), s("-N"), QString(), s("-f"),
              f.path("id_rsa_pem")});
    f.write("native.zvk", "Zarvo-User-Key-File-3: ssh-ed25519\nEncryption: none\nComment: x\n");
    QByteArray binary(512, '\0');
    for (char &c : binary)
        c = char(QRandomGenerator::global()->bounded(256));
    binary[0] = char(0xff);
    f.write("binary", binary);
    f.write("late-marker", QByteArray(300, 'x') + "\n-----BEGIN OPENSSH PRIVATE KEY-----\n");
    f.write("empty", QByteArray());
    f.write("cut-utf8", QByteArray(255, 'a') + "\xc3\xa9" + "-----END PRIVATE KEY-----");
    f.write("lower-case", "-----begin openssh private key-----\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(f.path("fifo")).constData(), 0600), 0);

    ASSERT_TRUE(QFile(f.path("id_rsa_pem")).open(QIODevice::ReadOnly));
    {
        QFile pem(f.path("id_rsa_pem"));
        ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
        ASSERT_TRUE(pem.readLine().startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    }
    using V = keyfield::Verdict;
    struct Case {
        const char *name;
        V verdict;
    };
    const Case cases[] = {
        {"id_ed25519", V::store},       {"id_ed25519.pub", V::notPrivateKey}, {"id_rsa_pem", V::store},
        {"id_rsa_pem.pub", V::notPrivateKey}, {"native.zvk", V::store},       {"binary", V::store},
        {"missing", V::store},          {"late-marker", V::notPrivateKey},    {"empty", V::notPrivateKey},
        {"cut-utf8", V::store},         {"lower-case", V::notPrivateKey},     {"fifo", V::store},
    };
    for (const Case &c : cases)
        EXPECT_EQ(keyfield::checkPrivateKeyFile(f.path(c.name)), c.verdict) << c.name;
    // A device is not read (it would never end).
    EXPECT_EQ(keyfield::checkPrivateKeyFile(s("/dev/zero")), V::store);
    EXPECT_EQ(keyfield::checkPrivateKeyFile(f.dir.path()), V::store);

    EXPECT_EQ(keyfield::notPrivateKeyMessage(f.path("id_ed25519.pub")),
              s("“id_ed25519.pub” is a public key — the server holds that half. Choose the private key instead — "
                "usually the file without the .pub extension."));
    EXPECT_EQ(keyfield::notPrivateKeyTitle(), s("Not a private key"));
}

TEST(KeyFileCheck, KeyMenuEntries) {
    using E = keyfield::MenuEntry;
    auto shape = [](const QList<E> &entries) {
        QStringList out;
        for (const E &e : entries)
            out.append(e.title + (e.symbol.isEmpty() ? QString() : s(" [") + e.symbol + s("]")));
        return out;
    };
    EXPECT_EQ(shape(keyfield::menuEntries({}, s("/x"))),
              (QStringList{s("Use when connecting"), s("No saved keys"), s("Choose Key File…"), QString(),
                           s("Generate New Key…")}));
    ManagedKey a, b;
    a.path = s("/k/id_ed25519");
    a.comment = s("me@host");
    b.path = s("/k/id_R&D");
    const QList<E> entries = keyfield::menuEntries({a, b}, s("/k/id_R&D"));
    EXPECT_EQ(shape(entries),
              (QStringList{s("Use when connecting"), s("id_ed25519 — me@host [key]"), s("id_R&D [checkmark]"),
                           s("Choose Key File…"), s("Install on server, then use"),
                           s("id_ed25519 — me@host… [square.and.arrow.up]"), s("id_R&D… [square.and.arrow.up]"),
                           QString(), s("Generate New Key…")}));
    EXPECT_EQ(entries[1].type, E::UseKey);
    EXPECT_EQ(entries[2].keyIndex, 1);
    EXPECT_EQ(entries[6].type, E::InstallKey);
    EXPECT_EQ(entries.last().toolTip, s("Generate a key pair into the SSH Keys store and use it here"));
}
