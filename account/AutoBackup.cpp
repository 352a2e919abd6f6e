/*
 * Packs the data root and uploads it as the account's backup, either quietly after start-up or at
 * once when the switch is turned on. Both paths meet in runBackup, which goes through its checks
 * from cheap to costly: sign-in, switch and interval, the data operation gate, the server's list,
 * the local conversations and last the packed size. A check that fails ends the run with a result
 * object, which the caller turns into a toast, a log line or a cleared account. The time stored
 * after a successful upload is what the next interval check reads.
 */
#include "account/AutoBackup.h"

#include "account/Account.h"
#include "account/BackupService.h"
#include "account/BackupSummary.h"
#include "account/ServerClient.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "store/DataOperationGate.h"
#include "store/DataPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quillo {
namespace {

// A skip is a failure result with an extra flag, so callers test isOk first, then isSkipped, and
// treat only what remains as an error.
ServerResult skipped(const QString& why) {
    ServerResult result = failureResult(why);
    result["skipped"] = true;
    return result;
}

bool isSkipped(const ServerResult& result) {
    const auto it = result.find("skipped");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

// A missing or non-numeric size counts as 0, so a listed backup without a size can never trip the
// one-tenth rule; the conversation check still applies to it.
double sizeOf(const ServerResult& result) {
    const auto it = result.find("size");
    return it != result.end() && it->is_number() ? it->get<double>() : 0.0;
}

QString megabytes(const ServerResult& result) { return QString::number(sizeOf(result) / 1024 / 1024, 'f', 1); }

// startupBackup recognises this skip by comparing the error text with this constant, so both
// checks in runBackup must return exactly this string.
const QString kFarLessThanCloud = QStringLiteral("自动备份已跳过：本地数据远少于云端备份，如需覆盖请手动备份");

// Conversation files: AIChat/*.json without the *_key.json companions, and Messages/*.json.
bool holdsConversations(const QString& root) {
    const QStringList ai =
        QDir(DataFiles::conversationsFolder(root)).entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden);
    // One file that is not a key companion is enough; a folder holding only companions falls
    // through to the legacy folder.
    for (const QString& name : ai)
        if (!DataFiles::isConversationConfigName(name)) return true;
    return !QDir(DataFiles::legacyMessagesFolder(root))
                .entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

}  // namespace

// Keeps three outcomes apart: the list could not be read, it was read but names no usable backup,
// or its first entry is the backup. Entries after the first are ignored.
QCoro::Task<AutoBackup::CloudListing> AutoBackup::cloudBackup() {
    auto listing = m_client.listBackups();
    const ServerResult listed = co_await listing;
    if (!isOk(listed)) co_return CloudListing{false, std::nullopt, listed};
    const auto files = listed.find("files");
    if (files == listed.end() || !files->is_array() || files->empty() || !files->front().is_object())
        co_return CloudListing{true, std::nullopt, ServerResult()};
    co_return CloudListing{true, files->front(), ServerResult()};
}

AutoBackup::AutoBackup(AppSettings& settings, ServerClient& client, Account& account, BackupSummary& summary,
                       QObject* parent)
    : QObject(parent), m_settings(settings), m_client(client), m_account(account), m_summary(summary) {}

bool AutoBackup::enabled() const { return m_settings.autoBackup(); }

// The boundary counts as due: with a last backup at 1,000, a run is due from 86,401,000 on, but
// not at 86,400,999. Zero or less means no backup was stored yet.
bool AutoBackup::isDue(qint64 lastBackup, qint64 now) { return lastBackup <= 0 || now - lastBackup >= kInterval; }

bool AutoBackup::isDue() const { return isDue(m_settings.lastAutoBackup(), QDateTime::currentMSecsSinceEpoch()); }

// `forced` passes over the switch and the interval only; sign-in, the gate and both comparisons
// with the server's backup still hold.
QCoro::Task<ServerResult> AutoBackup::runBackup(ArchiveProgress packProgress, HttpProgress uploadProgress,
                                                bool forced) {
    if (!m_account.signedIn()) co_return skipped(QStringLiteral("未登录"));
    if (!forced && !m_settings.autoBackup()) co_return skipped(QStringLiteral("未开启自动备份"));
    if (!forced && !isDue()) co_return skipped(QStringLiteral("未到备份间隔"));
    // A local of the coroutine, so it lives across every co_await below, from listing through
    // packing and upload to the stored time.
    DataOperationGate gate(DataOperation::Backup);
    if (!gate.acquired()) {
        debugLog(QStringLiteral("自动备份跳过: ") + DataOperationGate::busyText());
        co_return skipped(DataOperationGate::busyText());
    }

    // The server keeps one backup: a data root that lost its conversations (or most of its
    // content) must not replace a fuller one without the user asking for it.
    auto asking = cloudBackup();
    const CloudListing listing = co_await asking;
    std::optional<ServerResult> cloud = listing.backup;
    if (!listing.read) {
        // Unknown is not "none": an upload could replace a fuller backup than this data root.
        // The automatic backup waits for a list it can read; one the user asked for goes by what
        // the account screen last saw.
        if (!forced) {
            // A signed-out device hears of it as from any other request.
            if (memberText(listing.failure, "code") == QLatin1String("REVOKED")) co_return listing.failure;
            const QString why =
                QStringLiteral("无法读取备份列表：") + errorOf(listing.failure, QStringLiteral("获取失败"));
            debugLog(QStringLiteral("自动备份跳过: ") + why);
            co_return skipped(why);
        }
        // If this is empty too, both comparisons below are passed over and the upload goes ahead.
        cloud = m_summary.currentBackup();
    }
    const double cloudSize = cloud ? sizeOf(*cloud) : 0.0;
    // Tested before packing, so no archive is built for a data root without conversations.
    if (cloud && !holdsConversations(DataRoot::path())) {
        debugLog(QStringLiteral("自动备份跳过: 数据目录没有对话文件，云端备份 %1 字节").arg(cloudSize, 0, 'f', 0));
        co_return skipped(kFarLessThanCloud);
    }
    auto packing = packArchive(m_settings.store(), std::move(packProgress));
    // `pack` also owns the temporary folder that holds the archive, so it must stay alive until
    // the upload has finished.
    const PackResult pack = co_await packing;
    if (!pack.ok) co_return failureResult(pack.error);
    const qint64 packedSize = QFileInfo(pack.path).size();
    // With 50,000,000 bytes on the server, a pack of 4,999,999 is skipped and one of 5,000,000 is
    // uploaded.
    if (cloud && static_cast<double>(packedSize) * 10 < cloudSize) {
        debugLog(QStringLiteral("自动备份跳过: 备份文件 %1 字节，不到云端备份 %2 字节的十分之一")
                     .arg(packedSize)
                     .arg(cloudSize, 0, 'f', 0));
        co_return skipped(kFarLessThanCloud);
    }
    auto uploading = m_client.uploadBackup(pack.path, std::move(uploadProgress));
    const ServerResult upload = co_await uploading;
    if (!isOk(upload)) {
        ServerResult result = failureResult(errorOf(upload, QStringLiteral("上传失败")));
        // The server's code is carried over because handleRevoked looks for "REVOKED" in it; the
        // rebuilt failure would otherwise lose it.
        result["code"] = upload.contains("code") ? upload["code"] : ServerResult(nullptr);
        co_return result;
    }
    // Stored only after a successful upload, so a failed or skipped run leaves the backup due and
    // the next start tries again.
    auto storing =
        m_settings.set(QString::fromLatin1(keys::lastAutoBackup), PrefValue{QDateTime::currentMSecsSinceEpoch()});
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
    auto backing = startupBackup();
    co_await std::move(backing);
}

void AutoBackup::scheduleStartupTrigger() {
    // The flow is created when the timer fires, not now, and `this` as context cancels the call if
    // the object is gone by then.
    QTimer::singleShot(m_startupDelay, this, [this] { startFlow(startupBackup(), QStringLiteral("自动备份")); });
}

QCoro::Task<void> AutoBackup::startupBackup() {
    // The same conditions as in runBackup, tested first so that an ordinary start ends here
    // without building a skipped result.
    if (!m_settings.autoBackup() || !m_account.signedIn() || !isDue()) co_return;
    auto running = runBackup();
    const ServerResult result = co_await running;
    if (isOk(result)) {
        interaction().toast(QStringLiteral("自动备份完成（") + megabytes(result) + QStringLiteral(" MB）"));
        co_return;
    }
    if (isSkipped(result)) {
        // Of the skips, only this one is shown to the user; the others, such as a busy gate or an
        // unreadable list, end without a toast.
        if (errorOf(result, QString()) == kFarLessThanCloud) interaction().toast(kFarLessThanCloud);
        co_return;
    }
    // Reached by failed packs and uploads, and also by a "REVOKED" answer to the list request,
    // which runBackup hands back without the skipped flag.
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
    // Looks at the gate without taking it, so a busy state is told before any progress is shown;
    // runBackup acquires the gate itself.
    if (DataOperationGate::running() != DataOperation::None) {
        ui.toast(DataOperationGate::busyText());
        co_return;
    }
    ProgressGuard progress(QStringLiteral("自动备份"), ui);
    progress.update(QStringLiteral("正在打包数据..."), 0);
    PackUploadProgress bar(progress);
    // Forced, so a backup made less than a day ago does not stop the one just announced.
    auto running = runBackup(bar.packing(), bar.uploading(), true);
    const ServerResult result = co_await running;
    // Released before the outcome is handled, so progress does not stay up through the toasts and
    // the summary refresh.
    progress.release();
    if (isOk(result)) {
        ui.toast(QStringLiteral("备份完成（") + megabytes(result) + QStringLiteral(" MB）"));
        auto refreshing = m_summary.refresh();
        co_await refreshing;
        co_return;
    }
    if (isSkipped(result)) {
        ui.toast(errorOf(result, QString()));
        co_return;
    }
    auto revoked = m_account.handleRevoked(result);
    // For a revoked session handleRevoked has already shown its own toast, so only other failures
    // are worded here.
    if (!co_await revoked) ui.toast(QStringLiteral("备份失败：") + errorOf(result, QString()));
}

// Also reflects the run started by the switch, since both paths store the same time. It is shown
// in the device's current time zone, for example "2024-03-05 07:09" after the label.
QString AutoBackup::lastBackupText() const {
    const qint64 last = m_settings.lastAutoBackup();
    if (last <= 0) return QStringLiteral("开启后每天首次启动自动备份一次");
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(last).toLocalTime();
    return QStringLiteral("上次自动备份：") + QString::number(local.date().year()) +
           local.toString(QStringLiteral("-MM-dd HH:mm"));
}

}  // namespace quillo
