#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillo {

class ChatListStore;
class AppSettings;
class OpenConversation;
class StudentCatalogue;

// The home screens' actions that are more than drawing: the hidden dialog's tap counter and
// access code, the AI chat guards of both layouts, and the close button's save.
class HomeScreen : public QObject, public ProvidedSingleton<HomeScreen> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int tapCount READ tapCount NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)

public:
    HomeScreen(ChatListStore& chats, OpenConversation& conversation, const AppSettings& settings,
               const StudentCatalogue& catalogue, QObject* parent = nullptr);

    // A new narrow home: counter and unlocked state start again.
    Q_INVOKABLE void homeCreated();
    // One tap on the top bar's picture; true when the hidden dialog opens now (the ninth tap).
    Q_INVOKABLE bool tapPicture();
    // "确认" in the hidden dialog; true closes it. A wrong code only says so.
    Q_INVOKABLE bool checkAccessCode(const QString& text);

    // The AI chat action: in the narrow layout a group must be expanded, in the wide layout
    // the first group is taken when none is. Then the student picker chooses who the new chat
    // is with; leaving the picker creates nothing.
    Q_INVOKABLE void startAiChat();
    QCoro::Task<void> aiChatFlow();
    Q_INVOKABLE void saveConversation();
    // An action of HomeActionModel. A new group is named in the home's own dialog: that one only
    // asks for it to open.
    Q_INVOKABLE void runAction(const QString& action);
    // The wide home's close button: save, then close the window. When the save failed the window
    // stays open (unsaved messages would be lost); a second press within closeAnywayWindowMs
    // closes it without saving: the user has chosen.
    Q_INVOKABLE void closeWindow();

    QCoro::Task<void> saveFlow(bool thenClose);
    static constexpr qint64 closeAnywayWindowMs = 5000;

    // Tests pin the clock (milliseconds, any fixed origin).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // The greeting banner of a new narrow home: avatar, title ("From " + name) and text,
    // from the greeting settings or, where unset, chosen at random.
    Q_INVOKABLE QVariantMap greeting() const;
    // The chosen greeting student; unset: 280 or 278, those of them the catalogue holds.
    qint64 greetingStudent() const;

    int tapCount() const { return m_taps; }
    bool unlocked() const { return m_unlocked; }

signals:
    void changed();
    void closeRequested();
    void addGroupRequested();

private:
    ChatListStore& m_chats;
    OpenConversation& m_conversation;
    const AppSettings& m_settings;
    const StudentCatalogue& m_catalogue;
    int m_taps = 0;
    bool m_unlocked = false;
    std::function<qint64()> m_clock;
    bool m_closing = false;                  // a close press is saving
    std::optional<qint64> m_closeRefusedAt;  // when a close press last found the save failing
};

}  // namespace quillo
