#pragma once
// A TransferView that records what the transfer asked of it. pumpEvents()
// runs the event loop as the window does, so queued serial I/O may happen
// between bytes.

#include "cartsend/upload/transfer_view.h"

#include <QCoreApplication>

#include <functional>
#include <string>
#include <vector>

namespace cartsend::testing {

class RecordingView : public TransferView {
public:
    void beginTransfer() override { log.push_back("begin"); }
    void pumpEvents() override {
        log.push_back("pump");
        ++pumps;
        QCoreApplication::processEvents();
        if (onPump)
            onPump(pumps);
    }
    void verifyFailed() override {
        log.push_back("verify failed");
        ++verifyFailures;
    }
    void progress(int percent) override {
        log.push_back("progress " + std::to_string(percent));
        values.push_back(percent);
    }
    void endTransfer() override { log.push_back("end"); }
    void errorBox(const std::string& text) override {
        log.push_back("error box");
        boxes.push_back(text);
    }

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& entry : log)
            n += entry == call;
        return n;
    }

    std::vector<std::string> log;
    std::vector<int> values;
    std::vector<std::string> boxes;
    int verifyFailures = 0;
    int pumps = 0;
    std::function<void(int)> onPump;  // called after every pump with its number
};

}  // namespace cartsend::testing
