#pragma once
// What every program of the project says about itself, alike in all of
// them: the --version text, the lines that end --help, and the usage line
// under the program's own name.

#include <string>
#include <string_view>

namespace plumbing {

// "Copyright (C) YEAR HOLDER": the line --version and the About texts show.
std::string_view copyrightLine();

// The usual --version text: "NAME (vectrex-cart-tools) VERSION", the
// copyright line, the licence and that there is no warranty.
std::string versionText(std::string_view program);

// The lines that end every --help, after an empty line: where to report
// bugs and the project's home page.
std::string helpClosing();

// `help` with its first line "Usage: STARTED_AS ..." made "Usage: PROGRAM
// ...": the help names the program, not the path it was started by.
// Unchanged when it does not start so.
std::string withProgramInUsage(std::string help, std::string_view startedAs, std::string_view program);

}  // namespace plumbing
