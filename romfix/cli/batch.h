#pragma once
// romfix-cli over many images: every input expanded into its images, each
// patched, reported and, if asked, written under an output folder.

#include "cli_options.h"
#include "romfix/machine/game_run.h"
#include "romfix/run/patch_run.h"
#include "run_report.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace romfix::cli {

// JSON Lines instead of one line per image with --json; with --changes the
// checksums and sites go under each line.
class Batch {
public:
    Batch(CliOptions options, CliOutput output);

    // Reads, patches and reports every image of one input.
    void add(const std::filesystem::path& input);

    // Prints the closing line; returns the exit status: 1 when anything could
    // not be read or written, else 2 when an image was refused, else 4 when
    // a redirect was, else 0.
    int finish();

private:
    void image(sources::SourceImage& source);
    // With --run: the images kept until their input is read, then run on
    // every core and reported in their order.
    void runPending();
    void report(sources::SourceImage& source, const machine::GameRun* game);
    void note(const sources::SourceNote& note);
    OutputReport write(const sources::SourceImage& source, const PatchRun& run);
    void readFailure(const std::string& name, const std::string& reason);
    void printJson(const PatchRun& run, const std::string& name, const OutputReport& output,
                   const machine::GameRun* game = nullptr);

    CliOptions m_options;
    CliOutput m_output;
    std::map<RunOutcome, int> m_counts;
    int m_notWritten = 0;
    int m_refusedSites = 0;  // redirects left alone, over all images
    bool m_failed = false;   // something could not be read or written
    bool m_refused = false;  // an image refused, or an input without images
    bool m_inputFailed = false;
    std::map<std::filesystem::path, std::string> m_claimed;  // output path -> image that claimed it
    std::vector<sources::SourceImage> m_pending;
};

}  // namespace romfix::cli
