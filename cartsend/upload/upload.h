#pragma once
// Sends one file to the cartridge: 0x40 and the data byte for every byte of
// the file, each echo awaited and compared, then the end byte 0x79.

#include "cartsend/upload/serial_port.h"
#include "cartsend/upload/transfer_view.h"

#include <filesystem>

namespace cartsend {

// A file that cannot be opened is reported through view.errorBox and nothing
// is sent. A SerialError ends the transfer without the end byte: the file is
// closed, view.endTransfer() unlocks the window, and the error is rethrown
// for the caller to show.
void upload(const std::filesystem::path& path, SerialPort& port, TransferView& view);

}  // namespace cartsend
