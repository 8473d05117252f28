#pragma once
// Writes archives for tests with libarchive's writer, so that no archive has
// to be kept as a binary file.

#include <QByteArray>
#include <QList>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <utility>

namespace romfix::testing {

enum class ArchiveFormat { Zip, SevenZip, Tar, TarGz, Gzip };

struct Member {
    QByteArray name;  // bytes as stored; may be anything
    QByteArray bytes;
};

// Writes members to path; returns libarchive's complaint, or an empty string.
// A Gzip archive holds the first member's bytes only.
inline QString writeArchive(const QString& path, ArchiveFormat format, const QList<Member>& members) {
    struct Free {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Free> handle(archive_write_new());
    archive* a = handle.get();
    switch (format) {
    case ArchiveFormat::Zip: archive_write_set_format_zip(a); break;
    case ArchiveFormat::SevenZip: archive_write_set_format_7zip(a); break;
    case ArchiveFormat::Tar: archive_write_set_format_pax_restricted(a); break;
    case ArchiveFormat::TarGz:
        archive_write_set_format_pax_restricted(a);
        archive_write_add_filter_gzip(a);
        break;
    case ArchiveFormat::Gzip:
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
        break;
    }
    if (archive_write_open_filename(a, path.toLocal8Bit().constData()) != ARCHIVE_OK)
        return QString::fromLocal8Bit(archive_error_string(a));
    for (const Member& member : members) {
        struct FreeEntry {
            void operator()(archive_entry* e) const { archive_entry_free(e); }
        };
        std::unique_ptr<archive_entry, FreeEntry> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), member.name.constData());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), member.bytes.size());
        if (archive_write_header(a, entry.get()) < ARCHIVE_WARN ||
            archive_write_data(a, member.bytes.constData(), size_t(member.bytes.size())) !=
                member.bytes.size())
            return QString::fromLocal8Bit(archive_error_string(a));
        if (format == ArchiveFormat::Gzip)
            break;
    }
    if (archive_write_close(a) != ARCHIVE_OK)
        return QString::fromLocal8Bit(archive_error_string(a));
    return {};
}

}  // namespace romfix::testing
