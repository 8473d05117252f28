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
    // Modal box with an OK button, centred on the screen; '\r' starts a new
    // line. `detail`, when not empty, is shown below the text as a paragraph
    // of its own: what the text is about, or what to do.
    virtual void message(MessageIcon icon, const QString& title, const QString& text,
                         const QString& detail) = 0;
    void message(MessageIcon icon, const QString& title, const QString& text) {
        message(icon, title, text, QString());
    }
    // Modal Yes/No question with a warning icon, centred on the screen; No
    // is the answer to Enter and Escape. True for Yes.
    virtual bool question(const QString& title, const QString& text) = 0;
};

}  // namespace cartsend
