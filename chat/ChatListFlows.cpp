/*
 * Runs the user's actions on the chat list as coroutines that ask, change the store, await its
 * writes and report by toast. The start functions hand such a coroutine to startFlow with a label.
 * Opening by position and opening by identifier both look up a tile and meet in openTile, which
 * swaps the open conversation and then updates the catalogue, the store and the screen. The two
 * deletions take the data operation gate only once their questions are answered.
 */
#include "chat/ChatListFlows.h"

#include "chat/ChatListStore.h"
#include "chat/ChatParticipants.h"
#include "chat/OpenConversation.h"
#include "platform/AtomicFile.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/DataOperationGate.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "ui/Routes.h"

#include <QDir>
#include <QFile>

namespace quillo {

ChatListFlows::ChatListFlows(ChatListStore& store, OpenConversation& conversation, StudentCatalogue& catalogue,
                             QObject* parent)
    : QObject(parent), m_store(store), m_conversation(conversation), m_catalogue(catalogue) {}

QCoro::Task<void> ChatListFlows::deleteGroupAsked(int index) {
    static const char* const questions[] = {
        "老师，您点击了删除按钮，是否删除分组？",
        "老师，您点击了删除按钮，是否真的要删除分组？",
        "老师，您点击了删除按钮，是否真的真的要删除分组？",
    };
    // The first refusal ends the flow, so the gate below is not yet held while a question waits
    // for its answer.
    for (const char* question : questions)
        if (!co_await interaction().confirm(QStringLiteral("警告"), QString::fromUtf8(question))) co_return;
    // A backup must not pack a data root half-way through losing these files.
    DataOperationGate gate(DataOperation::Delete);
    if (!gate.acquired()) {
        interaction().toast(gate.refusalText());
        co_return;
    }
    auto removal = m_store.deleteGroup(index);
    co_await std::move(removal);
}

QCoro::Task<void> ChatListFlows::deleteChatAsked(int group, int index) {
    // The identifier is copied before the question, because a position alone may later mean
    // another chat. If group 0, index 2 held "A" when asked and holds "B" after the answer, the
    // comparison below fails and nothing is deleted.
    const std::optional<QString> uid = m_store.chatIdAt(group, index);
    if (!uid) co_return;
    if (!co_await interaction().confirm(QStringLiteral("警告！"),
                                        QStringLiteral("老师点击了删除按钮，是否要删除该聊天呢？")))
        co_return;
    // The list may have changed while the question was open.
    if (m_store.chatIdAt(group, index) != uid) co_return;
    // A backup must not pack a data root half-way through losing these files.
    DataOperationGate gate(DataOperation::Delete);
    if (!gate.acquired()) {
        interaction().toast(gate.refusalText());
        co_return;
    }
    BusyGuard busy;
    auto removal = m_store.deleteChat(group, index, true);
    co_await std::move(removal);
    // The entry has left the list by now, so its folder is found through the copied identifier.
    // The file list is complete before the first removal, so removing files does not disturb the
    // loop.
    const QDir pictures(DataFiles::messagePicturesOf(*uid));
    if (pictures.exists()) {
        interaction().toast(QStringLiteral("正在删除该聊天记录下的所有图片"));
        for (const QFileInfo& file : pictures.entryInfoList(QDir::Files | QDir::Hidden))
            removeUnlessHeld(file.filePath());
    }
    // The busy indicator ends before the last write, but the gate is a local of this coroutine and
    // stays held until that write has finished.
    busy.release();
    auto write = m_store.save();
    co_await std::move(write);
}

QCoro::Task<void> ChatListFlows::moveChatToGroup(int group, int index, int targetGroup) {
    auto move = m_store.moveChat(group, index, targetGroup);
    co_await std::move(move);
    interaction().toast(QStringLiteral("转移分组成功"));
}

void ChatListFlows::startDeleteGroup(int index) { startFlow(deleteGroupAsked(index), QStringLiteral("删除分组")); }

void ChatListFlows::startDeleteChat(int group, int index) {
    startFlow(deleteChatAsked(group, index), QStringLiteral("删除聊天"));
}

void ChatListFlows::startMoveChat(int group, int index, int targetGroup) {
    startFlow(moveChatToGroup(group, index, targetGroup), QStringLiteral("转移分组"));
}

void ChatListFlows::addGroup(const QString& name) {
    if (name.isEmpty()) return;
    if (!m_store.addGroup(name)) interaction().toast(QStringLiteral("该组名已存在"));
}

void ChatListFlows::startOpenChat(int group, int index) {
    startFlow(openChat(group, index), QStringLiteral("打开聊天"));
}

QCoro::Task<void> ChatListFlows::openChat(int group, int index) {
    const ChatTile* entry = m_store.tileAt(group, index);
    if (!entry) co_return;
    // The tile is copied into the coroutine's parameter, so the store's pointer is not needed
    // after this call, even if the list changes during a wait. The -1 asks for no particular
    // message.
    auto opening = openTile(*entry, -1);
    co_await std::move(opening);
}

QCoro::Task<void> ChatListFlows::openChatById(QString chatTileUID, int message) {
    const ChatTile* entry = m_store.findChat(chatTileUID);
    if (!entry) co_return;
    auto opening = openTile(*entry, message);
    co_await std::move(opening);
}

QCoro::Task<void> ChatListFlows::openTile(ChatTile tile, int message) {

    BusyGuard busy;
    // Opening replaces the messages in memory: they are written first, in either layout.
    auto saving = m_conversation.save();
    // The outcome is checked before open() is called, since that call replaces the messages a
    // failed save has not written.
    const WriteResult saved = co_await std::move(saving);
    if (!saved.ok) {
        busy.release();
        interaction().toast(OpenConversation::saveFailedToast());
        co_return;
    }
    m_conversation.open(tile);
    // Must follow open(), because the participants are computed from the messages of the
    // conversation just opened. The result goes both to the catalogue's usual students and to the
    // store's entry.
    const QStringList result =
        computeParticipants(m_conversation.messages(), tile.senderId, ChatListStore::participants(tile), m_catalogue);
    m_catalogue.mutableUsualStudents() = result;
    auto storing = m_store.setParticipants(tile.chatTileUID, result, false);
    co_await std::move(storing);
    busy.release();
    interaction().toast(QStringLiteral("成功获取AI聊天记录(*^_^*)"));
    QVariantMap arguments{{QString::fromLatin1(routes::chatArgument), tile.chatTileUID}};
    // The count is that of the newly opened conversation. With 10 messages, 0 to 9 are passed on,
    // while -1 and 10 leave the argument out.
    if (message >= 0 && message < m_conversation.messageCount())
        arguments.insert(QStringLiteral("focusMessage"), message);
    interaction().navigate(QString::fromLatin1(routes::aiChat), arguments);
    // Found again by identifier: the list may have changed while the conversation was saved.
    m_store.clearUnread(tile.chatTileUID);
    // Saving comes after clearUnread so that the cleared badge is part of what is written.
    auto write = m_store.save();
    co_await std::move(write);
}

}  // namespace quillo
