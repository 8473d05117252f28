// Every CTest test runs with a home of its own in the build folder, emptied
// before each run: what Qt writes for "the user" (the file dialogs' history in
// QtProject.conf, settings, caches) lands there, never in the real home, and
// the serial port's lock files in a lock folder there, never the system's.

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class OwnHomeTest : public QObject {
    Q_OBJECT

private slots:
    void pointsIntoTheBuildFolder_data();
    void pointsIntoTheBuildFolder();
    void startsEmpty();
    void fileDialogHistoryStaysInside();
};

namespace {

const QString kOwnHome = QStringLiteral(TEST_HOMES_DIR "/own_home_test");

bool inside(const QString& path) {
    return QDir::cleanPath(path).startsWith(kOwnHome + u'/');
}

}  // namespace

void OwnHomeTest::pointsIntoTheBuildFolder_data() {
    QTest::addColumn<QString>("variable");
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "CARTSEND_LOCK_DIR"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void OwnHomeTest::pointsIntoTheBuildFolder() {
    QFETCH(QString, variable);
    const QString value = qEnvironmentVariable(variable.toLatin1().constData());
    QVERIFY2(inside(value), qPrintable(variable + u"="_s + value));
    QVERIFY2(QDir(value).exists(), qPrintable(value));
}

// A test that writes there finds nothing of an earlier run (this one leaves
// a settings file behind, below).
void OwnHomeTest::startsEmpty() {
    const QStringList left = QDir(kOwnHome).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(left, (QStringList{u"cache"_s, u"config"_s, u"data"_s, u"home"_s, u"lock"_s, u"runtime"_s,
                                u"state"_s}));
    for (const QString& folder : left)
        QVERIFY2(
            QDir(kOwnHome + u'/' + folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            qPrintable(folder));
    QCOMPARE(QFileInfo(qEnvironmentVariable("XDG_RUNTIME_DIR")).permissions() & 0x0077, 0);
    // The serial port's lock folder is open to every user, as the system's is.
    QVERIFY(QFileInfo(qEnvironmentVariable("CARTSEND_LOCK_DIR")).permissions() & QFile::WriteOther);
}

void OwnHomeTest::fileDialogHistoryStaysInside() {
    // Where QFileDialog keeps its history, and where Qt puts per-user files.
    QSettings history(QSettings::UserScope, u"QtProject"_s);
    QVERIFY2(inside(history.fileName()), qPrintable(history.fileName()));
    history.setValue(u"written"_s, true);
    history.sync();
    QCOMPARE(history.status(), QSettings::NoError);
    QVERIFY(QFile::exists(history.fileName()));
    for (const auto location : {QStandardPaths::GenericConfigLocation, QStandardPaths::GenericDataLocation,
                                QStandardPaths::GenericCacheLocation, QStandardPaths::HomeLocation})
        QVERIFY2(inside(QStandardPaths::writableLocation(location)),
                 qPrintable(QStandardPaths::writableLocation(location)));
}

QTEST_GUILESS_MAIN(OwnHomeTest)
#include "own_home_test.moc"
