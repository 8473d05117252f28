/*
 * Both readers pass the archive to readInput and collect what its callbacks hand over; an index
 * into the listed members fits the second read because both count images alike, leaving out
 * FileNotFound.
 */
#include "romfix/sources/archive_members.h"

#include "romfix/sources/image_sources.h"

#include <utility>

namespace romfix::sources {

ArchiveImages listArchiveImages(const std::filesystem::path& archive) {
    ArchiveImages found;
    SourceSink sink;
    sink.image = [&](SourceImage& image) {
        if (image.outcome == ReadOutcome::FileNotFound) {
            found.first = std::move(image);
            return;
        }
        // Must come before the move below, which may leave image.name empty.
        found.members.push_back(memberOf(archive, image));
        if (!found.first)
            found.first = std::move(image);
    };
    sink.note = [&](const SourceNote& note) {
        if (note.kind == SourceNote::Kind::Error && found.failure.empty())
            found.failure = note.text;
    };
    readInput(archive, sink);
    return found;
}

std::optional<SourceImage> readArchiveImage(const std::filesystem::path& archive, std::size_t index) {
    std::optional<SourceImage> picked;
    std::size_t seen = 0;
    SourceSink sink;
    sink.image = [&](SourceImage& image) {
        // Images too large or unreadable still take an index: with index 1, the first sets seen to
        // 1 and the second is picked.
        if (image.outcome != ReadOutcome::FileNotFound && seen++ == index)
            picked = std::move(image);
    };
    readInput(archive, sink);
    return picked;
}

std::string memberOf(const std::filesystem::path& archive, const SourceImage& image) {
    const std::string prefix = archive.string() + ':';
    // Only the leading prefix is cut, so colons within the member's name stay.
    if (image.name.compare(0, prefix.size(), prefix) == 0)
        return image.name.substr(prefix.size());
    return image.name;
}

}  // namespace romfix::sources
