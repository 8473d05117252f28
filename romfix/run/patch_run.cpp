/*
 * Takes one image through validation, title list and patching, and returns at the first stage that
 * fails, with the fields known by then already set. The path overload reads the file and hands it
 * to the other, which moves the bytes into run.image. The later stages share that buffer, and
 * patchImage changes it in place.
 */
#include "romfix/run/patch_run.h"

namespace romfix {

PatchRun runPatch(const std::filesystem::path& path, const std::vector<std::int32_t>* trace) {
    sources::SourceImage source = sources::readImageFile(path);
    return runPatch(source, trace);
}

PatchRun runPatch(sources::SourceImage& source, const std::vector<std::int32_t>* trace) {
    PatchRun run;
    switch (source.outcome) {
    case sources::ReadOutcome::Read: break;
    case sources::ReadOutcome::FileNotFound: run.outcome = RunOutcome::FileNotFound; return run;
    case sources::ReadOutcome::TooLarge:
        run.outcome = RunOutcome::NotValid;
        run.invalid = InvalidImage{true, source.length};
        return run;
    case sources::ReadOutcome::ReadError:
        run.outcome = RunOutcome::ReadError;
        run.reason = source.reason;
        return run;
    }

    run.image = std::move(source.bytes);
    // Must come before patchImage changes the bytes, and before the validity check so that a
    // refused image has checksums too.
    run.loaded = checksumsOf(run.image);
    if (!isValidImage(run.image)) {
        run.outcome = RunOutcome::NotValid;
        const auto length = static_cast<std::int64_t>(run.image.size());
        // An image within the size limit gets the default, tooLarge false, which stands for a
        // missing signature.
        run.invalid = length > kMaxImageSize ? InvalidImage{true, length} : InvalidImage{};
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

    run.report = patchImage(run.image, titles.headerEnd, trace);
    if (run.report->outcome == PatchOutcome::Patched) {
        run.outcome = RunOutcome::Patched;
        run.patched = checksumsOf(run.image);
    } else {
        run.outcome = RunOutcome::NotPatched;
    }
    return run;
}

}  // namespace romfix
