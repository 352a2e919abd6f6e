#include "chat/HomeScreen.h"

#include "chat/ChatListStore.h"
#include "chat/OpenConversation.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "students/StudentCatalogue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJSEngine>
#include <QPointer>
#include <QRandomGenerator>
#include <QScopeGuard>

namespace quillo {

HomeScreen::HomeScreen(ChatListStore& chats, OpenConversation& conversation, const AppSettings& settings,
                       const StudentCatalogue& catalogue, QObject* parent)
    : QObject(parent), m_chats(chats), m_conversation(conversation), m_settings(settings), m_catalogue(catalogue),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

HomeScreen& HomeScreen::instance() {
    static QPointer<HomeScreen> shared;
    if (!shared)
        shared = new HomeScreen(ChatListStore::instance(), OpenConversation::instance(), AppSettings::instance(),
                                StudentCatalogue::instance(), QCoreApplication::instance());
    return *shared;
}

HomeScreen* HomeScreen::create(QQmlEngine*, QJSEngine*) {
    HomeScreen* shared = &instance();
    QJSEngine::setObjectOwnership(shared, QJSEngine::CppOwnership);
    return shared;
}

void HomeScreen::homeCreated() {
    m_taps = 0;
    m_unlocked = false;
    emit changed();
}

bool HomeScreen::tapPicture() {
    ++m_taps;
    const bool open = m_taps > 8;
    if (open) m_taps = 0;
    emit changed();
    return open;
}

bool HomeScreen::checkAccessCode(const QString& text) {
    if (text != m_settings.hiddenAccessCode()) {
        interaction().toast(QStringLiteral("密码错误"));
        return false;
    }
    m_unlocked = true;
    emit changed();
    return true;
}

void HomeScreen::startAiChat() { startFlow(aiChatFlow(), QStringLiteral("AI聊天")); }

QCoro::Task<void> HomeScreen::aiChatFlow() {
    if (m_chats.selectedGroup() < 0) {
        if (!interaction().wideLayout()) {
            interaction().toast(QStringLiteral("未选择分组，请展开任意分组"));
            co_return;
        }
        if (m_chats.groups().empty()) {
            interaction().toast(QStringLiteral("暂无分组，请先创建分组"));
            co_return;
        }
        m_chats.setSelectedGroup(0);
    }
    auto pick = interaction().pickStudent();
    const std::optional<qint64> picked = co_await std::move(pick);
    if (!picked) co_return;
    // A copy: the catalogue may be replaced by a synchronisation while the chat is written.
    const EStudent student = m_catalogue.findStudent(*picked);
    if (student.id != *picked) {
        debugLog(QStringLiteral("AI聊天: 学生 %1 已不存在").arg(*picked));
        co_return;
    }
    auto create = m_chats.createAiChat(student);
    co_await std::move(create);
}

void HomeScreen::saveConversation() { startFlow(saveFlow(false), QStringLiteral("保存消息记录")); }

void HomeScreen::closeWindow() { startFlow(saveFlow(true), QStringLiteral("关闭窗口")); }

QCoro::Task<void> HomeScreen::saveFlow(bool thenClose) {
    if (!thenClose) {
        auto saving = m_conversation.saveAction();
        co_await std::move(saving);
        co_return;
    }
    if (m_closing) co_return;  // the first press is still saving
    if (m_closeRefusedAt && m_clock() - *m_closeRefusedAt <= closeAnywayWindowMs) {
        m_closeRefusedAt.reset();
        emit closeRequested();
        co_return;
    }
    m_closing = true;
    const auto closing = qScopeGuard([this] { m_closing = false; });
    auto saving = m_conversation.saveAction();
    const bool saved = co_await std::move(saving);
    if (saved) {
        m_closeRefusedAt.reset();
        emit closeRequested();
        co_return;
    }
    m_closeRefusedAt = m_clock();
    interaction().toast(QStringLiteral("再次点击关闭按钮将不保存直接退出"));
}

QVariantMap HomeScreen::greeting() const {
    static const qint64 students[] = {280, 278};
    static const char* texts[] = {"老师，今天也辛苦了~", "欢迎回来，老师！", "等你很久了，老师。"};
    QRandomGenerator* random = QRandomGenerator::global();
    const qint64 id = m_settings.customGreetStudent().value_or(students[random->bounded(2)]);
    const QString text = m_settings.customGreetContent().value_or(QString::fromUtf8(texts[random->bounded(3)]));
    return {{QStringLiteral("studentId"), id},
            {QStringLiteral("avatar"), m_catalogue.findStudent(id).avatar},
            {QStringLiteral("title"), QStringLiteral("From ") + m_catalogue.displayName(id)},
            {QStringLiteral("text"), text}};
}

}  // namespace quillo
