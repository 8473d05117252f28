#pragma once
// romfix-cli over many images: every input expanded into its images, each
// patched, reported and, if asked, written under an output folder.

#include "patch_run.h"
#include "run_report.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace romfix::cli {

struct BatchOptions {
    bool json = false;     // JSON Lines instead of one line per image
    bool changes = false;  // checksums and sites under each line
    std::optional<std::filesystem::path> outDir;
    bool all = false;    // also copy images that needed no patch
    bool force = false;  // replace files already in outDir
};

// Where the report goes: standard output and standard error.
struct BatchOutput {
    std::function<void(const QString&)> out;
    std::function<void(const QString&)> err;
};

// Writes the image to output through the atomic writer, replacing an
// existing regular file only when force is set. The report holds the name
// written or the short reason; the full message goes to err.
OutputReport writeOutput(const std::string& output, const Image& image, bool force,
                         const std::function<void(const QString&)>& err);

class Batch {
public:
    Batch(BatchOptions options, BatchOutput output);

    // Reads, patches and reports every image of one input.
    void add(const std::filesystem::path& input);

    // Prints the closing line; returns the exit status: 1 when anything could
    // not be read or written, else 2 when anything was refused, else 0.
    int finish();

private:
    void image(sources::SourceImage& source);
    void note(const sources::SourceNote& note);
    OutputReport write(const sources::SourceImage& source, const PatchRun& run);
    void readFailure(const std::string& name, const std::string& reason);
    void printJson(const PatchRun& run, const std::string& name, const OutputReport& output);

    BatchOptions m_options;
    BatchOutput m_output;
    std::map<RunOutcome, int> m_counts;
    int m_notWritten = 0;
    bool m_failed = false;   // something could not be read or written
    bool m_refused = false;  // an image refused, or an input without images
    bool m_inputFailed = false;
    std::map<std::filesystem::path, std::string> m_claimed;  // output path -> image that claimed it
};

}  // namespace romfix::cli
