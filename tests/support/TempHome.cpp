#include "support/TempHome.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace quillo::test {
namespace {
std::unique_ptr<QTemporaryDir>& home() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}  // namespace

void TempHome::installForProcess() {
    if (home()) return;
    home() = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillo-test-XXXXXX"));
    if (!home()->isValid()) std::abort();
    const QString root = home()->path();
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("runtime"));
    QDir(root).mkpath(QStringLiteral("tmp"));
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", root.toUtf8());
    qputenv("USERPROFILE", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toUtf8());
    // Archives, downloads and scratch files of the code under test (and of the applications a test
    // starts) land in this private folder, not in the shared one where another test, or another
    // user, could leave a file of the same name.
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
    // No test, and no application a test starts, reaches the user's session bus: a test that needs
    // one starts its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            (QStringLiteral("unix:path=") + root + QStringLiteral("/runtime/no-bus")).toUtf8());
    // A test gets its own home per process; the folder goes away with the process.
    std::atexit([] { home().reset(); });
}

QString TempHome::path() { return home() ? home()->path() : QString(); }

QString TempHome::makeDir(const QString& name) {
    const QString dir = path() + QLatin1Char('/') + name;
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    return dir;
}

}  // namespace quillo::test
