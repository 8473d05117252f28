/*
 * Decides whether a run's image is to be written, and writes it to a file or to standard output.
 * Both writers send their own error line to err and answer with an OutputReport, which names the
 * destination on success and otherwise carries the reason and a phrase for it. The caller can
 * therefore go by the report alone.
 */
#include "output_file.h"

#include "plumbing/regular_file.h"
#include "plumbing/write_all.h"
#include "romfix/io/image_file_writer.h"

#include <system_error>

#include <unistd.h>

namespace romfix::cli {

// An image that needed no patch counts only with --all; other outcomes are not written, whatever
// the options.
bool wantsWriting(const PatchRun& run, bool all) {
    return run.outcome == RunOutcome::Patched || (run.outcome == RunOutcome::NotPatched && all);
}

OutputReport writeOutput(const std::filesystem::path& target, const Image& image, bool force,
                         const std::optional<std::filesystem::path>& folder,
                         const std::function<void(const QString&)>& err) {
    if (folder) {
        std::error_code error;
        // A folder that already exists is no error here, and the error_code overload reports a
        // failure through its argument instead of throwing.
        std::filesystem::create_directories(*folder, error);
        if (error) {
            err(printableName(folder->string()) +
                ": cannot create the folder: " + localText(error.message()) + "\n");
            return {std::nullopt, error.message(),
                    "cannot create " + printableName(folder->string()) + ": " + localText(error.message()),
                    false};
        }
    }
    const std::string output = target.string();
    // A run again into the same place finds its own output: nothing to do.
    // Only a regular file is read, never more than the image's bytes.
    const plumbing::FileRead existing = plumbing::readRegularFile(target, std::int64_t(image.size()));
    // Checked before the force setting matters, so an identical file is a success even without
    // --force. The last field is true only on this path, which tells it from a fresh write.
    if (existing.outcome == plumbing::ReadOutcome::Read && existing.bytes == image)
        return {output, std::nullopt, {}, true};
    const WriteResult result = writeImageFile(target, image, force ? Replace::Allowed : Replace::Never);
    const QString name = printableName(output);
    switch (result.outcome) {
    case WriteOutcome::Written: return {output, std::nullopt, {}, false};
    case WriteOutcome::AlreadyExists:
        err(name + ": already exists; not replaced (use --force)\n");
        return {std::nullopt, "already exists", name + " exists", false};
    case WriteOutcome::NotRegularFile:
        err(name + ": not a regular file; not replaced\n");
        return {std::nullopt, "not a regular file", name + " is not a regular file", false};
    // Leaves the switch for the general failure below, where the reason comes from the writer.
    case WriteOutcome::Failed: break;
    }
    err(name + ": cannot write: " + localText(result.reason) + "\n");
    return {std::nullopt, result.reason, "cannot write " + name + ": " + localText(result.reason), false};
}

OutputReport writeStandardOutput(const Image& image, const std::function<void(const QString&)>& err) {
    // Zero means every byte went out; other values are error numbers, turned into text through
    // generic_category.
    const int error = plumbing::writeAll(STDOUT_FILENO, image);
    const std::string name(kStandardStream);
    if (error == 0)
        return {name, std::nullopt, {}, false};
    const std::string reason = std::generic_category().message(error);
    err("standard output: cannot write: " + localText(reason) + "\n");
    return {std::nullopt, reason, "cannot write standard output: " + localText(reason), false};
}

}  // namespace romfix::cli
