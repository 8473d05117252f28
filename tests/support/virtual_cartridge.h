#pragma once
// The cartridge's side of the loader protocol on a pseudo-terminal, answering
// on its own thread: every byte behind 0x40 is recorded and echoed, 0x79 ends
// a transfer. Faults can be switched on to see how the sender copes.
// Open devicePath() with the serial port under test.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cartsend::testing {

struct CartridgeFaults {
    std::set<std::size_t> corruptEchoes;    // data byte indices (from 0) echoed inverted
    std::optional<std::size_t> silentFrom;  // no echo from this data byte on
    std::optional<std::size_t> hangUpAt;    // close the line when this data byte arrives
    bool paced = false;                     // answer no faster than a 115200-baud line
};

class VirtualCartridge {
public:
    explicit VirtualCartridge(CartridgeFaults faults = {});
    ~VirtualCartridge();  // stops the thread and closes the pseudo-terminal
    VirtualCartridge(const VirtualCartridge&) = delete;
    VirtualCartridge& operator=(const VirtualCartridge&) = delete;

    // Called on the cartridge's thread with the index of each data byte
    // before its echo goes out, while the sender waits for it. Set before
    // start().
    void setBeforeEcho(std::function<void(std::size_t)> hook) { m_beforeEcho = std::move(hook); }

    // Opens the pseudo-terminal and starts answering; throws std::runtime_error.
    void start();
    void stop();

    std::string devicePath() const { return m_slavePath; }

    // Hangs the line up now, as a pulled adapter does.
    void hangUpNow();

    // Puts bytes on the line towards the sender, unasked.
    void sendUnasked(const std::vector<std::uint8_t>& bytes);

    // Waits until an end byte has arrived; false when the time ran out.
    bool waitForEnd(std::chrono::milliseconds limit);
    // Waits until `count` end bytes have arrived in all; false when the time ran out.
    bool waitForEnds(std::size_t count, std::chrono::milliseconds limit);

    std::vector<std::uint8_t> payload() const;  // the data bytes received
    std::vector<std::uint8_t> line() const;     // every byte received, in order
    bool ended() const;                         // an end byte arrived
    // The number of data bytes received before each end byte, one entry
    // per end byte (a running total, not per transfer).
    std::vector<std::size_t> ends() const;
    bool hungUp() const;
    // A byte arrived while an echo was still owed: the sender did not wait.
    bool sentBeforeEcho() const;

private:
    void run();
    bool writeEcho(std::uint8_t byte);
    void hangUp();

    CartridgeFaults m_faults;
    std::function<void(std::size_t)> m_beforeEcho;
    int m_master = -1;
    int m_slave = -1;  // held open so the line stays up while no sender has it open
    int m_wake = -1;   // eventfd that wakes the thread to stop or hang up
    std::atomic<bool> m_hangUpRequested{false};
    std::string m_slavePath;
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> m_payload;
    std::vector<std::uint8_t> m_line;
    bool m_ended = false;
    std::vector<std::size_t> m_ends;
    bool m_hungUp = false;
    bool m_sentBeforeEcho = false;
};

}  // namespace cartsend::testing
