#pragma once

#include <QString>

namespace quillo::test {

// Points HOME, USERPROFILE, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR into one temporary folder
// for the whole test process, so no test can touch the real home or the shared temporary folder.
// Removed when the process ends.
class TempHome {
public:
    static void installForProcess();
    static QString path();
    // A fresh empty folder below the temporary home.
    static QString makeDir(const QString& name);
};

}  // namespace quillo::test
