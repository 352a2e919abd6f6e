/*
 * Gives the shell tests an AppSettings backed by a real preference file: the values are written
 * through one store, which is then dropped, and loaded through a second one on the same path.
 */
#pragma once

#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "support/RunTask.h"
#include "support/TempHome.h"

#include <QDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace quillo::test {

// Preferences seeded with the given values and loaded into an AppSettings of its own.
struct LoadedSettings {
    // Declared before settings and so destroyed after it, because settings keeps using this store.
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<AppSettings> settings;
};

inline LoadedSettings loadSettings(const std::vector<std::pair<QString, PrefValue>>& values, QString path = {}) {
    if (path.isEmpty()) path = TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
    {
        PreferenceStore seed(path);
        // Waits for each write, so the file is complete before it is read.
        for (const auto& [key, value] : values) EXPECT_TRUE(runTask(seed.set(key, value)));
    }
    LoadedSettings out;
    out.store = std::make_unique<PreferenceStore>(path);
    out.settings = std::make_unique<AppSettings>(*out.store);
    runTask(out.settings->load());
    spinEventLoop(50);  // writes started without waiting settle
    return out;
}

inline QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace quillo::test
