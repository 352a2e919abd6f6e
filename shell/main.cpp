#include <QGuiApplication>
#include <QQmlApplicationEngine>

#include "platform/AppIdentity.h"

int main(int argc, char* argv[]) {
    quillo::applyApplicationIdentity();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/Main.qml")));
    return app.exec();
}
