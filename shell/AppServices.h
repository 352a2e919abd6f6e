#pragma once

#include "account/Account.h"
#include "account/AccountAvatar.h"
#include "account/AccountPages.h"
#include "account/AutoBackup.h"
#include "account/BackupService.h"
#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "ai/AiPages.h"
#include "ai/ReplyNotifier.h"
#include "chat/ChatListFlows.h"
#include "chat/ChatListStore.h"
#include "chat/ChatStyle.h"
#include "chat/ConversationSearch.h"
#include "chat/DataManagement.h"
#include "chat/HomeScreen.h"
#include "chat/MarkdownText.h"
#include "chat/MessageItems.h"
#include "chat/OpenConversation.h"
#include "platform/DesktopNotifications.h"
#include "platform/Navigator.h"
#include "platform/PreferenceStore.h"
#include "platform/QmlInteraction.h"
#include "shell/Appearance.h"
#include "shell/BackToExit.h"
#include "shell/Router.h"
#include "shell/SettingsHub.h"
#include "shell/StartGate.h"
#include "store/AppSettings.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"
#include "students/StudentSettings.h"
#include "students/TeacherAvatar.h"
#include "students/WikiSync.h"
#include "ui/AppTheme.h"
#include "ui/AvatarAddresses.h"
#include "ui/PictureRevisions.h"

#include <QString>

class QQmlEngine;

namespace quillo {

// The whole application's object graph: every service, built once in dependency order, each
// handed what it uses through its constructor, and owned here. Reading the member list top to
// bottom tells what uses what; the features are joined afterwards by wireFeatures().
class AppServices {
public:
    // `preferencePath` is the preference store's file (the configuration folder's by default).
    explicit AppServices(const QString& preferencePath = PreferenceStore::defaultFilePath());
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // Hands every object the screens reach as a singleton to `engine`, before anything loads.
    void provideTo(QQmlEngine& engine);

    PreferenceStore& preferences() { return m_preferences; }
    AppSettings& settings() { return m_settings; }
    Navigator& navigator() { return m_navigator; }
    QmlInteraction& interaction() { return m_interaction; }
    DesktopNotifications& notifications() { return m_notifications; }
    AppTheme& theme() { return m_theme; }
    PictureRevisions& pictureRevisions() { return m_pictureRevisions; }
    AvatarAddresses& avatarAddresses() { return m_avatarAddresses; }
    TeacherAvatar& teacherAvatar() { return m_teacherAvatar; }
    StudentCatalogue& catalogue() { return m_catalogue; }
    WikiSync& wikiSync() { return m_wikiSync; }
    StudentSettings& studentSettings() { return m_studentSettings; }
    StudentNotebooks& notebooks() { return m_notebooks; }
    OpenConversation& conversation() { return m_conversation; }
    ChatListStore& chatList() { return m_chatList; }
    ChatListFlows& chatListFlows() { return m_chatListFlows; }
    ConversationSearch& search() { return m_search; }
    DataManagement& dataManagement() { return m_dataManagement; }
    MarkdownText& markdown() { return m_markdown; }
    ChatStyle& chatStyle() { return m_chatStyle; }
    MessageItems& messageItems() { return m_messageItems; }
    HomeScreen& homeScreen() { return m_homeScreen; }
    AiPages& aiPages() { return m_aiPages; }
    ReplyNotifier& replyNotifier() { return m_replyNotifier; }
    ServerClient& serverClient() { return m_serverClient; }
    BackupSummary& backupSummary() { return m_backupSummary; }
    Account& account() { return m_account; }
    AccountAvatar& accountAvatar() { return m_accountAvatar; }
    BackupService& backups() { return m_backups; }
    AutoBackup& autoBackup() { return m_autoBackup; }
    AccountPages& accountPages() { return m_accountPages; }
    Appearance& appearance() { return m_appearance; }
    BackToExit& backToExit() { return m_backToExit; }
    Router& router() { return m_router; }
    SettingsHub& settingsHub() { return m_settingsHub; }
    StartGate& startGate() { return m_startGate; }

private:
    // platform and store
    PreferenceStore m_preferences;
    AppSettings m_settings;
    Navigator m_navigator;
    QmlInteraction m_interaction;
    DesktopNotifications m_notifications;
    // ui
    AppTheme m_theme;
    PictureRevisions m_pictureRevisions;
    AvatarAddresses m_avatarAddresses;
    // students
    TeacherAvatar m_teacherAvatar;
    StudentCatalogue m_catalogue;
    WikiSync m_wikiSync;
    StudentSettings m_studentSettings;
    StudentNotebooks m_notebooks;
    // chat
    OpenConversation m_conversation;
    ChatListStore m_chatList;
    ChatListFlows m_chatListFlows;
    ConversationSearch m_search;
    DataManagement m_dataManagement;
    MarkdownText m_markdown;
    ChatStyle m_chatStyle;
    MessageItems m_messageItems;
    HomeScreen m_homeScreen;
    // ai
    AiPages m_aiPages;
    ReplyNotifier m_replyNotifier;
    // account
    ServerClient m_serverClient;
    BackupSummary m_backupSummary;
    Account m_account;
    AccountAvatar m_accountAvatar;
    BackupService m_backups;
    AutoBackup m_autoBackup;
    AccountPages m_accountPages;
    // shell
    Appearance m_appearance;
    BackToExit m_backToExit;
    Router m_router;
    SettingsHub m_settingsHub;
    StartGate m_startGate;
};

// Joins the features: every connection from one feature's service to another's lives here.
void wireFeatures(AppServices& services);

}  // namespace quillo
