#include "chat/ChatListActions.h"

#include "chat/ChatListStore.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>

namespace quillo {

ChatListActions::ChatListActions(ChatListStore& store, QObject* parent) : QObject(parent), m_store(store) {}

ChatListActions& ChatListActions::instance() {
    static ChatListActions shared{ChatListStore::instance(), nullptr};
    return shared;
}

ChatListActions* ChatListActions::create(QQmlEngine*, QJSEngine*) {
    ChatListActions* shared = &instance();
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

QCoro::Task<void> ChatListActions::deleteGroupAsked(int index) {
    static const char* const questions[] = {
        "老师，您点击了删除按钮，是否删除分组？",
        "老师，您点击了删除按钮，是否真的要删除分组？",
        "老师，您点击了删除按钮，是否真的真的要删除分组？",
    };
    for (const char* question : questions)
        if (!co_await interaction().confirm(QStringLiteral("警告"), QString::fromUtf8(question))) co_return;
    auto removal = m_store.deleteGroup(index);
    co_await std::move(removal);
}

QCoro::Task<void> ChatListActions::deleteChatAsked(int group, int index) {
    const std::optional<QString> uid = m_store.chatIdAt(group, index);
    if (!uid) co_return;
    if (!co_await interaction().confirm(QStringLiteral("警告！"),
                                        QStringLiteral("老师点击了删除按钮，是否要删除该聊天呢？")))
        co_return;
    // The list may have changed while the question was open.
    if (m_store.chatIdAt(group, index) != uid) co_return;
    BusyGuard busy;
    auto removal = m_store.deleteChat(group, index, true);
    co_await std::move(removal);
    const QDir pictures(DataFiles::messagePicturesOf(*uid));
    if (pictures.exists()) {
        interaction().toast(QStringLiteral("正在删除该聊天记录下的所有图片"));
        for (const QFileInfo& file : pictures.entryInfoList(QDir::Files | QDir::Hidden)) QFile::remove(file.filePath());
    }
    busy.release();
    auto write = m_store.save();
    co_await std::move(write);
}

QCoro::Task<void> ChatListActions::moveChatToGroup(int group, int index, int targetGroup) {
    auto move = m_store.moveChat(group, index, targetGroup);
    co_await std::move(move);
    interaction().toast(QStringLiteral("转移分组成功"));
}

void ChatListActions::startDeleteGroup(int index) { startFlow(deleteGroupAsked(index), QStringLiteral("删除分组")); }

void ChatListActions::startDeleteChat(int group, int index) {
    startFlow(deleteChatAsked(group, index), QStringLiteral("删除聊天"));
}

void ChatListActions::startMoveChat(int group, int index, int targetGroup) {
    startFlow(moveChatToGroup(group, index, targetGroup), QStringLiteral("转移分组"));
}

void ChatListActions::addGroupFromDialog(const QString& name) {
    if (!name.isEmpty()) m_store.addGroup(name);
}

}  // namespace quillo
