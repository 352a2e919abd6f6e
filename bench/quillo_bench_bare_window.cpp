// The yardstick of the start-up comparison (quillo_bench_startup): a bare Material
// ApplicationWindow with one Chinese label and nothing of the application. It prints when its
// first frame was swapped, on the steady clock the launching benchmark shares, with its
// resident memory then, and quits:
//   bare first frame: <steady ms> ms, VmRSS <kB> kB, VmHWM <kB> kB
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace {

// A field of /proc/self/status in kB, -1 where the system does not say.
long statusKb(const QByteArray& status, const char* field) {
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "import QtQuick.Controls\n"
                                      "ApplicationWindow {\n"
                                      "    visible: true\n"
                                      "    width: 1228\n"
                                      "    height: 648\n"
                                      "    Label { anchors.centerIn: parent; text: \"老师，欢迎回来\" }\n"
                                      "}\n"));
    auto* window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    if (!window) return 2;
    // frameSwapped comes from the render thread under the threaded render loop: take the time
    // there, report from the event loop.
    static std::atomic<bool> swapped{false};
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            if (swapped.exchange(true)) return;
            const double at =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
            QMetaObject::invokeMethod(
                qApp,
                [at] {
                    QFile file(QStringLiteral("/proc/self/status"));
                    const QByteArray status = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    std::printf("bare first frame: %.1f ms, VmRSS %ld kB, VmHWM %ld kB\n", at,
                                statusKb(status, "VmRSS:"), statusKb(status, "VmHWM:"));
                    std::fflush(stdout);
                    QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    return app.exec();
}
