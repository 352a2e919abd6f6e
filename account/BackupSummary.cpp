/*
 * Keeps the server's backup list reduced to its first entry, or to a failure text, and turns that
 * into the line the account screen shows. refresh() sets the loading state, awaits the list and
 * stores the outcome if a screen is still open; `changed` tells the bindings to read again. The
 * count of open screens decides whether a late answer is still wanted.
 */
#include "account/BackupSummary.h"

#include "account/ServerClient.h"
#include "platform/DebugLog.h"
#include "store/AppSettings.h"

namespace quillo {

BackupSummary::BackupSummary(AppSettings& settings, ServerClient& client, QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client) {}

void BackupSummary::setScreenOpen(bool open) {
    // When a second screen opens before the first closes, the count goes 1, 2, 1 and `changed` is
    // emitted only for the first step. A close without an open leaves it at 0.
    const bool before = screenOpen();
    if (open)
        ++m_openScreens;
    else if (m_openScreens > 0)
        --m_openScreens;
    if (screenOpen() != before) emit changed();
}

void BackupSummary::setCurrentBackup(std::optional<ServerResult> backup) {
    m_current = std::move(backup);
    emit changed();
}

QString BackupSummary::shownTime(const ServerResult& backup) {
    const auto it = backup.find("time");
    if (it == backup.end() || it->is_null()) return {};
    QString time = memberText(backup, "time");
    time.replace(QLatin1Char('T'), QLatin1Char(' '));
    const qsizetype dot = time.indexOf(QLatin1Char('.'));
    return dot < 0 ? time : time.left(dot);
}

QString BackupSummary::sizeInMb(const ServerResult& backup, int decimals) {
    double bytes = 0;
    if (const auto it = backup.find("size"); it != backup.end() && it->is_number()) bytes = it->get<double>();
    // 1572864 bytes with two decimals give "1.50".
    return QString::number(bytes / 1024 / 1024, 'f', decimals);
}

QString BackupSummary::text() const {
    if (m_loading) return QStringLiteral("正在读取服务器备份信息…");
    if (!m_current && m_failure) return QStringLiteral("备份列表读取失败，请点刷新重试");
    if (!m_current) return QStringLiteral("点击备份 / 恢复备份");
    return QStringLiteral("已有备份：") + shownTime(*m_current) + QStringLiteral(" · ") + sizeInMb(*m_current, 1) +
           QStringLiteral(" MB");
}

QCoro::Task<void> BackupSummary::refresh() {
    // Without a token nothing is asked and the last state stays.
    if (m_settings.accountToken().isEmpty()) co_return;
    m_loading = true;
    ++m_changes;
    emit changed();
    auto listing = m_client.listBackups();
    const ServerResult result = co_await listing;
    // Cleared ahead of the screen check, or text() would go on saying that it is loading after an
    // abandoned refresh.
    m_loading = false;
    if (!screenOpen()) co_return;  // the screen that asked is gone; its next opening refreshes
    if (isOk(result)) {
        ServerResult files = ServerResult::array();
        if (const auto it = result.find("files"); it != result.end() && it->is_array()) files = *it;
        debugLog(QStringLiteral("备份列表: %1 条").arg(files.size()));
        m_failure.reset();
        if (files.empty() || !files.front().is_object())
            m_current.reset();
        else
            m_current = files.front();
    } else {
        m_failure = errorOf(result, QStringLiteral("获取备份列表失败"));
        debugLog(QStringLiteral("备份列表读取失败: ") + *m_failure);
        m_current.reset();
    }
    ++m_changes;
    emit changed();
}

}  // namespace quillo
