#pragma once
// The command-line sender's side of a transfer: a progress bar redrawn in
// place on a terminal, otherwise one plain line per tenth of the file, the
// last one at 100% with the rate. The share shown is of the bytes sent, so a
// whole transfer ends at 100% whatever the file's size. It asks the transfer
// to stop once a signal has asked the program to end.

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
    // On a terminal, draws the bar at the last count and ends its line.
    void finish();
    // Since the transfer started.
    double elapsedSeconds() const;

private:
    void draw();
    void writeLine();

    using Clock = std::chrono::steady_clock;
    bool m_terminal;
    std::FILE* m_out;
    const volatile std::sig_atomic_t& m_stopSignal;
    Clock::time_point m_start{};
    Clock::time_point m_lastDraw{};
    std::int64_t m_done = 0;
    std::int64_t m_total = 0;
    std::int64_t m_mismatches = 0;
    int m_shownPercent = -1;  // on a terminal
    int m_shownTenth = 0;     // otherwise: the tenths of the file written as lines
    bool m_drawn = false;
};

}  // namespace cartsend::cli
