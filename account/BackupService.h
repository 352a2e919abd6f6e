#pragma once

#include "account/BackupArchive.h"
#include "account/ServerResult.h"
#include "platform/HttpClient.h"
#include "platform/Interaction.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillo {

class Account;
class AppSettings;
class BackupSummary;
class PreferenceStore;
class ServerClient;

// A fresh archive packed and uploaded, and deleted again. `failure` holds the text of a step
// that failed outright (packing, reading the archive); otherwise `result` is the server's.
struct UploadOutcome {
    std::optional<QString> failure;
    ServerResult result;
};
// The archive carries the preferences of `store`; `beforeUpload` runs between the two steps.
QCoro::Task<UploadOutcome> packAndUpload(PreferenceStore& store, ServerClient& client, ArchiveProgress packProgress,
                                         HttpProgress uploadProgress, std::function<void()> beforeUpload = {});

// The progress dialog of a pack and an upload: packing fills the bar to 30 %, the upload the
// rest. The bar keeps its value when only the status changes.
class PackUploadProgress {
public:
    explicit PackUploadProgress(ProgressGuard& dialog) : m_dialog(dialog) {}
    ArchiveProgress packing();
    std::function<void()> packed();  // the upload status before the first byte goes
    HttpProgress uploading();

private:
    ProgressGuard& m_dialog;
    double m_value = 0;
};

// One row of the backup selection dialog.
struct BackupChoice {
    QString name;    // `name`, or "-"
    QString detail;  // size in MB with two decimals + " MB · " + time
};
// Shows the selection dialog and answers the chosen row, or nothing when it was closed.
using BackupChooser = std::function<QCoro::Task<std::optional<int>>(QString title, QList<BackupChoice> rows)>;

// The manual backup, the refresh and the restore of the backup dialog. A backup or a restore
// holds the DataOperationGate while it runs: neither starts while the other (or an import) runs.
class BackupService : public QObject {
    Q_OBJECT
public:
    BackupService(AppSettings& settings, ServerClient& client, Account& account, BackupSummary& summary,
                  QObject* parent = nullptr);

    // The account screen installs the selection dialog.
    void setChooser(BackupChooser chooser) { m_chooser = std::move(chooser); }

    QCoro::Task<void> backUpNow();
    QCoro::Task<void> refreshNow();
    QCoro::Task<void> restore();

    // The file a download of `name` goes to in `folder`: its last path component only.
    static QString downloadTarget(const QString& folder, const QString& name);

signals:
    // A restore completed: the data root holds the restored files and saves into it are held
    // until the restart. Whoever keeps data-root state in memory may reload it here.
    void dataRestored();

private:
    // Signed in and no other data operation running; otherwise says why on `ui`.
    bool mayStart(Interaction& ui) const;

    AppSettings& m_settings;
    ServerClient& m_client;
    Account& m_account;
    BackupSummary& m_summary;
    BackupChooser m_chooser;
};

}  // namespace quillo
