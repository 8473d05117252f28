// virtual-cartridge: runs the virtual cartridge as a program, to try the
// senders by hand. Prints the device path to open, answers until an end
// byte arrives or the line is hung up, then says how many bytes came. With
// --keep-going it says so after every end byte and goes on answering until
// it is stopped (Ctrl+C) or hangs up; fault positions count from the first
// transfer's first byte.
//
//   virtual-cartridge [--paced] [--keep-going] [--corrupt N]... [--silent-from N] [--hang-up-at N]
//   virtual-cartridge --help | --version

#include "plumbing/program_texts.h"
#include "plumbing/standard_output.h"
#include "tests/support/virtual_cartridge.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace cartsend::testing;

namespace {

constexpr const char* kName = "virtual-cartridge";

constexpr const char* kHelp =
    "Usage: virtual-cartridge [OPTION]...\n"
    "Answers like a Korvane cartridge on a pseudo-terminal, to try the senders without one.\n"
    "Prints the device path to open, then a line for each transfer's end byte.\n"
    "\n"
    "  --paced          answer no faster than a 115200-baud line\n"
    "  --keep-going     answer transfer after transfer until stopped (Ctrl+C)\n"
    "  --corrupt N      echo data byte N inverted (may be given more than once)\n"
    "  --silent-from N  echo nothing from data byte N on\n"
    "  --hang-up-at N   hang up when data byte N arrives\n"
    "  -h, --help       show this help\n"
    "  -v, --version    show the version\n"
    "\n"
    "N is a byte offset from 0, counted from the first transfer's first data byte.\n"
    "Exit status: 0 done, 1 no pseudo-terminal, 2 a bad command line.\n";

// A byte offset: decimal digits only (strtoull alone would take "-1" and " 5").
bool offset(const char* text, std::size_t& value) {
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

int usageError(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kName, problem.c_str(), kName);
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    plumbing::reserveStandardDescriptors();
    CartridgeFaults faults;
    bool keepGoing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help")
            return plumbing::answerOnStandardOutput(kName, kHelp + plumbing::helpClosing());
        if (option == "-v" || option == "--version")
            return plumbing::answerOnStandardOutput(kName, plumbing::versionText(kName));
        if (option == "--paced") {
            faults.paced = true;
            continue;
        }
        if (option == "--keep-going") {
            keepGoing = true;
            continue;
        }
        if (option != "--corrupt" && option != "--silent-from" && option != "--hang-up-at")
            return usageError("unknown option '" + option + "'");
        if (i + 1 == argc)
            return usageError(option + " needs a byte offset");
        std::size_t value = 0;
        if (!offset(argv[++i], value))
            return usageError(option + " needs a byte offset, not '" + argv[i] + "'");
        if (option == "--corrupt")
            faults.corruptEchoes.insert(value);
        else if (option == "--silent-from")
            faults.silentFrom = value;
        else
            faults.hangUpAt = value;
    }

    VirtualCartridge cartridge(faults);
    try {
        cartridge.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "virtual-cartridge: %s\n", error.what());
        return 1;
    }
    std::printf("%s\n", cartridge.devicePath().c_str());
    std::fflush(stdout);
    std::size_t reported = 0;  // end bytes already reported
    std::size_t before = 0;    // data bytes before them
    while (!cartridge.hungUp()) {
        cartridge.waitForEnds(reported + 1, std::chrono::milliseconds(200));
        const std::vector<std::size_t> ends = cartridge.ends();
        for (; reported < ends.size(); ++reported) {
            std::printf("end byte after %zu data bytes\n", ends[reported] - before);
            before = ends[reported];
        }
        std::fflush(stdout);
        if (reported > 0 && !keepGoing)
            break;
    }
    if (cartridge.hungUp())
        std::printf("hung up after %zu data bytes\n", cartridge.payload().size() - before);
    if (cartridge.sentBeforeEcho())
        std::printf("(a byte came before its echo was sent)\n");
    return 0;
}
