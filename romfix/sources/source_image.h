#pragma once
// What reading an input hands over: images, one at a time, and notes about
// entries that are not images of their own.

#include "romfix/image/cartridge_image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace romfix::sources {

enum class ReadOutcome {
    Read,          // bytes hold the whole file or member
    FileNotFound,  // nothing at the path
    TooLarge,      // more than kMaxImageSize bytes: not read
    ReadError,     // could not be opened or read; reason says why
};

struct SourceImage {
    std::string name;                // bytes, as reports show it: "roms/sub/x.bin", "games.zip:sub/x.bin"
    std::filesystem::path relative;  // where it goes under an output folder: "sub/x.bin"
    bool unsafeName = false;         // a member name that must never become a file name
    ReadOutcome outcome = ReadOutcome::ReadError;
    std::string reason;  // for ReadError, the system's or the archive's words
    Image bytes;         // for Read
    // For TooLarge: the length the file or the member's header gave; unknown
    // when it only showed while reading (a stream, a file that grew).
    std::optional<std::int64_t> length;
};

// Something about an input that is not an image of its own.
struct SourceNote {
    enum class Kind {
        Skipped,  // left out on purpose: a special file, a link to a folder
        Error,    // could not be read: a folder, an archive, an entry
    };
    Kind kind = Kind::Error;
    std::string name;  // the input, or the entry inside it
    std::string text;
};

struct SourceSink {
    std::function<void(SourceImage&)> image;  // called once per image, in order
    std::function<void(const SourceNote&)> note;
};

}  // namespace romfix::sources
