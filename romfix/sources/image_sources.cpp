/*
 * Sorts an input into a kind and passes it to the reader for that kind. Each reader delivers
 * through the same sink and returns its image count, which is passed back unchanged.
 */
#include "romfix/sources/image_sources.h"

#include "romfix/sources/archive_reader.h"
#include "romfix/sources/folder_walk.h"
#include "romfix/sources/gzip_image.h"
#include "romfix/sources/image_names.h"

#include <system_error>

namespace romfix::sources {

namespace fs = std::filesystem;

InputKind inputKind(const fs::path& input) {
    std::error_code error;
    // With the error_code overload a missing path throws nothing and is judged by its name.
    if (fs::is_directory(input, error))
        return InputKind::Folder;
    const std::string name = input.filename().string();
    // Has to come before the ".gz" test, or "set.tar.gz" would be taken for a single compressed
    // image.
    for (const char* ending : {".zip", ".7z", ".tar", ".tar.gz", ".tgz"})
        if (endsWithIgnoringCase(name, ending))
            return InputKind::Archive;
    if (endsWithIgnoringCase(name, ".gz"))
        return InputKind::Gzip;
    return InputKind::File;
}

std::size_t readInput(const fs::path& input, const SourceSink& sink, const ReadOptions& options) {
    switch (inputKind(input)) {
    case InputKind::Folder: return walkFolder(input, sink, options.excludedFolder);
    case InputKind::Archive: return readArchive(input, sink, options);
    case InputKind::Gzip: return readGzipImage(input, sink, options);
    case InputKind::File: break;
    }
    // A plain file counts as one image even when reading it failed; the outcome tells.
    SourceImage image = readImageFile(input);
    sink.image(image);
    return 1;
}

}  // namespace romfix::sources
