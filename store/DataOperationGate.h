#pragma once

#include <QString>

namespace quillo {

// The operations that read or rewrite the data root as a whole. At most one runs at a time:
// a restore must not rewrite files that a backup is packing, and an import must not land
// half-way through either.
// Delete: clearing all messages, deleting a chat or a group (files of the data root go away).
enum class DataOperation { None, Backup, Restore, Import, Delete };

// Held for the life of such an operation. UI thread only.
//   DataOperationGate gate(DataOperation::Import);
//   if (!gate.acquired()) { interaction().toast(DataOperationGate::busyText()); co_return; }
class DataOperationGate {
public:
    explicit DataOperationGate(DataOperation operation);
    ~DataOperationGate();
    DataOperationGate(const DataOperationGate&) = delete;
    DataOperationGate& operator=(const DataOperationGate&) = delete;

    bool acquired() const { return m_owner; }
    // Why it was not acquired: busyText(), or for a deletion after a restore (whose files stay
    // as restored until the restart) "恢复完成，请重启应用后再修改数据".
    QString refusalText() const { return m_refusal; }

    // The operation that holds the gate now, or None.
    static DataOperation running();
    // What a refused operation tells the user: "备份正在进行中", "恢复正在进行中" or
    // "导入正在进行中" after the operation that runs; "" when none runs.
    static QString busyText();

private:
    bool m_owner;
    QString m_refusal;
};

}  // namespace quillo
