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

enum class MemberType { File, HardLink, SymbolicLink, Fifo, CharacterDevice, Folder };

struct Member {
    Member(QByteArray name, QByteArray bytes, MemberType type = MemberType::File, QByteArray link = {})
        : name(std::move(name)), bytes(std::move(bytes)), type(type), link(std::move(link)) {}

    QByteArray name;  // bytes as stored; may be anything
    QByteArray bytes;
    MemberType type;
    QByteArray link;  // for a hard link, the member it names; for a symbolic link, its target
};

// Writes members to path; returns libarchive's complaint, or an empty string.
// A Gzip archive holds the first member's bytes only. With a passphrase, a
// zip's members are encrypted with it.
inline QString writeArchive(const QString& path, ArchiveFormat format, const QList<Member>& members,
                            const char* passphrase = nullptr) {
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
    if (passphrase != nullptr && (archive_write_set_options(a, "zip:encryption=zipcrypt") != ARCHIVE_OK ||
                                  archive_write_set_passphrase(a, passphrase) != ARCHIVE_OK))
        return QString::fromLocal8Bit(archive_error_string(a));
    if (archive_write_open_filename(a, path.toLocal8Bit().constData()) != ARCHIVE_OK)
        return QString::fromLocal8Bit(archive_error_string(a));
    for (const Member& member : members) {
        struct FreeEntry {
            void operator()(archive_entry* e) const { archive_entry_free(e); }
        };
        std::unique_ptr<archive_entry, FreeEntry> entry(archive_entry_new());
        archive_entry_set_pathname(entry.get(), member.name.constData());
        archive_entry_set_perm(entry.get(), 0644);
        switch (member.type) {
        case MemberType::File:
        case MemberType::HardLink: archive_entry_set_filetype(entry.get(), AE_IFREG); break;
        case MemberType::SymbolicLink: archive_entry_set_filetype(entry.get(), AE_IFLNK); break;
        case MemberType::Fifo: archive_entry_set_filetype(entry.get(), AE_IFIFO); break;
        case MemberType::CharacterDevice: archive_entry_set_filetype(entry.get(), AE_IFCHR); break;
        case MemberType::Folder: archive_entry_set_filetype(entry.get(), AE_IFDIR); break;
        }
        if (member.type == MemberType::HardLink)
            archive_entry_set_hardlink(entry.get(), member.link.constData());
        if (member.type == MemberType::SymbolicLink)
            archive_entry_set_symlink(entry.get(), member.link.constData());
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
