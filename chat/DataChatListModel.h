#pragma once

#include "chat/ChatListStore.h"
#include "chat/DataManagement.h"
#include "chat/GroupedChatRows.h"
#include "students/StudentCatalogue.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillo {

// The chat list of the data management screen: every group that holds chats as a heading row,
// followed by one row per chat with its message count. Groups without chats have no rows.
// Made by the screen and gone with it: it reads each chat's message file when the row is made
// and again whenever the statistics are recounted, so it must not live on in the background.
struct DataChatRow {
    QString uid;
    QString title;
    QString letter;
    int messages = 0;
};

// The base is named in full: the QML type tools find it by the name written here.
class DataChatListModel : public quillo::ListModel, private GroupedChatRows<DataChatRow>::Rules {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::ChatListStore* store READ store WRITE setStore NOTIFY storeChanged REQUIRED)
    // Display names for the avatar letters; without it every letter is "？".
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    // Its recounts refresh the message counts of the rows.
    Q_PROPERTY(quillo::DataManagement* manager READ manager WRITE setManager NOTIFY managerChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        RowTypeRole = Qt::UserRole + 1,  // "group" or "chat"
        GroupIndexRole,
        ChatIndexRole,  // -1 on heading rows
        ChatTileUIDRole,
        TitleRole,         // the group name on heading rows, tileTitle on chat rows
        AvatarLetterRole,  // the first character of the sender's display name, "？" without one
        MessageCountRole,  // 0 on heading rows
    };
    Q_ENUM(Role)

    explicit DataChatListModel(QObject* parent = nullptr);
    DataChatListModel(ChatListStore* store, StudentCatalogue* catalogue, DataManagement* manager,
                      QObject* parent = nullptr);

    ChatListStore* store() const { return m_rows.store(); }
    void setStore(ChatListStore* store);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    DataManagement* manager() const { return m_manager; }
    void setManager(DataManagement* manager);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows.rowCount(); }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Reads every chat's message file again; rows whose count differs report it.
    Q_INVOKABLE void refreshCounts();

    // The letter a round avatar shows for this name.
    static QString avatarLetter(const QString& name);

signals:
    void storeChanged();
    void catalogueChanged();
    void managerChanged();
    void countChanged();

private:
    using Row = DataChatRow;
    using Group = GroupedChatRows<Row>::Group;

    Row chatRow(int group, int index) const override;
    bool headingShown(int chats) const override { return chats > 0; }
    int shownChats(int chats, bool) const override { return chats; }
    QList<int> differingRoles(const Row& before, const Row& after) const override;
    QList<int> headingNameRoles() const override { return {Qt::DisplayRole, TitleRole}; }
    int messageCount(const QString& chatTileUID) const;

    QPointer<StudentCatalogue> m_catalogue;
    QPointer<DataManagement> m_manager;
    GroupedChatRows<Row> m_rows{*this, *this};
};

}  // namespace quillo
