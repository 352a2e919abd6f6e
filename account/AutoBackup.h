#pragma once

#include "account/BackupArchive.h"
#include "account/ServerResult.h"
#include "platform/HttpClient.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace quillo {

class Account;
class AppSettings;
class BackupSummary;
class ServerClient;

// The once-a-day backup: after start-up when due, and once at once when switched on.
class AutoBackup : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QString lastBackupText READ lastBackupText NOTIFY changed)
public:
    static constexpr qint64 kInterval = 86'400'000;  // 24 h in ms, elapsed time only

    AutoBackup(AppSettings& settings, ServerClient& client, Account& account, BackupSummary& summary,
               QObject* parent = nullptr);

    bool enabled() const;
    bool isDue() const;
    static bool isDue(qint64 lastBackup, qint64 now);

    // Results: skipped ones carry `skipped` true ("未登录", "未开启自动备份", "未到备份间隔", the
    // busy text of a backup, restore or import that runs, or, when a backup exists on the server
    // and the data root has no conversations or packs to under a tenth of it,
    // "自动备份已跳过：本地数据远少于云端备份，如需覆盖请手动备份"); success carries `size` and `file`.
    QCoro::Task<ServerResult> runBackup(ArchiveProgress packProgress = {}, HttpProgress uploadProgress = {},
                                        bool forced = false);

    // Runs quietly after `startupDelay`.
    QCoro::Task<void> startupTrigger();
    // The same, started by the loading sequence: the delay is a timer of this object rather than
    // a suspended flow, so that quitting before it ends leaves nothing waiting.
    void scheduleStartupTrigger();
    void setStartupDelay(std::chrono::milliseconds delay) { m_startupDelay = delay; }

    // The switch of the backup dialog.
    QCoro::Task<void> switchChanged(bool on);

    QString lastBackupText() const;

signals:
    // The backup dialog rebuilds.
    void changed();

private:
    // What the start-up trigger does once its delay is over.
    QCoro::Task<void> startupBackup();
    // The account's backup on the server ({name, size, time}) as the list names it, or none;
    // `read` false when the list could not be had.
    struct CloudListing {
        bool read = false;
        std::optional<ServerResult> backup;
        ServerResult failure;  // the list's answer when it was not read
    };
    QCoro::Task<CloudListing> cloudBackup();

    AppSettings& m_settings;
    ServerClient& m_client;
    Account& m_account;
    BackupSummary& m_summary;
    std::chrono::milliseconds m_startupDelay{5000};
};

}  // namespace quillo
