#include <gtest/gtest.h>

#include "platform/DesktopNotifications.h"
#include "support/RunTask.h"
#include "support/SessionBus.h"
#include "support/TestFiles.h"

#include <QSignalSpy>

namespace {

using quillo::DesktopNotice;
using quillo::DesktopNotifications;
using quillo::test::CapturedLog;
using quillo::test::FakeNotificationService;
using quillo::test::runTask;
using quillo::test::SessionBus;
using quillo::test::spinUntil;

DesktopNotice notice(const QString& key, const QString& body) {
    return DesktopNotice{QStringLiteral("小鸟游星野"), body, QStringLiteral("/pictures/hoshino.png"), key};
}

// A private bus with the notification service on it, and the sender under test.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    SessionBus bus;
    std::unique_ptr<FakeNotificationService> service;
    DesktopNotifications notifications;

    void start(QStringList capabilities = {QStringLiteral("actions"), QStringLiteral("body")}) {
        ASSERT_TRUE(bus.started());
        service = std::make_unique<FakeNotificationService>(bus, std::move(capabilities));
        ASSERT_TRUE(service->registered());
    }
};

TEST_F(DesktopNotificationsTest, NotifyCarriesTheNoticeAndANewerOneOfTheSameKeyReplacesIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    FakeNotificationService& desktop = *service;

    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("chat-a"), QStringLiteral("老师好 <3 & 再见")))));
    ASSERT_EQ(desktop.notices().size(), 1u);
    const FakeNotificationService::Notice first = desktop.notices()[0];
    EXPECT_EQ(first.appName, QStringLiteral("Quillo-AI"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.appIcon, QStringLiteral("quillo-ai"));
    EXPECT_EQ(first.summary, QStringLiteral("小鸟游星野"));
    // This service reads no markup: the text goes as it is.
    EXPECT_EQ(first.body, QStringLiteral("老师好 <3 & 再见"));
    EXPECT_EQ(first.actions, (QStringList{QStringLiteral("default"), QStringLiteral("打开")}));
    EXPECT_EQ(first.hints.value(QStringLiteral("image-path")).toString(), QStringLiteral("/pictures/hoshino.png"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quillo-ai"));
    EXPECT_EQ(first.expireTimeout, -1);

    // Another chat gets a notice of its own; the same chat's next reply takes the place of its first.
    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("chat-b"), QStringLiteral("b")))));
    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("chat-a"), QStringLiteral("a2")))));
    ASSERT_EQ(desktop.notices().size(), 3u);
    EXPECT_EQ(desktop.notices()[1].replacesId, 0u);
    EXPECT_EQ(desktop.notices()[2].replacesId, first.id);

    // Once the desktop closed it, the chat's next notice is a new one.
    desktop.close(first.id);
    DesktopNotice lastOfA = notice(QStringLiteral("chat-a"), QStringLiteral("a3"));
    lastOfA.imagePath.clear();
    // A notice of another key in between: its answer comes after the close signal, so the signal
    // has been read before the chat's next notice is made.
    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("chat-c"), QStringLiteral("c")))));
    ASSERT_TRUE(runTask(notifications.send(lastOfA)));
    ASSERT_EQ(desktop.notices().size(), 5u);
    EXPECT_EQ(desktop.notices()[4].replacesId, 0u);
    EXPECT_FALSE(desktop.notices()[4].hints.contains(QStringLiteral("image-path")));
}

TEST_F(DesktopNotificationsTest, AClickOnTheDefaultActionReportsTheKeyOfThatNotice) {
    ASSERT_NO_FATAL_FAILURE(start());
    FakeNotificationService& desktop = *service;
    QSignalSpy activated(&notifications, &DesktopNotifications::activated);

    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("chat-a"), QStringLiteral("a")))));
    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("chat-b"), QStringLiteral("b")))));
    const uint a = desktop.notices()[0].id;
    const uint b = desktop.notices()[1].id;
    // Another action, and an id of another program's notice, are not clicks on ours.
    desktop.invokeAction(a, QStringLiteral("reply"));
    desktop.invokeAction(b + 100, QStringLiteral("default"));
    desktop.invokeAction(b, QStringLiteral("default"));
    ASSERT_TRUE(spinUntil([&] { return activated.size() >= 1; }));
    // Signals of one sender arrive in order: the two before it were heard and ignored.
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated[0][0].toString(), QStringLiteral("chat-b"));
}

TEST_F(DesktopNotificationsTest, AServiceThatReadsMarkupGetsTheTextEscaped) {
    ASSERT_NO_FATAL_FAILURE(start({QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")}));
    FakeNotificationService& desktop = *service;
    ASSERT_TRUE(runTask(notifications.send(notice(QStringLiteral("k"), QStringLiteral("<b>1</b> < 2 & 3")))));
    ASSERT_EQ(desktop.notices().size(), 1u);
    EXPECT_EQ(desktop.notices()[0].body, QStringLiteral("&lt;b&gt;1&lt;/b&gt; &lt; 2 &amp; 3"));
}

// No bus, then a bus without the service: nothing is sent, nothing fails, one debug line each.
TEST(DesktopNotifications, WithoutABusOrAServiceNothingIsShownAndOneLineIsLogged) {
    CapturedLog log;
    {
        // The test home's address names no bus.
        DesktopNotifications notifications;
        EXPECT_FALSE(runTask(notifications.send(notice(QStringLiteral("k"), QStringLiteral("x")))));
        EXPECT_FALSE(runTask(notifications.send(notice(QStringLiteral("k"), QStringLiteral("y")))));
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("桌面通知不可用: "))) << log.lines()[0].toStdString();
    }
    SessionBus bus;
    ASSERT_TRUE(bus.started());
    DesktopNotifications notifications;
    EXPECT_FALSE(runTask(notifications.send(notice(QStringLiteral("k"), QStringLiteral("x")))));
    EXPECT_FALSE(runTask(notifications.send(notice(QStringLiteral("k"), QStringLiteral("y")))));
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_TRUE(log.lines()[1].contains(QStringLiteral("ServiceUnknown"))) << log.lines()[1].toStdString();
}

}  // namespace
