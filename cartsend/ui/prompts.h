#pragma once
// The dialogs and message boxes the loader window needs. The program shows
// the real ones; tests answer from a script and record what was shown.

#include <QString>

#include <optional>

namespace cartsend {

enum class MessageIcon {
    None,     // plain box, as the About box
    Warning,  // warning icon
    Error,    // error icon
};

class Prompts {
public:
    virtual ~Prompts() = default;

    // Asks for an existing file matching the filter ("Name (*.ext)"); offers
    // `offered` when it is not empty. nullopt when the user cancels.
    virtual std::optional<QString> openFile(const QString& filter, const QString& offered) = 0;
    // Modal box with an OK button, centred on the screen; '\r' starts a new line.
    virtual void message(MessageIcon icon, const QString& title, const QString& text) = 0;
};

}  // namespace cartsend
