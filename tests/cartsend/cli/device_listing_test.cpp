// The two forms of the device list: lines for people, JSON for scripts.

#include "cartsend/cli/device_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace cartsend;
using namespace cartsend::cli;

namespace {

// Checks the text that detailsLine() and detailsJson() make from DeviceDetails. adapter() has
// every field filled and bare() has only the device path, so together they show how known and
// unknown values are written. A line marks an unknown field with a dash, while the JSON form keeps
// the key and gives it null.
DeviceDetails adapter() {
    return {"/dev/ttyUSB0", "FT232R USB UART", "FTDI", 0x0403, 0x6001, "A10KX3ZB"};
}

DeviceDetails bare() {
    return {"/dev/ttyS0", "", "", std::nullopt, std::nullopt, ""};
}

}  // namespace

class DeviceListingTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("which");
        QTest::newRow("USB adapter") << "/dev/ttyUSB0\tFT232R USB UART\tFTDI\t0403:6001\tA10KX3ZB" << 0;
        QTest::newRow("nothing known") << "/dev/ttyS0\t-\t-\t-\t-" << 1;
        // The tab and the newline in "CDC\t\nACM" each become one space, hence two spaces; left as
        // they were, they would add a column and break the line.
        QTest::newRow("tab in a description") << "/dev/ttyACM0\tCDC  ACM\t-\t2341:0043\t-" << 2;
    }

    void lines() {
        QFETCH(QString, line);
        QFETCH(int, which);
        DeviceDetails odd{"/dev/ttyACM0", "CDC\t\nACM", "", 0x2341, 0x0043, ""};
        const DeviceDetails details = which == 0 ? adapter() : which == 1 ? bare() : odd;
        QCOMPARE(QString::fromStdString(detailsLine(details)), line);
    }

    void json() {
        const std::string text = detailsJson({adapter(), bare()});
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray devices = document.array();
        QCOMPARE(devices.size(), 2);
        const QJsonObject usb = devices[0].toObject();
        QCOMPARE(usb.value("device").toString(), QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(usb.value("description").toString(), QStringLiteral("FT232R USB UART"));
        QCOMPARE(usb.value("manufacturer").toString(), QStringLiteral("FTDI"));
        // The ids are strings of four hex digits, so 0x0403 keeps its leading zero; toString() on
        // a JSON number would give an empty string and fail here.
        QCOMPARE(usb.value("vid").toString(), QStringLiteral("0403"));
        QCOMPARE(usb.value("pid").toString(), QStringLiteral("6001"));
        QCOMPARE(usb.value("serial").toString(), QStringLiteral("A10KX3ZB"));
        const QJsonObject serial = devices[1].toObject();
        // QJsonObject returns its keys sorted, so this list is alphabetical whatever order the
        // text has. It also proves the unknown fields are present.
        QCOMPARE(serial.keys(),
                 (QStringList{"description", "device", "manufacturer", "pid", "serial", "vid"}));
        for (const char* key : {"description", "manufacturer", "vid", "pid", "serial"})
            QVERIFY2(serial.value(key).isNull(), key);
        // No devices still gives an array, with a newline between the brackets; trimmed() only
        // drops whitespace outside them.
        QCOMPARE(QString::fromStdString(detailsJson({})).trimmed(), QStringLiteral("[\n]"));
    }
};

QTEST_APPLESS_MAIN(DeviceListingTest)
#include "device_listing_test.moc"
