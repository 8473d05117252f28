#include "cartsend/cli/console_progress.h"

#include <algorithm>
#include <string>

namespace cartsend::cli {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;
}  // namespace

bool ConsoleProgress::sent(std::int64_t done, std::int64_t total, std::int64_t mismatches) {
    m_done = done;
    m_total = total;
    m_mismatches = mismatches;
    if (done == 0) {
        m_start = Clock::now();
        m_lastDraw = m_start;
        return m_stopSignal == 0;
    }
    const int percent = progressPercent(done, total);
    if (m_terminal) {
        // Redraw when the value changes, and now and then for the rate.
        const auto now = Clock::now();
        if (percent != m_shownPercent || now - m_lastDraw >= kRedrawInterval) {
            m_lastDraw = now;
            m_shownPercent = percent;
            draw(percent);
        }
    } else if (percent / 10 != m_shownPercent / 10 || m_shownPercent < 0) {
        m_shownPercent = percent;
        draw(percent);
    }
    return m_stopSignal == 0;
}

double ConsoleProgress::elapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - m_start).count();
}

void ConsoleProgress::draw(int percent) {
    const double seconds = elapsedSeconds();
    const double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0.0;
    m_shownDone = m_done;
    if (!m_terminal) {
        std::fprintf(m_out, "%3d%%  %lld/%lld bytes\n", percent, static_cast<long long>(m_done),
                     static_cast<long long>(m_total));
        std::fflush(m_out);
        return;
    }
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
    std::fprintf(m_out, "\r[%s] %3d%%  %lld/%lld bytes  %.1f KiB/s  %s left%s\033[K", bar.c_str(), percent,
                 static_cast<long long>(m_done), static_cast<long long>(m_total), rate / 1024.0, left.c_str(),
                 badEchoes.c_str());
    std::fflush(m_out);
    m_drawn = true;
}

void ConsoleProgress::finish() {
    if (m_shownPercent >= 0 && (m_terminal || m_shownDone != m_done))
        draw(m_shownPercent);
    if (m_drawn) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
}

}  // namespace cartsend::cli
