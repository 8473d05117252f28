// The command-line sender's failure texts and their hints.

#include "cartsend/cli/messages.h"

#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace cartsend::cli;

// Pins the exact wording of what the sender prints when a transfer, an image check or the opening
// of a device fails. Qt Test runs each slot that has a "_data" partner once per row of that table,
// and the row carries both the input and the whole expected text, so a changed word or space in a
// message has to be changed here too. The last test has no table, since its expected text depends
// on the group that owns a file it creates.
class MessagesTest : public QObject {
    Q_OBJECT

private slots:
    void timeoutNamesTheByte_data() {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("first byte") << qint64(0) << qint64(1)
                                    << "Timeout: no echo for the byte at offset 0 of 1 within 1000 ms";
        // Offsets count from 0, so the last of 32768 bytes is named as 32767 while the total stays
        // 32768.
        QTest::newRow("last byte") << qint64(32767) << qint64(32768)
                                   << "Timeout: no echo for the byte at offset 32767 of 32768 within 1000 ms";
    }

    void timeoutNamesTheByte() {
        QFETCH(qint64, offset);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(timeoutText(offset, total, 1000)), text);
    }

    void notAnImageReason_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("reason");
        // The full header is 11 bytes, ten characters and 0x80, which is why the size rows
        // subtract 11 and 10 from the limit.
        const QByteArray header = "g GCE 1982\x80";
        // clang-format off
        QTest::newRow("image")            << header + QByteArray(100, 'x')              << "";
        // 11 + 32757 = 32768 bytes, exactly the limit, which is still accepted.
        QTest::newRow("largest image")    << header + QByteArray(32768 - 11, 'x')       << "";
        QTest::newRow("a README")         << QByteArray("# My game\n")                  << "it does not start with the \"g GCE \" header";
        // One character short of the prefix: the blank after "GCE" is missing, so input shorter
        // than the prefix has to be handled.
        QTest::newRow("header cut short") << QByteArray("g GCE")                        << "it does not start with the \"g GCE \" header";
        QTest::newRow("empty")            << QByteArray()                               << "it does not start with the \"g GCE \" header";
        // 11 + 32758 = 32769 bytes, the smallest size refused.
        QTest::newRow("one byte too many") << header + QByteArray(32768 - 10, 'x')      << "32769 bytes; an image holds at most 32768";
        // Both reasons apply and both are given, the header first, joined by "; ".
        QTest::newRow("large, no header") << QByteArray(40000, '\0')
                                          << "it does not start with the \"g GCE \" header; 40000 bytes; an image holds at most 32768";
        // clang-format on
    }

    void notAnImageReason() {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const auto* data = reinterpret_cast<const std::uint8_t*>(file.constData());
        // The name is qualified because the slot of the same name hides the function inside this
        // class. The length is passed along with the pointer, so the 40000 zero bytes count in
        // full.
        QCOMPARE(QString::fromStdString(cartsend::cli::notAnImageReason({data, std::size_t(file.size())})),
                 reason);
    }

    void hints_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("bare name not found")
            << "ttyUSB7" << ENOENT
            << "  No such device in /dev; 'cartsend-cli --list' shows the serial devices present.";
        // The same code as the row above, but the hint about /dev is only for a name given without
        // a path.
        QTest::newRow("full path not found") << "/dev/ttyUSB7" << ENOENT << "";
        QTest::newRow("busy") << "ttyS0" << EBUSY << "";
        // With no such device there is no group to read, so a denial gives an empty hint instead
        // of a wrong group.
        QTest::newRow("denied, device gone") << "/dev/cartsend-none" << EACCES << "";
    }

    void hints() {
        QFETCH(QString, device);
        QFETCH(int, code);
        QFETCH(QString, hint);
        QCOMPARE(QString::fromStdString(openFailureHint(device.toStdString(), code)), hint);
        // Every row checks the path too: "ttyS0" becomes "/dev/ttyS0", while "/dev/ttyUSB7" stays
        // as it is.
        QCOMPARE(QString::fromStdString(fullDevicePath(device.toStdString())),
                 device.startsWith('/') ? device : "/dev/" + device);
    }

    // The group named is the device's own, read from the file system.
    void permissionDeniedNamesTheGroup() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("ttyFAKE")));
        QFile device(QString::fromLocal8Bit(path));
        // Opening for writing creates the file; a plain file will do, as only its group matters
        // and EACCES is passed in by hand.
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.close();
        struct stat info {};
        QCOMPARE(::stat(path.constData(), &info), 0);
        const group* owner = ::getgrgid(info.st_gid);
        QVERIFY(owner);
        // Copied before the hint is asked for: getgrgid returns static storage that a later group
        // lookup may overwrite.
        const QString name = QString::fromLocal8Bit(owner->gr_name);
        QCOMPARE(QString::fromStdString(openFailureHint(path.toStdString(), EACCES)),
                 "  The device belongs to the group '" + name + "': add yourself to it (sudo usermod -aG " +
                     name + " \"$USER\") and log in again.");
    }
};

QTEST_APPLESS_MAIN(MessagesTest)
#include "messages_test.moc"
