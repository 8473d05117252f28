#include "patch_run.h"

namespace romfix::cli {

PatchRun runPatch(const std::filesystem::path& input) {
    PatchRun run;
    LoadResult loaded = loadImage(input);
    switch (loaded.outcome) {
    case LoadOutcome::Loaded: break;
    case LoadOutcome::FileNotFound: run.outcome = RunOutcome::FileNotFound; return run;
    case LoadOutcome::NotValid: run.outcome = RunOutcome::NotValid; return run;
    case LoadOutcome::ReadError: run.outcome = RunOutcome::ReadError; return run;
    }

    run.image = std::move(loaded.image);
    run.size = static_cast<std::int32_t>(run.image.size());
    run.header = headerText(run.image);

    TitleList titles = readTitleList(run.image);
    if (titles.overrun) {
        run.outcome = RunOutcome::HeaderOverrun;
        return run;
    }
    run.title = std::move(titles.title);
    run.headerEnd = titles.headerEnd;

    const Notify notify = [&run](std::string_view text, std::string_view title) {
        run.warnings.push_back({std::string(text), std::string(title)});
    };
    static const PatternTable table = buildPatternTable();
    PatchCounters counters;
    scan(table, run.image, titles.headerEnd, counters, notify);
    run.report = finish(run.image, counters, notify);
    run.outcome = run.report->outcome == PatchOutcome::Patched ? RunOutcome::Patched : RunOutcome::NotPatched;
    return run;
}

}  // namespace romfix::cli
