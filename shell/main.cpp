#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <utility>

#include "ai/AiChatSession.h"
#include "platform/AppIdentity.h"
#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "platform/PreferenceStore.h"
#include "shell/AppServices.h"
#include "shell/Automation.h"
#include "shell/Startup.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "students/CatalogueLoading.h"
#include "students/StudentCatalogue.h"
#include "ui/AppTheme.h"
#include "ui/IconNames.h"
#include "ui/PictureNetworkCache.h"
#include "ui/ShippedPictureProvider.h"

namespace {

// Set by the start-up benchmark: report the first drawn frame and quit.
void reportFirstFrame(QQuickWindow* window, const QElapsedTimer& clock) {
    if (!window || !qEnvironmentVariableIsSet("QUILLO_EXIT_AFTER_FIRST_FRAME")) return;
    auto reported = std::make_shared<bool>(false);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [reported, &clock] {
        if (std::exchange(*reported, true)) return;
        quillo::debugLog(QStringLiteral("first frame: %1 ms, resident %2 MB")
                             .arg(clock.elapsed())
                             .arg(quillo::residentMegabytes(), 0, 'f', 1));
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    });
}

// A field of /proc/self/status in kB, -1 where the system does not say.
long statusKb(const QByteArray& status, const char* field) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Set by the start-up comparison benchmark: report when the first frame and the first frame
// drawn with the home were swapped, on the steady clock the launching benchmark shares, and
// the memory then; quit after the home. Under the threaded render loop frames are swapped on
// the render thread, so the times are taken there and reported from the event loop.
void reportHome(QQuickWindow* window, quillo::StartGate& gate) {
    if (!window || !qEnvironmentVariableIsSet("QUILLO_EXIT_AFTER_HOME")) return;
    struct Marks {
        std::atomic<bool> firstSwapped{false};
        std::atomic<bool> homeSet{false};
        std::atomic<bool> homeSynced{false};
        std::atomic<bool> homeSwapped{false};
    };
    auto marks = std::make_shared<Marks>();
    QObject::connect(&gate, &quillo::StartGate::changed, window, [marks, &gate] {
        if (gate.homeShown()) marks->homeSet = true;
    });
    // The event loop waits while the scene synchronises: a home set by then is in this frame.
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [marks] {
            if (marks->homeSet) marks->homeSynced = true;
        },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [marks] {
            const double at =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
            if (!marks->firstSwapped.exchange(true))
                QMetaObject::invokeMethod(
                    qApp, [at] { quillo::debugLog(QStringLiteral("first frame at %1 ms").arg(at, 0, 'f', 1)); },
                    Qt::QueuedConnection);
            if (!marks->homeSynced || marks->homeSwapped.exchange(true)) return;
            QMetaObject::invokeMethod(
                qApp,
                [at] {
                    QFile file(QStringLiteral("/proc/self/status"));
                    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    quillo::debugLog(QStringLiteral("home at %1 ms, VmRSS %2 kB, VmHWM %3 kB")
                                         .arg(at, 0, 'f', 1)
                                         .arg(statusKb(status, "VmRSS:"))
                                         .arg(statusKb(status, "VmHWM:")));
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void showStartupError(QQmlApplicationEngine& engine, const QString& error, const QElapsedTimer& clock) {
    quillo::debugLog(QStringLiteral("启动失败: ") + error);
    engine.setInitialProperties({{QStringLiteral("errorText"), error},
                                 {QStringLiteral("dataRootPath"), quillo::resolveDataRootPath()},
                                 {QStringLiteral("preferencePath"), quillo::PreferenceStore::defaultFilePath()}});
    engine.load(QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/StartupError.qml")));
    if (!engine.rootObjects().isEmpty())
        reportFirstFrame(qobject_cast<QQuickWindow*>(engine.rootObjects().last()), clock);
}

// Chinese (China) first, English as the fallback: the toolkit's own texts (standard dialog
// buttons, file dialogs) follow the first locale whose translation is installed.
void installTranslations(QGuiApplication& app) {
    // The app bar title font is not shipped; its Chinese glyphs come from the CJK font.
    QFont::insertSubstitution(QStringLiteral("ResourceHanCN"), QString::fromLatin1(quillo::defaultFontFamily));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QLocale& locale :
         {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        auto* translator = new QTranslator(&app);
        if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            QLocale::setDefault(locale);
            return;
        }
        delete translator;
    }
}

QCoro::Task<void> start(quillo::AppServices& services, QQmlApplicationEngine& engine, const QElapsedTimer& clock) {
    auto& settings = services.settings();
    try {
        co_await quillo::prepareData(settings);
    } catch (const std::exception& e) {
        showStartupError(engine, QString::fromUtf8(e.what()), clock);
        co_return;
    }
    // The fonts: the icon set's, carried in the application's resources, then the user's own
    // text font, if one is chosen, as the application's font.
    quillo::icons::loadFont();
    const QString fontFamily = quillo::loadCustomFont(settings);
    quillo::applyApplicationFont(fontFamily);
    services.appearance().setFontFamily(fontFamily);
    auto& theme = services.theme();
    theme.buildThemes(quillo::ThemeSettings::from(settings, fontFamily));
    // Chinese controls (numbers, dates) whatever the system's locale.
    engine.setInitialProperties({{QStringLiteral("locale"), QLocale(QStringLiteral("zh_CN"))}});
    engine.load(QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/Main.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) {
        showStartupError(engine, QStringLiteral("界面加载失败"), clock);
        co_return;
    }
    reportFirstFrame(window, clock);
    reportHome(window, services.startGate());
    // Dark mode (set, or followed from the platform) applies once the root has drawn.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &theme,
        [&theme, &settings, fontFamily] {
            theme.applyAfterFirstFrame(quillo::ThemeSettings::from(settings, fontFamily));
        },
        Qt::SingleShotConnection);
    quillo::prepareWindow(window, settings.customWindowWidth(), settings.customWindowHeight());
    // A click on a reply's notification brings this window up.
    services.replyNotifier().setWindow(window);
    quillo::keepRoundedCorners(window, 12);
    quillo::startAutomationIfRequested(window);
    // The benchmark measures the bare start; the loading would only compete for its frame.
    if (!qEnvironmentVariableIsSet("QUILLO_EXIT_AFTER_FIRST_FRAME"))
        co_await quillo::runLoadingSequence(services.catalogue(), quillo::startupLoadingOptions(services));
}

}  // namespace

int main(int argc, char* argv[]) {
    QElapsedTimer clock;
    clock.start();
    quillo::applyApplicationIdentity();
    QGuiApplication app(argc, argv);
    // Read as the PNG it is: a reader left to find the format asks every picture plug-in.
    QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(
        quillo::ShippedPictureProvider().requestImage(QStringLiteral("icon/quillo.png"), nullptr, {}))));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    installTranslations(app);
    // The whole object graph; it outlives the engine that draws it.
    quillo::AppServices services;
    quillo::wireFeatures(services);
    quillo::setInteraction(&services.interaction());
    quillo::PictureNetworkCache pictureCache;  // outlives the engine that uses it
    QQmlApplicationEngine engine;
    services.provideTo(engine);
    pictureCache.install(engine);
    quillo::ShippedPictureProvider::install(engine);
    engine.addImportPath(QStringLiteral("qrc:/"));
    quillo::startFlow(start(services, engine, clock), QStringLiteral("启动"));
    // Replies still being written when the window closes: what the teacher wrote is saved before
    // the file writes are waited for at exit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &quillo::AiChatSession::endRunningReplies);
    const int exitCode = app.exec();
    quillo::setInteraction(nullptr);
    return exitCode;
}
