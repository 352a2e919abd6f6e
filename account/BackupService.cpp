/*
 * Runs the manual backup, the refresh of the backup info and the restore as coroutines that talk
 * to the user through Interaction. A backup asks, takes the DataOperationGate, packs and uploads
 * an archive, then refreshes the shared BackupSummary. A restore lists the server's backups,
 * settles on one, asks, takes the gate, and only then holds saves, drains queued writes, downloads
 * and extracts. The order matters: the gate comes before any file work, and the hold before the
 * drain, so that no new save queues up behind it.
 */
#include "account/BackupService.h"

#include "account/Account.h"
#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "store/DataOperationGate.h"
#include "store/DataPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillo {
namespace {

// Saves below the data root are held while a restore runs; a restore that fails lifts the hold
// again (unless an earlier restore had set it), one that succeeds keeps it until the restart.
class RestoreHold {
public:
    // The initializer reads the earlier state before the body sets the hold; the other way round
    // m_heldBefore would come out true and a failed restore could not lift its own hold.
    explicit RestoreHold(const QString& root) : m_heldBefore(writesHeldFor(root)) { holdWritesBelow(root); }
    ~RestoreHold() {
        if (!m_keep && !m_heldBefore) holdWritesBelow({});
    }
    RestoreHold(const RestoreHold&) = delete;
    RestoreHold& operator=(const RestoreHold&) = delete;
    void keep() { m_keep = true; }

private:
    bool m_heldBefore;
    bool m_keep = false;
};

}  // namespace

// The callbacks are taken by value, so they live in the coroutine frame across the awaits; `store`
// and `client` are references and must outlive the task. A caller checks `failure` first: when
// packing fails, the upload is not tried and `result` carries no answer.
QCoro::Task<UploadOutcome> packAndUpload(PreferenceStore& store, ServerClient& client, ArchiveProgress packProgress,
                                         HttpProgress uploadProgress, std::function<void()> beforeUpload) {
    auto packing = packArchive(store, std::move(packProgress));
    const PackResult pack = co_await packing;
    if (!pack.ok) co_return UploadOutcome{pack.error, {}};
    if (beforeUpload) beforeUpload();
    auto uploading = client.uploadBackup(pack.path, std::move(uploadProgress));
    ServerResult result = co_await uploading;
    // The archive is removed whatever the server answered; judging the answer is left to the
    // caller.
    QFile::remove(pack.path);
    co_return UploadOutcome{std::nullopt, std::move(result)};
}

ArchiveProgress PackUploadProgress::packing() {
    return [this](qint64 done, qint64 total) {
        // Packing 50 of 200 units gives 0.3 * 50 / 200 = 0.075. The product is a double before the
        // division, so nothing is cut to an integer, and a total of 0 gives an empty bar instead
        // of a division by zero.
        m_value = total > 0 ? 0.3 * done / total : 0.0;
        m_dialog.update(QStringLiteral("正在打包数据... (%1/%2)").arg(done).arg(total), m_value);
    };
}

std::function<void()> PackUploadProgress::packed() {
    return [this] { m_dialog.update(QStringLiteral("正在上传数据..."), m_value); };
}

HttpProgress PackUploadProgress::uploading() {
    return [this](qint64 sent, qint64 total) {
        // Picks up where packing ends: half of the upload sent gives 0.3 + 0.35 = 0.65, and a
        // total of 0 or less holds the bar at 0.3.
        m_value = total > 0 ? 0.3 + 0.7 * sent / total : 0.3;
        m_dialog.update(QStringLiteral("正在上传数据..."), m_value);
    };
}

BackupService::BackupService(AppSettings& settings, ServerClient& client, Account& account, BackupSummary& summary,
                             QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_account(account), m_summary(summary) {}

// The name comes from the server's list, so both kinds of separator are cut: "a/b\c.zip" gives
// "b\c.zip" and then "c.zip". A name that ends in a separator, or is "." or "..", would not name a
// file in `folder`, so a fixed name takes its place.
QString BackupService::downloadTarget(const QString& folder, const QString& name) {
    QString file = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        file = QStringLiteral("quillo_restore.zip");
    return folder + QLatin1Char('/') + file;
}

// An early answer before any dialog or request. It reserves nothing, so the callers still have to
// acquire the gate after their dialogs, during which another operation may have started.
bool BackupService::mayStart(Interaction& ui) const {
    if (!m_account.signedIn()) {
        ui.toast(QStringLiteral("请先注册 / 登录账号"));
        return false;
    }
    if (DataOperationGate::running() != DataOperation::None) {
        ui.toast(DataOperationGate::busyText());
        return false;
    }
    return true;
}

QCoro::Task<void> BackupService::backUpNow() {
    Interaction& ui = interaction();
    if (!mayStart(ui)) co_return;
    QString message = QStringLiteral(
        "将把应用数据（聊天记录/学生/图片/设置等）打包上传到服务器。\n\n离线资源（头像/差分等可重新下载的内容）已默认排除。\n");
    if (m_summary.currentBackup())
        message += QStringLiteral("\n注意：每个账号只有 1 个备份额度，本次备份会删除并替换上一次备份（") +
                   m_summary.text() + QStringLiteral("）。");
    message += QStringLiteral("是否继续？");
    auto asking = ui.confirm(QStringLiteral("备份"), message);
    if (!co_await asking) co_return;
    // Held until the coroutine ends, so the refresh of the summary after the upload still runs
    // under the gate.
    DataOperationGate gate(DataOperation::Backup);
    if (!gate.acquired()) {
        ui.toast(DataOperationGate::busyText());
        co_return;
    }

    ProgressGuard progress(QStringLiteral("备份"), ui);
    progress.update(QStringLiteral("正在打包数据..."), 0);
    PackUploadProgress bar(progress);
    auto running = packAndUpload(m_settings.store(), m_client, bar.packing(), bar.uploading(), bar.packed());
    const UploadOutcome outcome = co_await running;
    progress.release();
    if (outcome.failure) {
        ui.toast(QStringLiteral("备份失败：") + *outcome.failure);
        co_return;
    }
    const ServerResult& result = outcome.result;
    if (isOk(result)) {
        // A missing or non-numeric size shows as 0 KB; 1536 bytes give 1.5, rounded to 2 KB.
        double size = 0;
        if (const auto it = result.find("size"); it != result.end() && it->is_number()) size = it->get<double>();
        ui.toast(QStringLiteral("备份成功（已替换上一次备份）：%1 KB").arg(qRound64(size / 1024)));
        auto storing =
            m_settings.set(QString::fromLatin1(keys::lastAutoBackup), PrefValue{QDateTime::currentMSecsSinceEpoch()});
        co_await storing;
        auto refreshing = m_summary.refresh();
        co_await refreshing;
        co_return;
    }
    // handleRevoked gets the first look at a failed answer; the general error text follows only
    // when it answers false.
    auto revoked = m_account.handleRevoked(result);
    if (!co_await revoked) ui.toast(errorOf(result, QStringLiteral("备份失败")));
}

QCoro::Task<void> BackupService::refreshNow() {
    Interaction& ui = interaction();
    ui.closeCurrentRoute();
    ProgressGuard progress(QStringLiteral("刷新备份信息"), ui);
    progress.update(QStringLiteral("正在读取服务器备份列表..."), 0);
    auto refreshing = m_summary.refresh();
    co_await refreshing;
    progress.release();
    if (m_summary.failureText())
        ui.toast(QStringLiteral("读取失败：") + *m_summary.failureText());
    else if (m_summary.currentBackup())
        ui.toast(QStringLiteral("已找到服务器备份"));
    else
        ui.toast(QStringLiteral("服务器上还没有备份"));
}

QCoro::Task<void> BackupService::restore() {
    Interaction& ui = interaction();
    if (!mayStart(ui)) co_return;
    ServerResult listed;
    {
        BusyGuard busy(ui);
        auto listing = m_client.listBackups();
        listed = co_await listing;
    }
    if (!isOk(listed)) {
        ui.toast(errorOf(listed, QStringLiteral("获取备份列表失败")));
        co_return;
    }
    ServerResult files = ServerResult::array();
    if (const auto it = listed.find("files"); it != listed.end() && it->is_array()) files = *it;
    if (files.empty()) {
        m_summary.setCurrentBackup(std::nullopt);
        ui.toast(QStringLiteral("服务器上还没有备份"));
        co_return;
    }
    size_t chosen = 0;
    if (files.size() > 1) {
        QList<BackupChoice> rows;
        for (const ServerResult& file : files) {
            // Entries that are no objects still get a row, so row numbers and indexes into `files`
            // stay the same and the picked row can serve as `chosen`.
            const ServerResult entry = file.is_object() ? file : ServerResult::object();
            rows.append(BackupChoice{memberText(entry, "name", QStringLiteral("-")),
                                     BackupSummary::sizeInMb(entry, 2) + QStringLiteral(" MB · ") +
                                         BackupSummary::shownTime(entry)});
        }
        if (!m_chooser) {
            debugLog(QStringLiteral("恢复备份: 没有选择备份的对话框"));
            co_return;
        }
        auto choosing = m_chooser(QStringLiteral("选择要恢复的备份"), rows);
        const std::optional<int> picked = co_await choosing;
        if (!picked || *picked < 0 || *picked >= rows.size()) co_return;
        chosen = static_cast<size_t>(*picked);
    }
    const ServerResult backup = files[chosen].is_object() ? files[chosen] : ServerResult::object();
    auto asking =
        ui.confirm(QStringLiteral("恢复备份"),
                   QStringLiteral("将用服务器上的备份（") + BackupSummary::shownTime(backup) + QStringLiteral(" · ") +
                       BackupSummary::sizeInMb(backup, 1) +
                       QStringLiteral(" MB）覆盖当前应用数据（同名文件被替换），恢复后需重启应用。是否继续？"));
    if (!co_await asking) co_return;

    // A backup must not pack files that this restore rewrites, nor an import land half-way.
    DataOperationGate gate(DataOperation::Restore);
    if (!gate.acquired()) {
        ui.toast(DataOperationGate::busyText());
        co_return;
    }

    ProgressGuard progress(QStringLiteral("恢复备份"), ui);
    progress.update(QStringLiteral("正在下载备份..."), 0);
    // From here on in-memory state must not be saved over the data root: it may be older than
    // what the archive brings. Saves already queued land first.
    const QString root = DataRoot::path();
    // Declared after the gate and so destroyed before it: a restore that fails lifts the hold
    // while other data operations are still kept out.
    RestoreHold hold(root);
    auto draining = drainFileWrites();
    co_await draining;

    // The download holds the user's conversations: it goes to a folder only this user can enter,
    // removed with the archive however the restore ends.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/quillo_restore_XXXXXX"));
    if (!folder.isValid()) {
        progress.release();
        ui.toast(QStringLiteral("恢复失败：Unable to get temporary directory"));
        co_return;
    }
    const QString name = memberText(backup, "name");
    const QString archive = downloadTarget(folder.path(), name);
    // The download fills the first 60 % of the bar and the extraction the rest: 25 of 100 bytes
    // give 0.15, and later 10 of 40 units give 0.6 + 0.1 = 0.7.
    auto downloading = m_client.downloadBackup(name, archive, [&progress](qint64 received, qint64 total) {
        progress.update(QStringLiteral("正在下载备份..."), total > 0 ? 0.6 * received / total : 0.0);
    });
    const DownloadResult download = co_await downloading;
    if (!download.ok) {
        progress.release();
        ui.toast(QStringLiteral("恢复失败：") + download.error);
        co_return;
    }
    progress.update(QStringLiteral("正在恢复数据..."), 0.6);
    auto extracting = extractArchive(m_settings.store(), archive, [&progress](qint64 done, qint64 total) {
        progress.update(QStringLiteral("正在恢复数据..."), total > 0 ? 0.6 + 0.4 * done / total : 0.6);
    });
    const ExtractResult extracted = co_await extracting;
    progress.release();
    // Called by hand so that the cleanup comes before the closing toast; on the early returns the
    // destructor of `folder` does it.
    folder.remove();
    if (!extracted.ok) {
        ui.toast(QStringLiteral("恢复失败：") + extracted.error);
        co_return;
    }
    // What is in memory now is older than the restored files; nothing may overwrite them
    // before the restart.
    hold.keep();
    debugLog(QStringLiteral("恢复完成，数据目录的保存已暂停，直到重启"));
    ui.toast(QStringLiteral("恢复完成，请重启应用生效"));
    emit dataRestored();
}

}  // namespace quillo
