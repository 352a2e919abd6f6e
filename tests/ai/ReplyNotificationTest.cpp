#include "AiChatSessionFixture.h"

#include "ai/ReplyNotifier.h"
#include "chat/ChatListStore.h"
#include "shell/Appearance.h"
#include "support/SessionBus.h"

#include <QQuickItem>
#include <QTest>
#include <QWindow>

namespace {

using quillo::test::CapturedLog;
using quillo::test::FakeNotificationService;
using quillo::test::SessionBus;

TEST(ReplyNoticeLine, TheFirstLineAsReadWithoutMarkersBoundedTo100) {
    const QString longLine = QString(120, QChar(0x661F));  // 星
    // A character beyond the first plane straddling the cut is left out whole.
    const QString wide = QString(98, QLatin1Char('a')) + QString::fromUtf8("😀") + QStringLiteral("bbb");
    const struct {
        QString markdown;
        QString line;
    } cases[] = {
        {QStringLiteral("**老师**，作业写完了！\n\n第二段"), QStringLiteral("老师，作业写完了！")},
        {QStringLiteral("\n\n   \n  # 标题  \n正文"), QStringLiteral("标题")},
        {QStringLiteral("[链接](https://example.com)  和   `代码`"), QStringLiteral("链接 和 代码")},
        {QStringLiteral("a &amp; b < c"), QStringLiteral("a & b < c")},
        {longLine, QString(99, QChar(0x661F)) + QChar(0x2026)},
        {QString(100, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
        {wide, QString(98, QLatin1Char('a')) + QChar(0x2026)},
        {QStringLiteral("   "), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown.toStdString());
        EXPECT_EQ(replyNoticeLine(c.markdown), c.line);
        EXPECT_LE(replyNoticeLine(c.markdown).size(), 100);
    }
}

// Replies written while their chat is not on screen.
class BackgroundReplyTest : public AiChatSessionTest {
protected:
    void SetUp() override {
        // The preferences as the application reads them at start: every default in place.
        runTask(quillo::test::services().settings().load());
        AiChatSessionTest::SetUp();
    }
    // One reply: the user leaves the chat as soon as the reply is asked for.
    void replyInTheBackground(const std::string& reply) {
        const std::size_t asked = service.completionRequests().size();
        auto session = openSession();
        service.hold();
        service.reply(reply);
        session->sendText(QStringLiteral("你好"));
        ASSERT_TRUE(spinUntil([&] { return service.completionRequests().size() == asked + 1; }));
        const std::shared_ptr<Conversation> conversation = quillo::test::services().conversation().current();
        session.reset();
        service.release();
        ASSERT_TRUE(spinUntil([&] { return !conversation->isReplying(); }));
    }
};

// The AI chat with a desktop of its own: a private session bus with the notification service on
// it, the chats in the list, the student with an avatar picture, and the window the notifier
// watches.
class ReplyNotificationTest : public BackgroundReplyTest {
protected:
    SessionBus bus;
    std::unique_ptr<FakeNotificationService> desktop;
    QWindow window;

    void SetUp() override {
        ASSERT_TRUE(bus.started());
        desktop = std::make_unique<FakeNotificationService>(bus);
        ASSERT_TRUE(desktop->registered());
        BackgroundReplyTest::SetUp();
        AppServices& services = quillo::test::services();
        services.chatList().appendToFirstGroup(chatWith(studentId, chatA));
        services.chatList().appendToFirstGroup(chatWith(studentId, chatB));
        EStudent student = services.catalogue().findStudent(studentId);
        student.avatar = QStringLiteral("NIY:://hoshino.png");
        QImage avatar(60, 40, QImage::Format_RGB32);
        avatar.fill(QColor(200, 30, 40));
        const QString avatarFile = dataPath(QStringList{"PictureCache", "DIY", "hoshino.png"});
        ASSERT_TRUE(QDir().mkpath(QFileInfo(avatarFile).path()));
        ASSERT_TRUE(avatar.save(avatarFile));
        services.catalogue().mutableCatalogue().put(student);
        services.replyNotifier().setWindow(&window);
    }

    // One reply written while the session is open.
    void replyOnScreen(AiChatSession& session, const std::string& reply) {
        service.reply(reply);
        session.sendText(QStringLiteral("你好"));
        waitUntilIdle(session);
    }
    // The notices that came; `count` of them must come (Notify calls travel in order, so one that
    // should not have come shows up ahead of the one waited for).
    const std::vector<FakeNotificationService::Notice>& noticesOnceThere(std::size_t count) {
        EXPECT_TRUE(spinUntil([&] { return desktop->notices().size() >= count; }));
        return desktop->notices();
    }
    static void activate(QWindow& which) {
        which.show();
        which.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&which));
    }
};

TEST_F(ReplyNotificationTest, ABackgroundReplyIsToldOnceWithTheStudentTheFirstLineAndTheAvatar) {
    ASSERT_NO_FATAL_FAILURE(replyInTheBackground("**老师**，作业写完了！\n\n明天见。"));

    const auto& notices = noticesOnceThere(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].summary, QStringLiteral("星野"));
    EXPECT_EQ(notices[0].summary, quillo::test::services().catalogue().displayName(studentId, 0));
    EXPECT_EQ(notices[0].body, QStringLiteral("老师，作业写完了！"));
    EXPECT_EQ(notices[0].actions.value(0), QStringLiteral("default"));
    // The avatar as a round picture file of this machine.
    const QString picture = notices[0].hints.value(QStringLiteral("image-path")).toString();
    ASSERT_TRUE(QFileInfo(picture).isAbsolute()) << picture.toStdString();
    const QImage shown(picture);
    ASSERT_EQ(shown.size(), QSize(128, 128));
    EXPECT_EQ(shown.pixelColor(64, 64), QColor(200, 30, 40));
    EXPECT_EQ(shown.pixelColor(1, 1).alpha(), 0);
    EXPECT_TRUE(ui.toasts.isEmpty());
    // The chat's file has the reply the notice speaks of.
    const Json saved = readJson(OpenConversation::conversationPath(QString::fromLatin1(chatA)));
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[1]["messageContentList"][0], "**老师**，作业写完了！\n\n明天见。");
}

TEST_F(ReplyNotificationTest, AChatOnScreenIsToldOnlyWhileTheWindowIsInactiveOrTheScreenCovered) {
    auto session = openSession();
    withoutPictures(*session);
    ASSERT_NO_FATAL_FAILURE(activate(window));
    ASSERT_NO_FATAL_FAILURE(replyOnScreen(*session, "看着的时候"));

    // Another window of the desktop is in front.
    QWindow elsewhere;
    ASSERT_NO_FATAL_FAILURE(activate(elsewhere));
    ASSERT_FALSE(window.isActive());
    ASSERT_NO_FATAL_FAILURE(replyOnScreen(*session, "窗口在后面时"));
    const auto& notices = noticesOnceThere(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, QStringLiteral("窗口在后面时"));

    // Back in front, but the chat's page is covered by another page.
    ASSERT_NO_FATAL_FAILURE(activate(window));
    session.reset();
    QQuickItem page;
    page.setVisible(false);
    auto* covered = new AiChatSession(quillo::test::services().aiPages().collaborators(), &page);
    covered->openChatState();
    withoutPictures(*covered);
    ASSERT_NO_FATAL_FAILURE(replyOnScreen(*covered, "页面被盖住时"));
    ASSERT_EQ(noticesOnceThere(2).size(), 2u);
    EXPECT_EQ(desktop->notices()[1].body, QStringLiteral("页面被盖住时"));
}

TEST_F(ReplyNotificationTest, WithTheSwitchOffNothingIsTold) {
    Appearance& appearance = quillo::test::services().appearance();
    EXPECT_TRUE(appearance.replyNotifications());
    appearance.setReplyNotifications(false);
    ASSERT_NO_FATAL_FAILURE(replyInTheBackground("关着时的回答"));

    appearance.setReplyNotifications(true);
    ASSERT_NO_FATAL_FAILURE(replyInTheBackground("打开后的回答"));
    const auto& notices = noticesOnceThere(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, QStringLiteral("打开后的回答"));
}

TEST_F(ReplyNotificationTest, AClickBringsTheWindowUpOnThatChat) {
    ASSERT_NO_FATAL_FAILURE(replyInTheBackground("后台写完的回答"));
    const auto& notices = noticesOnceThere(1);
    ASSERT_EQ(notices.size(), 1u);
    // The user is in the other chat, the window behind another one.
    OpenConversation& conversation = quillo::test::services().conversation();
    conversation.open(chatWith(studentId, chatB));
    ASSERT_FALSE(window.isVisible());

    desktop->invokeAction(notices[0].id, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return conversation.chatTileUID() == QString::fromLatin1(chatA); }));
    ASSERT_TRUE(spinUntil([&] { return !ui.navigations.empty(); }));
    EXPECT_EQ(ui.navigations.back().route, QStringLiteral("aiChat"));
    EXPECT_EQ(ui.navigations.back().args.value(QStringLiteral("chatTileUID")).toString(), QString::fromLatin1(chatA));
    ASSERT_GE(conversation.messageCount(), 2);
    EXPECT_EQ(conversation.messages()[1]["messageContentList"][0], "后台写完的回答");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
}

// No session bus at all (the test home names none): the replies land as always, nothing is shown,
// the user hears nothing, and one debug line says why.
TEST_F(BackgroundReplyTest, WithoutASessionBusRepliesLandAndNothingFails) {
    CapturedLog log;
    ASSERT_NO_FATAL_FAILURE(replyInTheBackground("第一条"));
    ASSERT_NO_FATAL_FAILURE(replyInTheBackground("第二条"));
    QStringList texts;
    for (const Shown& message : shown()) texts << message.text;
    EXPECT_TRUE(texts.contains(QStringLiteral("第一条"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("第二条"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.toasts.isEmpty());
    int unavailable = 0;
    for (const QString& line : log.lines()) unavailable += line.startsWith(QStringLiteral("桌面通知不可用")) ? 1 : 0;
    EXPECT_EQ(unavailable, 1) << [&] {
        QStringList all;
        for (const QString& line : log.lines()) all << line;
        return all.join(QLatin1Char('\n')).toStdString();
    }();
}

}  // namespace
