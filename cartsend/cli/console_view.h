#pragma once
// The command-line sender's side of a transfer: a progress bar redrawn in
// place on a terminal, a plain line every tenth otherwise, both on stderr.

#include "cartsend/cli/echo_recorder.h"
#include "cartsend/upload/transfer_view.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace cartsend::cli {

class ConsoleView final : public TransferView {
public:
    ConsoleView(const EchoRecorder& recorder, std::int64_t fileSize, bool terminal, std::FILE* out)
        : m_recorder(recorder), m_fileSize(fileSize), m_terminal(terminal), m_out(out) {}

    void beginTransfer() override;
    void pumpEvents() override {}    // nothing to repaint between bytes
    void verifyFailed() override {}  // the recorder keeps the details
    void progress(int percent) override;
    void endTransfer() override;
    void errorBox(const std::string&) override {}  // the upload's outcome says it
    double elapsedSeconds() const;

private:
    void draw(int percent);

    using Clock = std::chrono::steady_clock;
    const EchoRecorder& m_recorder;
    std::int64_t m_fileSize;
    bool m_terminal;
    std::FILE* m_out;
    Clock::time_point m_start{};
    Clock::time_point m_lastDraw{};
    int m_shownPercent = -1;
    std::int64_t m_shownSent = -1;
    bool m_drawn = false;
};

}  // namespace cartsend::cli
