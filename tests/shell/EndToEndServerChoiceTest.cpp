/*
 * Drives the server dialog of the account screen with one script, then reads the preferences file
 * the run leaves behind. The choice is thus checked twice: in the reopened dialog and on disk. The
 * order matters, as the refused address must leave the dialog open for the accepted one to be
 * typed into it.
 */
#include "EndToEndFixture.h"

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;

// Signed out, the user opens the server row of the account screen, is refused an address that is
// not http or https, then stores another one; opened again, the dialog holds it. The run's own
// server stays in effect (the environment overrides any choice), so the row keeps showing it.
TEST(EndToEndServerChoice, ChooseAnotherServerWhileSignedOut) {
    // Its address goes into the script as the expected row subtitle, and the application runs
    // against it, so it has to outlive the run.
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("server-choice"));
    // %1 is the screenshot folder and %2 the run's own server. Before any choice the dialog's
    // field and the row already differ. The second typeKeys has to replace the refused text, since
    // the reopened field must hold just the new address.
    const QString script = QStringLiteral("waitFor homeWide 30000\n"
                                          "waitUntil homeWide y 0\n"
                                          "click railSettings\n"
                                          "waitFor settingsHub\n"
                                          "click accountRow\n"
                                          "waitFor accountPage\n"
                                          "waitFor loginForm\n"
                                          "expect serverRowSubtitle text %2\n"
                                          "click serverRow\n"
                                          "waitFor serverDialog\n"
                                          "expect serverAddressInput text https://api.quillo-ai.com\n"
                                          "wait 300\n"
                                          "grab %1/server_dialog.png\n"
                                          "typeKeys serverAddressInput ftp://quillo.example.org\n"
                                          "click serverDialogConfirm\n"
                                          "waitText toastText 请输入正确的服务器地址\n"
                                          "expect serverDialog visible true\n"
                                          "wait 300\n"
                                          "grab %1/server_dialog_refused.png\n"
                                          "typeKeys serverAddressInput https://Quillo.example.org:8443/\n"
                                          "click serverDialogConfirm\n"
                                          "waitText toastText 服务器地址已保存\n"
                                          "waitUntil serverDialog visible false\n"
                                          "expect serverRowSubtitle text %2\n"
                                          "click serverRow\n"
                                          "waitFor serverDialog\n"
                                          "expect serverAddressInput text https://quillo.example.org:8443\n"
                                          "click serverDialogCancel\n"
                                          "waitUntil serverDialog visible false\n"
                                          "quit\n")
                               .arg(screenshotFolder(), remote.server.baseUrl());

    // No accountServer is passed in, so the one found afterwards comes from the dialog.
    const AppRun run = runScript(home, remote, nlohmann::ordered_json::object(), script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    // Shows that the script got as far as its last step.
    EXPECT_TRUE(run.output.contains(QStringLiteral("automation: quit")));
    EXPECT_FALSE(run.output.contains(QStringLiteral("TypeError"))) << run.output.toStdString();

    // Read once the run has finished. The address is stored normalised: the capital Q typed in the
    // host becomes lower case and the closing slash is dropped, while port 8443 stays. A missing
    // key reads as an empty string and fails the comparison, with the whole file printed.
    const auto stored = savedJson(home + QStringLiteral("/config/Quillo-AI/preferences.json"));
    EXPECT_EQ(stored.value("accountServer", ""), "https://quillo.example.org:8443") << stored.dump();
}

}  // namespace
