#pragma once
// Writing a run's image where romfix-cli was told to, for one image file and
// for a batch alike.

#include "romfix/run/patch_run.h"
#include "run_report.h"

#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace romfix::cli {

// Written are the patched images, and with `all` those that needed none.
bool wantsWriting(const PatchRun& run, bool all);

// Makes folder first when given, then writes the image to target through the
// atomic writer, replacing an existing regular file only when force is set.
// The report holds the name written or the short reason; the full message
// goes to err.
OutputReport writeOutput(const std::filesystem::path& target, const Image& image, bool force,
                         const std::optional<std::filesystem::path>& folder,
                         const std::function<void(const QString&)>& err);

// "-o -": the image goes to standard output, as a filter's does.
inline constexpr std::string_view kStandardStream = "-";

// Writes the image to standard output; the report names it "-".
OutputReport writeStandardOutput(const Image& image, const std::function<void(const QString&)>& err);

}  // namespace romfix::cli
