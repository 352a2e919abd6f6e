#pragma once

#include "platform/Interaction.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <deque>
#include <optional>
#include <vector>

namespace quillo::test {

// The Interaction double for flow tests. It records what the user would see and answers
// questions and pickers from queues the test fills beforehand. A question or picker with
// nothing queued fails the test and answers no / cancel; answers left unused when it is
// destroyed fail the test too, so a flow that skipped a question is noticed.
//
// Constructing one installs it as the process-wide interaction(); destroying it puts back
// the previous one.
class ScriptedInteraction : public Interaction {
public:
    ScriptedInteraction();
    ~ScriptedInteraction() override;
    ScriptedInteraction(const ScriptedInteraction&) = delete;
    ScriptedInteraction& operator=(const ScriptedInteraction&) = delete;

    // --- script
    void queueConfirm(bool yes) { m_confirmAnswers.push_back(yes); }
    // For pickFile/pickImage/pickFolder the first path is the answer; an empty list cancels.
    void queuePick(const QStringList& paths) { m_pickAnswers.push_back(paths); }
    void queuePickCancel() { m_pickAnswers.push_back({}); }
    // The student picker's answer: a student id, or std::nullopt for a page the user left.
    void queueStudentPick(std::optional<qint64> studentId) { m_studentAnswers.push_back(studentId); }
    // What openUrl reports.
    bool openUrlSucceeds = true;
    // The layout the scripted navigator frames its routes in.
    bool wide = true;

    // --- records
    struct Question {
        QString title;
        QString text;
    };
    enum class PickKind { File, Image, Images, Folder };
    struct Pick {
        PickKind kind;
        QString title;
        QStringList nameFilters;  // File only
        int maxCount = 0;         // Images only
    };
    // One entry per show, update and hide, in order.
    struct ProgressStep {
        enum Kind { Show, Update, Hide } kind;
        QString title;
        QString status;
        double value = 0;
    };
    struct Navigation {
        QString route;
        QVariantMap args;
    };

    QStringList toasts;
    // The notices that open a route when tapped (also in `toasts`).
    std::vector<Navigation> toastLinks;
    std::vector<Question> questions;
    int busyShows = 0;
    int busyHides = 0;
    bool busyShown() const { return busyShows > busyHides; }
    std::vector<ProgressStep> progress;
    bool progressShown = false;
    std::vector<Pick> picks;
    int studentPicks = 0;  // how often the student picker was opened
    QStringList clipboard;
    std::vector<QUrl> openedUrls;
    std::vector<Navigation> navigations;
    int closedRoutes = 0;

    // The last toast, or "" when there was none.
    QString lastToast() const { return toasts.isEmpty() ? QString() : toasts.last(); }

    // --- Interaction
    void toast(const QString& text) override;
    void toastOpening(const QString& text, const QString& route, const QVariantMap& args) override;
    QCoro::Task<bool> confirm(const QString& title, const QString& text) override;
    void showBusy() override;
    void hideBusy() override;
    void showProgress(const QString& title) override;
    void updateProgress(const QString& status, double value) override;
    void hideProgress() override;
    QCoro::Task<std::optional<QString>> pickFile(const QString& title, const QStringList& nameFilters) override;
    QCoro::Task<std::optional<QString>> pickImage(const QString& title) override;
    QCoro::Task<QStringList> pickImages(const QString& title, int maxCount) override;
    QCoro::Task<std::optional<QString>> pickFolder(const QString& title) override;
    QCoro::Task<std::optional<qint64>> pickStudent() override;
    void setClipboardText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
    void navigate(const QString& route, const QVariantMap& args = {}) override;
    void closeCurrentRoute() override;
    bool wideLayout() const override { return wide; }

    // --- the backup chooser and the restart
    // The chooser's answer: a row index, or std::nullopt for a dialog closed without a choice.
    void queueBackupChoice(std::optional<int> row) { m_backupChoiceAnswers.push_back(row); }
    struct BackupChoiceAsked {
        QString title;
        QList<ChoiceRow> rows;
    };
    std::vector<BackupChoiceAsked> backupChoices;
    int restarts = 0;  // how often the application was asked to restart
    QCoro::Task<std::optional<int>> chooseBackup(const QString& title, const QList<ChoiceRow>& rows) override;
    void restartApplication() override { ++restarts; }

private:
    QStringList nextPick(const Pick& pick);

    Interaction* m_previous = nullptr;
    std::deque<bool> m_confirmAnswers;
    std::deque<QStringList> m_pickAnswers;
    std::deque<std::optional<qint64>> m_studentAnswers;
    std::deque<std::optional<int>> m_backupChoiceAnswers;
    QString m_progressTitle;
};

}  // namespace quillo::test
