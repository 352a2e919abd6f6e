#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "account/Account.h"
#include "account/AutoBackup.h"
#include "account/BackupService.h"
#include "account/BackupSummary.h"
#include "account/Devices.h"
#include "account/ServerClient.h"
#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"
#include "store/AppSettings.h"
#include "store/DataOperationGate.h"
#include "store/DataPaths.h"
#include "support/AccountServer.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TempHome.h"
#include "support/services/TestServices.h"

#include <memory>
#include <mutex>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace quillo::test {

// A loaded AppSettings, an empty data root, a temporary folder of the test's own, a live
// account server that QUILLO_SERVER points at, the scripted Interaction and captured debug lines.
class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("TMPDIR", TempHome::makeDir(QStringLiteral("tmp")).toUtf8());
        qputenv("QUILLO_SERVER", server.baseUrl().toUtf8());
        DataRoot::set(TempHome::makeDir(QStringLiteral("Quillo-AI")));
        setDebugLogSink([this](const QString& line) {
            std::lock_guard lock(logMutex);
            logLines.append(line);
        });
        runTask(settings.load());
        summary.setScreenOpen(true);
    }
    void TearDown() override {
        holdWritesBelow({});  // a restore in a test must not hold the next test's saves
        setDebugLogSink({});
    }

    QStringList log() {
        std::lock_guard lock(logMutex);
        return logLines;
    }
    bool logged(const QString& line) { return log().contains(line); }

    // Registers `username` on the server through the client and keeps its session here.
    void signIn(const QString& username = QStringLiteral("sensei")) {
        const ServerResult result =
            runTask(client.registerAccount(username, QStringLiteral("secret1"), QStringLiteral("a@b.cn")));
        ASSERT_TRUE(isOk(result)) << result.dump();
        runTask(account.saveAccount(QStringLiteral("a@b.cn"),
                                    QString::fromStdString(result["token"].get<std::string>()), username));
    }
    static QString root() { return DataRoot::path(); }
    static void writeFile(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // What is left in the temporary folder, folders included.
    static QStringList tempFiles() {
        return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    AccountServer server;
    ScriptedInteraction ui;
    AppSettings& settings = quillo::test::services().settings();
    ServerClient client{settings};
    BackupSummary summary{settings, client};
    Account account{settings, client, summary};
    BackupService backups{settings, client, account, summary};
    AutoBackup autoBackup{settings, client, account, summary};

private:
    std::mutex logMutex;
    QStringList logLines;
};

}  // namespace quillo::test
