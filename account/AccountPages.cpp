/*
 * Creates the objects behind the account pages and dialog, handing each the shared services it
 * needs and the QML object that asked for it.
 */
#include "account/AccountPages.h"

namespace quillo {

AccountPages::AccountPages(AppSettings& settings, ServerClient& client, Account& account, AccountAvatar& avatar,
                           BackupSummary& summary, BackupService& backups, AutoBackup& autoBackup, QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_account(account), m_avatar(avatar), m_summary(summary),
      m_backups(backups), m_autoBackup(autoBackup) {}

AccountScreen* AccountPages::newAccountScreen(QObject* page) {
    // The page becomes the screen's QObject parent, so deleting the page runs the screen's
    // destructor, which takes it off the summary's open screens.
    return cppOwned(new AccountScreen(m_account, m_avatar, m_summary, m_backups, m_autoBackup, page));
}

DevicesScreen* AccountPages::newDevicesScreen(QObject* page) {
    return cppOwned(new DevicesScreen(m_settings, m_client, m_account, page));
}

ServerAddressDraft* AccountPages::newServerAddressDraft(QObject* dialog) {
    return cppOwned(new ServerAddressDraft(m_account, dialog));
}

}  // namespace quillo
