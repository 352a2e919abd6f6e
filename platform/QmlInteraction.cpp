/*
 * Turns calls from C++ flows into state and signals for QML, and QML's answers back into co_await
 * results. A request takes an id from one shared counter, opens a slot on an answer board under
 * it, publishes itself and suspends; the matching answer fills the slot and queues the flow's
 * resumption. Confirmations and file picks wait in separate queues, while a new student pick or
 * backup choice replaces the one still waiting. Toast, busy and progress are plain state with
 * nothing to await.
 */
#include "platform/QmlInteraction.h"

#include "platform/Navigator.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillo {

QmlInteraction::QmlInteraction(Navigator& navigator, QObject* parent) : QObject(parent), m_navigator(&navigator) {}

QStringList QmlInteraction::imageNameFilters() {
    return {QStringLiteral("图片 (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.PNG *.JPG *.JPEG *.WEBP *.GIF *.BMP)")};
}

// The empty route also clears a link left by an earlier notice, so a tap cannot open the old one's
// page.
void QmlInteraction::toast(const QString& text) { toastOpening(text, QString(), {}); }

void QmlInteraction::toastOpening(const QString& text, const QString& route, const QVariantMap& args) {
    m_toastText = text;
    m_toastRoute = route;
    m_toastArgs = args;
    emit toastLinkChanged();
    emit toastRequested(text);
}

void QmlInteraction::openToast() {
    if (m_toastRoute.isEmpty()) return;
    // Route and arguments are taken out before navigating, so a second tap finds an empty route
    // and returns above.
    const QString route = std::exchange(m_toastRoute, {});
    const QVariantMap args = std::exchange(m_toastArgs, {});
    emit toastLinkChanged();
    navigate(route, args);
}

QCoro::Task<bool> QmlInteraction::confirm(const QString& title, const QString& text) {
    const int id = ++m_lastRequestId;
    // The slot has to exist before the request can be answered or awaited: wait() looks the id up
    // with at(), which throws for an unknown one.
    m_confirmAnswers.open(id);
    m_confirms.push_back({id, title, text});
    scheduleNextConfirm();
    co_return co_await m_confirmAnswers.wait(id);
}

void QmlInteraction::answerConfirm(int id, bool yes) {
    if (m_confirmShown && m_shownConfirm.id == id) {
        m_confirmShown = false;
        emit confirmChanged();
    } else {
        // A request still in the queue can be answered too; it is removed and never shown. A
        // repeated answer to the dialog just closed also lands here, matches nothing and stops.
        const auto removed = std::erase_if(m_confirms, [id](const ConfirmRequest& r) { return r.id == id; });
        if (removed == 0) return;
    }
    // This queues the flow's resumption before the next dialog is scheduled below, and
    // confirmAnswered is emitted before the flow runs on.
    m_confirmAnswers.resolve(id, yes, this);
    emit confirmAnswered(id, yes);
    scheduleNextConfirm();
}

void QmlInteraction::scheduleNextConfirm() {
    // The scheduled flag keeps at most one show pending, however many requests arrive before the
    // event loop runs.
    if (m_confirmShown || m_confirmScheduled || m_confirms.empty()) return;
    m_confirmScheduled = true;
    // Shown from the event loop: the dialog that just answered is still inside its own
    // accepted/rejected handler and closes after it returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_confirmScheduled = false;
            // Checked again because answerConfirm may have removed the last waiting request since
            // this call was queued.
            if (m_confirmShown || m_confirms.empty()) return;
            m_shownConfirm = std::move(m_confirms.front());
            m_confirms.pop_front();
            m_confirmShown = true;
            emit confirmChanged();
        },
        Qt::QueuedConnection);
}

void QmlInteraction::showBusy() {
    // Calls nest: after two shows and one hide the count is 1 and busy stays true. The signal goes
    // out only on the steps from 0 to 1 and from 1 to 0.
    if (++m_busyCount == 1) emit busyChanged();
}

void QmlInteraction::hideBusy() {
    if (m_busyCount == 0) {
        qWarning("QmlInteraction: hideBusy without showBusy");
        return;
    }
    if (--m_busyCount == 0) emit busyChanged();
}

void QmlInteraction::showProgress(const QString& title) {
    m_progressVisible = true;
    m_progressTitle = title;
    m_progressStatus.clear();
    m_progressValue = 0;
    emit progressChanged();
}

void QmlInteraction::updateProgress(const QString& status, double value) {
    m_progressStatus = status;
    // NaN is caught first because clamp would pass it through, its comparisons all being false.
    // Otherwise 1.7 becomes 1.0 and -0.2 becomes 0.0.
    m_progressValue = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
    emit progressChanged();
}

void QmlInteraction::hideProgress() {
    // Title, status and value keep their last contents after hiding; showProgress resets them.
    if (!m_progressVisible) return;
    m_progressVisible = false;
    emit progressChanged();
}

QString QmlInteraction::progressPercentText() const {
    // Rounds to the nearest whole percent, halves upward: 0.125 gives 12.5 and so "13%".
    return QString::number(std::lround(m_progressValue * 100)) + QLatin1Char('%');
}

// Common path of the file, image and folder pickers. The id the caller put in the request is
// overwritten here, which is why they pass 0.
QCoro::Task<QStringList> QmlInteraction::pick(PickRequest request) {
    const int id = ++m_lastRequestId;
    request.id = id;
    m_pickAnswers.open(id);
    m_picks.push_back(std::move(request));
    scheduleNextPick();
    co_return co_await m_pickAnswers.wait(id);
}

QCoro::Task<std::optional<QString>> QmlInteraction::pickFile(const QString& title, const QStringList& nameFilters) {
    // Named requests: g++ 12 mishandles temporaries that live across a co_await.
    PickRequest request{0, title, nameFilters, false, false};
    const QStringList paths = co_await pick(std::move(request));
    // An empty list is how a cancelled pick arrives, so it becomes "no value" for the caller.
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths.front();
}

QCoro::Task<std::optional<QString>> QmlInteraction::pickImage(const QString& title) {
    PickRequest request{0, title, imageNameFilters(), false, false};
    const QStringList paths = co_await pick(std::move(request));
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths.front();
}

QCoro::Task<QStringList> QmlInteraction::pickImages(const QString& title, int maxCount) {
    PickRequest request{0, title, imageNameFilters(), true, false};
    QStringList paths = co_await pick(std::move(request));
    // The request only says that several files are allowed, so the limit is applied to the answer:
    // with maxCount 3 and five files picked, the first three are kept.
    if (maxCount > 0 && paths.size() > maxCount) paths = paths.first(maxCount);
    co_return paths;
}

QCoro::Task<std::optional<QString>> QmlInteraction::pickFolder(const QString& title) {
    // A scripted end-to-end run cannot drive the system's folder chooser; it names its answer.
    if (qEnvironmentVariableIsSet("QUILLO_AUTOMATION") && qEnvironmentVariableIsSet("QUILLO_AUTOMATION_FOLDER"))
        co_return qEnvironmentVariable("QUILLO_AUTOMATION_FOLDER");
    PickRequest request{0, title, {}, false, true};
    const QStringList paths = co_await pick(std::move(request));
    if (paths.isEmpty()) co_return std::nullopt;
    co_return paths.front();
}

void QmlInteraction::answerPick(int id, const QVariantList& picked) {
    if (m_pickShown && m_shownPick.id == id) {
        m_pickShown = false;
        emit pickerChanged();
    } else {
        const auto removed = std::erase_if(m_picks, [id](const PickRequest& r) { return r.id == id; });
        if (removed == 0) return;
    }
    QStringList paths;
    for (const QVariant& entry : picked) {
        QString path;
        if (entry.metaType() == QMetaType::fromType<QUrl>()) {
            const QUrl url = entry.toUrl();
            path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        } else {
            path = entry.toString();
            if (path.startsWith(QLatin1String("file:"))) path = QUrl(path).toLocalFile();
        }
        // Entries that convert to nothing are dropped; if none remain, the flow sees the same
        // empty list as for a cancel.
        if (!path.isEmpty()) paths.append(path);
    }
    m_pickAnswers.resolve(id, paths, this);
    emit pickAnswered(id, paths);
    scheduleNextPick();
}

// Works like scheduleNextConfirm but with its own flags and queue, so a picker and a confirmation
// can be up at the same time.
void QmlInteraction::scheduleNextPick() {
    if (m_pickShown || m_pickScheduled || m_picks.empty()) return;
    m_pickScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pickScheduled = false;
            if (m_pickShown || m_picks.empty()) return;
            m_shownPick = std::move(m_picks.front());
            m_picks.pop_front();
            m_pickShown = true;
            emit pickerChanged();
        },
        Qt::QueuedConnection);
}

QCoro::Task<std::optional<qint64>> QmlInteraction::pickStudent() {
    // The replaced flow resumes with nothing from the event loop, after the new pick is set up. A
    // late answer from its page carries the old id and is ignored.
    if (m_studentPickId != 0) resolveStudentPick(m_studentPickId, std::nullopt);
    const int id = ++m_lastRequestId;
    m_studentAnswers.open(id);
    // Set before the page is asked for: the page takes the id when it is made.
    m_studentPickId = id;
    emit studentPickChanged();
    navigate(studentPickerRoute(), {{QStringLiteral("requestId"), id}});
    co_return co_await m_studentAnswers.wait(id);
}

void QmlInteraction::answerStudentPick(int id, qint64 studentId) { resolveStudentPick(id, studentId); }

void QmlInteraction::cancelStudentPick(int id) { resolveStudentPick(id, std::nullopt); }

void QmlInteraction::resolveStudentPick(int id, std::optional<qint64> studentId) {
    // Returning here keeps a second report, such as a cancel from a page that closes after its
    // answer, from emitting anything.
    if (!m_studentAnswers.resolve(id, studentId, this)) return;
    if (id == m_studentPickId) {
        m_studentPickId = 0;
        emit studentPickChanged();
    }
}

void QmlInteraction::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

bool QmlInteraction::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

void QmlInteraction::navigate(const QString& route, const QVariantMap& args) {
    // The QPointer turns null once the navigator is destroyed; navigation calls then do nothing
    // and wideLayout reports true.
    if (m_navigator) m_navigator->navigate(route, args);
}

void QmlInteraction::closeCurrentRoute() {
    if (m_navigator) m_navigator->closeTopRoute();
}

bool QmlInteraction::wideLayout() const { return !m_navigator || m_navigator->wideLayout(); }

void ChoiceRowModel::setRows(QList<ChoiceRow> rows) {
    // The reset pair must enclose the swap so that attached views discard their old rows and read
    // the new ones.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ChoiceRowModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows exist only under the invalid root index, and a row has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant ChoiceRowModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid, out-of-range and nested indexes, so at() below stays within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ChoiceRow& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.title;
    case DetailRole:
        return row.detail;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChoiceRowModel::roleNames() const { return {{TitleRole, "title"}, {DetailRole, "detail"}}; }

QCoro::Task<std::optional<int>> QmlInteraction::chooseBackup(const QString& title, const QList<ChoiceRow>& rows) {
    if (m_backupChoiceId != 0) resolveBackupChoice(m_backupChoiceId, std::nullopt);
    const int id = ++m_lastRequestId;
    m_backupChoiceAnswers.open(id);
    m_backupChoiceTitle = title;
    // Title and rows are in place before the id is announced, so a chooser that opens on the
    // signal reads the new list.
    m_backupChoiceRows.setRows(rows);
    m_backupChoiceId = id;
    emit backupChoiceChanged();
    co_return co_await m_backupChoiceAnswers.wait(id);
}

void QmlInteraction::answerBackupChoice(int id, int row) {
    // A row outside the list leaves the request waiting. With three rows, 0 to 2 are accepted and
    // 3 is ignored.
    if (row < 0 || row >= m_backupChoiceRows.rowCount()) return;
    resolveBackupChoice(id, row);
}

void QmlInteraction::cancelBackupChoice(int id) { resolveBackupChoice(id, std::nullopt); }

void QmlInteraction::resolveBackupChoice(int id, std::optional<int> row) {
    if (!m_backupChoiceAnswers.resolve(id, row, this)) return;
    if (id == m_backupChoiceId) {
        m_backupChoiceId = 0;
        emit backupChoiceChanged();
    }
}

void QmlInteraction::restartApplication() {
    // The new process starts while this one winds down; a restore has already held every save
    // below the data root, so the two never write the same files.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
    QCoreApplication::quit();
}

}  // namespace quillo
