#pragma once

#include "chat/ChatListStore.h"
#include "chat/DataManagement.h"
#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillo {

// The chat list of the data management screen: every group that holds chats as a heading row,
// followed by one row per chat with its message count. Groups without chats have no rows.
// Made by the screen and gone with it: it reads each chat's message file when the row is made
// and again whenever the statistics are recounted, so it must not live on in the background.
//
// Like ChatListModel it keeps its own copy of what it shows and changes it only between the
// begin/end calls of each change.
class DataChatListModel : public QAbstractListModel {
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
        AvatarRole,        // the first character of the sender's display name, "？" without one
        MessageCountRole,  // 0 on heading rows
    };
    Q_ENUM(Role)

    explicit DataChatListModel(QObject* parent = nullptr);
    DataChatListModel(ChatListStore* store, StudentCatalogue* catalogue, DataManagement* manager,
                      QObject* parent = nullptr);

    ChatListStore* store() const { return m_store; }
    void setStore(ChatListStore* store);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    DataManagement* manager() const { return m_manager; }
    void setManager(DataManagement* manager);

    int rowCount(const QModelIndex& parent = {}) const override;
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
    struct Row {
        QString uid;
        QString title;
        QString avatar;
        int messages = 0;
    };
    struct Group {
        QString name;
        std::vector<Row> chats;
    };

    Row chatRow(int group, int index) const;
    int spanOf(const Group& group) const { return group.chats.empty() ? 0 : 1 + static_cast<int>(group.chats.size()); }
    // Flat position of the group's heading (where it would be when the group has no chats).
    int headingRow(int group) const;
    // The group and the chat (-1 for the heading) at a flat position.
    std::pair<int, int> locate(int row) const;

    void resetFromStore();
    void onGroupInserted(int group);
    void onGroupRemoved(int group);
    void onGroupChanged(int group);
    void onTileInserted(int group, int index);
    void onTileRemoved(int group, int index);
    void onChatChanged(int group, int index);
    // Titles, letters and counts again; rows keep their places.
    void refreshRows();
    void updateRow(int group, int index, Row fresh);

    QPointer<ChatListStore> m_store;
    QPointer<StudentCatalogue> m_catalogue;
    int messageCount(const QString& chatTileUID) const;

    QPointer<DataManagement> m_manager;
    std::vector<Group> m_groups;
};

}  // namespace quillo
