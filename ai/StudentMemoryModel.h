#pragma once

#include "chat/ChatListStore.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace quillo {

// "学生记忆": one student's notebook as a list, pinned entries first and the newest first within
// each part, narrowed by the search field; and what the teacher does to it (add, correct, pin,
// delete), each change saved at once. It follows the notebook, so an entry the model writes while
// the screen is open shows up.
class StudentMemoryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentNotebooks* notebooks READ notebooks WRITE setNotebooks NOTIFY notebooksChanged)
    // Names for the title; without one the title is the route's.
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    // Names of the chats the entries came from.
    Q_PROPERTY(quillo::ChatListStore* chats READ chats WRITE setChats NOTIFY chatsChanged)
    // An int for QML, which cannot write a 64-bit property; student ids fit.
    Q_PROPERTY(int studentId READ studentId WRITE setStudentId NOTIFY studentIdChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Entries in the notebook, whatever the search shows.
    Q_PROPERTY(int total READ total NOTIFY countChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    // What the page says in place of an empty list: "" while it shows rows.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(int maxCharacters READ maxCharacters CONSTANT)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TextRole,
        SourceRole,
        TimeTextRole,
        PinnedRole,
    };
    Q_ENUM(Role)

    explicit StudentMemoryModel(QObject* parent = nullptr);

    StudentNotebooks* notebooks() const { return m_notebooks; }
    void setNotebooks(StudentNotebooks* notebooks);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    ChatListStore* chats() const { return m_chats; }
    void setChats(ChatListStore* chats);
    int studentId() const { return m_studentId; }
    void setStudentId(int id);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    int count() const { return static_cast<int>(m_rows.size()); }
    int total() const;
    QString title() const;
    QString emptyText() const;
    static int maxCharacters() { return StudentNotebook::maxCharacters; }
    // The ids shown, top to bottom.
    QStringList ids() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The dialog's counter: characters as the notebook counts them, against the bound.
    Q_INVOKABLE QString lengthText(const QString& text) const;

    // The dialog's "确定". False (with the notebook's reason as a Toast) when the notebook refuses,
    // so the dialog stays open with the text; the save goes on without the caller.
    Q_INVOKABLE bool add(const QString& text);
    Q_INVOKABLE bool edit(const QString& id, const QString& text);
    Q_INVOKABLE void togglePinned(const QString& id);
    // Asks first.
    Q_INVOKABLE void startDelete(const QString& id);

    // The same as flows that end when the notebook is on disk; the answer is whether it changed.
    QCoro::Task<bool> addEntry(QString text);
    QCoro::Task<bool> editEntry(QString id, QString text);
    QCoro::Task<bool> togglePinnedEntry(QString id);
    QCoro::Task<bool> deleteEntry(QString id);

signals:
    void notebooksChanged();
    void catalogueChanged();
    void chatsChanged();
    void studentIdChanged();
    void queryChanged();
    void countChanged();
    void titleChanged();
    void emptyTextChanged();

private:
    struct Row {
        MemoryEntry entry;
        QString source;
    };

    void attachNotebook();
    std::vector<Row> freshRows() const;
    QString sourceOf(const QString& chatTileUID) const;
    // Brings the shown rows to the notebook's state one row at a time (removes, moves, inserts,
    // changed roles), so the view keeps its place and its delegates.
    void refresh();
    // A refusal is told; an accepted change is saved.
    static bool accepted(const StudentNotebook::Change& change);
    static QCoro::Task<bool> saved(std::shared_ptr<StudentNotebook> notebook);
    // The invokable forms: an accepted change starts its save without waiting for it.
    bool startSaving(const StudentNotebook::Change& change, const QString& flowName);

    QPointer<StudentNotebooks> m_notebooks;
    QPointer<StudentCatalogue> m_catalogue;
    QPointer<ChatListStore> m_chats;
    int m_studentId = 0;
    QString m_query;
    std::shared_ptr<StudentNotebook> m_notebook;
    std::vector<Row> m_rows;
    // What the last notifications told, to tell only changes.
    int m_totalShown = 0;
    QString m_emptyShown;
    QMetaObject::Connection m_notebookChanged;
    std::vector<QMetaObject::Connection> m_catalogueConnections;
    QMetaObject::Connection m_chatsChanged;
};

}  // namespace quillo
