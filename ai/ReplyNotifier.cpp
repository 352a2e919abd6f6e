/*
 * Turns a landed reply into a desktop notification unless the user is already looking at its chat,
 * and leads a click back there. The chat's id travels as the notice's key; the activated signal
 * hands openChat an id, which raises the window and starts the flow that opens the chat.
 */
#include "ai/ReplyNotifier.h"

#include "chat/ChatListFlows.h"
#include "chat/MarkdownText.h"
#include "platform/DesktopNotifications.h"
#include "platform/FlowRunner.h"
#include "store/AppSettings.h"
#include "students/StudentAvatar.h"
#include "students/StudentCatalogue.h"
#include "ui/RoundPictureFile.h"

#include <QGuiApplication>
#include <QStandardPaths>

namespace quillo {

QString replyNoticeLine(const QString& markdown) {
    QString line;
    // Stops at the first line with visible text; when all are blank, `line` ends up empty and so
    // does the notice's body.
    for (const QString& candidate : markdownPlainText(markdown).split(QLatin1Char('\n'))) {
        line = candidate.simplified();
        if (!line.isEmpty()) break;
    }
    constexpr int longest = 100;
    if (line.size() <= longest) return line;
    // Cut before the ellipsis, never between the two halves of a character beyond the first plane.
    int cut = longest - 1;
    // With 150 UTF-16 units the cut is 99, and the ellipsis makes 100. If unit 98 is a high
    // surrogate, the cut drops to 98 so its pair goes whole.
    if (line.at(cut - 1).isHighSurrogate()) --cut;
    return line.left(cut) + QChar(0x2026);
}

ReplyNotifier::ReplyNotifier(DesktopNotifications& notifications, AppSettings& settings, StudentCatalogue& catalogue,
                             ChatListFlows& flows, QString pictureFolder, QObject* parent)
    : QObject(parent), m_notifications(notifications), m_settings(settings), m_catalogue(catalogue), m_flows(flows),
      m_pictureFolder(pictureFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                                    QStringLiteral("/notification-avatars")
                                              : std::move(pictureFolder)) {
    connect(&m_notifications, &DesktopNotifications::activated, this, &ReplyNotifier::openChat);
}

bool ReplyNotifier::windowActive() const {
    // The QPointer turns null when the window is destroyed, so the application's state takes over
    // then too.
    if (m_window) return m_window->isActive();
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ReplyNotifier::replyLanded(const LandedReply& reply) {
    if (!m_settings.replyNotifications() || reply.chatTileUID.isEmpty()) return;
    // Both must hold to stay silent: a chat on screen in an inactive window still gets its notice.
    if (reply.shown && windowActive()) return;
    DesktopNotice notice;
    notice.summary = m_catalogue.displayName(reply.studentId, 0);
    notice.body = replyNoticeLine(reply.text);
    // Without a picture file the path is empty and the notice is still shown.
    notice.imagePath = roundPictureFile(avatarAddress(m_catalogue, reply.studentId, reply.skinIndex), m_pictureFolder)
                           .value_or(QString());
    notice.key = reply.chatTileUID;
    m_notifications.show(notice);
}

void ReplyNotifier::openChat(const QString& chatTileUID) {
    if (m_window) {
        // A minimised or hidden window is shown as it was before.
        if (m_window->windowStates() & Qt::WindowMinimized) m_window->showNormal();
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    startFlow(m_flows.openChatById(chatTileUID, -1), QStringLiteral("打开聊天"));
}

}  // namespace quillo
