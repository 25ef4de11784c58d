// The map editor's and the string list editor's edits over the list text,
// and the serial device scan over a made-up device folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/settings/model/list_edits.h"
#include "app/settings/model/serial_devices.h"

using namespace vendrel;

TEST(MapEdits, EditsRewriteTheWholeText) {
    struct Case {
        const char *name;
        QString before;
        std::function<std::optional<QString>(const QString &)> edit;
        std::optional<QString> after;
    };
    const Case cases[] = {
        {"add to empty", QString(), [](const QString &t) { return MapEdits::add(t); }, QStringLiteral("NAME=")},
        {"remove the only row", QStringLiteral("A=1"), [](const QString &t) { return MapEdits::remove(t, 0); },
         QString()},
        {"remove moves later rows up", QStringLiteral("A=1,B=2,C=3"),
         [](const QString &t) { return MapEdits::remove(t, 1); }, QStringLiteral("A=1,C=3")},
        {"key with specials", QStringLiteral("A=1"),
         [](const QString &t) { return MapEdits::setKey(t, 0, QStringLiteral("a,b=c\\")); },
         QStringLiteral("a\\,b\\=c\\\\=1")},
        {"value with specials", QStringLiteral("A=1"),
         [](const QString &t) { return MapEdits::setValue(t, 0, QStringLiteral("x=y,z")); },
         QStringLiteral("A=x\\=y\\,z")},
        {"first edit writes the canonical form", QStringLiteral("a,,b=1"),
         [](const QString &t) { return MapEdits::setValue(t, 1, QStringLiteral("2")); }, QStringLiteral("a=,b=2")},
        {"both empty stays a row", QStringLiteral("A=1"),
         [](const QString &t) {
             auto k = MapEdits::setKey(t, 0, QString());
             return MapEdits::setValue(*k, 0, QString());
         },
         QStringLiteral("=")},
        {"a gone row is ignored", QStringLiteral("A=1"),
         [](const QString &t) { return MapEdits::setKey(t, 3, QStringLiteral("X")); }, std::nullopt},
        {"a negative row is ignored", QStringLiteral("A=1"), [](const QString &t) { return MapEdits::remove(t, -1); },
         std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.edit(c.before), c.after) << c.name;

    const ZarvoPairs rows = MapEdits::rows(QStringLiteral("a,,b=1"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], std::make_pair(QStringLiteral("a"), QString()));
    EXPECT_EQ(rows[1], std::make_pair(QStringLiteral("b"), QStringLiteral("1")));
    // Specials show without their backslash.
    EXPECT_EQ(MapEdits::rows(QStringLiteral("a\\,b\\=c\\\\=1"))[0].first, QStringLiteral("a,b=c\\"));
}

TEST(StringListLines, BlankLinesAreNeverWritten) {
    StringListLines lines;
    lines.sync(QString());
    EXPECT_EQ(lines.size(), 0);
    lines.add();
    EXPECT_EQ(lines.items(), QStringList{QString()});
    // Typing in the new line writes it; emptying it again writes the empty
    // list while the line stays.
    EXPECT_EQ(lines.setItem(0, QStringLiteral("S")), QStringLiteral("S="));
    lines.sync(QStringLiteral("S="));
    EXPECT_EQ(lines.setItem(0, QStringLiteral("SHA256:ab")), QStringLiteral("SHA256:ab="));
    EXPECT_EQ(lines.setItem(0, QStringLiteral("  ")), QString());
    EXPECT_EQ(lines.items(), QStringList{QStringLiteral("  ")});
    // Blank to blank changes nothing written.
    EXPECT_EQ(lines.setItem(0, QString()), std::nullopt);
    EXPECT_EQ(lines.setItem(5, QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(lines.remove(5), std::nullopt);
    EXPECT_EQ(lines.remove(0), std::nullopt);
    EXPECT_EQ(lines.size(), 0);
}

TEST(StringListLines, ValuesKeptAndTheStoredFormRewritten) {
    StringListLines lines;
    lines.sync(QStringLiteral("a,k=v,=,b"));
    // The stored blank item shows as a line; the first edit drops it.
    EXPECT_EQ(lines.items(), (QStringList{QStringLiteral("a"), QStringLiteral("k"), QString(), QStringLiteral("b")}));
    EXPECT_EQ(lines.setItem(1, QStringLiteral("K")), QStringLiteral("a=,K=v,b="));
    EXPECT_EQ(lines.remove(1), QStringLiteral("a=,b="));
    // Specials round-trip.
    EXPECT_EQ(lines.setItem(0, QStringLiteral("x,=\\")), QStringLiteral("x\\,\\=\\\\=,b="));
    // A change from elsewhere is followed; our own write is not re-read.
    lines.sync(QStringLiteral("x\\,\\=\\\\=,b="));
    EXPECT_EQ(lines.items().size(), 3);
    lines.sync(QStringLiteral("z="));
    EXPECT_EQ(lines.items(), QStringList{QStringLiteral("z")});
}

TEST(SerialDevices, LinuxNamesInCodePointOrder) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const char *name : {"ttyUSB1", "ttyUSB0", "ttyACM0", "ttyAMA0", "rfcomm0", "ttyS0", "tty1", "cu.usb",
                             "ttyusb9"})
        QFile(dir.filePath(QString::fromLatin1(name))).open(QIODevice::WriteOnly);
    EXPECT_EQ(scanSerialDevices(root.path()),
              (QStringList{dir.filePath(QStringLiteral("rfcomm0")), dir.filePath(QStringLiteral("ttyACM0")),
                           dir.filePath(QStringLiteral("ttyAMA0")), dir.filePath(QStringLiteral("ttyUSB0")),
                           dir.filePath(QStringLiteral("ttyUSB1"))}));
    ASSERT_TRUE(dir.mkpath(QStringLiteral("serial/by-id")));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("ttyUSB0")),
                            dir.filePath(QStringLiteral("serial/by-id/usb-FTDI_A&B-if00"))));
    EXPECT_TRUE(scanSerialDevices(root.path()).contains(dir.filePath(QStringLiteral("serial/by-id/usb-FTDI_A&B-if00"))));
    EXPECT_TRUE(scanSerialDevices(dir.filePath(QStringLiteral("missing"))).isEmpty());
    // /dev itself lists without failing, ttyS* never among the results.
    for (const QString &path : scanSerialDevices())
        EXPECT_FALSE(path.startsWith(QStringLiteral("/dev/ttyS"))) << path.toStdString();
}
