/*
 * Turns presses on the home screen into flows and keeps the small state they share: a tap count,
 * an unlocked flag and the time of the last refused close. The flows are coroutines that nobody
 * waits for, so another press can arrive while one is suspended. A close request goes out after a
 * successful save, or on a press soon after a failed one. The greeting is put together anew on
 * each call and falls back step by step when its student is not in the catalogue.
 */
#include "chat/HomeScreen.h"

#include "chat/ChatListStore.h"
#include "chat/OpenConversation.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "students/StudentAvatar.h"
#include "students/StudentCatalogue.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <vector>

namespace quillo {

HomeScreen::HomeScreen(ChatListStore& chats, OpenConversation& conversation, const AppSettings& settings,
                       const StudentCatalogue& catalogue, QObject* parent)
    : QObject(parent), m_chats(chats), m_conversation(conversation), m_settings(settings), m_catalogue(catalogue),
      m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {}

void HomeScreen::homeCreated() {
    m_taps = 0;
    m_unlocked = false;
    emit changed();
}

bool HomeScreen::tapPicture() {
    ++m_taps;
    // The ninth tap returns true and restarts the count, so opening again takes nine more.
    const bool open = m_taps > 8;
    if (open) m_taps = 0;
    emit changed();
    return open;
}

bool HomeScreen::checkAccessCode(const QString& text) {
    // A wrong code leaves an earlier unlock in place; homeCreated() is what locks again.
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
    // The narrow layout asks the user to expand a group, while the wide one falls back to group 0,
    // which is there only once an empty list has been ruled out.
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
    // The lookup returns some other student when the id is gone, so a differing id is the sign to
    // stop.
    if (student.id != *picked) {
        debugLog(QStringLiteral("AI聊天: 学生 %1 已不存在").arg(*picked));
        co_return;
    }
    auto create = m_chats.createAiChat(student);
    co_await std::move(create);
}

void HomeScreen::saveConversation() { startFlow(saveFlow(false), QStringLiteral("保存消息记录")); }

void HomeScreen::runAction(const QString& action) {
    if (action == QLatin1String("aiChat"))
        startAiChat();
    else if (action == QLatin1String("save"))
        saveConversation();
    else if (action == QLatin1String("addGroup"))
        emit addGroupRequested();
    else
        debugLog(QStringLiteral("未知的主页操作: %1").arg(action));
}

void HomeScreen::closeWindow() { startFlow(saveFlow(true), QStringLiteral("关闭窗口")); }

QCoro::Task<void> HomeScreen::saveFlow(bool thenClose) {
    if (!thenClose) {
        auto saving = m_conversation.saveAction();
        co_await std::move(saving);
        co_return;
    }
    if (m_closing) co_return;  // the first press is still saving
    // A press within closeAnywayWindowMs of a failed save closes without saving; a later one tries
    // the save again.
    if (m_closeRefusedAt && m_clock() - *m_closeRefusedAt <= closeAnywayWindowMs) {
        m_closeRefusedAt.reset();
        emit closeRequested();
        co_return;
    }
    m_closing = true;
    // Clears the flag on every way out, an exception from the save included; left set, it would
    // make each later close press return at once.
    const auto closing = qScopeGuard([this] { m_closing = false; });
    auto saving = m_conversation.saveAction();
    const bool saved = co_await std::move(saving);
    if (saved) {
        m_closeRefusedAt.reset();
        emit closeRequested();
        co_return;
    }
    // Timed after the save has failed, so a slow save does not use up the window for the second
    // press.
    m_closeRefusedAt = m_clock();
    interaction().toast(QStringLiteral("再次点击关闭按钮将不保存直接退出"));
}

qint64 HomeScreen::greetingStudent() const {
    if (const std::optional<qint64> chosen = m_settings.customGreetStudent()) return *chosen;
    static const qint64 builtIn[] = {280, 278};
    QRandomGenerator* random = QRandomGenerator::global();
    const StudentMap& students = m_catalogue.catalogueStudents();
    std::vector<qint64> present;
    for (qint64 id : builtIn)
        if (students.contains(id)) present.push_back(id);
    if (!present.empty()) return present[random->bounded(static_cast<quint32>(present.size()))];
    // A catalogue without them (the shipped one, before any synchronisation): the first student
    // the picker would offer greets instead of the lost-student placeholder.
    for (const EStudent& student : students)
        if (!m_catalogue.functionalStudents().contains(student.id)) return student.id;
    // Reached when neither built-in nor any non-functional student is in the catalogue; greeting()
    // copes with an id that cannot be found.
    return builtIn[random->bounded(2)];
}

QVariantMap HomeScreen::greeting() const {
    static const char* texts[] = {"老师，今天也辛苦了~", "欢迎回来，老师！", "等你很久了，老师。"};
    // Asked once and reused, since the choice can be random and a second call could pair one
    // student's name with another's picture.
    const qint64 id = greetingStudent();
    const QString text =
        m_settings.customGreetContent().value_or(QString::fromUtf8(texts[QRandomGenerator::global()->bounded(3)]));
    // A student that is gone (a deleted custom student) greets as the lost-student placeholder.
    const EStudent& student = m_catalogue.findStudent(id);
    // Id 1 goes through avatarAddress() even when the lookup returns a different student.
    const QString avatar = student.id == id || id == 1 ? avatarAddress(m_catalogue, id) : student.avatar;
    return {{QStringLiteral("studentId"), id},
            {QStringLiteral("avatar"), avatar},
            {QStringLiteral("title"), QStringLiteral("From ") + m_catalogue.displayName(id)},
            {QStringLiteral("text"), text}};
}

}  // namespace quillo
