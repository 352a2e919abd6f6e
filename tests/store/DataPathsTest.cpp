/*
 * Checks how the data root is derived from the environment and how paths are joined below it.
 */
#include <gtest/gtest.h>

#include "store/DataPaths.h"
#include "support/TempHome.h"

namespace {

TEST(DataPaths, RootFollowsUserProfileThenHome) {
    const QString home = quillo::test::TempHome::path();
    EXPECT_EQ(quillo::resolveDataRootPath(), home + QStringLiteral("/Quillo-AI"));
    EXPECT_EQ(quillo::legacyDataPath(), home + QStringLiteral("/Quillo"));

    // Kept so that the changed variable can be put back for later tests in this process.
    const QByteArray saved = qgetenv("USERPROFILE");
    qunsetenv("USERPROFILE");
    EXPECT_EQ(quillo::resolveDataRootPath(), home + QStringLiteral("/Quillo-AI"));  // HOME is the same folder
    // The closing slash must not show up doubled in the result.
    qputenv("USERPROFILE", "/elsewhere/profile/");
    EXPECT_EQ(quillo::resolveDataRootPath(), QStringLiteral("/elsewhere/profile/Quillo-AI"));
    qputenv("USERPROFILE", saved);
}

TEST(DataPaths, DataPathJoinsBelowTheRoot) {
    quillo::DataRoot::set(QStringLiteral("/data/Quillo-AI/"));
    EXPECT_EQ(quillo::dataPath(QStringLiteral("ChatTiles"), QStringLiteral("ChatTilesGroups.json")),
              QStringLiteral("/data/Quillo-AI/ChatTiles/ChatTilesGroups.json"));
    // The braced form takes more than two parts, joined in the given order.
    EXPECT_EQ(quillo::dataPath({QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("a.png")}),
              QStringLiteral("/data/Quillo-AI/PictureCache/Messages/a.png"));
}

}  // namespace
