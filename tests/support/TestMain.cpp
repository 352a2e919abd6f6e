#include "support/TempHome.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include "platform/AppIdentity.h"

int main(int argc, char** argv) {
    // The home must be replaced before Qt caches any standard path.
    quillo::test::TempHome::installForProcess();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    quillo::applyApplicationIdentity();
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
