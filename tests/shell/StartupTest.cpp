/*
 * Covers the way from process start to a loaded application: preparing the data folder and the
 * settings, setting up the window and choosing what the loading step runs. The data tests point
 * USERPROFILE at a temporary folder, from which prepareData derives the data root; it then
 * migrates, completes the folder tree and loads the settings, or throws StartupError. The window
 * test watches the order of the setup, and the last test inspects the loading options built from
 * the shared services.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QQuickWindow>

#include "platform/PreferenceStore.h"
#include "shell/Startup.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/services/TestServices.h"

using quillo::test::runTask;

namespace {

// Redirects the user profile for one scope. The destructor puts the earlier value back even when
// an ASSERT leaves the test early, so a later test does not inherit the folder.
struct Profile {
    QString folder;
    // Initialised before the constructor's body runs, so it still reads the value that the body is
    // about to replace.
    QByteArray saved = qgetenv("USERPROFILE");
    explicit Profile(const QString& name) : folder(quillo::test::TempHome::makeDir(name)) {
        qputenv("USERPROFILE", folder.toUtf8());
    }
    ~Profile() { qputenv("USERPROFILE", saved); }
};

TEST(Startup, PreparesTheDataRootMigratesAndLoadsTheSettings) {
    Profile profile(QStringLiteral("p1"));
    QDir().mkpath(profile.folder + QStringLiteral("/Quillo/AIChat"));
    QFile old(profile.folder + QStringLiteral("/Quillo/AIChat/x.json"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[]");
    old.close();

    quillo::PreferenceStore store(profile.folder + QStringLiteral("/prefs.json"));
    quillo::AppSettings settings(store);
    runTask(quillo::prepareData(settings));

    const QString root = profile.folder + QStringLiteral("/Quillo-AI");
    EXPECT_EQ(quillo::DataRoot::path(), root);
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/AIChat/x.json")));  // migrated
    // The tree step ran after the migration and filled in what the old edition lacked.
    EXPECT_TRUE(QFile::exists(root + QStringLiteral("/ChatTiles/ChatTilesGroups.json")));
    EXPECT_TRUE(settings.isLoaded());
    // No preference file was written beforehand, so the 16-character id has to come from the start
    // itself.
    EXPECT_EQ(settings.deviceId().size(), 16);
}

TEST(Startup, FailuresStopWithAReason) {
    {
        Profile profile(QStringLiteral("p2"));
        // A plain file sits where the data root folder has to be, so the folder cannot be created.
        QFile asFile(profile.folder + QStringLiteral("/Quillo-AI"));
        ASSERT_TRUE(asFile.open(QIODevice::WriteOnly));
        asFile.close();
        quillo::PreferenceStore store(profile.folder + QStringLiteral("/prefs.json"));
        quillo::AppSettings settings(store);
        EXPECT_THROW(runTask(quillo::prepareData(settings)), quillo::StartupError);
    }
    {
        Profile profile(QStringLiteral("p3"));
        QFile prefs(profile.folder + QStringLiteral("/prefs.json"));
        ASSERT_TRUE(prefs.open(QIODevice::WriteOnly));
        // The JSON breaks off after the key, so the file exists and can be read but does not
        // parse.
        prefs.write("{\"themeIndex\":");
        prefs.close();
        quillo::PreferenceStore store(prefs.fileName());
        quillo::AppSettings settings(store);
        try {
            runTask(quillo::prepareData(settings));
            // Reached only when nothing was thrown. A try block replaces EXPECT_THROW because the
            // message is checked too: it has to name the damaged file.
            ADD_FAILURE() << "a damaged preference file must stop the start";
        } catch (const quillo::StartupError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(prefs.fileName()));
        }
    }
}

TEST(Startup, WindowIsSizedCentredAndFramelessBeforeItShows) {
    QQuickWindow window;
    bool visibleTooEarly = false;
    // The handler runs at the moment the window turns visible and compares width, title and frame
    // then. Looking only after prepareWindow returns could not tell whether they were set before
    // or after showing.
    QObject::connect(&window, &QWindow::visibleChanged, [&](bool visible) {
        if (visible && (window.width() != 1228 || window.title() != QStringLiteral("Quillo-AI") ||
                        !(window.flags() & Qt::FramelessWindowHint)))
            visibleTooEarly = true;
    });
    quillo::prepareWindow(&window, 1228, 648);
    EXPECT_FALSE(visibleTooEarly);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(1228, 648));
    // 921 by 486 is three quarters of 1228 by 648, but it does not scale with the size passed in:
    // the 400 by 300 window below ends up at least this large too.
    EXPECT_EQ(window.minimumSize(), QSize(921, 486));
    EXPECT_EQ(window.color(), QColor(Qt::transparent));
    EXPECT_EQ(window.color().alpha(), 0);

    QQuickWindow small;
    quillo::prepareWindow(&small, 400, 300);  // a stored size below the minimum is raised to it
    EXPECT_GE(small.width(), 921);
    EXPECT_GE(small.height(), 486);
}

}  // namespace

namespace {

TEST(Startup, LoadingRunsTheChatListFirstAndStartsTheSyncAndTheAutomaticBackupAfterwards) {
    quillo::AppServices& services = quillo::test::services();
    const quillo::LoadingOptions options = quillo::startupLoadingOptions(services);
    // ASSERT and not EXPECT, because front() on an empty vector is undefined behaviour.
    ASSERT_EQ(options.leadingLoaders.size(), 1u);
    EXPECT_EQ(options.leadingLoaders.front().label, QStringLiteral("本地聊天记录"));
    EXPECT_EQ(options.wikiSync, &services.wikiSync());
    // The automatic backup, then the search index's catch-up.
    ASSERT_EQ(options.afterLoaded.size(), 2u);
    // Building the options must not start the search yet; only the callback run below does. The
    // backup callback in front of it is not run here.
    EXPECT_FALSE(services.search().isStarted());
    options.afterLoaded.back()();
    EXPECT_TRUE(services.search().isStarted());
}

}  // namespace
