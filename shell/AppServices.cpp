#include "shell/AppServices.h"

#include "students/StudentAvatar.h"

#include <QQmlEngine>

namespace quillo {

AppServices::AppServices(const QString& preferencePath)
    : m_preferences(preferencePath), m_settings(m_preferences), m_navigator(nullptr), m_interaction(m_navigator),
      m_notifications(nullptr), m_theme(nullptr), m_pictureRevisions(nullptr), m_avatarAddresses(nullptr),
      m_teacherAvatar(m_pictureRevisions, m_avatarAddresses, nullptr),
      m_catalogue(nullptr, &m_settings, &m_teacherAvatar), m_wikiSync(nullptr),
      m_studentSettings(m_settings, m_catalogue, m_teacherAvatar), m_notebooks(QString(), nullptr),
      m_conversation(nullptr), m_chatList(m_catalogue, nullptr),
      m_chatListFlows(m_chatList, m_conversation, m_catalogue, nullptr),
      m_search(m_chatList, m_chatListFlows, m_catalogue, QString(), QString(), nullptr),
      m_dataManagement(m_chatList, m_catalogue, m_conversation, m_preferences, nullptr),
      m_markdown(MarkdownText::defaultCacheCharacters, nullptr), m_chatStyle(m_settings), m_messageItems(m_catalogue),
      m_homeScreen(m_chatList, m_conversation, m_settings, m_catalogue),
      m_aiPages(AiChatCollaborators{m_conversation, m_catalogue, m_chatList, m_settings, m_notebooks}),
      m_replyNotifier(m_notifications, m_settings, m_catalogue, m_chatListFlows), m_serverClient(m_settings),
      m_backupSummary(m_settings, m_serverClient), m_account(m_settings, m_serverClient, m_backupSummary),
      m_accountAvatar(m_account, m_pictureRevisions), m_backups(m_settings, m_serverClient, m_account, m_backupSummary),
      m_autoBackup(m_settings, m_serverClient, m_account, m_backupSummary),
      m_accountPages(m_settings, m_serverClient, m_account, m_accountAvatar, m_backupSummary, m_backups, m_autoBackup),
      m_appearance(m_settings, m_theme), m_backToExit(1000), m_router(m_navigator, nullptr),
      m_settingsHub(m_settings, m_account, m_accountAvatar), m_startGate(m_catalogue, m_settings) {}

AppServices::~AppServices() = default;

void AppServices::provideTo(QQmlEngine& engine) {
    QmlSingletons::provide(engine, m_navigator);
    QmlSingletons::provide(engine, m_interaction);
    QmlSingletons::provide(engine, m_theme);
    QmlSingletons::provide(engine, m_pictureRevisions);
    QmlSingletons::provide(engine, m_avatarAddresses);
    QmlSingletons::provide(engine, m_catalogue);
    QmlSingletons::provide(engine, m_wikiSync);
    QmlSingletons::provide(engine, m_studentSettings);
    QmlSingletons::provide(engine, m_notebooks);
    QmlSingletons::provide(engine, m_conversation);
    QmlSingletons::provide(engine, m_chatList);
    QmlSingletons::provide(engine, m_chatListFlows);
    QmlSingletons::provide(engine, m_search);
    QmlSingletons::provide(engine, m_dataManagement);
    QmlSingletons::provide(engine, m_markdown);
    QmlSingletons::provide(engine, m_chatStyle);
    QmlSingletons::provide(engine, m_messageItems);
    QmlSingletons::provide(engine, m_homeScreen);
    QmlSingletons::provide(engine, m_aiPages);
    QmlSingletons::provide(engine, m_accountPages);
    QmlSingletons::provide(engine, m_appearance);
    QmlSingletons::provide(engine, m_backToExit);
    QmlSingletons::provide(engine, m_router);
    QmlSingletons::provide(engine, m_settingsHub);
    QmlSingletons::provide(engine, m_startGate);
}

void wireFeatures(AppServices& services) {
    ChatListStore& chats = services.chatList();
    StudentCatalogue& catalogue = services.catalogue();
    AvatarAddresses& addresses = services.avatarAddresses();

    // Avatar views below the students layer take a student id; the rule that turns it into an
    // address needs the catalogue, and a new catalogue or custom student changes the answers.
    addresses.setResolver([&catalogue](qint64 id, int skin) { return avatarAddress(catalogue, id, skin); });
    for (auto signal : {&StudentCatalogue::catalogueReplaced, &StudentCatalogue::customStudentsChanged})
        QObject::connect(&catalogue, signal, &addresses, &AvatarAddresses::invalidate);

    // A custom student's id may change only while no chat is with them; the catalogue cannot see
    // the chat list.
    catalogue.setChatCheck([&chats](qint64 studentId) { return chats.hasChatWith(studentId); });

    // The chat list draws the teacher's picture too; a new one must show without a restart.
    QObject::connect(&services.teacherAvatar(), &TeacherAvatar::changed, &chats, &ChatListStore::publishRefresh);

    // The open conversation of a deleted chat is closed: a later save (a reply that still lands)
    // must not bring its file back.
    QObject::connect(&chats, &ChatListStore::chatDeleted, &services.conversation(), &OpenConversation::forget);
    // Nor does its screen stay in the wide home's pane.
    QObject::connect(&chats, &ChatListStore::chatDeleted, &services.navigator(), &Navigator::closeChat);

    // A restored data root has another chat list: the home shows it at once.
    QObject::connect(&services.backups(), &BackupService::dataRestored, &chats, &ChatListStore::startReload);

    // The students' notebooks are files of the data root: a restore or an import replaced them.
    StudentNotebooks& notebooks = services.notebooks();
    QObject::connect(&services.backups(), &BackupService::dataRestored, &notebooks, &StudentNotebooks::reloadAll);
    QObject::connect(&services.dataManagement(), &DataManagement::dataImported, &notebooks,
                     &StudentNotebooks::reloadAll);

    // Search finds what was just written: every saved conversation is read into the index again.
    // (A restore reloads the chat list above, which has the search look at every file.)
    QObject::connect(&services.conversation(), &OpenConversation::conversationSaved, &services.search(),
                     &ConversationSearch::chatSaved);

    // A reply that lands where the user does not see it is told on the desktop.
    QObject::connect(&services.aiPages(), &AiPages::replyLanded, &services.replyNotifier(),
                     &ReplyNotifier::replyLanded);
}

}  // namespace quillo
