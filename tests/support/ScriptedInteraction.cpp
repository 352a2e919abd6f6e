/*
 * Stands in for the user in flow tests: calls that only show something are logged in public
 * fields, and calls that ask something take the next answer from a queue filled beforehand. Each
 * question is logged before its queue is looked at, so an unexpected one still appears in the
 * records. The coroutines await nothing, and QCoro tasks start eagerly, so the answer is ready
 * when the call returns and reference parameters stay valid throughout. A co_await added before a
 * parameter's last use would need copies of them. Misuse is reported through ADD_FAILURE, which
 * lets the flow run on to its end.
 */
#include "support/ScriptedInteraction.h"

#include <gtest/gtest.h>

namespace quillo::test {

// setInteraction returns the interaction it replaces. Doubles may therefore nest, but must be
// destroyed in reverse order, or an outer one already gone would be put back.
ScriptedInteraction::ScriptedInteraction() : m_previous(setInteraction(this)) {}

ScriptedInteraction::~ScriptedInteraction() {
    setInteraction(m_previous);
    if (!m_confirmAnswers.empty())
        ADD_FAILURE() << m_confirmAnswers.size() << " queued confirmation answer(s) never asked for";
    if (!m_pickAnswers.empty()) ADD_FAILURE() << m_pickAnswers.size() << " queued picker answer(s) never asked for";
    if (!m_studentAnswers.empty())
        ADD_FAILURE() << m_studentAnswers.size() << " queued student pick(s) never asked for";
    if (!m_backupChoiceAnswers.empty())
        ADD_FAILURE() << m_backupChoiceAnswers.size() << " queued backup choice(s) never asked for";
    // Shows and hides are balanced by count: two shows and one hide leave the overlay up and fail
    // here.
    if (busyShown()) ADD_FAILURE() << "busy overlay still shown (" << busyShows << " shows, " << busyHides << " hides)";
    if (progressShown) ADD_FAILURE() << "progress dialog \"" << m_progressTitle.toStdString() << "\" still shown";
}

void ScriptedInteraction::toast(const QString& text) { toasts.append(text); }

void ScriptedInteraction::toastOpening(const QString& text, const QString& route, const QVariantMap& args) {
    toasts.append(text);
    toastLinks.push_back({route, args});
}

QCoro::Task<bool> ScriptedInteraction::confirm(const QString& title, const QString& text) {
    questions.push_back({title, text});
    if (m_confirmAnswers.empty()) {
        ADD_FAILURE() << "unexpected confirmation \"" << title.toStdString() << "\": " << text.toStdString();
        co_return false;
    }
    const bool yes = m_confirmAnswers.front();
    m_confirmAnswers.pop_front();
    co_return yes;
}

void ScriptedInteraction::showBusy() { ++busyShows; }

void ScriptedInteraction::hideBusy() {
    // A surplus hide is not counted. Otherwise 0 shows and 1 hide would make the next show read as
    // 1 > 1, hidden.
    if (!busyShown()) {
        ADD_FAILURE() << "hideBusy without showBusy";
        return;
    }
    ++busyHides;
}

void ScriptedInteraction::showProgress(const QString& title) {
    // Unlike the busy overlay, the dialog does not nest: a second show fails the test but takes
    // over the title, and a single hide closes it.
    if (progressShown)
        ADD_FAILURE() << "progress dialog \"" << title.toStdString() << "\" opened over \""
                      << m_progressTitle.toStdString() << "\"";
    progressShown = true;
    m_progressTitle = title;
    progress.push_back({ProgressStep::Show, title, {}, 0});
}

void ScriptedInteraction::updateProgress(const QString& status, double value) {
    if (!progressShown)
        ADD_FAILURE() << "progress update \"" << status.toStdString() << "\" while no progress dialog is shown";
    // Both ends, 0 and 1, are accepted; a value outside is still recorded.
    if (value < 0 || value > 1)
        ADD_FAILURE() << "progress value " << value << " outside 0..1 (" << status.toStdString() << ")";
    progress.push_back({ProgressStep::Update, m_progressTitle, status, value});
}

void ScriptedInteraction::hideProgress() {
    progress.push_back({ProgressStep::Hide, m_progressTitle, {}, 0});
    progressShown = false;
}

// All four path pickers draw from this one queue, so answers must be queued in the order the flow
// opens them, whatever their kind.
QStringList ScriptedInteraction::nextPick(const Pick& pick) {
    picks.push_back(pick);
    if (m_pickAnswers.empty()) {
        ADD_FAILURE() << "unexpected picker \"" << pick.title.toStdString() << "\"";
        return {};
    }
    // Copied before the pop, which destroys the front element.
    QStringList paths = m_pickAnswers.front();
    m_pickAnswers.pop_front();
    return paths;
}

QCoro::Task<std::optional<QString>> ScriptedInteraction::pickFile(const QString& title,
                                                                  const QStringList& nameFilters) {
    const QStringList paths = nextPick({PickKind::File, title, nameFilters, 0});
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths.front();
}

QCoro::Task<std::optional<QString>> ScriptedInteraction::pickImage(const QString& title) {
    const QStringList paths = nextPick({PickKind::Image, title, {}, 0});
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths.front();
}

QCoro::Task<QStringList> ScriptedInteraction::pickImages(const QString& title, int maxCount) {
    QStringList paths = nextPick({PickKind::Images, title, {}, maxCount});
    // The real picker hands over no more than maxCount.
    if (maxCount > 0 && paths.size() > maxCount) paths = paths.first(maxCount);
    co_return paths;
}

QCoro::Task<std::optional<QString>> ScriptedInteraction::pickFolder(const QString& title) {
    const QStringList paths = nextPick({PickKind::Folder, title, {}, 0});
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths.front();
}

QCoro::Task<std::optional<qint64>> ScriptedInteraction::pickStudent() {
    ++studentPicks;
    if (m_studentAnswers.empty()) {
        ADD_FAILURE() << "unexpected student picker";
        co_return std::nullopt;
    }
    // A queued std::nullopt is a scripted cancel and uses up an entry; only an empty queue counts
    // as unexpected.
    const std::optional<qint64> answer = m_studentAnswers.front();
    m_studentAnswers.pop_front();
    co_return answer;
}

void ScriptedInteraction::setClipboardText(const QString& text) { clipboard.append(text); }

bool ScriptedInteraction::openUrl(const QUrl& url) {
    // Recorded even when openUrlSucceeds is false, so a test can check the attempt.
    openedUrls.push_back(url);
    return openUrlSucceeds;
}

void ScriptedInteraction::navigate(const QString& route, const QVariantMap& args) {
    navigations.push_back({route, args});
}

void ScriptedInteraction::closeCurrentRoute() { ++closedRoutes; }

QCoro::Task<std::optional<int>> ScriptedInteraction::chooseBackup(const QString& title, const QList<ChoiceRow>& rows) {
    backupChoices.push_back({title, rows});
    if (m_backupChoiceAnswers.empty()) {
        ADD_FAILURE() << "unexpected backup chooser \"" << title.toStdString() << "\"";
        co_return std::nullopt;
    }
    // The index is passed on without a check against `rows`; the test must queue one that fits.
    const std::optional<int> answer = m_backupChoiceAnswers.front();
    m_backupChoiceAnswers.pop_front();
    co_return answer;
}

}  // namespace quillo::test
