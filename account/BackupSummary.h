#pragma once

#include "account/ServerResult.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quillo {

class AppSettings;
class ServerClient;

// What the account screen knows about the account's backup on the server.
class BackupSummary : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(int changeCounter READ changeCounter NOTIFY changed)
    Q_PROPERTY(bool screenOpen READ screenOpen WRITE setScreenOpen NOTIFY changed)
public:
    BackupSummary(AppSettings& settings, ServerClient& client, QObject* parent = nullptr);

    bool loading() const { return m_loading; }
    // The first element of the server's list ({name, size, time}), or none.
    const std::optional<ServerResult>& currentBackup() const { return m_current; }
    void setCurrentBackup(std::optional<ServerResult> backup);
    const std::optional<QString>& failureText() const { return m_failure; }
    int changeCounter() const { return m_changes; }

    // Each account screen says when it opens and when it closes; a refresh that ends while none
    // is open changes nothing. Counted, not a flag: a closed screen goes only after its page has
    // slid out, which can be after the next screen has opened.
    bool screenOpen() const { return m_openScreens > 0; }
    void setScreenOpen(bool open);

    // "正在读取服务器备份信息…", "备份列表读取失败，请点刷新重试", "点击备份 / 恢复备份" or
    // "已有备份：" + time + " · " + size + " MB".
    QString text() const;

    QCoro::Task<void> refresh();

    // The server's time with "T" as a blank and cut before the first "."; "" when absent.
    static QString shownTime(const ServerResult& backup);
    // size / 1024 / 1024 with the given decimals (size 0 when absent).
    static QString sizeInMb(const ServerResult& backup, int decimals);

signals:
    void changed();

private:
    AppSettings& m_settings;
    ServerClient& m_client;
    bool m_loading = false;
    std::optional<ServerResult> m_current;
    std::optional<QString> m_failure;
    int m_changes = 0;
    int m_openScreens = 0;
};

}  // namespace quillo
