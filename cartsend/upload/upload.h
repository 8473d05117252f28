#pragma once
// Sends one file to the cartridge: 0x40 and the data byte for every byte of
// the file, each echo awaited and compared, then the end byte 0x79.

#include "cartsend/upload/echo_report.h"
#include "cartsend/upload/serial_port.h"
#include "cartsend/upload/transfer_view.h"

#include <filesystem>

namespace cartsend {

inline constexpr const char* kFileNotFoundText = "\rFile not found";
inline constexpr const char* kFileChangedText = "The file changed during the transfer";

enum class UploadOutcome {
    Sent,         // every byte of the file and the end byte went out
    NotOpened,    // the file could not be opened (error() says why); nothing sent
    NotRegular,   // a FIFO, device or socket, refused unread; nothing sent
    FileChanged,  // the file became shorter than what was already sent; no end byte
    ReadFailed,   // reading the file failed (error() says why); no end byte
};

struct UploadResult {
    UploadOutcome outcome = UploadOutcome::Sent;
    int error = 0;           // the system's error code for NotOpened and ReadFailed
    EchoReport echoes = {};  // every data byte sent and what came back for it
};

// Only a regular file is sent; opening never waits (a FIFO without a writer
// is refused at once). A file that cannot be opened is reported through
// view.errorBox(kFileNotFoundText) and nothing is sent; the view is not
// otherwise touched. The size is read again before every byte: a file that
// grows is sent to its new end, one that shrinks below the bytes already
// sent ends the transfer with view.errorBox(kFileChangedText), and no byte
// beyond the file's current size is ever sent. A read error ends it with the
// system's text. The result counts the bytes sent and the echoes that
// differed, also when the transfer was cut short. A SerialError ends the
// transfer without the end byte: the file is closed, view.endTransfer()
// unlocks the window, and the error is rethrown for the caller to show.
UploadResult upload(const std::filesystem::path& path, SerialPort& port, TransferView& view);

}  // namespace cartsend
