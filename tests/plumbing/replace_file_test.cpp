// The file writer: what it puts in place, what it refuses to replace, and
// what is left when the system stops it halfway.

#include "plumbing/replace_file.h"

#include "tests/plumbing/failing_calls.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using plumbing::ReplaceRules;
using plumbing::WriteOutcome;
using plumbing::WriteResult;

// Whether an existing file may be replaced.
enum class Replace { Never, Allowed };

Q_DECLARE_METATYPE(Replace)
Q_DECLARE_METATYPE(WriteOutcome)
Q_DECLARE_METATYPE(failing_calls::Call)

namespace {

namespace fs = std::filesystem;

using Image = std::vector<std::uint8_t>;

WriteResult writeBytes(const fs::path& target, const Image& image, Replace replace, ReplaceRules rules = {}) {
    rules.mayReplace = replace == Replace::Allowed;
    return plumbing::replaceFile(target, image, rules);
}

Image imageOf(std::size_t size, std::uint8_t fill) {
    return Image(size, fill);
}

std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return file ? std::string(std::istreambuf_iterator<char>(file), {}) : std::string("<unreadable>");
}

std::string asText(const Image& image) {
    return std::string(image.begin(), image.end());
}

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The names in the folder, hidden ones included.
QStringList entries(const fs::path& folder) {
    return QDir(QString::fromStdString(folder.string()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A writer call run in a child process, so that a limit set there or a race
// between two of them stays out of the test.
class Child {
public:
    // The child waits until the gate pipe's write end is closed, if one is
    // given.
    Child(const std::function<WriteResult()>& call, const int* gate = nullptr) {
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            qFatal("pipe failed");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(pipeEnds[0]);
            char ignored;
            if (gate != nullptr && (::close(gate[1]) != 0 || ::read(gate[0], &ignored, 1) != 0))
                ::_exit(2);
            const WriteResult result = call();
            const std::string message = char('0' + static_cast<int>(result.outcome)) + result.reason;
            const bool sent = ::write(pipeEnds[1], message.data(), message.size()) == ssize_t(message.size());
            ::_exit(sent ? 0 : 2);
        }
        ::close(pipeEnds[1]);
        m_out = pipeEnds[0];
    }

    // Waits for the child and returns what the writer returned there.
    WriteResult result() {
        std::string message;
        char buffer[256];
        for (ssize_t n; (n = ::read(m_out, buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<std::size_t>(n));
        ::close(m_out);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty())
            return {WriteOutcome::Failed, "the child process failed"};
        return {static_cast<WriteOutcome>(message[0] - '0'), message.substr(1)};
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// Writes under a file-size limit with SIGXFSZ ignored, as a shell's
// `ulimit -f` does: a write past the limit fails with EFBIG.
WriteResult writeUnderSizeLimit(const fs::path& target, const Image& image, Replace replace, rlim_t limit) {
    return Child([&] {
               std::signal(SIGXFSZ, SIG_IGN);
               rlimit fileSize{};
               ::getrlimit(RLIMIT_FSIZE, &fileSize);
               fileSize.rlim_cur = limit;
               ::setrlimit(RLIMIT_FSIZE, &fileSize);
               return writeBytes(target, image, replace);
           })
        .result();
}

}  // namespace

class ReplaceFileTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temporary;
    fs::path m_dir;

private slots:
    void init() {
        QVERIFY(m_temporary.isValid());
        m_dir = fs::path(m_temporary.path().toStdString()) / QTest::currentTestFunction();
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
    }

    void newFile_data() {
        QTest::addColumn<Replace>("replace");
        QTest::newRow("never") << Replace::Never;
        QTest::newRow("allowed") << Replace::Allowed;
    }

    // Every byte, nothing else, with the mode any new file gets.
    void newFile() {
        QFETCH(Replace, replace);
        const Image image = imageOf(20000, 0xA5);
        const mode_t mask = ::umask(027);
        const WriteResult result = writeBytes(m_dir / "out.bin", image, replace);
        ::umask(mask);
        QCOMPARE(result.outcome, WriteOutcome::Written);
        QCOMPARE(result.reason, std::string());
        QCOMPARE(contents(m_dir / "out.bin"), asText(image));
        QCOMPARE(fs::status(m_dir / "out.bin").permissions(), fs::perms(0640));
        QCOMPARE(entries(m_dir), QStringList{"out.bin"});
    }

    void existingFile_data() {
        QTest::addColumn<Replace>("replace");
        QTest::addColumn<WriteOutcome>("outcome");
        QTest::newRow("never") << Replace::Never << WriteOutcome::AlreadyExists;
        QTest::newRow("allowed") << Replace::Allowed << WriteOutcome::Written;
    }

    // Directly or through a symbolic link, which stays a link.
    void existingFile() {
        QFETCH(Replace, replace);
        QFETCH(WriteOutcome, outcome);
        const Image image = imageOf(300, 0x12);
        fs::create_directory(m_dir / "elsewhere");
        put(m_dir / "old.bin", "old");
        put(m_dir / "elsewhere" / "linked.bin", "old");
        fs::create_symlink("elsewhere/linked.bin", m_dir / "link.bin");
        const std::string expected = outcome == WriteOutcome::Written ? asText(image) : "old";

        for (const char* name : {"old.bin", "link.bin"}) {
            const WriteResult result = writeBytes(m_dir / name, image, replace);
            QCOMPARE(result.outcome, outcome);
            QCOMPARE(contents(m_dir / name), expected);
        }
        QVERIFY(fs::is_symlink(m_dir / "link.bin"));
        QCOMPARE(entries(m_dir), QStringList({"elsewhere", "link.bin", "old.bin"}));
        QCOMPARE(entries(m_dir / "elsewhere"), QStringList{"linked.bin"});
    }

    void notRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Replace>("replace");
        for (const char* kind : {"fifo", "folder", "link to fifo", "dangling link", "link loop"}) {
            QTest::addRow("%s, never", kind) << kind << Replace::Never;
            QTest::addRow("%s, allowed", kind) << kind << Replace::Allowed;
        }
    }

    // Refused in either mode; the node stays what it was. Device nodes take
    // the same path as the FIFO; none is used here, as a fault would replace
    // a real one.
    void notRegularFile() {
        QFETCH(QString, kind);
        QFETCH(Replace, replace);
        const fs::path target = m_dir / "target";
        QCOMPARE(::mkfifo((m_dir / "fifo").c_str(), 0644), 0);
        if (kind == "fifo")
            fs::rename(m_dir / "fifo", target);
        if (kind == "folder")
            fs::create_directory(target);
        if (kind == "link to fifo")
            fs::create_symlink("fifo", target);
        if (kind == "dangling link")
            fs::create_symlink("nowhere", target);
        if (kind == "link loop")
            fs::create_symlink("target", target);
        const fs::file_status before = fs::symlink_status(target);
        const QStringList names = entries(m_dir);

        const WriteResult result = writeBytes(target, imageOf(55, 1), replace);
        QCOMPARE(result.outcome, WriteOutcome::NotRegularFile);
        QCOMPARE(result.reason, std::string("not a regular file"));
        QCOMPARE(fs::symlink_status(target).type(), before.type());
        QCOMPARE(entries(m_dir), names);
    }

    void systemReasons_data() {
        QTest::addColumn<QString>("target");  // relative to the test's folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing folder") << "no such folder/out.bin"
                                        << "No such file or directory";
        QTest::newRow("name too long") << QString(300, 'n') << "File name too long";
        QTest::newRow("file as folder") << "file/out.bin"
                                        << "Not a directory";
    }

    void systemReasons() {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        put(m_dir / "file", "x");
        const WriteResult result = writeBytes(m_dir / target.toStdString(), imageOf(10, 0), Replace::Allowed);
        QCOMPARE(result.outcome, WriteOutcome::Failed);
        QCOMPARE(QString::fromStdString(result.reason), reason);
        QCOMPARE(entries(m_dir), QStringList{"file"});
    }

    void fileSizeLimit_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<Replace>("replace");
        QTest::newRow("small image, replacing") << 100 << 16 << Replace::Allowed;
        QTest::newRow("small image, new file") << 100 << 16 << Replace::Never;
        QTest::newRow("large image, replacing") << 20000 << 4096 << Replace::Allowed;
        QTest::newRow("large image, new file") << 20000 << 4096 << Replace::Never;
    }

    // A write cut short fails with the system's reason; the old file is
    // whole and nothing is left beside it.
    void fileSizeLimit() {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(Replace, replace);
        const bool replacing = replace == Replace::Allowed;
        if (replacing)
            put(m_dir / "out.bin", "the old file");

        const WriteResult result =
            writeUnderSizeLimit(m_dir / "out.bin", imageOf(std::size_t(size), 7), replace, rlim_t(limit));
        QCOMPARE(result.outcome, WriteOutcome::Failed);
        QCOMPARE(QString::fromStdString(result.reason), QString("File too large"));
        QCOMPARE(entries(m_dir), replacing ? QStringList{"out.bin"} : QStringList{});
        if (replacing)
            QCOMPARE(contents(m_dir / "out.bin"), std::string("the old file"));
    }

    // The permission bits of a replaced file: those of a new file, or with
    // keepPermissions the old file's own.
    void permissions_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("mode");
        QTest::newRow("new file's mode") << false << 0644;
        QTest::newRow("old file's mode kept") << true << 0600;
    }

    void permissions() {
        QFETCH(bool, keep);
        QFETCH(int, mode);
        put(m_dir / "out.bin", "old");
        fs::permissions(m_dir / "out.bin", fs::perms(0600));
        ReplaceRules rules;
        rules.keepPermissions = keep;
        const mode_t mask = ::umask(022);
        const WriteResult result = writeBytes(m_dir / "out.bin", imageOf(10, 3), Replace::Allowed, rules);
        ::umask(mask);
        QCOMPARE(result.outcome, WriteOutcome::Written);
        QCOMPARE(contents(m_dir / "out.bin"), asText(imageOf(10, 3)));
        QCOMPARE(fs::status(m_dir / "out.bin").permissions(), fs::perms(mode));
    }

    // A link to nothing is refused, or with replaceDanglingLink taken for a
    // missing file: the link gives way to the new file.
    void danglingLink_data() {
        QTest::addColumn<bool>("replaceLink");
        QTest::newRow("refused") << false;
        QTest::newRow("replaced") << true;
    }

    void danglingLink() {
        QFETCH(bool, replaceLink);
        fs::create_symlink("nowhere", m_dir / "out.bin");
        ReplaceRules rules;
        rules.replaceDanglingLink = replaceLink;
        const WriteResult result = writeBytes(m_dir / "out.bin", imageOf(4, 9), Replace::Allowed, rules);
        QCOMPARE(result.outcome, replaceLink ? WriteOutcome::Written : WriteOutcome::NotRegularFile);
        QCOMPARE(fs::is_symlink(m_dir / "out.bin"), !replaceLink);
        if (replaceLink)
            QCOMPARE(contents(m_dir / "out.bin"), asText(imageOf(4, 9)));
        QCOMPARE(entries(m_dir), QStringList{"out.bin"});
    }

    void failingCall_data() {
        using failing_calls::Call;
        QTest::addColumn<Call>("call");
        QTest::addColumn<bool>("inPlace");  // no new file may be made in the folder
        QTest::addColumn<int>("newSize");   // the old file has 300 bytes
        // clang-format off
        QTest::newRow("fsync")                      << Call::Fsync     << false << 200;
        QTest::newRow("close")                      << Call::Close     << false << 200;
        QTest::newRow("fsync, in place, shorter")   << Call::Fsync     << true  << 200;
        QTest::newRow("fsync, in place, longer")    << Call::Fsync     << true  << 500;
        QTest::newRow("ftruncate, in place, shorter") << Call::Ftruncate << true << 200;
        QTest::newRow("ftruncate, in place, longer")  << Call::Ftruncate << true << 500;
        // clang-format on
    }

    // The system refuses one step after every byte was written: "failed"
    // with its reason, the old bytes whole, nothing left beside them.
    void failingCall() {
        QFETCH(failing_calls::Call, call);
        QFETCH(bool, inPlace);
        QFETCH(int, newSize);
        const std::string old = std::string(150, 'o') + std::string(150, 'O');
        put(m_dir / "out.bin", old);
        ReplaceRules rules;
        rules.rewriteInPlaceIfFolderLocked = true;
        if (inPlace)
            failing_calls::failNext(failing_calls::Call::CreateExclusive, EACCES);
        failing_calls::failNext(call, EIO);
        const WriteResult result =
            writeBytes(m_dir / "out.bin", imageOf(std::size_t(newSize), 0x5A), Replace::Allowed, rules);
        const bool failedAsAsked = !failing_calls::pending();
        failing_calls::reset();
        QVERIFY2(failedAsAsked, "the call was never made");
        QCOMPARE(result.outcome, WriteOutcome::Failed);
        QCOMPARE(result.reason, std::string("Input/output error"));
        QCOMPARE(contents(m_dir / "out.bin"), old);
        QCOMPARE(entries(m_dir), QStringList{"out.bin"});
    }

    // Rewritten in place, the new bytes are on the disk once fsync has
    // passed: a close that fails then does not make the write a failure.
    void closeFailingAfterAnInPlaceRewrite() {
        put(m_dir / "out.bin", "the old file");
        ReplaceRules rules;
        rules.rewriteInPlaceIfFolderLocked = true;
        failing_calls::failNext(failing_calls::Call::CreateExclusive, EACCES);
        failing_calls::failNext(failing_calls::Call::Close, EIO);
        const WriteResult result = writeBytes(m_dir / "out.bin", imageOf(4, 0x44), Replace::Allowed, rules);
        const bool failedAsAsked = !failing_calls::pending();
        failing_calls::reset();
        QVERIFY(failedAsAsked);
        QCOMPARE(result.outcome, WriteOutcome::Written);
        QCOMPARE(contents(m_dir / "out.bin"), asText(imageOf(4, 0x44)));
    }

    // Nothing of the old file stays behind a shorter new one, whether it is
    // replaced or rewritten where it is.
    void shorterRewriteLeavesNoTail_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("replaced") << false;
        QTest::newRow("in place") << true;
    }

    void shorterRewriteLeavesNoTail() {
        QFETCH(bool, inPlace);
        put(m_dir / "out.bin", std::string(5000, 'o'));
        ReplaceRules rules;
        rules.rewriteInPlaceIfFolderLocked = true;
        if (inPlace)
            failing_calls::failNext(failing_calls::Call::CreateExclusive, EACCES);
        struct stat before {};
        QCOMPARE(::stat((m_dir / "out.bin").c_str(), &before), 0);
        const WriteResult result = writeBytes(m_dir / "out.bin", imageOf(10, 0x33), Replace::Allowed, rules);
        QVERIFY(!failing_calls::pending());
        failing_calls::reset();
        QCOMPARE(result.outcome, WriteOutcome::Written);
        QCOMPARE(contents(m_dir / "out.bin"), asText(imageOf(10, 0x33)));
        struct stat after {};
        QCOMPARE(::stat((m_dir / "out.bin").c_str(), &after), 0);
        QCOMPARE(after.st_ino == before.st_ino, inPlace);  // the way the test meant
        QCOMPARE(entries(m_dir), QStringList{"out.bin"});
    }

    // The mode the file has afterwards, umask 022, with the rules the
    // loader's settings use (keepPermissions, a dangling link replaced).
    void permissionsTable_data() {
        QTest::addColumn<QString>("before");  // "none", "file", "dangling link"
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<int>("mode");
        // clang-format off
        QTest::newRow("new file")              << "none"          << 0    << false << 0644;
        QTest::newRow("replaced file, 0600")   << "file"          << 0600 << false << 0600;
        QTest::newRow("replaced file, 0664")   << "file"          << 0664 << false << 0664;
        QTest::newRow("rewritten in place")    << "file"          << 0600 << true  << 0600;
        QTest::newRow("replaced dangling link")<< "dangling link" << 0    << false << 0644;
        // clang-format on
    }

    void permissionsTable() {
        QFETCH(QString, before);
        QFETCH(int, oldMode);
        QFETCH(bool, inPlace);
        QFETCH(int, mode);
        const fs::path target = m_dir / "out.bin";
        if (before == "file") {
            put(target, "old");
            fs::permissions(target, fs::perms(oldMode));
        }
        if (before == "dangling link")
            fs::create_symlink("nowhere", target);
        ReplaceRules rules;
        rules.keepPermissions = true;
        rules.replaceDanglingLink = true;
        rules.rewriteInPlaceIfFolderLocked = true;
        if (inPlace)
            failing_calls::failNext(failing_calls::Call::CreateExclusive, EACCES);
        const mode_t mask = ::umask(022);
        const WriteResult result = writeBytes(target, imageOf(8, 1), Replace::Allowed, rules);
        ::umask(mask);
        failing_calls::reset();
        QCOMPARE(result.outcome, WriteOutcome::Written);
        QVERIFY(!fs::is_symlink(target));
        QCOMPARE(contents(target), asText(imageOf(8, 1)));
        QCOMPARE(int(fs::status(target).permissions()), mode);
    }

    // Two writers started together for the same free name: one wins, the
    // other is told the name is taken, and the file is the winner's, whole.
    void neverReplaceRace() {
        const Image first = imageOf(5000, 0x11);
        const Image second = imageOf(3000, 0x22);
        for (int round = 0; round < 50; ++round) {
            const fs::path target = m_dir / ("out" + std::to_string(round) + ".bin");
            int gate[2];
            QCOMPARE(::pipe(gate), 0);
            Child a([&] { return writeBytes(target, first, Replace::Never); }, gate);
            Child b([&] { return writeBytes(target, second, Replace::Never); }, gate);
            ::close(gate[0]);
            ::close(gate[1]);  // both start now
            const WriteResult resultA = a.result();
            const WriteResult resultB = b.result();

            QCOMPARE(resultA.written() + resultB.written(), 1);
            const WriteResult& lost = resultA.written() ? resultB : resultA;
            QCOMPARE(lost.outcome, WriteOutcome::AlreadyExists);
            QCOMPARE(contents(target), asText(resultA.written() ? first : second));
        }
        QCOMPARE(entries(m_dir).size(), 50);
    }
};

QTEST_GUILESS_MAIN(ReplaceFileTest)
#include "replace_file_test.moc"
