/*
 * Tests the gate shown while the student catalogue loads, and the double back request that leaves
 * the app. The gate's flows are run to their end with runTask, and the routes it asks for are
 * collected in order, so a test sees both the targets and how often the gate moved. Confirmation
 * answers are queued on ScriptedInteraction before the flow that asks for them. The end of loading
 * is played by setting the catalogue's loaded flag.
 */
#include <gtest/gtest.h>

#include "ShellFixtures.h"
#include "shell/BackToExit.h"
#include "shell/StartGate.h"
#include "students/StudentCatalogue.h"
#include "support/ScriptedInteraction.h"

namespace {

using namespace quillo;
using quillo::test::key;
using quillo::test::runTask;
using quillo::test::ScriptedInteraction;

// A gate over its own catalogue and settings. The gate refers to both, so they are declared before
// it and outlive it.
struct Gate {
    test::LoadedSettings loaded;
    StudentCatalogue catalogue{nullptr};
    std::unique_ptr<StartGate> gate;
    QStringList replacements;

    // The landscape setting has to be in the preference file before the gate is built; it decides
    // between the wide and the narrow home.
    explicit Gate(bool landscape = true) : loaded(test::loadSettings({{key(keys::applyLandscape), landscape}})) {
        gate = std::make_unique<StartGate>(catalogue, *loaded.settings);
        // With no entry delay the flows finish without a wait.
        gate->setEntryDelay(0);
        // The lambda writes into this very object, so a Gate has to stay where it was built. With
        // the gate as context, the connection ends together with it.
        QObject::connect(gate.get(), &StartGate::replaceRequested, gate.get(),
                         [this](const QString& r) { replacements << r; });
    }
    void finishLoading() {
        // The flag alone doesn't move the gate at once, so the event loop must run until the home
        // is reported as shown.
        catalogue.setLoaded(true);
        // The catalogue lets the gate go 300 ms after the loaded flag.
        EXPECT_TRUE(test::spinUntil([this] { return gate->homeShown(); }));
    }
};

TEST(StartGateButtons, WarningsWhileLoadingAndTheForcedEntryFlag) {
    struct Case {
        const char* button;
        // A pointer to the member coroutine lets one loop run all three buttons.
        QCoro::Task<void> (StartGate::*flow)();
        QString warning;
        QString route;
    };
    const Case cases[] = {
        {"rescue", &StartGate::rescueFlow, QStringLiteral("急救模式下将进入消息备份界面，可进行备份消息"),
         QStringLiteral("dataManagement")},
        {"settings", &StartGate::settingsFlow, QStringLiteral("进入设置页面可关闭部分配置导致的报错问题"),
         QStringLiteral("appearance")},
        {"force", &StartGate::forceEnterFlow,
         QStringLiteral("当前所有数据暂未加载成功，是否继续进入？（可能会造成消息和自定义学生等文件的丢失）"),
         QStringLiteral("homeWide")},
    };
    for (const Case& c : cases) {
        ScriptedInteraction ui;
        // Each button gets a new gate, because forcedEntry stays set once a warning has been
        // accepted.
        Gate g;
        // The answer is queued first; the flow takes it when it asks.
        ui.queueConfirm(false);
        // The member pointer is applied to the raw pointer because unique_ptr has no ->* operator.
        // The outer parentheses are needed since a call binds tighter than ->*.
        runTask((g.gate.get()->*c.flow)());
        ASSERT_EQ(ui.questions.size(), 1u) << c.button;
        EXPECT_EQ(ui.questions[0].title, QStringLiteral("警告"));
        EXPECT_EQ(ui.questions[0].text, c.warning);
        EXPECT_TRUE(g.replacements.isEmpty()) << c.button << ": a cancelled warning changes nothing";
        EXPECT_FALSE(g.gate->forcedEntry());

        ui.queueConfirm(true);
        runTask((g.gate.get()->*c.flow)());
        // The list covers both runs on this gate, so a single entry shows that only the accepted
        // warning led anywhere.
        EXPECT_EQ(g.replacements, QStringList{c.route}) << c.button;
        EXPECT_TRUE(g.gate->forcedEntry()) << c.button;
    }
}

TEST(StartGateButtons, NoWarningOnceLoaded) {
    const std::pair<QCoro::Task<void> (StartGate::*)(), QString> cases[] = {
        {&StartGate::rescueFlow, QStringLiteral("dataManagement")},
        {&StartGate::settingsFlow, QStringLiteral("appearance")},
    };
    for (const auto& [flow, route] : cases) {
        ScriptedInteraction ui;
        Gate g;
        // finishLoading is not used here: it would wait for the automatic move and put homeWide
        // into the list. The button is pressed within the 300 ms, when the data is loaded but the
        // home is not shown yet.
        g.catalogue.setLoaded(true);
        runTask((g.gate.get()->*flow)());
        // No answer was queued, and none may be needed.
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_EQ(g.replacements, QStringList{route});
        EXPECT_FALSE(g.gate->forcedEntry());
    }
}

TEST(StartGateMove, LoadingEndMovesToTheHomeOnceEvenFromTheSettingsPage) {
    ScriptedInteraction ui;
    Gate g;
    // The warning is accepted while loading still runs, which sets forcedEntry and leaves the gate
    // for the settings page.
    ui.queueConfirm(true);
    runTask(g.gate->settingsFlow());
    ASSERT_EQ(g.replacements, QStringList{QStringLiteral("appearance")});

    g.finishLoading();
    // The end of loading adds the home after the settings page, so the earlier move doesn't cancel
    // the automatic one.
    EXPECT_EQ(g.replacements, (QStringList{QStringLiteral("appearance"), QStringLiteral("homeWide")}));
    EXPECT_TRUE(g.gate->homeShown());
    EXPECT_TRUE(g.gate->forcedEntry()) << "the flag stays for the run";

    // "强制进入" after the load: no warning, and the home is not shown twice.
    runTask(g.gate->forceEnterFlow());
    EXPECT_EQ(g.replacements.size(), 2);
    // The one question is the warning accepted at the beginning.
    EXPECT_TRUE(ui.questions.size() == 1);
}

TEST(StartGateMove, NarrowHomeWithoutLandscape) {
    ScriptedInteraction ui;
    Gate g(false);
    g.finishLoading();
    EXPECT_EQ(g.replacements, QStringList{QStringLiteral("homeNarrow")});
    // Reaching the home by finished loading doesn't count as forced.
    EXPECT_FALSE(g.gate->forcedEntry());
}

TEST(StartGateMove, NoMoveWhenTheLoadingNeverEnds) {
    ScriptedInteraction ui;
    Gate g;
    // Longer than the 300 ms the gate waits after loading, so a move that ignored the loaded flag
    // would show up here.
    test::spinEventLoop(400);
    EXPECT_TRUE(g.replacements.isEmpty());
    EXPECT_FALSE(g.gate->homeShown());
}

TEST(BackOnHome, SecondRequestInsideTheWindowCloses) {
    ScriptedInteraction ui;
    // The argument is the length of the window. The two requests follow each other directly, far
    // inside 1000.
    BackToExit back(1000);
    int exits = 0;
    QObject::connect(&back, &BackToExit::exitRequested, &back, [&exits] { ++exits; });
    // The first request only warns and arms; the second one returns true, emits the signal and
    // disarms.
    EXPECT_FALSE(back.backRequested());
    EXPECT_TRUE(back.armed());
    EXPECT_TRUE(back.backRequested());
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(back.armed());
    // One toast for two requests: the one that closes doesn't warn again.
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("再按一次退出应用")});
}

TEST(BackOnHome, RequestsAfterTheWindowEndedOnlyWarnAgain) {
    ScriptedInteraction ui;
    BackToExit back(30);
    int exits = 0;
    QObject::connect(&back, &BackToExit::exitRequested, &back, [&exits] { ++exits; });
    EXPECT_FALSE(back.backRequested());
    // Polls instead of sleeping once: it stops as soon as the window of 30 has ended and gives up
    // after 100 rounds, which leaves a slow machine plenty of time. The check after the loop turns
    // giving up into a failure.
    for (int i = 0; i < 100 && back.armed(); ++i) test::spinEventLoop(20);
    EXPECT_FALSE(back.armed());
    // With the window over, this counts as a first request again: no exit, and a second toast.
    EXPECT_FALSE(back.backRequested());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(ui.toasts, (QStringList{QStringLiteral("再按一次退出应用"), QStringLiteral("再按一次退出应用")}));
}

}  // namespace
