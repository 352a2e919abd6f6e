#include "shell/Startup.h"

#include "platform/DebugLog.h"
#include "platform/PreferenceStore.h"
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
    auto migration = QtConcurrent::run([legacy, root] { return migrateLegacyFolder(legacy, root); });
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

void prepareWindow(QQuickWindow* window, double width, double height) {
    if (!window) return;
    if (window->windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        window->setWindowStates(Qt::WindowNoState);
    window->setFlags(window->flags() | Qt::Window | Qt::FramelessWindowHint);
    // A stored size below the minimum would leave the window smaller than its layout allows.
    const QSize minimum(921, 486);
    window->setMinimumSize(minimum);
    window->resize(QSize(qRound(width), qRound(height)).expandedTo(minimum));
    if (QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->setPosition(frame.topLeft());
    }
    window->setTitle(QStringLiteral("Quillo-AI"));
    window->setColor(Qt::transparent);
    window->show();
    window->requestActivate();
}

}  // namespace quillo
