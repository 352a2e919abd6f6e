/*
 * Checks that a backup, restore or import holds the gate alone: while one DataOperationGate object
 * has it, others are refused, and the static functions report the holder until that object is
 * destroyed.
 */
#include <gtest/gtest.h>

#include <optional>

#include "store/DataOperationGate.h"

using namespace quillo;

TEST(DataOperationGate, OneOperationAtATimeAndTheRefusalNamesTheRunningOne) {
    EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
    EXPECT_EQ(DataOperationGate::busyText(), QString());
    const struct {
        DataOperation first;
        QString text;
    } cases[] = {
        {DataOperation::Backup, QStringLiteral("备份正在进行中")},
        {DataOperation::Restore, QStringLiteral("恢复正在进行中")},
        {DataOperation::Import, QStringLiteral("导入正在进行中")},
    };
    for (const auto& c : cases) {
        // The optional lets the test end the gate's lifetime at a chosen point with reset().
        std::optional<DataOperationGate> first(std::in_place, c.first);
        ASSERT_TRUE(first->acquired());
        // The list includes the running kind itself, so a second backup is refused during a backup
        // too.
        for (DataOperation other : {DataOperation::Backup, DataOperation::Restore, DataOperation::Import}) {
            DataOperationGate refused(other);
            EXPECT_FALSE(refused.acquired());
        }
        // A refused gate going away does not open the gate for others.
        EXPECT_EQ(DataOperationGate::running(), c.first);
        EXPECT_EQ(DataOperationGate::busyText(), c.text);
        first.reset();
        EXPECT_EQ(DataOperationGate::running(), DataOperation::None);
    }
}
