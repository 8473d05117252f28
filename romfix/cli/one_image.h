#pragma once
// romfix-cli on one image file: the full report, or the listing, and the
// patched image written where asked.

#include "cli_options.h"

#include <string>

namespace romfix::cli {

// Returns the exit status: the run's, or kIoError when the image was to be
// written and was not.
int patchOneImage(const std::string& input, const CliOptions& options, const CliOutput& output);

}  // namespace romfix::cli
