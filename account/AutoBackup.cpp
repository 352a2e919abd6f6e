#include "account/AutoBackup.h"

#include "account/Account.h"
#include "account/BackupService.h"
#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "platform/DebugLog.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"

#include <QDateTime>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quillo {
namespace {

ServerResult skipped(const QString& why) {
    ServerResult result = failureResult(why);
    result["skipped"] = true;
    return result;
}

bool isSkipped(const ServerResult& result) {
    const auto it = result.find("skipped");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

double sizeOf(const ServerResult& result) {
    const auto it = result.find("size");
    return it != result.end() && it->is_number() ? it->get<double>() : 0.0;
}

QString megabytes(const ServerResult& result) { return QString::number(sizeOf(result) / 1024 / 1024, 'f', 1); }

}  // namespace

AutoBackup::AutoBackup(AppSettings& settings, ServerClient& client, Account& account, BackupSummary& summary,
                       QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_account(account), m_summary(summary) {}

AutoBackup& AutoBackup::instance() {
    static AutoBackup backup(AppSettings::instance(), ServerClient::instance(), Account::instance(),
                             BackupSummary::instance());
    return backup;
}

bool AutoBackup::enabled() const { return m_settings.autoBackup(); }

bool AutoBackup::isDue(qint64 lastBackup, qint64 now) { return lastBackup <= 0 || now - lastBackup >= kInterval; }

bool AutoBackup::isDue() const { return isDue(m_settings.lastAutoBackup(), QDateTime::currentMSecsSinceEpoch()); }

QCoro::Task<ServerResult> AutoBackup::runBackup(ArchiveProgress packProgress, HttpProgress uploadProgress, bool forced) {
    if (!m_account.signedIn()) co_return skipped(QStringLiteral("未登录"));
    if (!forced && !m_settings.autoBackup()) co_return skipped(QStringLiteral("未开启自动备份"));
    if (!forced && !isDue()) co_return skipped(QStringLiteral("未到备份间隔"));
    BackupExclusion exclusion;
    if (!exclusion.acquired()) co_return skipped(QStringLiteral("备份正在进行中"));

    auto running = packAndUpload(m_client, std::move(packProgress), std::move(uploadProgress));
    const UploadOutcome outcome = co_await running;
    if (outcome.failure) co_return failureResult(*outcome.failure);
    const ServerResult& upload = outcome.result;
    if (!isOk(upload)) {
        ServerResult result = failureResult(errorOf(upload, QStringLiteral("上传失败")));
        result["code"] = upload.contains("code") ? upload["code"] : ServerResult(nullptr);
        co_return result;
    }
    auto storing = m_settings.set(QString::fromLatin1(keys::lastAutoBackup), PrefValue{QDateTime::currentMSecsSinceEpoch()});
    if (!co_await storing) co_return failureResult(QStringLiteral("保存备份时间失败"));
    emit changed();
    ServerResult result{{"ok", true}, {"size", upload.contains("size") ? upload["size"] : ServerResult(0)}};
    result["file"] = upload.contains("file") ? upload["file"] : ServerResult(nullptr);
    co_return result;
}

QCoro::Task<void> AutoBackup::startupTrigger() {
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(m_startupDelay);
    co_await delay;
    if (!m_settings.autoBackup() || !m_account.signedIn() || !isDue()) co_return;
    auto running = runBackup();
    const ServerResult result = co_await running;
    if (isOk(result)) {
        interaction().toast(QStringLiteral("自动备份完成（") + megabytes(result) + QStringLiteral(" MB）"));
        co_return;
    }
    if (isSkipped(result)) co_return;
    auto revoked = m_account.handleRevoked(result);
    if (co_await revoked)
        debugLog(QStringLiteral("自动备份: 登录已失效"));
    else
        debugLog(QStringLiteral("自动备份失败: ") + errorOf(result, QString()));
}

QCoro::Task<void> AutoBackup::switchChanged(bool on) {
    Interaction& ui = interaction();
    auto storing = m_settings.set(QString::fromLatin1(keys::autoBackup), PrefValue{on});
    co_await storing;
    emit changed();
    if (!on) {
        ui.toast(QStringLiteral("已关闭自动备份"));
        co_return;
    }
    ui.toast(QStringLiteral("已开启自动备份，正在备份一次…"));
    ui.closeCurrentRoute();
    if (BackupExclusion::running()) {
        ui.toast(QStringLiteral("备份正在进行中"));
        co_return;
    }
    ProgressGuard progress(QStringLiteral("自动备份"), ui);
    progress.update(QStringLiteral("正在打包数据..."), 0);
    PackUploadProgress bar(progress);
    auto running = runBackup(bar.packing(), bar.uploading(), true);
    const ServerResult result = co_await running;
    progress.release();
    if (isOk(result)) {
        ui.toast(QStringLiteral("备份完成（") + megabytes(result) + QStringLiteral(" MB）"));
        auto refreshing = m_summary.refresh();
        co_await refreshing;
        co_return;
    }
    auto revoked = m_account.handleRevoked(result);
    if (!co_await revoked) ui.toast(QStringLiteral("备份失败：") + errorOf(result, QString()));
}

QString AutoBackup::lastBackupText() const {
    const qint64 last = m_settings.lastAutoBackup();
    if (last <= 0) return QStringLiteral("开启后每天首次启动自动备份一次");
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(last).toLocalTime();
    return QStringLiteral("上次自动备份：") + QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

}  // namespace quillo
