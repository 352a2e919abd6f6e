/*
 * Keeps ready-to-draw rows in step with a conversation and a student catalogue. Conversation
 * signals insert, remove or rebuild rows, while catalogue signals recompute only the names and
 * avatars of rows already held. Each row comes from rowOf, which describe also uses for a single
 * message, so both give the same result. The append and remove handlers first check that the
 * signal fits the rows held, and fall back to a full rebuild when it does not.
 */
#include "chat/MessageListModel.h"

#include "chat/ChatMessage.h"
#include "chat/ImageReference.h"
#include "platform/Interaction.h"
#include "students/StudentAvatar.h"

namespace quillo {

MessageListModel::MessageListModel(QObject* parent) : QAbstractListModel(parent) {}

MessageListModel::MessageListModel(OpenConversation* conversation, StudentCatalogue* catalogue, QObject* parent)
    : QAbstractListModel(parent) {
    // The catalogue goes first, while there are no rows to refresh; setConversation then builds
    // each row with its name and avatar in one pass.
    setCatalogue(catalogue);
    setConversation(conversation);
}

void MessageListModel::setConversation(OpenConversation* conversation) {
    if (m_conversation == conversation) return;
    // Cuts every connection from the old conversation to this model; a later signal from it would
    // otherwise alter rows that belong to the new one.
    if (m_conversation) disconnect(m_conversation, nullptr, this, nullptr);
    m_conversation = conversation;
    if (conversation) {
        connect(conversation, &OpenConversation::messagesReset, this, &MessageListModel::resetFromConversation);
        connect(conversation, &OpenConversation::messageAppended, this, &MessageListModel::onAppended);
        connect(conversation, &OpenConversation::messagesRemoved, this, &MessageListModel::onRemoved);
        connect(conversation, &OpenConversation::messagesChanged, this, &MessageListModel::onMessagesChanged);
    }
    // The rows are rebuilt before the change is announced, so whoever reacts to
    // conversationChanged already reads the new ones.
    resetFromConversation();
    emit conversationChanged();
}

void MessageListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // On the first call these are default-constructed connections, for which disconnect does
    // nothing but return false.
    for (const QMetaObject::Connection& connection : m_catalogueConnection) disconnect(connection);
    m_catalogue = catalogue;
    if (catalogue) {
        m_catalogueConnection[0] =
            connect(catalogue, &StudentCatalogue::catalogueReplaced, this, &MessageListModel::refreshSpeakers);
        m_catalogueConnection[1] =
            connect(catalogue, &StudentCatalogue::customStudentsChanged, this, &MessageListModel::refreshSpeakers);
        m_catalogueConnection[2] =
            connect(catalogue, &StudentCatalogue::nicknamesChanged, this, &MessageListModel::refreshSpeakers);
    }
    // Also needed when the catalogue becomes null: names then fall back to sendMessageName and
    // avatars are emptied.
    refreshSpeakers();
    emit catalogueChanged();
}

QString MessageListModel::kindOf(qint64 senderId) {
    switch (senderId) {
    case ChatMessage::teacherId:
        return QStringLiteral("teacher");
    case ChatMessage::boxedCentreLineId:
        return QStringLiteral("centreBoxed");
    case ChatMessage::plainCentreLineId:
        return QStringLiteral("centrePlain");
    case ChatMessage::replyChoicesId:
        return QStringLiteral("replyChoices");
    case ChatMessage::pictureMessageId:
        return QStringLiteral("picture");
    default:
        return QStringLiteral("student");
    }
}

bool MessageListModel::isFramedImage(const QString& item) { return imageref::isFramed(item); }

void MessageListModel::fillSpeaker(Row& row, const StudentCatalogue* catalogue, const NameOptions& names) {
    // Starts from the sent name, not from the name now in the row, because refreshSpeakers calls
    // this again on filled rows. Otherwise an earlier display name would count as a sent one and a
    // new nickname would never show.
    row.name = row.sendMessageName;
    row.avatar.clear();
    if (row.kind != QLatin1String("student") || !catalogue) return;
    const int skin = static_cast<int>(row.senderSkinIndex);
    if (row.name.isEmpty()) row.name = catalogue->displayName(row.senderId, skin, names);
    row.avatar = avatarAddress(*catalogue, row.senderId, skin);
}

// Reads one message into a row without letting a read failure escape. The speaker is filled in
// last, since fillSpeaker depends on the kind, sender, skin and sent name set before it.
MessageListModel::Row MessageListModel::rowOf(const nlohmann::ordered_json& object, const StudentCatalogue* catalogue,
                                              const NameOptions& names) {
    Row row;
    ChatMessage message;
    try {
        message = ChatMessage::fromJson(object);
    } catch (const std::exception&) {  // a key of the wrong type
        // The unreadable message still takes up a row, with the other fields at their defaults,
        // because row n has to stand for message n in the append and remove handlers.
        row.kind = QStringLiteral("unreadable");
        return row;
    }
    row.kind = kindOf(message.senderId);
    row.senderId = message.senderId;
    row.senderSkinIndex = message.senderSkinIndex;
    row.messageType = message.messageType;
    row.boxAlign = message.boxAlign;
    row.sendMessageName = message.sendMessageName;
    row.items = message.messageContentList;
    const bool bubbles = row.kind == QLatin1String("student") || row.kind == QLatin1String("teacher");
    // Only the first item counts: a student row holding "hi" and then a framed image has the
    // arrow, and the same items in reverse order have none.
    row.arrow = bubbles && !row.items.isEmpty() && !isFramedImage(row.items.front());
    // The type check matters because get would throw on a value that is not a string, and this
    // line is outside the try block above.
    if (const auto reasoning = message.storageInfo.find("reasoning");
        reasoning != message.storageInfo.end() && reasoning->is_string())
        row.reasoning = QString::fromStdString(reasoning->get<std::string>());
    fillSpeaker(row, catalogue, names);
    return row;
}

QVariantMap MessageListModel::describe(const nlohmann::ordered_json& message, const StudentCatalogue* catalogue) {
    const Row row = rowOf(message, catalogue, catalogue ? catalogue->nameOptions() : NameOptions{});
    // The keys must be spelled as in roleNames so that one delegate can draw from either source.
    // There is no messageIndex here, as a single message has no position.
    return {
        {QStringLiteral("kind"), row.kind},
        {QStringLiteral("senderId"), row.senderId},
        {QStringLiteral("senderSkinIndex"), row.senderSkinIndex},
        {QStringLiteral("messageType"), row.messageType},
        {QStringLiteral("boxAlign"), row.boxAlign},
        {QStringLiteral("name"), row.name},
        {QStringLiteral("avatar"), row.avatar},
        {QStringLiteral("items"), row.items},
        {QStringLiteral("arrow"), row.arrow},
        {QStringLiteral("reasoning"), row.reasoning},
    };
}

void MessageListModel::resetFromConversation() {
    beginResetModel();
    m_rows.clear();
    if (m_conversation) {
        // Read once, so that all rows of this rebuild are named under the same options. Without a
        // conversation the model is simply left empty.
        const NameOptions names = nameOptions();
        m_rows.reserve(m_conversation->messages().size());
        for (const auto& message : m_conversation->messages()) m_rows.push_back(rowOf(message, m_catalogue, names));
    }
    endResetModel();
}

void MessageListModel::onAppended(int index) {
    // Only an append directly behind the last row is taken as an insertion: with 5 rows, index
    // must be 5 and the conversation must already hold at least 6 messages.
    if (!m_conversation || index != static_cast<int>(m_rows.size()) || index >= m_conversation->messageCount())
        return resetFromConversation();
    // Built before the insertion is announced, which leaves only the push between begin and end.
    Row row = rowOf(m_conversation->messages()[static_cast<size_t>(index)], m_catalogue, nameOptions());
    beginInsertRows({}, index, index);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

void MessageListModel::onRemoved(int first, int count) {
    // Inclusive, as beginRemoveRows expects: first 2 and count 3 give last 4. The erase below
    // takes an end position instead, hence its + 1, and removes rows 2 to 4.
    const int last = first + count - 1;
    // The conversation must have dropped the messages before signalling: with 10 rows and count 3
    // it has to hold 7 by now. Any mismatch leads to a rebuild.
    if (!m_conversation || first < 0 || count <= 0 || last >= static_cast<int>(m_rows.size()) ||
        static_cast<int>(m_rows.size()) - count != m_conversation->messageCount())
        return resetFromConversation();
    beginRemoveRows({}, first, last);
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    endRemoveRows();
}

void MessageListModel::onMessagesChanged() {
    // A change that came without its own signal: start over rather than show stale rows.
    const int count = m_conversation ? m_conversation->messageCount() : 0;
    // If an append or remove signal was handled first, the counts already agree and the rows stay,
    // which spares the view a reset.
    if (count != static_cast<int>(m_rows.size())) resetFromConversation();
}

void MessageListModel::refreshSpeakers() {
    if (m_rows.empty()) return;
    const NameOptions names = nameOptions();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        // fillSpeaker overwrites both values, so the old ones are kept for comparison. A nickname
        // change then reports only NameRole, and only for rows whose shown name really differs;
        // the other rows cause no redraw.
        const QString name = row.name, avatar = row.avatar;
        fillSpeaker(row, m_catalogue, names);
        QList<int> roles;
        if (row.name != name) roles << NameRole;
        if (row.avatar != avatar) roles << AvatarRole;
        if (roles.isEmpty()) continue;
        const QModelIndex changed = index(static_cast<int>(i));
        emit dataChanged(changed, changed, roles);
    }
}

int MessageListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has a count of 0.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant MessageListModel::data(const QModelIndex& index, int role) const {
    // Rejects indexes that are invalid, out of range or from another model, which the unchecked
    // access to m_rows below relies on.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case KindRole:
        return row.kind;
    case MessageIndexRole:
        return index.row();
    case SenderIdRole:
        return row.senderId;
    case SenderSkinIndexRole:
        return row.senderSkinIndex;
    case MessageTypeRole:
        return row.messageType;
    case BoxAlignRole:
        return row.boxAlign;
    case NameRole:
        return row.name;
    case AvatarRole:
        return row.avatar;
    case ItemsRole:
        return row.items;
    case ArrowRole:
        return row.arrow;
    case ReasoningRole:
        return row.reasoning;
    // Absent from roleNames, so it serves callers that ask by role number; a row without items
    // gives an empty string.
    case Qt::DisplayRole:
        return row.items.isEmpty() ? QString() : row.items.front();
    default:
        return {};
    }
}

void MessageListModel::copyMessage(int row) const {
    // The row number comes from QML and may be out of range, so it is tested before m_rows is
    // read; the order of the conditions matters.
    if (row < 0 || row >= rowCount() || m_rows[static_cast<size_t>(row)].items.isEmpty()) return;
    interaction().setClipboardText(m_rows[static_cast<size_t>(row)].items.first());
    interaction().toast(QStringLiteral("已复制"));
}

// Replaces the base class's names, so a delegate finds exactly these. A new role needs an entry
// here, a case in data and, for single messages, a key in describe.
QHash<int, QByteArray> MessageListModel::roleNames() const {
    return {
        {KindRole, "kind"},
        {MessageIndexRole, "messageIndex"},
        {SenderIdRole, "senderId"},
        {SenderSkinIndexRole, "senderSkinIndex"},
        {MessageTypeRole, "messageType"},
        {BoxAlignRole, "boxAlign"},
        {NameRole, "name"},
        {AvatarRole, "avatar"},
        {ItemsRole, "items"},
        {ArrowRole, "arrow"},
        {ReasoningRole, "reasoning"},
    };
}

}  // namespace quillo
