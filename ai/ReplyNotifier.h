#pragma once

#include "ai/LandedReply.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWindow>

namespace quillo {

class AppSettings;
class ChatListFlows;
class DesktopNotifications;
class StudentCatalogue;

// The body of a reply's notification: its first line as a reader sees it (Markdown markers left
// out, white space folded), at most 100 characters with an ellipsis where it was cut.
QString replyNoticeLine(const QString& markdown);

// Tells the user of a reply they do not see land: when its chat is not on screen, or the window
// is not active, and the switch "新消息通知" is on, a desktop notification with the student's name,
// the reply's first line and the student's avatar; a click brings the window up on that chat.
class ReplyNotifier : public QObject {
    Q_OBJECT
public:
    // Avatar copies go into `pictureFolder`; "" is the cache folder's "notification-avatars".
    ReplyNotifier(DesktopNotifications& notifications, AppSettings& settings, StudentCatalogue& catalogue,
                  ChatListFlows& flows, QString pictureFolder = {}, QObject* parent = nullptr);

    // The application's window: its active state tells whether a chat on screen is seen, and a
    // click raises it. Without one, the application's state decides.
    void setWindow(QWindow* window) { m_window = window; }

    void replyLanded(const LandedReply& reply);
    // A click on a notification: the window comes up and shows the chat.
    void openChat(const QString& chatTileUID);

private:
    bool windowActive() const;

    DesktopNotifications& m_notifications;
    AppSettings& m_settings;
    StudentCatalogue& m_catalogue;
    ChatListFlows& m_flows;
    QString m_pictureFolder;
    QPointer<QWindow> m_window;
};

}  // namespace quillo
