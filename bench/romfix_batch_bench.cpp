// romfix_batch_bench: patching a collection in one run against one run of
// romfix-cli per image. Run by hand, not by CTest:
//   build/bench/romfix_batch_bench [images]
// It generates the images (32 KiB each, code with the patterns the engine
// looks for scattered through random bytes), then times
//   0. the engine alone (scan and finish);
//   1. the batch inside this process: read from memory, patch, checksums and
//      the JSON object the CLI prints, per image;
//   2. one romfix-cli process over a folder of all of them (report only);
//   3. single romfix-cli runs, one image each, extrapolated to all images;
//   4. one romfix-cli process writing every image with --out-dir --all.
// Each run's exit status is checked against the one its images call for; a
// run that ends otherwise is reported and the rest still run, and the
// temporary folder is removed whatever happened.

#include "batch.h"
#include "exit_status.h"
#include "romfix/run/patch_run.h"
#include "run_report.h"
#include "verdict.h"

#include <QJsonDocument>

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
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kImageSize = 32 * 1024;
constexpr int kSingleRuns = 50;

// A header with an empty title list, then random bytes with 2 to 12 of the
// places the engine patches put in at random.
romfix::Image generate(std::mt19937& random, std::size_t size) {
    romfix::Image image(size);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    const std::uint8_t header[] = {'g', ' ', 'G', 'C', 'E', ' ', '1', '9', '8', '3', 0x80, 0xFD, 0x0D, 0x00};
    std::copy(std::begin(header), std::end(header), image.begin());
    static const std::vector<std::vector<std::uint8_t>> places{
        {0xBD, 0xF1, 0x4C},                                            // JSR $F14C
        {0xBD, 0xF1, 0x8B},                                            // JSR $F18B
        {0x86, 0x9F, 0xB7, 0xD0, 0x02},                                // LDA #$9F; STA $D002
        {0xCC, 0x9F, 0x00, 0xDD, 0x02},                                // LDD #$9F00; STD <$02
        {0xC6, 0x9F, 0xD7, 0x02},                                      // LDB #$9F; STB <$02
        {0x86, 0x9F, 0xC6, 0x00, 0xB7, 0xD0, 0x02, 0xCC, 0x41, 0x00},  // the CNTRL case
    };
    const std::size_t count = 2 + random() % 11;  // as a game has them: a few
    for (std::size_t n = 0; n < count; ++n) {
        const auto& place = places[random() % places.size()];
        const std::size_t at = 64 + random() % (size - 64 - place.size());
        std::copy(place.begin(), place.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return image;
}

double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Runs the program with its output to /dev/null; returns the exit status.
int runQuietly(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Timing {
    double wall = 0;
    double cpu = 0;  // of the children
};

// Runs that did not end with the status their images call for.
int g_wrongStatuses = 0;

Timing timeCli(const std::vector<std::string>& arguments, int expectedStatus) {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const int status = runQuietly(arguments);
    Timing timing{seconds(Clock::now() - start), cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
    if (status != expectedStatus) {
        std::fprintf(stderr, "romfix-cli exited with %d, not %d:", status, expectedStatus);
        for (const std::string& argument : arguments)
            std::fprintf(stderr, " %s", argument.c_str());
        std::fprintf(stderr, "\n");
        ++g_wrongStatuses;
    }
    return timing;
}

// The benchmark's files, removed however main ends.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const std::string cli = ROMFIX_CLI_PATH;

    std::mt19937 random(20240601);
    std::vector<romfix::Image> images;
    for (int n = 0; n < count; ++n)
        images.push_back(generate(random, kImageSize - (n % 4 == 0 ? 0 : 1024)));

    // 0. The engine alone.
    {
        const auto engineStart = Clock::now();
        std::size_t sites = 0;
        for (const romfix::Image& bytes : images) {
            romfix::Image image = bytes;
            sites += romfix::patchImage(image, 14).sites.size();
        }
        const double wall = seconds(Clock::now() - engineStart);
        std::printf("engine alone:      %8.3f s wall, %9.0f images/s, %zu sites\n", wall, count / wall,
                    sites);
    }

    // 1. In this process, from memory; each image's exit status as one
    // romfix-cli run of it would end, and a batch's: 4 once a redirect was
    // refused, the images being all valid.
    std::vector<int> statuses;
    int batchStatus = romfix::cli::kPatched;
    std::size_t patched = 0;
    std::size_t jsonBytes = 0;
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    auto start = Clock::now();
    for (const romfix::Image& bytes : images) {
        romfix::sources::SourceImage source;
        source.name = "memory.bin";
        source.outcome = romfix::sources::ReadOutcome::Read;
        source.bytes = bytes;
        const romfix::PatchRun run = romfix::runPatch(source);
        patched += run.outcome == romfix::RunOutcome::Patched;
        const int refused = romfix::cli::refusedSites(run);
        statuses.push_back(romfix::cli::exitStatusFor(run.outcome, refused));
        if (refused > 0)
            batchStatus = romfix::cli::kSitesRefused;
        jsonBytes += QJsonDocument(romfix::cli::reportJson(run, "memory.bin", {}))
                         .toJson(QJsonDocument::Compact)
                         .size();
    }
    const double inProcessWall = seconds(Clock::now() - start);
    const double inProcessCpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    std::printf("images: %d of about 32 KiB, %zu patched, %.1f KiB of JSON Lines\n", count, patched,
                jsonBytes / 1024.0);
    std::printf("in process:        %8.3f s wall, %8.3f s CPU, %9.0f images/s\n", inProcessWall, inProcessCpu,
                count / inProcessWall);

    // The same images as files.
    const TemporaryFolder temporary{fs::temp_directory_path() /
                                    ("romfix_batch_bench." + std::to_string(getpid()))};
    const fs::path& folder = temporary.path;
    fs::remove_all(folder);
    fs::create_directories(folder / "in");
    for (int n = 0; n < count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.bin", n);
        std::ofstream(folder / "in" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(images[n].data()),
                   static_cast<std::streamsize>(images[n].size()));
    }

    // 2. One process for the whole folder.
    const Timing batch = timeCli({cli, "--json", (folder / "in").string()}, batchStatus);
    std::printf("one CLI run:       %8.3f s wall, %8.3f s CPU, %9.0f images/s\n", batch.wall, batch.cpu,
                count / batch.wall);

    // 3. One process per image, a sample extrapolated.
    Timing single;
    for (int n = 0; n < kSingleRuns; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.bin", n % count);
        const Timing one = timeCli({cli, "--json", (folder / "in" / name).string()}, statuses[n % count]);
        single.wall += one.wall;
        single.cpu += one.cpu;
    }
    const double perImage = single.wall / kSingleRuns;
    std::printf("single CLI runs:   %8.3f s wall, %8.3f s CPU for %d, %.1f ms each; %.2f s for %d\n",
                single.wall, single.cpu, kSingleRuns, perImage * 1000, perImage * count, count);
    std::printf("batch vs. single:  %8.1fx faster (wall), %.1fx (CPU)\n", perImage * count / batch.wall,
                single.cpu / kSingleRuns * count / batch.cpu);

    // 4. Writing every image, one synced file each.
    const Timing writing = timeCli(
        {cli, (folder / "in").string(), "--out-dir", (folder / "out").string(), "--all"}, batchStatus);
    std::printf("--out-dir --all:   %8.3f s wall, %8.3f s CPU, %.2f ms per file written on %s\n",
                writing.wall, writing.cpu, writing.wall * 1000 / count, folder.parent_path().c_str());

    if (g_wrongStatuses > 0) {
        std::fprintf(stderr, "%d romfix-cli runs ended with another exit status than their images call for\n",
                     g_wrongStatuses);
        return 1;
    }
    return 0;
}
