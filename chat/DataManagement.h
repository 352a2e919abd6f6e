#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quillo {

class ChatListStore;
class OpenConversation;
class PreferenceStore;
class StudentCatalogue;

// The operations of the data management screen on the data root as a whole, and the
// statistics it shows. Every question, notice and busy state goes through the Interaction port.
class DataManagement : public QObject, public ProvidedSingleton<DataManagement> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int chatCount READ chatCount NOTIFY statisticsChanged)
    Q_PROPERTY(int messageCount READ messageCount NOTIFY statisticsChanged)
    Q_PROPERTY(QString dataSizeText READ dataSizeText NOTIFY statisticsChanged)
    // False until the first count has finished: the figures are not known yet.
    Q_PROPERTY(bool counted READ counted NOTIFY statisticsChanged)
public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    DataManagement(ChatListStore& chats, StudentCatalogue& catalogue, OpenConversation& open,
                   PreferenceStore& preferences, QObject* parent);

    int chatCount() const { return m_chatCount; }
    int messageCount() const { return m_messageCount; }
    QString dataSizeText() const { return m_dataSizeText; }
    bool counted() const { return m_counted; }

    // Recounts chats, messages and the size of each chat's live message file (its AIChat
    // conversation when it has one, else its Messages file of an older edition). The files are
    // read on the file pool, so a screen never waits for them; when counts overlap, the last
    // one started is the one kept.
    QCoro::Task<void> recount();
    Q_INVOKABLE void refreshStatistics();
    // Messages in the chat's live message file as the last count found them; -1 for a chat the
    // counts have not seen yet.
    Q_INVOKABLE int messageCountOf(const QString& chatTileUID) const;

    // The screen counts when it opens and, while it is open, again after every change of the
    // chat list: in rescue mode it opens before the list has loaded, and in the wide home the
    // list beside it can change under it.
    Q_INVOKABLE void screenOpened();
    Q_INVOKABLE void screenClosed();

    QCoro::Task<void> deleteChat(int group, int index);
    QCoro::Task<void> exportData();
    // Holds the data operation gate for its whole run; refuses a source that overlaps the data
    // root; never stores the incoming Users/Settings.json in the data root; afterwards the
    // chat list, custom students, nicknames, usual students and the open conversation in memory
    // are those of the imported files.
    QCoro::Task<void> importData();
    QCoro::Task<void> clearAllMessages();
    QCoro::Task<void> resetSettings();
    // Refills an empty chat list from the message files of an older edition, then saves.
    QCoro::Task<void> rebuildFromMessageFiles();

    // The screen's buttons start the flows without waiting for them.
    Q_INVOKABLE void startDeleteChat(int group, int index);
    Q_INVOKABLE void startExport();
    Q_INVOKABLE void startImport();
    Q_INVOKABLE void startClearAllMessages();
    Q_INVOKABLE void startResetSettings();

    // Forgets the figures and any count on its way, so the next screen counts from nothing (the
    // benchmark of the screen's first count starts each round here).
    void dropStatistics();

signals:
    void statisticsChanged();
    // An import replaced user data below the data root; what keeps such data in memory reads it again.
    void dataImported();

private:
    // Brings the imported user data into memory, so the next edit does not write the old back.
    QCoro::Task<void> reloadImportedData();

    ChatListStore& m_chats;
    StudentCatalogue& m_catalogue;
    OpenConversation& m_open;  // the conversation on screen
    PreferenceStore& m_preferences;
    int m_openScreens = 0;
    // One recount for a burst of changes (a load emits several).
    QTimer m_recount;
    int m_chatCount = 0;
    int m_messageCount = 0;
    QString m_dataSizeText = QStringLiteral("0 B");
    QHash<QString, int> m_chatMessages;
    bool m_counted = false;
    quint64 m_countsStarted = 0;  // the newest count's number
};

}  // namespace quillo
