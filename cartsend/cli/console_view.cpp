/*
 * Shows a transfer's progress from two sources: the percent comes in through progress(), while the
 * byte and bad echo counts are read from the recorder at the moment of drawing. beginTransfer()
 * must run first, because rate and time left are measured from it. progress() limits how often
 * draw() runs, and endTransfer() catches up on bytes sent since the last output.
 */
#include "cartsend/cli/console_view.h"

#include <algorithm>

namespace cartsend::cli {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;
}  // namespace

void ConsoleView::beginTransfer() {
    m_start = Clock::now();
    m_lastDraw = m_start;
}

double ConsoleView::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
}

void ConsoleView::progress(int percent) {
    if (m_terminal) {
        // Redraw when the value changes, and now and then for the rate.
        const auto now = Clock::now();
        if (percent != m_shownPercent || now - m_lastDraw >= kRedrawInterval) {
            m_lastDraw = now;
            m_shownPercent = percent;
            draw(percent);
        }
    } else if (percent / 10 != m_shownPercent / 10 || m_shownPercent < 0) {
        // The test for a negative value lets the first report through: -1 / 10 is 0 in integer
        // division, so a first percent of 0 to 9 would otherwise print nothing.
        m_shownPercent = percent;
        draw(percent);
    }
}

void ConsoleView::draw(int percent) {
    const std::int64_t sent = m_recorder.bytesSent();
    const double seconds = elapsedSeconds();
    const double rate = seconds > 0 ? static_cast<double>(sent) / seconds : 0.0;
    // Taking the larger value keeps the bytes left from going negative when more is sent than the
    // file size given.
    const std::int64_t total = std::max(m_fileSize, sent);
    m_shownSent = sent;
    if (!m_terminal) {
        std::fprintf(m_out, "%3d%%  %lld/%lld bytes\n", percent, static_cast<long long>(sent),
                     static_cast<long long>(total));
        std::fflush(m_out);
        return;
    }
    const int filled = std::clamp(percent * kBarWidth / 100, 0, kBarWidth);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
    std::string left = "--:--";
    if (rate > 0) {
        // Adding 0.5 rounds to the nearest second: 65.4 seconds left becomes 65 and is shown as
        // 1:05.
        const auto secondsLeft = static_cast<long long>(static_cast<double>(total - sent) / rate + 0.5);
        left = std::to_string(secondsLeft / 60) + ":" + (secondsLeft % 60 < 10 ? "0" : "") +
               std::to_string(secondsLeft % 60);
    }
    const std::int64_t bad = m_recorder.mismatchCount();
    const std::string badEchoes =
        bad > 0 ? "  " + std::to_string(bad) + " bad echo" + (bad > 1 ? "es" : "") : "";
    std::fprintf(m_out, "\r[%s] %3d%%  %lld/%lld bytes  %.1f KiB/s  %s left%s\033[K", bar.c_str(), percent,
                 static_cast<long long>(sent), static_cast<long long>(total), rate / 1024.0, left.c_str(),
                 badEchoes.c_str());
    std::fflush(m_out);
    m_drawn = true;
}

// Without a terminal, the line is repeated only if the byte count has moved since the last one. If
// progress() never showed anything, nothing is drawn.
void ConsoleView::endTransfer() {
    // The last bytes, which may not have been shown.
    if (m_shownPercent >= 0 && (m_terminal || m_shownSent != m_recorder.bytesSent()))
        draw(m_shownPercent);
    // Only the terminal bar leaves its line open; plain lines already end in a newline.
    if (m_drawn) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
}

}  // namespace cartsend::cli
