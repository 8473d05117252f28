// The command-line sender's failure texts and their hints.

#include "cartsend/cli/messages.h"

#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace cartsend::cli;

class MessagesTest : public QObject {
    Q_OBJECT

private slots:
    void timeoutNamesTheByte() {
        QCOMPARE(QString::fromStdString(timeoutText(1234, 32768, 1000)),
                 QStringLiteral("Timeout: no echo for byte 1234 of 32768 within 1000 ms"));
    }

    void openFailures_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare name not found")
            << "ttyUSB7" << ENOENT
            << "/dev/ttyUSB7: No such file or directory\n"
               "  No such device in /dev; 'cartsend-cli --list' shows the serial devices present.";
        QTest::newRow("full path not found") << "/dev/ttyUSB7" << ENOENT
                                             << "/dev/ttyUSB7: No such file or directory";
        QTest::newRow("busy") << "ttyS0" << EBUSY << "/dev/ttyS0: Device or resource busy";
    }

    void openFailures() {
        QFETCH(QString, device);
        QFETCH(int, code);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(openFailureText(device.toStdString(), std::strerror(code), code)), expected);
    }

    // The group named is the device's own, read from the file system.
    void permissionDeniedNamesTheGroup() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("ttyFAKE")));
        QFile device(QString::fromLocal8Bit(path));
        QVERIFY(device.open(QIODevice::WriteOnly));
        device.close();
        struct stat info {};
        QCOMPARE(::stat(path.constData(), &info), 0);
        const group* owner = ::getgrgid(info.st_gid);
        QVERIFY(owner);
        const std::string text = openFailureText(path.toStdString(), std::strerror(EACCES), EACCES);
        QCOMPARE(QString::fromStdString(text),
                 QString::fromLocal8Bit(path) + QStringLiteral(": Permission denied\n  The device belongs to the group '") +
                     owner->gr_name + QStringLiteral("': add yourself to it (sudo usermod -aG ") + owner->gr_name +
                     QStringLiteral(" \"$USER\") and log in again."));
    }
};

QTEST_APPLESS_MAIN(MessagesTest)
#include "messages_test.moc"
