#pragma once

#include "chat/OpenConversation.h"
#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include <vector>

namespace quillo {

// The messages of the open conversation, one row per message, oldest first. An appended message
// arrives as one inserted row; opening, clearing or resetting the conversation resets the model.
//
// The `kind` role says which shape the view draws, by `senderId`:
//   1 "teacher"       bubbles at the right edge, no avatar and no name
//   2 "centreBoxed"   the first item as a centred line in a light box
//   3 "centrePlain"   the first item as a centred line without a box
//   4 "replyChoices"  every item is one reply choice
//   6 "picture"       the first item, an image reference, as a picture
//   other "student"   avatar, name and bubbles on the left, or on the right when boxAlign
//                     (7, the sticker student, and ids no student has included)
// A reply of the language model may carry its thinking under storageInfo.reasoning.
// A message object that cannot be read (not an object, or a key of the wrong type) gets the kind
// "unreadable" with no items, so the view can draw a placeholder in its place.
class MessageListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::OpenConversation* conversation READ conversation WRITE setConversation NOTIFY conversationChanged
                   REQUIRED)
    // Display names and avatars of students; without it names are sendMessageName alone.
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        MessageIndexRole,
        SenderIdRole,
        SenderSkinIndexRole,
        MessageTypeRole,  // 100: always drawn as Markdown
        BoxAlignRole,
        NameRole,       // sendMessageName, or for students the display name when it is ""
        AvatarRole,     // students only: the address of the avatar of (senderId, senderSkinIndex)
        ItemsRole,      // messageContentList as texts
        ArrowRole,      // the first bubble carries the speaker's arrow (not before a framed image)
        ReasoningRole,  // the model's thinking before this reply ("" when it has none)
    };
    Q_ENUM(Role)

    explicit MessageListModel(QObject* parent = nullptr);
    MessageListModel(OpenConversation* conversation, StudentCatalogue* catalogue, QObject* parent = nullptr);

    OpenConversation* conversation() const { return m_conversation; }
    void setConversation(OpenConversation* conversation);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The shape of a message with this sender.
    static QString kindOf(qint64 senderId);
    // An image reference drawn in a white frame without an arrow: the tags "IMG", "URL" and "DOC".
    Q_INVOKABLE static bool isFramedImage(const QString& item);
    // The first item of the message in this row goes to the clipboard, with the Toast "已复制";
    // a row without items copies nothing.
    Q_INVOKABLE void copyMessage(int row) const;
    // The roles of one message object by name ("kind", "items", "name", ...), for a view that
    // draws a single message without a conversation (the chat style page's demonstration).
    static QVariantMap describe(const nlohmann::ordered_json& message, const StudentCatalogue* catalogue);

signals:
    void conversationChanged();
    void catalogueChanged();

private:
    NameOptions nameOptions() const { return m_catalogue ? m_catalogue->nameOptions() : NameOptions{}; }

    struct Row {
        QString kind;
        qint64 senderId = 0;
        qint64 senderSkinIndex = 0;
        qint64 messageType = 0;
        bool boxAlign = false;
        QString sendMessageName;
        QStringList items;
        bool arrow = false;
        QString name;
        QString avatar;
        QString reasoning;
    };

    static Row rowOf(const nlohmann::ordered_json& message, const StudentCatalogue* catalogue,
                     const NameOptions& names);
    // Name and avatar, which come from the catalogue.
    static void fillSpeaker(Row& row, const StudentCatalogue* catalogue, const NameOptions& names);
    void resetFromConversation();
    void onAppended(int index);
    void onRemoved(int first, int count);
    void onMessagesChanged();
    void refreshSpeakers();

    QPointer<OpenConversation> m_conversation;
    QPointer<StudentCatalogue> m_catalogue;
    std::vector<Row> m_rows;
    QMetaObject::Connection m_catalogueConnection[3];
};

}  // namespace quillo
