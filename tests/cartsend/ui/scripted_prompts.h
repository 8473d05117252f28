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
    std::deque<std::optional<QString>> fileAnswers;  // cancel when empty
    QList<FileQuestion> fileQuestions;
    QList<ShownMessage> messages;
    std::function<void(const ShownMessage&)> onMessage;

    std::optional<QString> openFile(const QString& filter, const QString& offered) override
    {
        fileQuestions.append({filter, offered});
        if (fileAnswers.empty())
            return std::nullopt;
        std::optional<QString> answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }
    void message(MessageIcon icon, const QString& title, const QString& text) override
    {
        messages.append({icon, title, text});
        if (onMessage)
            onMessage(messages.constLast());
    }

    QStringList texts() const
    {
        QStringList all;
        for (const ShownMessage& shown : messages)
            all << shown.text;
        return all;
    }
};

}  // namespace cartsend::testing
