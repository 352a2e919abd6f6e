/*
 * Runs the legacy folder migration on real folders in a temporary profile and compares the
 * outcome, the resulting trees and the log lines. Each Fixture places a legacy folder and a data
 * root side by side in one profile and collects the debug log. The copy goes through a staging
 * folder, named like the data root with .tmp added, which must be gone after success and failure
 * alike. The tests fill the legacy folder first, since a single call does the whole migration.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include "platform/DebugLog.h"
#include "shell/LegacyMigration.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

using quillo::MigrationOutcome;

namespace {

using quillo::test::writeBytes;

// Lists folders as well as files, relative to the root, so trees in different places can be
// compared. Hidden entries are included so that no leftover goes unnoticed, and the list is sorted
// because the iterator promises no order.
QStringList tree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out.append(QDir(root).relativeFilePath(it.next()));
    out.sort();
    return out;
}

struct Fixture {
    QString profile;
    QString legacy;
    QString root;
    QStringList log;
    explicit Fixture(const QString& name) {
        profile = quillo::test::TempHome::makeDir(name);
        legacy = profile + QStringLiteral("/Quillo");
        root = profile + QStringLiteral("/Quillo-AI");
        // The sink holds a pointer to this fixture, so the destructor has to clear it; a later log
        // line would otherwise write into a destroyed object.
        quillo::setDebugLogSink([this](const QString& l) { log.append(l); });
    }
    ~Fixture() { quillo::setDebugLogSink({}); }
};

TEST(LegacyMigration, CopiesEverythingButResourcesAndCountsOnlyFiles) {
    Fixture f(QStringLiteral("copy"));
    writeBytes(f.legacy + QStringLiteral("/AIChat/QUILLOD1.json"), "[1]");
    writeBytes(f.legacy + QStringLiteral("/ChatTiles/ChatTilesGroups.json"), "[]");
    writeBytes(f.legacy + QStringLiteral("/Resources/students.json"), "{}");
    // Only the folder named exactly Resources is left out; one that merely begins with that name
    // is copied.
    writeBytes(f.legacy + QStringLiteral("/ResourcesExtra/keep.txt"), "x");
    QDir().mkpath(f.legacy + QStringLiteral("/DIYemotion/10001"));
    // The link is neither copied nor counted. The three files in the final log line are
    // QUILLOD1.json, ChatTilesGroups.json and keep.txt; the empty DIYemotion/10001 folder is
    // copied but adds nothing.
    QFile::link(f.legacy + QStringLiteral("/AIChat/QUILLOD1.json"), f.legacy + QStringLiteral("/AIChat/link.json"));
    const QStringList legacyBefore = tree(f.legacy);

    EXPECT_EQ(quillo::migrateLegacyFolder(f.legacy, f.root), MigrationOutcome::Migrated);
    EXPECT_EQ(tree(f.root),
              (QStringList{"AIChat", "AIChat/QUILLOD1.json", "ChatTiles", "ChatTiles/ChatTilesGroups.json",
                           "DIYemotion", "DIYemotion/10001", "ResourcesExtra", "ResourcesExtra/keep.txt"}));
    EXPECT_FALSE(QDir(f.root + QStringLiteral(".tmp")).exists());
    EXPECT_EQ(tree(f.legacy), legacyBefore);  // only read
    EXPECT_EQ(f.log,
              (QStringList{QStringLiteral("数据迁移: 检测到旧版共用数据目录，开始迁移 ") + f.legacy +
                               QStringLiteral(" -> ") + f.root,
                           QStringLiteral("数据迁移: 完成，共 3 个文件（离线资源未迁移，首次使用会自动重新同步）")}));
}

// In the first case the legacy folder is complete and the existing data root alone prevents the
// copy, so its contents must stay as they were. When nothing is to be done, nothing is logged
// either.
TEST(LegacyMigration, RunsOnlyWhenTheDataRootIsMissingAndTheLegacyFolderHasAIChat) {
    struct Case {
        const char* name;
        bool rootExists;
        bool legacyExists;
        bool withAIChat;
    };
    for (const Case& c : {Case{"rootPresent", true, true, true}, Case{"noAIChat", false, true, false},
                          Case{"noLegacy", false, false, false}}) {
        Fixture f(QString::fromLatin1(c.name));
        if (c.rootExists) writeBytes(f.root + QStringLiteral("/Users/DIY.json"), "[]");
        if (c.legacyExists) writeBytes(f.legacy + QStringLiteral("/ChatTiles/ChatTilesGroups.json"), "[]");
        if (c.withAIChat) QDir().mkpath(f.legacy + QStringLiteral("/AIChat"));
        EXPECT_EQ(quillo::migrateLegacyFolder(f.legacy, f.root), MigrationOutcome::NotNeeded) << c.name;
        EXPECT_TRUE(f.log.isEmpty()) << c.name;
        EXPECT_EQ(QDir(f.root).exists(), c.rootExists) << c.name;
        if (c.rootExists) {
            EXPECT_EQ(tree(f.root), (QStringList{"Users", "Users/DIY.json"}));
        }
    }
}

TEST(LegacyMigration, LeftoverStagingFolderIsRemovedFirstAndEmptyFoldersCountZero) {
    Fixture f(QStringLiteral("staging"));
    QDir().mkpath(f.legacy + QStringLiteral("/AIChat"));
    QDir().mkpath(f.legacy + QStringLiteral("/Users/empty"));
    // What an interrupted run might leave behind. If the staging folder were reused, stale.json
    // would turn up in the new data root and in the file count.
    writeBytes(f.root + QStringLiteral(".tmp/AIChat/stale.json"), "stale");

    EXPECT_EQ(quillo::migrateLegacyFolder(f.legacy, f.root), MigrationOutcome::Migrated);
    EXPECT_EQ(tree(f.root), (QStringList{"AIChat", "Users", "Users/empty"}));
    EXPECT_EQ(f.log.last(), QStringLiteral("数据迁移: 完成，共 0 个文件（离线资源未迁移，首次使用会自动重新同步）"));
}

TEST(LegacyMigration, AFailureLogsRemovesTheStagingFolderAndLeavesNoDataRoot) {
    Fixture f(QStringLiteral("fail"));
    writeBytes(f.legacy + QStringLiteral("/AIChat/a.json"), "[]");
    // A data root name at the file-system's name limit: its staging sibling cannot be made.
    const QString root = f.profile + QLatin1Char('/') + QString(254, QLatin1Char('r'));
    // The name of 254 characters fits the usual limit of 255 by itself, but .tmp brings the
    // staging folder to 258. The failure thus comes after the start has been logged, which gives
    // the two log lines.
    EXPECT_EQ(quillo::migrateLegacyFolder(f.legacy, root), MigrationOutcome::Failed);
    ASSERT_EQ(f.log.size(), 2);
    EXPECT_TRUE(f.log[1].startsWith(QStringLiteral("数据迁移: 失败（本次跳过，下次启动重试）: ")))
        << f.log[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral(".tmp")));
    // The legacy data is still there, so the retry that the log line promises has something to
    // copy.
    EXPECT_TRUE(QFile::exists(f.legacy + QStringLiteral("/AIChat/a.json")));
}

}  // namespace
