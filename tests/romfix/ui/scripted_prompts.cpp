/*
 * Plays the user in UI tests, with one queue of answers for each kind of prompt. A test queues its
 * answers first; each prompt then records its request and takes the front answer of its own queue,
 * so order matters within a kind but not between kinds. A prompt that finds its queue empty adds
 * to the unscripted count and gets a cancel or a No, except for a box with only an OK button.
 */
#include "scripted_prompts.h"

namespace romfix::testing {

namespace {

// Both a scripted cancel and an empty queue give nullopt; only the empty queue raises the count,
// which is how a test tells them apart.
std::optional<FileChoice> take(std::deque<ScriptedPrompts::DialogAnswer>& answers, int& unscripted) {
    if (answers.empty()) {
        ++unscripted;
        return std::nullopt;
    }
    const ScriptedPrompts::DialogAnswer answer = answers.front();
    answers.pop_front();
    if (answer.cancel)
        return std::nullopt;
    return answer.choice;
}

}  // namespace

void ScriptedPrompts::answerOpen(const QString& path, const QString& filter) {
    m_openAnswers.push_back({false, FileChoice{path, filter}});
}

void ScriptedPrompts::answerSave(const QString& path, const QString& filter) {
    m_saveAnswers.push_back({false, FileChoice{path, filter}});
}

std::optional<FileChoice> ScriptedPrompts::openFile(const FileDialogState& state) {
    openRequests.append(state);
    return take(m_openAnswers, unscripted);
}

std::optional<FileChoice> ScriptedPrompts::saveFile(const FileDialogState& state,
                                                    const QString& suggestedPath) {
    saveRequests.append(state);
    suggestedSavePaths.append(suggestedPath);
    return take(m_saveAnswers, unscripted);
}

std::optional<qsizetype> ScriptedPrompts::chooseItem(const ItemChoiceSpec& choice) {
    choices.append(choice);
    if (m_choiceAnswers.empty()) {
        ++unscripted;
        return std::nullopt;
    }
    const std::optional<qsizetype> answer = m_choiceAnswers.front();
    m_choiceAnswers.pop_front();
    return answer;
}

QMessageBox::StandardButton ScriptedPrompts::message(const MessageBoxSpec& box) {
    boxes.append(box);
    // Runs before the answer queue is looked at, so the callback can still queue the answer to
    // this very box.
    if (whileShown)
        whileShown(box);
    if (!m_boxAnswers.empty()) {
        const QMessageBox::StandardButton answer = m_boxAnswers.front();
        m_boxAnswers.pop_front();
        return answer;
    }
    // A plain OK box needs no script; a question does.
    if (box.buttons == QMessageBox::Ok)
        return QMessageBox::Ok;
    ++unscripted;
    return QMessageBox::No;
}

void ScriptedPrompts::clear() {
    whileShown = nullptr;
    boxes.clear();
    openRequests.clear();
    saveRequests.clear();
    suggestedSavePaths.clear();
    choices.clear();
    unscripted = 0;
    m_openAnswers.clear();
    m_saveAnswers.clear();
    m_boxAnswers.clear();
    m_choiceAnswers.clear();
}

}  // namespace romfix::testing
