// The transfer loop through the real serial port, against the virtual
// cartridge on a pseudo-terminal.

#include "cartsend/upload/qt_serial_port.h"
#include "cartsend/upload/upload.h"
#include "tests/cartsend/upload/recording_view.h"
#include "tests/support/virtual_cartridge.h"

#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <fstream>
#include <memory>

using namespace cartsend;
using namespace cartsend::testing;
using namespace std::chrono_literals;

namespace {

QByteArray bytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

// A virtual cartridge with the real port opened on its line.
struct Bench {
    explicit Bench(CartridgeFaults faults = {}, int timeoutMs = 1000)
        : cartridge(std::move(faults)), port(timeoutMs) {
        cartridge.start();
        port.setDeviceName(cartridge.devicePath());
        port.open();
    }
    VirtualCartridge cartridge;
    QtSerialPort port;
};

}  // namespace

class UploadTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    std::filesystem::path writeFile(const char* name, const QByteArray& content) {
        const std::filesystem::path path = m_dir.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary).write(content.constData(), content.size());
        return path;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void threeBytesGoOutInProtocolOrder() {
        Bench bench;
        RecordingView view;
        upload(writeFile("three.bin", QByteArray::fromHex("010203")), bench.port, view);

        QVERIFY(bench.cartridge.waitForEnd(10s));
        QCOMPARE(bytes(bench.cartridge.line()), QByteArray::fromHex("40 01 40 02 40 03 79"));
        QVERIFY(!bench.cartridge.sentBeforeEcho());
        const std::vector<std::string> expected{"begin", "pump", "pump", "progress 1", "pump",
                                                "progress 34", "pump", "progress 67", "end"};
        QCOMPARE(view.log, expected);
    }
};

QTEST_GUILESS_MAIN(UploadTest)
#include "upload_test.moc"
