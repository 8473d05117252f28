/*
 * Takes one image from its source to a filled PatchRun: checksums, validation, title list, then
 * the patch. A step that fails sets the outcome and returns at once, so the fields of later steps
 * stay empty. The overload for a path only reads the file and passes the result to the other.
 */
#include "patch_run.h"

#include "checksums.h"

namespace romfix::cli {

PatchRun runPatch(const std::filesystem::path& input, const std::vector<std::int32_t>* trace) {
    sources::SourceImage source = sources::readImageFile(input);
    return runPatch(source, trace);
}

PatchRun runPatch(sources::SourceImage& source, const std::vector<std::int32_t>* trace) {
    PatchRun run;
    switch (source.outcome) {
    case sources::ReadOutcome::Read: break;
    case sources::ReadOutcome::FileNotFound: run.outcome = RunOutcome::FileNotFound; return run;
    case sources::ReadOutcome::TooLarge: run.outcome = RunOutcome::NotValid; return run;
    case sources::ReadOutcome::ReadError:
        run.outcome = RunOutcome::ReadError;
        run.reason = source.reason;
        return run;
    }

    run.image = std::move(source.bytes);
    // Must come before patchImage, which works on run.image itself. Coming before validation too,
    // the checksums are there even for an image that is not valid.
    run.crc32 = crc32Hex(run.image);
    run.sha1 = sha1Hex(run.image);
    if (validateImage(run.image) != LoadOutcome::Loaded) {
        run.outcome = RunOutcome::NotValid;
        return run;
    }
    run.size = static_cast<std::int32_t>(run.image.size());
    run.header = headerText(run.image);

    TitleList titles = readTitleList(run.image);
    if (titles.overrun) {
        run.outcome = RunOutcome::HeaderOverrun;
        return run;
    }
    run.title = std::move(titles.title);
    run.headerEnd = titles.headerEnd;

    // Copies both texts, as a string_view does not own its characters and the warnings outlive the
    // call.
    const Notify notify = [&run](std::string_view text, std::string_view title) {
        run.warnings.push_back({std::string(text), std::string(title)});
    };
    // Built once for the whole batch.
    static const PatternTable table = buildPatternTable();
    run.report = patchImage(table, run.image, titles.headerEnd, notify, trace);
    if (run.report->outcome == PatchOutcome::Patched) {
        run.outcome = RunOutcome::Patched;
        run.patchedCrc32 = crc32Hex(run.image);
        run.patchedSha1 = sha1Hex(run.image);
    } else {
        run.outcome = RunOutcome::NotPatched;
    }
    return run;
}

}  // namespace romfix::cli
