#pragma once
// The command-line sender's side of a transfer: a progress bar redrawn in
// place on a terminal, a plain line every tenth otherwise, both on stderr.
// It asks the transfer to stop once a signal has asked the program to end.

#include "cartsend/upload/upload_progress.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace cartsend::cli {

class ConsoleProgress final : public UploadProgress {
public:
    // `stopSignal` is nonzero once a signal has asked the program to end.
    ConsoleProgress(bool terminal, std::FILE* out, const volatile std::sig_atomic_t& stopSignal)
        : m_terminal(terminal), m_out(out), m_stopSignal(stopSignal) {}

    bool sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) override;
    // Shows the last bytes, which may not have been drawn, and ends the line.
    void finish();
    // Since the transfer started.
    double elapsedSeconds() const;

private:
    void draw(int percent);

    using Clock = std::chrono::steady_clock;
    bool m_terminal;
    std::FILE* m_out;
    const volatile std::sig_atomic_t& m_stopSignal;
    Clock::time_point m_start{};
    Clock::time_point m_lastDraw{};
    std::int64_t m_done = 0;
    std::int64_t m_total = 0;
    std::int64_t m_mismatches = 0;
    int m_shownPercent = -1;
    std::int64_t m_shownDone = -1;
    bool m_drawn = false;
};

}  // namespace cartsend::cli
