#pragma once
// Prompts that answer the file dialog and the questions from a script and
// record every box and question.

#include "cartsend/ui/prompts.h"

#include <QList>

#include <deque>
#include <functional>

namespace cartsend::testing {

struct ShownMessage {
    MessageIcon icon;
    QString title;
    QString text;
    QString detail;  // the second paragraph, empty when there is none
};

struct AskedQuestion {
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
    std::deque<bool> questionAnswers;  // true for Yes; none left: No, as Enter and Escape answer
    QList<AskedQuestion> questions;
    std::function<void(const AskedQuestion&)> onQuestion;

    std::optional<QString> openFile(const QString& filter, const QString& offered) override {
        fileQuestions.append({filter, offered});
        if (fileAnswers.empty())
            return std::nullopt;
        const QString answer = fileAnswers.front();
        fileAnswers.pop_front();
        if (answer.isNull())
            return std::nullopt;
        return answer;
    }
    using Prompts::message;
    void message(MessageIcon icon, const QString& title, const QString& text,
                 const QString& detail) override {
        messages.append({icon, title, text, detail});
        if (onMessage)
            onMessage(messages.constLast());
    }
    bool question(const QString& title, const QString& text) override {
        questions.append({title, text});
        if (onQuestion)
            onQuestion(questions.constLast());
        if (questionAnswers.empty())
            return false;
        const bool yes = questionAnswers.front();
        questionAnswers.pop_front();
        return yes;
    }

    QStringList texts() const {
        QStringList all;
        for (const ShownMessage& shown : messages)
            all << shown.text;
        return all;
    }
    QStringList details() const {
        QStringList all;
        for (const ShownMessage& shown : messages)
            all << shown.detail;
        return all;
    }
};

}  // namespace cartsend::testing
