#pragma once
// The window's side of a transfer.

#include <string>

namespace cartsend {

class TransferView {
public:
    virtual ~TransferView() = default;

    virtual void beginTransfer() = 0;  // lock the controls, show the bar, "DOWNLOADING...", repaint
    virtual void pumpEvents() = 0;     // process pending window events
    virtual void verifyFailed() = 0;   // "VERIFY ERROR" on the button
    virtual void progress(int percent) = 0;
    virtual void endTransfer() = 0;  // "SEND" on the button, unlock the controls
    // Modal box titled "Error" with an error icon; '\r' starts a new line.
    virtual void errorBox(const std::string& text) = 0;
};

}  // namespace cartsend
