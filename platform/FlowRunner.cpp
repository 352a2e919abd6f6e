#include "platform/FlowRunner.h"

#include "platform/DebugLog.h"
#include "platform/Interaction.h"

#include <exception>

namespace quillo {
namespace {

void report(const QString& name, const QString& reason) {
    debugLog(name + QStringLiteral(" 失败: ") + reason);
    interaction().toast(QStringLiteral("操作失败：") + reason);
}

}  // namespace

QCoro::Task<void> guardFlow(QCoro::Task<void> flow, QString name) {
    try {
        co_await std::move(flow);
    } catch (const std::exception& error) {
        report(name, QString::fromUtf8(error.what()));
    } catch (...) {
        report(name, QStringLiteral("未知错误"));
    }
}

void startFlow(QCoro::Task<void> flow, const QString& name) {
    // Dropping the guard's task is fine: a running coroutine frees itself when it finishes.
    auto guarded = guardFlow(std::move(flow), name);
}

}  // namespace quillo
