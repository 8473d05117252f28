#pragma once
// SIGINT, SIGTERM and SIGHUP end the window program in order: the port is
// closed first (its lock file removed, the line's settings put back), then
// the program ends by the signal. The port's waits and opens end at once
// through descriptor(); the event loop, a box or a dialog that is up sees the
// signal at its next pass. No box is opened once a signal has come, so a
// transfer cut short by it is not told as a failure of the line.
//
// A signal the program was started with ignored (nohup, a background job)
// stays ignored. One instance in a program: the handlers are the process's.

#include "cartsend/ui/prompts.h"
#include "cartsend/upload/serial_port.h"

#include <QObject>

#include <signal.h>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace cartsend {

class EndingSignals final : public QObject, public Prompts {
public:
    // Ends the program by the signal as its default action would.
    [[noreturn]] static void endBySignal(int signal);

    // Boxes and dialogs go to `boxes` while no signal has come. `end` is
    // called once, after the port has been closed; tests give one that
    // returns.
    EndingSignals(SerialPort& port, Prompts& boxes, std::function<void(int)> end = endBySignal);
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // Readable once a signal has come: the port's interrupt descriptor.
    int descriptor() const { return m_wakeRead; }
    // The signal that came first, 0 while none has.
    int signalNumber() const;

    std::optional<QString> openFile(const QString& filter, const QString& offered) override;
    using Prompts::message;
    void message(MessageIcon icon, const QString& title, const QString& text, const QString& detail) override;
    bool question(const QString& title, const QString& text) override;

private:
    // True when a signal has come; the port is then closed and `end` called.
    bool ending();

    SerialPort& m_port;
    Prompts& m_boxes;
    std::function<void(int)> m_end;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    bool m_ended = false;
    std::unique_ptr<QSocketNotifier> m_woken;
    struct sigaction m_previous[3]{};
};

}  // namespace cartsend
