#pragma once
// Prompts that answer from a script and record every box and dialog.

#include "romfix/ui/prompts.h"

#include <QList>

#include <deque>
#include <functional>
#include <optional>

namespace romfix::testing {

// The names of a dialog's filter entries, as the user reads them.
inline QStringList filterNames(const FileDialogState& state) {
    QStringList names;
    for (const FileFilter& filter : state.filters)
        names << filter.name;
    return names;
}

class ScriptedPrompts final : public Prompts {
public:
    // Queue the answers, in the order the prompts come.
    void answerOpen(const QString& path, const QString& filter = QStringLiteral("All Files (*.*)"));
    void answerSave(const QString& path, const QString& filter = QStringLiteral("All Files (*.*)"));
    void cancelOpen() { m_openAnswers.push_back({true, {}}); }
    void cancelSave() { m_saveAnswers.push_back({true, {}}); }
    void answerBox(QMessageBox::StandardButton button) { m_boxAnswers.push_back(button); }
    void answerChoice(qsizetype index) { m_choiceAnswers.push_back(index); }
    void cancelChoice() { m_choiceAnswers.push_back(std::nullopt); }

    std::optional<FileChoice> openFile(const FileDialogState& state) override;
    std::optional<FileChoice> saveFile(const FileDialogState& state, const QString& suggestedPath) override;
    std::optional<qsizetype> chooseItem(const ItemChoiceSpec& choice) override;
    QMessageBox::StandardButton message(const MessageBoxSpec& box) override;

    // Called while a box is up, before it is answered, so a test can look
    // at the window at that moment.
    std::function<void(const MessageBoxSpec&)> whileShown;

    QList<MessageBoxSpec> boxes;
    QList<FileDialogState> openRequests;
    QList<FileDialogState> saveRequests;
    QStringList suggestedSavePaths;  // one per save request
    QList<ItemChoiceSpec> choices;
    int unscripted = 0;  // prompts shown with no answer queued

    void clear();

    struct DialogAnswer {
        bool cancel = false;
        FileChoice choice;
    };

private:
    std::deque<DialogAnswer> m_openAnswers;
    std::deque<DialogAnswer> m_saveAnswers;
    std::deque<QMessageBox::StandardButton> m_boxAnswers;
    std::deque<std::optional<qsizetype>> m_choiceAnswers;  // nullopt: cancel
};

}  // namespace romfix::testing
