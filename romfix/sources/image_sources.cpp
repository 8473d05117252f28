#include "romfix/sources/image_sources.h"

#include "romfix/sources/archive_reader.h"
#include "romfix/sources/folder_walk.h"
#include "romfix/sources/image_names.h"

#include <system_error>

namespace romfix::sources {

namespace fs = std::filesystem;

InputKind inputKind(const fs::path& input) {
    std::error_code error;
    if (fs::is_directory(input, error))
        return InputKind::Folder;
    const std::string name = input.filename().string();
    for (const char* ending : {".zip", ".7z", ".tar", ".tar.gz", ".tgz"})
        if (endsWithIgnoringCase(name, ending))
            return InputKind::Archive;
    if (endsWithIgnoringCase(name, ".gz"))
        return InputKind::Gzip;
    return InputKind::File;
}

std::size_t readInput(const fs::path& input, const SourceSink& sink) {
    const InputKind kind = inputKind(input);
    switch (kind) {
    case InputKind::Folder: return walkFolder(input, sink);
    case InputKind::Archive:
    case InputKind::Gzip: return readArchive(input, kind, sink);
    case InputKind::File: break;
    }
    SourceImage image = readImageFile(input);
    sink.image(image);
    return 1;
}

}  // namespace romfix::sources
