/*
 * Starts the real application with a script of clicks and waits, then checks what the run printed,
 * saved and drew. The first test makes two runs over one home folder: the preferences the first
 * one leaves are read back, given a narrow dark look and handed to the second, so the second
 * script can see the choices take effect. The other test uses a home folder of its own, so no
 * earlier choice can reach it. The second run depends on the first, which is why a first run that
 * did not finish ends the test at once.
 */
#include "EndToEndFixture.h"

#include <QFileInfo>

namespace {

using namespace quillo::test::e2e;
using quillo::test::AppRun;

// The student settings page through the real binary: opened from the settings hub row in the wide
// home, the name language, the family-name switch and the greeting are changed and stored; the
// next start in the narrow layout greets with them. A first start greets with a shipped student.
TEST(EndToEndStudentSettings, ChangesReachThePreferencesAndTheNextGreeting) {
    // Both runs talk to this one remote, so it has to live until the second has ended.
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("studentsettings"));
    const QString shots = screenshotFolder();
    const QString prefsPath = home + QStringLiteral("/config/Quillo-AI/preferences.json");

    // %1 becomes the screenshot folder, and the script holds one step a line. The wait for y 0
    // lets the home finish sliding in before the first click. The name order row is expected to be
    // disabled at first and enabled once the family name switch is on, so the wait after that
    // click also proves the switch took effect.
    const QString wideScript = QStringLiteral("waitFor homeWide 30000\n"
                                              "waitUntil homeWide y 0\n"
                                              "click railSettings\n"
                                              "waitFor settingsHub\n"
                                              "click hubRow_学生设置\n"
                                              "waitFor studentSettingsPage\n"
                                              "expect rightPaneEmpty visible false\n"
                                              "expect nameReverseRow enabled false\n"
                                              "wait 300\n"
                                              "grab %1/student_settings_wide.png\n"
                                              "choose nameLanguageSelector 3\n"
                                              "click familyNameSwitch\n"
                                              "waitUntil nameReverseRow enabled true\n"
                                              "click greetingTextRow\n"
                                              "waitFor greetingField\n"
                                              "type greetingField 晚上好，老师\n"
                                              "wait 300\n"
                                              "grab %1/student_settings_greeting.png\n"
                                              "click greetingSave\n"
                                              "waitUntil greetingDialog visible false\n"
                                              "waitText toastText 已成功自定义问候语\n"
                                              "wait 500\n"
                                              "quit\n")
                                   .arg(shots);
    // The first start has no greeting settings and the wiki never answers: a shipped student greets.
    const AppRun first = runScript(home, remote, nlohmann::ordered_json::object(), wideScript);
    // A run that did not finish has no meaningful exit code or preference file, so the test stops
    // here and prints the output.
    ASSERT_TRUE(first.finished) << first.output.toStdString();
    EXPECT_EQ(first.exitCode, 0) << first.output.toStdString();
    EXPECT_FALSE(first.output.contains(QStringLiteral("TypeError"))) << first.output.toStdString();

    // The fallbacks passed to value() differ from the expected values, so a missing key fails the
    // comparison with the whole file printed and throws nothing. Row 3 of the language selector is
    // stored as the code "en", not as its index.
    auto stored = savedJson(prefsPath);
    EXPECT_EQ(stored.value("studentNameLanguage", ""), "en") << stored.dump();
    EXPECT_EQ(stored.value("applyStudentFamilyName", false), true) << stored.dump();
    EXPECT_EQ(stored.value("customGreetContent", ""), "晚上好，老师") << stored.dump();

    // Narrow and dark: the banner says who greets with the stored text, in the stored name form.
    const QString narrowScript = QStringLiteral("waitFor homeNarrow 30000\n"
                                                "waitText notificationTitle From Shirakawa Aki\n"
                                                "waitText notificationText 晚上好，老师\n"
                                                "waitUntil homeNarrow y 0\n"
                                                "grab %1/student_settings_banner.png\n"
                                                "resize 480 800\n"
                                                "wait 300\n"
                                                "click nav_设置\n"
                                                "waitFor settingsHub\n"
                                                "click hubRow_学生设置\n"
                                                "waitFor studentSettingsPage\n"
                                                "expect nameLanguageSelector currentIndex 3\n"
                                                "expect nameReverseRow enabled true\n"
                                                "wait 400\n"
                                                "grab %1/student_settings_narrow_dark.png\n"
                                                "key studentSettingsPage Escape\n"
                                                "waitFor settingsHub\n"
                                                "quit\n")
                                     .arg(shots);
    // These keys are laid over the saved file, so the name and greeting choices stay in it. The
    // first gives the narrow home that the script waits for; the next two are the values the
    // appearance page stores when the dark custom theme is chosen. The colour channels are written
    // as strings.
    stored["applyLandscape"] = false;
    stored["themeIndex"] = 99;
    stored["darkModeOption"] = 1;
    stored["customAppThemeColor"] = {"126", "87", "194"};
    const AppRun second = runScript(home, remote, stored, narrowScript);
    ASSERT_TRUE(second.finished) << second.output.toStdString();
    EXPECT_EQ(second.exitCode, 0) << second.output.toStdString();
    // The wide picture comes from the first run, in the default light look, and the dark one from
    // the second. The gap between 0.3 and 0.7 leaves room for text and pictures without letting
    // one theme pass for the other.
    EXPECT_LT(meanLuminance(screenshot(QStringLiteral("student_settings_narrow_dark.png"))), 0.3);
    EXPECT_GT(meanLuminance(screenshot(QStringLiteral("student_settings_wide.png"))), 0.7);
}

// Without the network the built-in greeting students are not in the catalogue; the first shipped
// student greets instead of the lost-student placeholder.
TEST(EndToEndStudentSettings, AFirstStartOfflineGreetsWithAShippedStudent) {
    Remote remote;
    const QString home = quillo::test::TempHome::makeDir(QStringLiteral("firstgreeting"));
    // The absence check follows the wait on purpose: before the banner has its title, the
    // placeholder would be missing anyway. With no name settings stored the title has the short
    // name, where the other test expects the English form with the family name.
    const QString script = QStringLiteral("waitFor homeNarrow 30000\n"
                                          "waitText notificationTitle From 亚纪\n"
                                          "expectNoText notificationTitle 学生丢失\n"
                                          "quit\n");
    // The layout is the one preference given, so the greeting falls back to whatever the
    // application picks by itself.
    const AppRun run = runScript(home, remote, {{"applyLandscape", false}}, script);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
}

}  // namespace
