/*
 * Picks the runs whose image goes to disk and carries out the write. writeOutput makes the folder,
 * hands the bytes to writeImageFile and turns the result into an OutputReport, with the full
 * message going through err on each failure.
 */
#include "output_file.h"

#include "romfix/io/image_file_writer.h"

#include <system_error>

namespace romfix::cli {

bool wantsWriting(const PatchRun& run, bool all) {
    // Runs that ended in an error are left out even with all, since their image was never checked
    // and scanned to the end.
    return run.outcome == RunOutcome::Patched || (run.outcome == RunOutcome::NotPatched && all);
}

OutputReport writeOutput(const std::filesystem::path& target, const Image& image, bool force,
                         const std::optional<std::filesystem::path>& folder,
                         const std::function<void(const QString&)>& err) {
    if (folder) {
        std::error_code error;
        // An existing folder is no error here, so a batch can name the same one for each image.
        std::filesystem::create_directories(*folder, error);
        if (error) {
            err(printableName(folder->string()) +
                ": cannot create the folder: " + localText(error.message()) + "\n");
            return {std::nullopt, error.message(),
                    "cannot create " + printableName(folder->string()) + ": " + localText(error.message())};
        }
    }
    const std::string output = target.string();
    const WriteResult result = writeImageFile(target, image, force ? Replace::Allowed : Replace::Never);
    const QString name = printableName(output);
    switch (result.outcome) {
    case WriteOutcome::Written: return {output, std::nullopt, {}};
    case WriteOutcome::AlreadyExists:
        err(name + ": already exists; not replaced (use --force)\n");
        return {std::nullopt, "already exists", name + " exists"};
    case WriteOutcome::NotRegularFile:
        err(name + ": not a regular file; not replaced\n");
        return {std::nullopt, "not a regular file", name + " is not a regular file"};
    // Leaves the switch for the general message below, which carries the writer's reason.
    case WriteOutcome::Failed: break;
    }
    err(name + ": cannot write: " + localText(result.reason) + "\n");
    return {std::nullopt, result.reason, "cannot write " + name + ": " + localText(result.reason)};
}

}  // namespace romfix::cli
