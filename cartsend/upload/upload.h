#pragma once
// Sends one file to the cartridge: 0x40 and the data byte for every byte of
// the file, each echo awaited and compared, then the end byte 0x79.

#include "cartsend/upload/echo_report.h"
#include "cartsend/upload/serial_port.h"
#include "cartsend/upload/upload_progress.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace cartsend {

// More than any cartridge holds; a larger file is refused unread.
inline constexpr std::int64_t kMaxUploadBytes = 16 * 1024 * 1024;

// Each has its row of words in kOutcomeWords (sender_texts.h); SerialFailed
// stays the last.
enum class UploadOutcome {
    Sent,          // every byte of the file and the end byte went out
    NotOpened,     // the file could not be opened or read (error says why); nothing sent
    NotRegular,    // a FIFO, device or socket, refused unread; nothing sent
    TooLarge,      // over kMaxUploadBytes, refused unread; nothing sent
    Stopped,       // the progress asked to stop; no end byte
    SerialFailed,  // a serial operation failed (serialText, error); no end byte
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Sent;
    int error = 0;  // errno for NotOpened; the system's code of a serial failure, 0 for the port's own texts
    std::string serialText;  // what the port said, for SerialFailed
    std::int64_t total = 0;  // the bytes of the file as read
    EchoReport echoes = {};  // every data byte sent and what came back for it
    // Sent, but the file is no longer the version read at the start (its
    // size, times or identity differ, or it is gone): the cartridge holds
    // the version read.
    bool fileChanged = false;
};

// Reads the whole file once, then sends that copy, so a file rewritten
// meanwhile never goes out half old, half new. Only a regular file is sent,
// and opening never waits. Every failure is in the result; the progress
// hears of the transfer only once the file has been read.
UploadResult upload(const std::filesystem::path& path, SerialPort& port, UploadProgress& progress);

}  // namespace cartsend
