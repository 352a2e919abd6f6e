#pragma once

#include "platform/QmlSingletons.h"

#include "platform/Interaction.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <coroutine>
#include <deque>
#include <map>
#include <optional>

namespace quillo {

class Navigator;

namespace detail {

// One-shot answers keyed by request id: a coroutine awaits its id, the QML layer resolves it.
template <typename T>
class AnswerBoard {
public:
    void open(int id) { m_slots.emplace(id, Slot{}); }

    // False for an unknown or already answered id (a dialog may report twice while closing).
    bool resolve(int id, T value, QObject* context) {
        auto it = m_slots.find(id);
        if (it == m_slots.end() || it->second.value) return false;
        it->second.value = std::move(value);
        if (std::coroutine_handle<> waiter = it->second.waiter) {
            // Resumed from the event loop, not inside the QML handler that answered: the
            // flow may open the next dialog while this one is still closing.
            QMetaObject::invokeMethod(
                context, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
        return true;
    }

    struct Awaiter {
        AnswerBoard* board;
        int id;
        bool await_ready() const { return board->m_slots.at(id).value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { board->m_slots.at(id).waiter = handle; }
        T await_resume() {
            auto node = board->m_slots.extract(id);
            return std::move(*node.mapped().value);
        }
    };
    Awaiter wait(int id) { return Awaiter{this, id}; }

private:
    struct Slot {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    std::map<int, Slot> m_slots;
};

}  // namespace detail

// The rows of the backup chooser on screen.
class ChoiceRowModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, DetailRole };
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<ChoiceRow> rows);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ChoiceRow> m_rows;
};

// The application's Interaction: C++ keeps the state, InteractionLayer.qml draws it and
// answers through answerConfirm/answerPick. Confirmations and pickers are shown one at a
// time in the order they were asked; each request carries an id so a late or repeated
// answer cannot reach the wrong flow.
class QmlInteraction : public QObject, public Interaction, public ProvidedSingleton<QmlInteraction> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QString toastText READ toastText NOTIFY toastRequested)
    // The notice on screen opens a route when tapped.
    Q_PROPERTY(bool toastOpens READ toastOpens NOTIFY toastLinkChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

    Q_PROPERTY(bool progressVisible READ progressVisible NOTIFY progressChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY progressChanged)
    Q_PROPERTY(QString progressStatus READ progressStatus NOTIFY progressChanged)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(QString progressPercentText READ progressPercentText NOTIFY progressChanged)

    Q_PROPERTY(bool confirmVisible READ confirmVisible NOTIFY confirmChanged)
    Q_PROPERTY(int confirmId READ confirmId NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY confirmChanged)

    Q_PROPERTY(bool filePickerVisible READ filePickerVisible NOTIFY pickerChanged)
    Q_PROPERTY(bool folderPickerVisible READ folderPickerVisible NOTIFY pickerChanged)
    Q_PROPERTY(int pickerId READ pickerId NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerTitle READ pickerTitle NOTIFY pickerChanged)
    Q_PROPERTY(QStringList pickerNameFilters READ pickerNameFilters NOTIFY pickerChanged)
    Q_PROPERTY(bool pickerMultiple READ pickerMultiple NOTIFY pickerChanged)

    // The student pick waiting for the picker page's answer, 0 when none is.
    Q_PROPERTY(int studentPickId READ studentPickId NOTIFY studentPickChanged)

    // The backup chooser: the request waiting for an answer (0 when none), its title and rows.
    Q_PROPERTY(int backupChoiceId READ backupChoiceId NOTIFY backupChoiceChanged)
    Q_PROPERTY(QString backupChoiceTitle READ backupChoiceTitle NOTIFY backupChoiceChanged)
    // An item model (roles title, detail), handed over as an object so the QML tools need no
    // model module to read this type.
    Q_PROPERTY(QObject* backupChoiceRows READ backupChoiceRowsObject CONSTANT)

public:
    explicit QmlInteraction(Navigator& navigator, QObject* parent = nullptr);

    // The filter the image pickers offer.
    static QStringList imageNameFilters();
    // The route of the student picker page. Named here as well because the route table's names
    // live above this layer; the students' tests check the two agree.
    static QString studentPickerRoute() { return QStringLiteral("studentPicker"); }

    void toast(const QString& text) override;
    void toastOpening(const QString& text, const QString& route, const QVariantMap& args) override;
    bool toastOpens() const { return !m_toastRoute.isEmpty(); }
    // The tap on a notice that opens a route: opens it once.
    Q_INVOKABLE void openToast();
    QCoro::Task<bool> confirm(const QString& title, const QString& text) override;
    void showBusy() override;
    void hideBusy() override;
    void showProgress(const QString& title) override;
    void updateProgress(const QString& status, double value) override;
    void hideProgress() override;
    QCoro::Task<std::optional<QString>> pickFile(const QString& title, const QStringList& nameFilters) override;
    QCoro::Task<std::optional<QString>> pickImage(const QString& title) override;
    // maxCount <= 0 sets no limit.
    QCoro::Task<QStringList> pickImages(const QString& title, int maxCount) override;
    QCoro::Task<std::optional<QString>> pickFolder(const QString& title) override;
    // Opens the picker page and waits for its answer. One page at a time: a new pick ends the
    // one still waiting with nothing.
    QCoro::Task<std::optional<qint64>> pickStudent() override;
    void setClipboardText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
    void navigate(const QString& route, const QVariantMap& args = {}) override;
    void closeCurrentRoute() override;
    bool wideLayout() const override;
    // One list at a time: a new one ends the one still waiting with nothing.
    QCoro::Task<std::optional<int>> chooseBackup(const QString& title, const QList<ChoiceRow>& rows) override;
    // Starts the program detached with the arguments it was given, then quits the event loop.
    void restartApplication() override;

    // Answers from the QML layer. Unknown or already answered ids are ignored.
    Q_INVOKABLE void answerConfirm(int id, bool yes);
    // Entries may be urls (as FileDialog gives them) or local paths; an empty list cancels.
    Q_INVOKABLE void answerPick(int id, const QVariantList& picked);
    // The picker page answers once: with the tapped student, or with nothing when it is left.
    // Unknown or already answered ids are ignored.
    Q_INVOKABLE void answerStudentPick(int id, qint64 studentId);
    Q_INVOKABLE void cancelStudentPick(int id);
    // The backup chooser's answer: a row, or nothing when it was closed. Unknown or already
    // answered ids are ignored.
    Q_INVOKABLE void answerBackupChoice(int id, int row);
    Q_INVOKABLE void cancelBackupChoice(int id);

    QString toastText() const { return m_toastText; }
    bool busy() const { return m_busyCount > 0; }
    bool progressVisible() const { return m_progressVisible; }
    QString progressTitle() const { return m_progressTitle; }
    QString progressStatus() const { return m_progressStatus; }
    double progressValue() const { return m_progressValue; }
    QString progressPercentText() const;
    // The request on screen. Its texts stay after it is answered, so the dialog keeps them
    // while it fades out; its id then answers nothing.
    bool confirmVisible() const { return m_confirmShown; }
    int confirmId() const { return m_shownConfirm.id; }
    QString confirmTitle() const { return m_shownConfirm.title; }
    QString confirmText() const { return m_shownConfirm.text; }
    bool filePickerVisible() const { return m_pickShown && !m_shownPick.folder; }
    bool folderPickerVisible() const { return m_pickShown && m_shownPick.folder; }
    int pickerId() const { return m_shownPick.id; }
    QString pickerTitle() const { return m_shownPick.title; }
    QStringList pickerNameFilters() const { return m_shownPick.nameFilters; }
    bool pickerMultiple() const { return m_shownPick.multiple; }
    int studentPickId() const { return m_studentPickId; }
    int backupChoiceId() const { return m_backupChoiceId; }
    QString backupChoiceTitle() const { return m_backupChoiceTitle; }
    QAbstractItemModel* backupChoiceRows() { return &m_backupChoiceRows; }
    QObject* backupChoiceRowsObject() { return &m_backupChoiceRows; }

signals:
    void toastRequested(const QString& text);
    void toastLinkChanged();
    void busyChanged();
    void progressChanged();
    void confirmChanged();
    void pickerChanged();
    void studentPickChanged();
    void backupChoiceChanged();
    void confirmAnswered(int id, bool yes);
    void pickAnswered(int id, const QStringList& paths);

private:
    struct ConfirmRequest {
        int id = 0;
        QString title;
        QString text;
    };
    struct PickRequest {
        int id = 0;
        QString title;
        QStringList nameFilters;
        bool multiple = false;
        bool folder = false;
    };

    QCoro::Task<QStringList> pick(PickRequest request);
    void scheduleNextConfirm();
    void scheduleNextPick();
    void resolveStudentPick(int id, std::optional<qint64> studentId);
    void resolveBackupChoice(int id, std::optional<int> row);

    QPointer<Navigator> m_navigator;
    int m_lastRequestId = 0;

    QString m_toastText;
    QString m_toastRoute;
    QVariantMap m_toastArgs;
    int m_busyCount = 0;

    bool m_progressVisible = false;
    QString m_progressTitle;
    QString m_progressStatus;
    double m_progressValue = 0;

    ConfirmRequest m_shownConfirm;
    bool m_confirmShown = false;
    std::deque<ConfirmRequest> m_confirms;  // waiting for the one on screen
    bool m_confirmScheduled = false;
    detail::AnswerBoard<bool> m_confirmAnswers;

    PickRequest m_shownPick;
    bool m_pickShown = false;
    std::deque<PickRequest> m_picks;
    bool m_pickScheduled = false;
    detail::AnswerBoard<QStringList> m_pickAnswers;

    int m_studentPickId = 0;
    detail::AnswerBoard<std::optional<qint64>> m_studentAnswers;

    int m_backupChoiceId = 0;
    QString m_backupChoiceTitle;
    ChoiceRowModel m_backupChoiceRows;
    detail::AnswerBoard<std::optional<int>> m_backupChoiceAnswers;
};

}  // namespace quillo
