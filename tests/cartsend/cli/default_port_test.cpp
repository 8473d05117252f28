// Where cartsend-cli finds its device when --port is left out.

#include "cartsend/cli/default_port.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace cartsend::cli;

namespace {

// Checks which device and which source defaultPort() reports for a given variable, program
// location and settings file. A row of sources_data() names paths under a temporary folder;
// sources() creates those files, hands defaultPort() the variable, an environment, the program's
// path and a build layout, and compares the answer. writeFile() makes missing folders first and
// closes the file, so its content is written out before the search runs.
void writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
}

}  // namespace

class DefaultPortTest : public QObject {
    Q_OBJECT

private slots:
    void sources_data() {
        QTest::addColumn<QByteArray>("variable");  // null: unset
        QTest::addColumn<QString>("cli");          // under the temporary folder
        QTest::addColumn<QString>("settings");     // written with ComPort=/dev/ttyUSB1, if not empty
        QTest::addColumn<QByteArray>("device");    // null: none found
        QTest::addColumn<QString>("source");       // "settings": the settings file

        // The settings file exists here too and names /dev/ttyUSB1, so getting /dev/ttyACM0 shows
        // that the variable wins.
        QTest::newRow("environment first") << "/dev/ttyACM0"_ba
                                           << "bin/cartsend-cli"
                                           << "bin/cartsend.ini"
                                           << "/dev/ttyACM0"_ba
                                           << "$CARTSEND_PORT";
        // A lone \xe9 byte is not valid UTF-8, so the device columns hold byte arrays: a detour
        // through QString would change the name.
        QTest::newRow("non-UTF-8 name kept") << "/dev/serial/by-id/\xe9"_ba
                                             << "bin/cartsend-cli"
                                             << ""
                                             << "/dev/serial/by-id/\xe9"_ba
                                             << "$CARTSEND_PORT";
        QTest::newRow("installed beside the window") << QByteArray() << "bin/cartsend-cli"
                                                     << "bin/cartsend.ini"
                                                     << "/dev/ttyUSB1"_ba
                                                     << "settings";
        // ""_ba is empty but not null, so sources() passes a pointer to an empty string, not
        // nullptr, and the settings file must still be used.
        QTest::newRow("empty variable ignored") << ""_ba
                                                << "bin/cartsend-cli"
                                                << "bin/cartsend.ini"
                                                << "/dev/ttyUSB1"_ba
                                                << "settings";
        // Program and settings lie in sibling folders here, so looking only beside the program
        // would find nothing.
        QTest::newRow("build tree") << QByteArray() << "cartsend/cli/cartsend-cli"
                                    << "cartsend/ui/cartsend.ini"
                                    << "/dev/ttyUSB1"_ba
                                    << "settings";
        QTest::newRow("nothing remembered") << QByteArray() << "bin/cartsend-cli"
                                            << "" << QByteArray() << "";
    }

    void sources() {
        QFETCH(QByteArray, variable);
        QFETCH(QString, cli);
        QFETCH(QString, settings);
        QFETCH(QByteArray, device);
        QFETCH(QString, source);
        QTemporaryDir dir;
        writeFile(dir.filePath(cli), "", true);
        // Only the build tree row gets this file; in the bin/ rows the second path in BuildTree
        // does not exist.
        if (cli.startsWith("cartsend/"))
            writeFile(dir.filePath("cartsend/ui/cartsend"), "", true);
        if (!settings.isEmpty())
            writeFile(dir.filePath(settings), "[User]\nFilePath=/x.bin\nComPort=/dev/ttyUSB1\n");
        // Starts empty and gains one variable, which points at a folder the test does not create,
        // so the settings of whoever runs the test stay out of the result.
        QProcessEnvironment environment;
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));

        // As the build lays them out, in folders of their own.
        const BuildTree build{dir.filePath("cartsend/cli"), dir.filePath("cartsend/ui/cartsend")};
        const auto found = defaultPort(variable.isNull() ? nullptr : variable.constData(), environment,
                                       dir.filePath(cli), build);
        QCOMPARE(found.has_value(), !device.isNull());
        // With no device expected and none found the row is done; reading found-> below would be
        // undefined.
        if (!found)
            return;
        QCOMPARE(QByteArray::fromStdString(found->device), device);
        QCOMPARE(found->source, source == "settings" ? QDir::cleanPath(dir.filePath(settings)) : source);
    }
};

QTEST_GUILESS_MAIN(DefaultPortTest)
#include "default_port_test.moc"
