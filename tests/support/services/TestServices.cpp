#include "support/services/TestServices.h"

#include "support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace quillo::test {

namespace {

std::unique_ptr<AppServices>& current() {
    static std::unique_ptr<AppServices> services;
    return services;
}

void drop() {
    if (!current()) return;
    // What the test left queued runs against the services it was queued for.
    spinEventLoop(0);
    current().reset();
}

class DropAfterEachTest : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { drop(); }
};

}  // namespace

AppServices& services() {
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new DropAfterEachTest);
        // Programs that are no GoogleTest run (the QML suite, benchmarks) keep one set until the
        // application object goes.
        qAddPostRoutine(drop);
        return true;
    }();
    Q_UNUSED(listening);
    if (!current()) current() = freshServices();
    return *current();
}

std::unique_ptr<AppServices> freshServices() {
    auto services = std::make_unique<AppServices>();
    wireFeatures(*services);
    return services;
}

}  // namespace quillo::test
