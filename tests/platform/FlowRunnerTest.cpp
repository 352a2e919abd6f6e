/*
 * Checks what becomes of an exception thrown in a coroutine flow: guardFlow, which the caller
 * waits for, and startFlow, which nobody waits for, both turn it into a log line and a toast.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

#include "platform/FlowRunner.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TestFiles.h"

using namespace quillo;
using namespace std::chrono_literals;

namespace {

// Fails after a real suspension, so the exception arises when the event loop resumes the flow.
QCoro::Task<void> failingAfterWait(bool* reached) {
    co_await QCoro::sleepFor(10ms);
    *reached = true;
    throw std::runtime_error("磁盘已满");
}

// Fails before any wait; the co_return after the throw is never reached but makes this function a
// coroutine.
QCoro::Task<void> failingAtOnce() {
    throw std::runtime_error("坏数据");
    co_return;
}

QCoro::Task<void> finishing(bool* reached) {
    co_await QCoro::sleepFor(10ms);
    *reached = true;
}

}  // namespace

TEST(FlowRunner, AThrowingFlowIsReportedWithADebugLineAndAToast) {
    test::ScriptedInteraction port;
    test::CapturedLog log;
    bool reached = false;
    test::runTask(guardFlow(failingAfterWait(&reached), QStringLiteral("导入数据")));
    EXPECT_TRUE(reached);
    EXPECT_EQ(port.toasts, QStringList{QStringLiteral("操作失败：磁盘已满")});
    EXPECT_EQ(log.lines(), std::vector<QString>{QStringLiteral("导入数据 失败: 磁盘已满")});
}

TEST(FlowRunner, AStartedFlowRunsOnAfterItsTaskIsDroppedAndReportsLater) {
    test::ScriptedInteraction port;
    test::CapturedLog log;
    bool failed = false;
    bool succeeded = false;
    startFlow(failingAfterWait(&failed), QStringLiteral("备份"));
    startFlow(failingAtOnce(), QStringLiteral("打开会话"));
    startFlow(finishing(&succeeded), QStringLiteral("保存"));
    // Nobody holds the tasks, so the test runs the event loop until both delayed flows and both
    // toasts are done.
    ASSERT_TRUE(test::spinUntil([&] { return failed && succeeded && port.toasts.size() == 2; }));
    // The flow that fails at once reports first, although it was started second.
    EXPECT_EQ(port.toasts, (QStringList{QStringLiteral("操作失败：坏数据"), QStringLiteral("操作失败：磁盘已满")}));
    EXPECT_EQ(log.lines(),
              (std::vector<QString>{QStringLiteral("打开会话 失败: 坏数据"), QStringLiteral("备份 失败: 磁盘已满")}));
}
