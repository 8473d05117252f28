/*
 * Turns a Unix signal into an orderly end by way of a pipe. The handler records the signal and
 * writes a byte; ending(), run by the event loop's notifier or ahead of a prompt, then closes the
 * port and calls the end function. The handler reaches the object through globals, so the
 * constructor sets these before it installs the handlers, and the destructor restores the old
 * actions before it closes the pipe.
 */
#include "cartsend/ui/ending_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace cartsend {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_signal = 0;
int g_wakeWrite = -1;

// Only notes the signal and makes the wake pipe readable.
void noteSignal(int signal) {
    if (g_signal == 0)
        g_signal = signal;
    const char byte = 0;
    // The result can be dropped: a write refused because the pipe is full leaves it readable all
    // the same.
    [[maybe_unused]] const auto written = ::write(g_wakeWrite, &byte, 1);
}

}  // namespace

void EndingSignals::endBySignal(int signal) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    // Reached only if raise() returns, as with the signal blocked; SIGTERM (15) then gives exit
    // status 143.
    std::_Exit(128 + signal);
}

EndingSignals::EndingSignals(SerialPort& port, Prompts& boxes, std::function<void(int)> end)
    : m_port(port), m_boxes(boxes), m_end(std::move(end)) {
    int wake[2] = {-1, -1};
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // the signals keep their default action
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    g_signal = 0;
    g_wakeWrite = m_wakeWrite;
    m_woken = std::make_unique<QSocketNotifier>(m_wakeRead, QSocketNotifier::Read);
    connect(m_woken.get(), &QSocketNotifier::activated, this, [this] { ending(); });

    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        sigaction(kEndingSignals[i], nullptr, &m_previous[i]);
        if (m_previous[i].sa_handler != SIG_IGN)
            sigaction(kEndingSignals[i], &action, nullptr);
    }
}

EndingSignals::~EndingSignals() {
    // Without a pipe no handler was installed, and m_previous holds nothing to restore.
    if (m_wakeRead < 0)
        return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &m_previous[i], nullptr);
    m_woken.reset();
    g_wakeWrite = -1;
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

int EndingSignals::signalNumber() const {
    return g_signal;
}

bool EndingSignals::ending() {
    const int signal = g_signal;
    if (signal == 0)
        return false;
    if (!m_ended) {
        m_ended = true;
        // The byte is not read here, so the pipe stays readable and an enabled notifier would fire
        // at every pass of the event loop.
        m_woken->setEnabled(false);
        m_port.close();
        m_end(signal);
    }
    return true;
}

std::optional<QString> EndingSignals::openFile(const QString& filter, const QString& offered) {
    if (ending())
        return std::nullopt;
    return m_boxes.openFile(filter, offered);
}

void EndingSignals::message(MessageIcon icon, const QString& title, const QString& text,
                            const QString& detail) {
    if (!ending())
        m_boxes.message(icon, title, text, detail);
}

bool EndingSignals::question(const QString& title, const QString& text) {
    if (ending())
        return false;
    return m_boxes.question(title, text);
}

}  // namespace cartsend
