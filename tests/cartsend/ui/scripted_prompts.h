/*
 * Stands in for the window's dialogs in tests: file answers come off the front of a queue filled
 * beforehand, and questions and boxes are kept in call order for later comparison.
 */
#pragma once
// Prompts that answer the file dialog from a script and record every box.

#include "cartsend/ui/prompts.h"

#include <QList>

#include <deque>
#include <functional>

namespace cartsend::testing {

struct ShownMessage {
    MessageIcon icon;
    QString title;
    QString text;
};

struct FileQuestion {
    QString filter;
    QString offered;
};

class ScriptedPrompts : public Prompts {
public:
    std::deque<QString> fileAnswers;  // a null string or none left: cancel
    QList<FileQuestion> fileQuestions;
    QList<ShownMessage> messages;
    std::function<void(const ShownMessage&)> onMessage;

    std::optional<QString> openFile(const QString& filter, const QString& offered) override {
        fileQuestions.append({filter, offered});
        // front() on an empty deque is undefined, so a script that has run out must be caught
        // first.
        if (fileAnswers.empty())
            return std::nullopt;
        const QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        // The null answer is already used up here, so a script can cancel once and then choose a
        // file.
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
    void message(MessageIcon icon, const QString& title, const QString& text) override {
        messages.append({icon, title, text});
        if (onMessage)
            onMessage(messages.constLast());
    }

    QStringList texts() const {
        QStringList all;
        for (const ShownMessage& shown : messages)
            all << shown.text;
        return all;
    }
};

}  // namespace cartsend::testing
