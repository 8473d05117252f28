/*
 * Keeps the latest counts of a transfer and turns them into console output, answering each report
 * with whether to go on. The report with a count of zero has to come first, since it starts the
 * clock behind the rate and the time left. sent() stores the counts, then decides whether draw()
 * or writeLine() shows them. finish() belongs after the last report.
 */
#include "cartsend/cli/console_progress.h"

#include <algorithm>
#include <string>

namespace cartsend::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;

// The share of the file sent, in whole percent, rounded down.
int percentSent(std::int64_t done, std::int64_t total) {
    // Rounding down keeps 100 for a complete file: 32767 of 32768 bytes gives 99. An empty file
    // counts as complete, which also avoids dividing by zero.
    return total > 0 ? static_cast<int>(100 * done / total) : 100;
}

}  // namespace

double ConsoleProgress::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
}

bool ConsoleProgress::sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) {
    m_done = done;
    m_total = total;
    m_mismatches = mismatches;
    if (done == 0) {
        m_start = Clock::now();
        m_lastDraw = m_start;
        return m_stopSignal == 0;
    }
    if (m_terminal) {
        // Redraw when the value changes, and now and then for the rate.
        const auto now = Clock::now();
        // draw() records the percent it shows, so the next call compares against what is on
        // screen.
        if (percentSent(done, total) != m_shownPercent || now - m_lastDraw >= kRedrawInterval) {
            m_lastDraw = now;
            draw();
        }
    } else if (const int tenth = static_cast<int>(10 * done / total); tenth > m_shownTenth) {
        // A step across several tenths gives one line. With 32768 bytes the first line comes at
        // byte 3277, as 10 * 3276 / 32768 is still 0.
        m_shownTenth = tenth;
        writeLine();
    }
    return m_stopSignal == 0;
}

void ConsoleProgress::writeLine() {
    std::fprintf(m_out, "%3d%%  %lld/%lld bytes", percentSent(m_done, m_total),
                 static_cast<long long>(m_done), static_cast<long long>(m_total));
    if (m_done == m_total) {
        const double seconds = elapsedSeconds();
        std::fprintf(m_out, "  %.1f KiB/s",
                     seconds > 0 ? static_cast<double>(m_done) / seconds / 1024.0 : 0.0);
    }
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void ConsoleProgress::draw() {
    const int percent = percentSent(m_done, m_total);
    const double seconds = elapsedSeconds();
    const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0.0;
    m_shownPercent = percent;
    // 50% fills 15 of the 30 cells and 99% fills 29, so the bar is full only at 100%.
    const int filled = std::clamp(percent * kBarWidth / 100, 0, kBarWidth);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::string left = "--:--";
    if (rate > 0) {
        const auto secondsLeft = static_cast<long long>(static_cast<double>(m_total - m_done) / rate + 0.5);
        left = std::to_string(secondsLeft / 60) + ":" + (secondsLeft % 60 < 10 ? "0" : "") +
               std::to_string(secondsLeft % 60);
    }
    const std::string badEchoes =
        m_mismatches > 0 ? "  " + std::to_string(m_mismatches) + " bad echo" + (m_mismatches > 1 ? "es" : "")
                         : "";
    // The carriage return overwrites the previous bar, and the closing escape clears what a longer
    // earlier line left behind.
    std::fprintf(m_out, "\r[%s] %3d%%  %lld/%lld bytes  %.1f KiB/s  %s left%s\033[K", bar.c_str(), percent,
                 static_cast<long long>(m_done), static_cast<long long>(m_total), rate / 1024.0, left.c_str(),
                 badEchoes.c_str());
    std::fflush(m_out);
    m_drawn = true;
}

void ConsoleProgress::finish() {
    // m_drawn is set only by draw(), so plain-line output gets no extra newline here.
    if (!m_drawn)
        return;
    draw();
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

}  // namespace cartsend::cli
