/*
 * Takes the application from an unknown data folder to loaded settings, then readies the root
 * window. The data steps run as one coroutine, each relying on the one before, and their storage
 * errors leave it as StartupError, so a caller has one type to report. The window functions accept
 * null and do nothing then.
 */
#include "shell/Startup.h"

#include <QRegion>

#include "platform/DebugLog.h"
#include "platform/PreferenceStore.h"
#include "shell/AppServices.h"
#include "shell/LegacyMigration.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "store/FolderTree.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace quillo {

QCoro::Task<void> prepareData(AppSettings& settings) {
    const QString root = resolveDataRootPath();
    if (root.isEmpty()) throw StartupError("无法确定用户目录（未设置 USERPROFILE 或 HOME）");
    DataRoot::set(root);

    // Copying an older edition's folder can be large: keep the event loop free meanwhile.
    const QString legacy = legacyDataPath();
    // The paths are captured by value because the lambda runs on a pool thread.
    auto migration = QtConcurrent::run([legacy, root] { return migrateLegacyFolder(legacy, root); });
    // The migration must finish before the folder tree is created: it runs only while the data
    // root is missing, so a tree made first would rule it out.
    co_await migration;

    try {
        createFolderTree();
    } catch (const FolderTreeError& e) {
        throw StartupError(e.what());
    }

    try {
        co_await settings.load();
    } catch (const PreferenceError& e) {
        throw StartupError(e.what());
    }
}

LoadingOptions startupLoadingOptions(AppServices& services) {
    LoadingOptions options;
    options.leadingLoaders.push_back(services.chatList().loader());
    options.wikiSync = &services.wikiSync();
    AutoBackup& autoBackup = services.autoBackup();
    // The callbacks run later and hold references, so the services must outlive the loading.
    options.afterLoaded.push_back([&autoBackup] { autoBackup.scheduleStartupTrigger(); });
    ConversationSearch& search = services.search();
    // The search index catches up with the conversations in the background from now on.
    options.afterLoaded.push_back([&search] { search.start(); });
    return options;
}

void prepareWindow(QQuickWindow* window, double width, double height) {
    if (!window) return;
    if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        window->setWindowStates(Qt::WindowNoState);
    window->setFlags(window->flags() | Qt::Window | Qt::FramelessWindowHint);
    // A stored size below the minimum would leave the window smaller than its layout allows.
    const QSize minimum(921, 486);
    window->setMinimumSize(minimum);
    // Each dimension is raised on its own: a stored 800 × 600 becomes 921 × 600.
    window->resize(QSize(qRound(width), qRound(height)).expandedTo(minimum));
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        // Centres within the available area, which leaves out task bars and docks; the size must
        // be set by now.
        frame.moveCenter(screen->availableGeometry().center());
        window->setPosition(frame.topLeft());
    }
    window->setTitle(QStringLiteral("Quillo-AI"));
    window->setColor(Qt::transparent);
    window->show();
    window->requestActivate();
}

void keepRoundedCorners(QQuickWindow* window, int radius) {
    if (!window) return;
    auto update = [window, radius] {
        const QRect all(QPoint(0, 0), window->size());
        if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized)) {
            // An empty region removes the mask.
            window->setMask(QRegion());
            return;
        }
        const int d = 2 * radius;
        // Two overlapping bars form a cross that leaves out the four corner squares, and a circle
        // of diameter d fills each. QRect::right() is the last pixel inside, hence the + 1: at
        // width 921 and radius 12 the right circles span 897 to 920.
        QRegion region(all.adjusted(radius, 0, -radius, 0));
        region += all.adjusted(0, radius, 0, -radius);
        for (const QPoint& corner : {all.topLeft(), QPoint(all.right() - d + 1, 0), QPoint(0, all.bottom() - d + 1),
                                     QPoint(all.right() - d + 1, all.bottom() - d + 1)})
            region += QRegion(QRect(corner, QSize(d, d)), QRegion::Ellipse);
        window->setMask(region);
    };
    // With the window as context, the connections end with it, and so does the use of the captured
    // pointer.
    QObject::connect(window, &QWindow::widthChanged, window, update);
    QObject::connect(window, &QWindow::heightChanged, window, update);
    QObject::connect(window, &QWindow::windowStateChanged, window, update);
    // The signals report later changes only, so the first mask is set here.
    update();
}

}  // namespace quillo
