#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quillo {

// One row of the backup chooser: the backup's name and, under it, its size and time.
struct ChoiceRow {
    QString title;
    QString detail;
};

// Everything a flow asks of the user goes through this port: notices, questions, the busy
// overlay, the progress dialog, pickers, the clipboard, the URL opener and navigation.
// The application draws it with QML (QmlInteraction); tests script it (ScriptedInteraction),
// so a flow test sees exactly the texts the user would see.
class Interaction {
public:
    virtual ~Interaction() = default;

    // A transient notice; a newer one replaces the one on screen.
    virtual void toast(const QString& text) = 0;
    // A notice a tap on which opens `route` with `args`; where taps are not drawn, a plain one.
    virtual void toastOpening(const QString& text, const QString& route, const QVariantMap& args) {
        Q_UNUSED(route)
        Q_UNUSED(args)
        toast(text);
    }

    // A modal question with "取消" (false) and "确认" (true); dismissing it any other way is false.
    virtual QCoro::Task<bool> confirm(const QString& title, const QString& text) = 0;

    // The modal busy overlay. Shows nest: the overlay stays until every show has its hide.
    // Prefer BusyGuard, which also hides when the flow throws.
    virtual void showBusy() = 0;
    virtual void hideBusy() = 0;

    // The modal progress dialog, which the user cannot close. showProgress starts it with an
    // empty status at 0; value runs from 0 to 1.
    virtual void showProgress(const QString& title) = 0;
    virtual void updateProgress(const QString& status, double value) = 0;
    virtual void hideProgress() = 0;

    // Pickers answer with local paths; std::nullopt (or an empty list) means cancelled.
    // nameFilters use the "Label (*.a *.b)" form; empty offers every file.
    virtual QCoro::Task<std::optional<QString>> pickFile(const QString& title, const QStringList& nameFilters) = 0;
    virtual QCoro::Task<std::optional<QString>> pickImage(const QString& title) = 0;
    // At most maxCount paths, the first ones picked.
    virtual QCoro::Task<QStringList> pickImages(const QString& title, int maxCount) = 0;
    virtual QCoro::Task<std::optional<QString>> pickFolder(const QString& title) = 0;
    // The student picker page: the chosen student's id, std::nullopt when the user left the page.
    virtual QCoro::Task<std::optional<qint64>> pickStudent() = 0;

    virtual void setClipboardText(const QString& text) = 0;
    // False when the system could not open the address.
    virtual bool openUrl(const QUrl& url) = 0;

    // Asks the application to show a named page; the shell maps routes to pages.
    virtual void navigate(const QString& route, const QVariantMap& args = {}) = 0;
    // Closes the route the calling flow runs in (the topmost page or dialog).
    virtual void closeCurrentRoute() = 0;
    // The wide home (with its right-hand pane) frames the routes, rather than the narrow one.
    virtual bool wideLayout() const = 0;

    // --- restoring a backup
    // The modal list of the server's backups: the tapped row's index, std::nullopt when the
    // dialog was closed otherwise.
    virtual QCoro::Task<std::optional<int>> chooseBackup(const QString& title, const QList<ChoiceRow>& rows) = 0;
    // Starts this program again with the same arguments and ends the running one.
    virtual void restartApplication() = 0;
};

// The process-wide port, installed by the application at start and by tests.
// Calling interaction() before one is installed is a programming error and aborts.
Interaction& interaction();
// Returns the previously installed port so a scope can put it back.
Interaction* setInteraction(Interaction* port);

// Keeps the busy overlay up for its lifetime; also ends it when the flow throws or the
// coroutine holding it is destroyed.
class BusyGuard {
public:
    explicit BusyGuard(Interaction& port = interaction());
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    // Hides now (e.g. before a Toast that follows the long step); later calls do nothing.
    void release();

private:
    Interaction* m_port;
};

// Keeps the progress dialog open for its lifetime, like BusyGuard.
class ProgressGuard {
public:
    explicit ProgressGuard(const QString& title, Interaction& port = interaction());
    ~ProgressGuard();
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

    void update(const QString& status, double value);
    void release();

private:
    Interaction* m_port;
};

}  // namespace quillo
