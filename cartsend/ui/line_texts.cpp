#include "cartsend/ui/line_texts.h"

#include "cartsend/upload/sender_texts.h"
#include "cartsend/upload/serial_port.h"
#include "plumbing/terminal_text.h"

namespace cartsend {

namespace {

// A name from the settings file may hold control characters: they are shown
// escaped, not as line breaks in the box.
QString shownDevice(const std::string& device) {
    return QString::fromStdString(plumbing::escapeName(device));
}

}  // namespace

QString notOpenedDetail(const std::string& device) {
    return shownDevice(device) + QLatin1String(" could not be opened.");
}

QString transferFailedDetail(const std::string& device, const std::string& reason, std::int64_t sent,
                             std::int64_t total) {
    const QString what = reason == kTimeoutText
                             ? shownDevice(device) + QLatin1String(" gave no echo in time.")
                             : QLatin1String("The line to ") + shownDevice(device) +
                                   QLatin1String(" was lost during the send.");
    return what + QLatin1Char('\r') + QString::fromStdString(stoppedAtText(sent, total));
}

}  // namespace cartsend
