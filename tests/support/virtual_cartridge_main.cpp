// virtual-cartridge: runs the virtual cartridge as a program, to try the
// senders by hand. Prints the device path to open, answers until an end
// byte arrives or the line is hung up, then says how many bytes came. With
// --keep-going it says so after every end byte and goes on answering until
// it is stopped (Ctrl+C) or hangs up; fault positions count from the first
// transfer's first byte.
//
//   virtual-cartridge [--paced] [--keep-going] [--corrupt N]... [--silent-from N] [--hang-up-at N]

#include "tests/support/virtual_cartridge.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace cartsend::testing;

namespace {

bool number(const char* text, std::size_t& value) {
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    value = parsed;
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: virtual-cartridge [--paced] [--keep-going] [--corrupt N]... "
                 "[--silent-from N] [--hang-up-at N]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    CartridgeFaults faults;
    bool keepGoing = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::size_t value = 0;
        if (option == "--paced") {
            faults.paced = true;
        } else if (option == "--keep-going") {
            keepGoing = true;
        } else if (i + 1 < argc && number(argv[i + 1], value) &&
                   (option == "--corrupt" || option == "--silent-from" || option == "--hang-up-at")) {
            ++i;
            if (option == "--corrupt")
                faults.corruptEchoes.insert(value);
            else if (option == "--silent-from")
                faults.silentFrom = value;
            else
                faults.hangUpAt = value;
        } else {
            return usage();
        }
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
