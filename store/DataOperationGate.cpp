/*
 * Lets one data operation at a time own a single process-wide slot: the constructor claims it when
 * free, and the destructor gives it back. The slot is a plain variable without a lock, so gates
 * must stay on one thread.
 */
#include "store/DataOperationGate.h"

#include "platform/AtomicFile.h"
#include "store/DataPaths.h"

namespace quillo {
namespace {
DataOperation g_running = DataOperation::None;
}  // namespace

DataOperationGate::DataOperationGate(DataOperation operation)
    : m_owner(operation != DataOperation::None && g_running == DataOperation::None) {
    // Tested before the slot is taken, so a deletion turned away here leaves g_running at None.
    if (m_owner && operation == DataOperation::Delete && writesHeldFor(DataRoot::path())) {
        m_owner = false;
        m_refusal = QStringLiteral("恢复完成，请重启应用后再修改数据");
        return;
    }
    if (m_owner)
        g_running = operation;
    else
        m_refusal = busyText();
}

DataOperationGate::~DataOperationGate() {
    // A refused gate must not reset the slot, or it would release the operation still running.
    if (m_owner) g_running = DataOperation::None;
}

DataOperation DataOperationGate::running() { return g_running; }

QString DataOperationGate::busyText() {
    switch (g_running) {
    case DataOperation::Backup:
        return QStringLiteral("备份正在进行中");
    case DataOperation::Restore:
        return QStringLiteral("恢复正在进行中");
    case DataOperation::Import:
        return QStringLiteral("导入正在进行中");
    case DataOperation::Delete:
        return QStringLiteral("删除正在进行中");
    case DataOperation::None:
        break;
    }
    return {};
}

}  // namespace quillo
