#pragma once
// A folder tree that a test changes as a build or a user would, written as
// steps separated by ";":
//   mkdir D        write F TEXT   (in place, through any link)
//   remove P       (and all below)          rename A B
//   link L T       (L made or repointed to T, as written, as "ln -sfn T L"
//                  does: a new link renamed over the old one)
//   hold D         (kept open to the end, as by a shell sitting in it)
//   pause          (long enough for a watch to see the state so far)
// Names are relative to the tree's root.

#include "tests/support/cartsend_fixtures.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace cartsend::testing {

class FolderTree {
public:
    static constexpr int kPauseMs = 120;

    explicit FolderTree(const QString& root) : m_root(root) {}
    ~FolderTree() {
        for (const int folder : m_held)
            ::close(folder);
    }
    FolderTree(const FolderTree&) = delete;
    FolderTree& operator=(const FolderTree&) = delete;

    QString path(const QString& name) const { return m_root + '/' + name; }

    // Stops at the first step that fails, with the test failed.
    void play(const QString& steps) {
        for (const QString& step : steps.split(';', Qt::SkipEmptyParts)) {
            const QStringList words = step.split(' ', Qt::SkipEmptyParts);
            QVERIFY2(!words.isEmpty(), qPrintable(step));
            const QString& verb = words[0];
            const QByteArray first = words.size() > 1 ? QFile::encodeName(path(words[1])) : QByteArray();
            const QByteArray second = words.size() > 2 ? QFile::encodeName(path(words[2])) : QByteArray();
            if (verb == "mkdir") {
                QVERIFY2(::mkdir(first.constData(), 0755) == 0, qPrintable(step));
            } else if (verb == "write") {
                QVERIFY2(writeFile(path(words[1]), words.value(2).toUtf8()), qPrintable(step));
            } else if (verb == "remove") {
                QVERIFY2(std::filesystem::remove_all(first.toStdString()) > 0, qPrintable(step));
            } else if (verb == "rename") {
                QVERIFY2(std::rename(first.constData(), second.constData()) == 0, qPrintable(step));
            } else if (verb == "link") {
                const QByteArray fresh = first + ".new";
                QVERIFY2(::symlink(QFile::encodeName(words.value(2)).constData(), fresh.constData()) == 0,
                         qPrintable(step));
                QVERIFY2(std::rename(fresh.constData(), first.constData()) == 0, qPrintable(step));
            } else if (verb == "hold") {
                const int folder = ::open(first.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                QVERIFY2(folder >= 0, qPrintable(step));
                m_held.push_back(folder);
            } else if (verb == "pause") {
                QTest::qWait(kPauseMs);
            } else {
                QFAIL(qPrintable("unknown step: " + step));
            }
        }
    }

private:
    QString m_root;
    std::vector<int> m_held;  // folders kept open
};

}  // namespace cartsend::testing
