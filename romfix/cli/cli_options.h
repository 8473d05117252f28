#pragma once
// What romfix-cli was asked to do, once its command line is parsed, and
// where its report goes.

#include "romfix/machine/system_rom.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace romfix::cli {

struct CliOptions {
    bool json = false;                  // JSON instead of report lines
    bool changes = false;               // checksums and sites too
    bool disassemble = false;           // the listing instead of the report; one image file only
    std::optional<std::string> output;  // -o: one image file only
    std::optional<std::filesystem::path> outDir;
    bool all = false;    // also copy images that needed no patch
    bool force = false;  // replace files that exist
    // --trace: the addresses a trace of the one image logged as executed.
    std::optional<std::vector<std::int32_t>> trace;
    // --run: seconds of console time per image; --press: work the controls;
    // --run-log: where every instruction run goes; --compare: seconds of
    // the side-by-side run. systemRom is loaded when one of them is given.
    std::optional<double> runSeconds;
    bool press = false;
    std::optional<std::string> runLog;
    std::optional<double> compareSeconds;
    std::shared_ptr<const machine::SystemRom> systemRom;
};

// Standard output and standard error.
struct CliOutput {
    std::function<void(const QString&)> out;
    std::function<void(const QString&)> err;
};

}  // namespace romfix::cli
