// trace_log_bench: the memory and time romfix-cli takes over a long trace
// log. Run by hand, not by CTest:
//   build/bench/trace_log_bench [MiB]
// It writes a log of that many MiB (default 1024) into a temporary folder,
// one logged instruction a line with a loop count now and then, runs
// `romfix-cli --json --trace LOG IMAGE` on a small image and prints the
// run's wall time and its peak resident memory. The folder is removed
// however the run ends.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// JSR $F14C behind an empty title list, then 4 KiB of NOPs and an RTS.
void writeImage(const fs::path& path) {
    std::string image = std::string("g GCE 1983") + "\x80\xFD\x0D" + '\0' + "\xBD\xF1\x4C";
    image.append(4096, '\x12');
    image.push_back('\x39');
    std::ofstream(path, std::ios::binary) << image;
}

// Lines such as "0123: NOP", every address of the image and beyond in turn.
void writeLog(const fs::path& path, std::int64_t bytes) {
    std::ofstream log(path, std::ios::binary);
    std::string block;
    for (int n = 0; block.size() < (1 << 20); ++n) {
        char line[64];
        std::snprintf(line, sizeof line, n % 97 == 0 ? "   (loops for %d instructions)\n" : "%04X: NOP\n",
                      n % 97 == 0 ? n : (n * 7) % 0x1400);
        block += line;
    }
    for (std::int64_t written = 0; written < bytes; written += std::int64_t(block.size()))
        log.write(block.data(), std::streamsize(block.size()));
}

}  // namespace

int main(int argc, char* argv[]) {
    const std::int64_t mebibytes = argc > 1 ? std::atoll(argv[1]) : 1024;
    const TemporaryFolder folder{fs::temp_directory_path() / ("trace_log_bench." + std::to_string(getpid()))};
    fs::create_directories(folder.path);
    const fs::path image = folder.path / "image.bin";
    const fs::path log = folder.path / "trace.log";
    writeImage(image);
    writeLog(log, mebibytes << 20);
    const double logMiB = double(fs::file_size(log)) / (1 << 20);

    std::vector<std::string> arguments{ROMFIX_CLI_PATH, "--json", "--trace", log.string(), image.string()};
    std::vector<char*> childArgv;
    for (std::string& argument : arguments)
        childArgv.push_back(argument.data());
    childArgv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawn(&pid, childArgv[0], &actions, nullptr, childArgv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s\n", childArgv[0]);
        return 1;
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

    std::printf("log:               %8.1f MiB\n", logMiB);
    std::printf("romfix-cli --trace: %7.3f s wall, %8.1f MiB/s, peak resident %.1f MiB, exit status %d\n",
                wall, logMiB / wall, double(usage.ru_maxrss) / 1024, exitCode);
    if (exitCode != 0) {
        std::fprintf(stderr, "romfix-cli exited with %d, not 0\n", exitCode);
        return 1;
    }
    return 0;
}
