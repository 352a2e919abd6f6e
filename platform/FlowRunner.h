#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quillo {

// Starts a flow that nobody awaits (a button press, a timer, a start-up step). Whatever the flow
// throws is caught here, written to the debug log as "<name> 失败: <reason>" and shown to the user
// as the Toast "操作失败：<reason>", so no failure disappears with the dropped task.
// The task keeps running after this returns; it owns everything it needs.
void startFlow(QCoro::Task<void> flow, const QString& name);

// The awaitable form of the same guard, for callers (and tests) that want to know when it ended.
QCoro::Task<void> guardFlow(QCoro::Task<void> flow, QString name);

}  // namespace quillo
