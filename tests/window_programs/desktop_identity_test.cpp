// Each window program as the desktop sees it: named after its menu entry,
// its windows of the class the entry names as StartupWMClass, and the
// project's own icon on every window, embedded so that it needs no install.

#include "desktop/desktop_identity.h"
#include "cartsend/ui/cartsend_program.h"
#include "romfix/ui/romfix_program.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

const desktop::WindowProgram& programNamed(const QString& name) {
    return name == u"romfix"_s ? romfix::kRomfixProgram : cartsend::kCartsendProgram;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The value of KEY in a desktop entry; null when the key is missing.
QString desktopKey(const QString& entry, const QString& key) {
    const QList<QByteArray> lines = fileBytes(entry).split('\n');
    for (const QByteArray& line : lines)
        if (line.startsWith(key.toUtf8() + '='))
            return QString::fromUtf8(line.mid(key.size() + 1));
    return QString();
}

}  // namespace

class DesktopIdentityTest : public QObject {
    Q_OBJECT

private slots:
    void matchesItsMenuEntry_data();
    void matchesItsMenuEntry();
};

void DesktopIdentityTest::matchesItsMenuEntry_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("entryName");  // the file in data/applications
    QTest::newRow("romfix") << u"romfix"_s << u"io.github.vectrexcarttools.romfix.desktop"_s;
    QTest::newRow("cartsend") << u"cartsend"_s << u"io.github.vectrexcarttools.cartsend.desktop"_s;
}

void DesktopIdentityTest::matchesItsMenuEntry() {
    QFETCH(QString, program);
    QFETCH(QString, entryName);
    const desktop::WindowProgram& shown = programNamed(program);
    desktop::presentToDesktop(shown);

    QCOMPARE(QGuiApplication::desktopFileName() + u".desktop"_s, entryName);
    const QString entry = QStringLiteral(DATA_DIR "/applications/") + entryName;
    QVERIFY2(QFile::exists(entry), qPrintable(entry));
    QCOMPARE(desktopKey(entry, u"Exec"_s), program + u" %f"_s);
    // Qt gives X11 windows the application name as their class.
    QCOMPARE(desktopKey(entry, u"StartupWMClass"_s), QCoreApplication::applicationName());

    // The embedded icon is the one the entry names and the install puts in place.
    const QString icon = desktopKey(entry, u"Icon"_s);
    const QByteArray installed = fileBytes(QStringLiteral(DATA_DIR "/icons/") + icon + u".svg"_s);
    QVERIFY(!installed.isEmpty());
    QCOMPARE(fileBytes(desktop::iconResource(shown)), installed);

    QWidget window;
    window.show();
    QVERIFY(!window.windowIcon().isNull());
    // Drawn, not only named: an SVG icon without Qt's SVG plugin draws nothing.
    QVERIFY(!window.windowIcon().pixmap(48, 48).isNull());
}

QTEST_MAIN(DesktopIdentityTest)
#include "desktop_identity_test.moc"
