/*
 * Exercises the appearance settings against a preference file on disk and a live AppTheme, while
 * ScriptedInteraction answers the dialogs and file pickers and records the toasts. Tests that need
 * the whole set create the ScriptedInteraction first and then a Screen with its starting
 * preferences. They call an Appearance method, through runTask where it is a flow, and compare the
 * settings in memory, the theme, and what a second PreferenceStore reads back from the file. The
 * font tests also call loadCustomFont and applyApplicationFont directly, which touch font state
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include "ShellFixtures.h"
#include "shell/Appearance.h"
#include "store/DataPaths.h"
#include "support/ScriptedInteraction.h"
#include "support/TestFiles.h"
#include "ui/AppTheme.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>

namespace {

using namespace quillo;
using quillo::test::key;
using quillo::test::loadSettings;
using quillo::test::runTask;
using quillo::test::ScriptedInteraction;

// Appearance is built on the settings and the theme, so it is declared last: members are destroyed
// in reverse order, and it goes before the two it was given.
struct Screen {
    test::LoadedSettings loaded;
    AppTheme theme{nullptr};
    std::unique_ptr<Appearance> appearance;

    explicit Screen(const std::vector<std::pair<QString, PrefValue>>& values, QString path = {})
        : loaded(loadSettings(values, std::move(path))) {
        // Pins the platform's answer to "not dark", so a dark theme in a test can come only from
        // the stored option and not from the desktop it runs on.
        theme.setPlatformDarkProbe([] { return false; });
        theme.buildThemes(ThemeSettings::from(*loaded.settings, QString::fromLatin1(defaultFontFamily)));
        appearance = std::make_unique<Appearance>(*loaded.settings, theme);
        appearance->open();
    }
    AppSettings& settings() { return *loaded.settings; }
    // What a fresh start would read.
    std::optional<PrefValue> stored(const char* name) {
        // Setters may return while their write is still running; reading before it ends could show
        // the old file.
        test::waitForFileWrites();
        // A second store on the same path has to take its values from the file. Asking
        // loaded.store could pass on a value that never left memory.
        PreferenceStore again(loaded.store->filePath());
        return again.value(key(name));
    }
};

// Index 99 is the custom theme and index 0 is Pink. Choosing 0 must also set the dark mode option
// back to 0, in memory and in the file, so the later return to 99 shows Custom and not a dark
// theme.
TEST(AppearanceTheme, SettingThemeZeroResetsDarkModeAndSwitches) {
    ScriptedInteraction ui;
    Screen screen({{key(keys::themeIndex), qint64(99)},
                   {key(keys::darkModeOption), qint64(1)},
                   {key(keys::customAppThemeColor), QStringList{"0", "170", "0"}}});
    screen.theme.applyCurrentTheme(ThemeSettings::from(screen.settings(), {}));
    ASSERT_TRUE(screen.theme.dark());
    EXPECT_EQ(screen.theme.primary(), QColor(0, 170, 0));

    runTask(screen.appearance->setThemeFlow(0));
    EXPECT_EQ(screen.settings().themeIndex(), 0);
    EXPECT_EQ(screen.settings().darkModeOption(), 0);
    EXPECT_FALSE(screen.theme.dark());
    EXPECT_EQ(screen.theme.name(), QStringLiteral("Pink"));
    EXPECT_FALSE(screen.appearance->darkModeEnabled());
    // std::get throws when the variant holds another type, so this checks that the option is
    // stored as an integer as well as its value.
    EXPECT_EQ(std::get<qint64>(*screen.stored(keys::darkModeOption)), 0);
    EXPECT_TRUE(ui.toasts.isEmpty());

    // Back to the custom theme: dark mode is off now, so Custom shows.
    runTask(screen.appearance->setThemeFlow(99));
    EXPECT_EQ(screen.theme.name(), QStringLiteral("Custom"));
    EXPECT_TRUE(screen.appearance->customColourEnabled());
}

TEST(AppearanceTheme, AStoreThatCannotWriteChangesNothing) {
    ScriptedInteraction ui;
    // The preference file's folder is a file: every write fails.
    const QString blocker = test::TempHome::makeDir(QStringLiteral("blocked")) + QStringLiteral("/notafolder");
    // A plain file where a folder is needed makes writes fail even for root, which taking away
    // write permission would not.
    test::writeBytes(blocker, "x");
    Screen screen({}, blocker + QStringLiteral("/preferences.json"));
    // Taken after the set-up, which builds the themes itself, so any later difference comes from
    // setThemeFlow alone.
    const int revision = screen.theme.revision();

    runTask(screen.appearance->setThemeFlow(99));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("设置失败，请检查软件权限")});
    EXPECT_EQ(screen.settings().themeIndex(), 0);
    EXPECT_EQ(screen.theme.revision(), revision);
    EXPECT_EQ(screen.theme.name(), QStringLiteral("Pink"));
}

TEST(AppearanceSwitches, AutomaticSavingAsksOnlyWhenTurnedOn) {
    struct Case {
        bool on;
        std::optional<bool> answer;
        bool stored;
    };
    // No answer means that no question may be asked, so nothing is queued for that case.
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, std::nullopt, false}}) {
        ScriptedInteraction ui;
        if (c.answer) ui.queueConfirm(*c.answer);
        // Starts from the opposite of the requested value. Accepting goes from false to true,
        // declining leaves false, and turning off goes from true to false without a question, so a
        // flow that did nothing would fail the first and last cases.
        Screen screen({{key(keys::autoSaveMessage), !c.on}});
        runTask(screen.appearance->setAutoSaveFlow(c.on));
        EXPECT_EQ(screen.settings().autoSaveMessage(), c.stored);
        EXPECT_EQ(std::get<bool>(*screen.stored(keys::autoSaveMessage)), c.stored);
        // Stops here on a wrong count, because questions[0] is read just below.
        ASSERT_EQ(ui.questions.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            EXPECT_EQ(ui.questions[0].title, QStringLiteral("警告！"));
            EXPECT_EQ(ui.questions[0].text,
                      QStringLiteral("频繁的保存操作可能会造成消息丢失，若出现消息丢失，请立即关闭该设置！"));
        }
    }
}

// With no stored preference the getter answers true. Turning the switch on again must still write
// an explicit true, not merely drop the key and lean on that default.
TEST(AppearanceSwitches, ReplyNotificationsAreOnUntilTurnedOffAndStayAsSet) {
    ScriptedInteraction ui;
    Screen screen({});
    QSignalSpy changed(screen.appearance.get(), &Appearance::changed);
    EXPECT_TRUE(screen.appearance->replyNotifications());
    screen.appearance->setReplyNotifications(false);
    EXPECT_FALSE(screen.appearance->replyNotifications());
    EXPECT_FALSE(changed.isEmpty());  // the switch follows
    EXPECT_EQ(std::get<bool>(*screen.stored(keys::replyNotifications)), false);
    screen.appearance->setReplyNotifications(true);
    EXPECT_TRUE(screen.settings().replyNotifications());
    EXPECT_EQ(std::get<bool>(*screen.stored(keys::replyNotifications)), true);
    EXPECT_TRUE(ui.toasts.isEmpty());
}

TEST(AppearanceSwitches, ExpressiveRebuildsTheThemes) {
    ScriptedInteraction ui;
    Screen screen({});
    EXPECT_FALSE(screen.theme.expressive());
    // The setting and the rebuilt theme are both checked straight after the call, so the change
    // has to be complete in memory when the setter returns.
    screen.appearance->setExpressive(true);
    EXPECT_TRUE(screen.settings().useM3Expressive());
    EXPECT_TRUE(screen.theme.expressive());
    EXPECT_DOUBLE_EQ(screen.theme.cardRadius(), 16);
    screen.appearance->setExpressive(false);
    EXPECT_FALSE(screen.theme.expressive());
}

TEST(AppearanceColours, ChosenColourIsStoredOpaqueAndApplied) {
    ScriptedInteraction ui;
    Screen screen({{key(keys::themeIndex), qint64(99)}});
    // The channels come out whole: 0.2, 0.4 and 0.8 times 255 are 51, 102 and 204. QColor's
    // comparison includes alpha, so the expected colour matches only if the 0.3 was dropped.
    screen.appearance->previewCustomColour(QColor::fromRgbF(0.2, 0.4, 0.8, 0.3));
    EXPECT_EQ(screen.appearance->customColour(), QColor(51, 102, 204)) << "the screen follows at once, opaque";
    // Commit takes no colour of its own; it applies and stores the one last previewed, so a
    // preview has to come first.
    screen.appearance->commitCustomColour();
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("主题颜色已应用")});
    EXPECT_EQ(screen.theme.primary(), QColor(51, 102, 204));
    EXPECT_EQ(std::get<QStringList>(*screen.stored(keys::customAppThemeColor)), (QStringList{"51", "102", "204"}));

    screen.appearance->previewChatBackground(QColor(1, 2, 3));
    screen.appearance->commitChatBackground();
    EXPECT_EQ(std::get<QStringList>(*screen.stored(keys::chatBackGroundColor)), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(ui.toasts.size(), 1) << "the chat background says nothing";
}

TEST(AppearanceColours, StoredColourRoundsEachChannel) {
    // 0.5 times 255 is 127.5, which must become 128; cutting off the fraction would give 127.
    EXPECT_EQ(storedColour(QColor::fromRgbF(0.5, 0.0, 1.0)), (QStringList{"128", "0", "255"}));
    EXPECT_EQ(storedColour(QColor(255, 255, 255, 10)), (QStringList{"255", "255", "255"}));
}

TEST(AppearanceText, TextSizeFollowsTheSliderAndIsStoredOnRelease) {
    ScriptedInteraction ui;
    Screen screen({{key(keys::appFontSize), 4.0}});
    // The title shows 16.00 for a stored 4.0, yet the setting itself stays at 4.0, as the check
    // during the drag confirms.
    EXPECT_EQ(screen.appearance->fontSizeTitle(), QStringLiteral("软件字号(16.00)"));
    screen.appearance->dragFontSize(12.345);
    EXPECT_EQ(screen.appearance->fontSizeTitle(), QStringLiteral("软件字号(12.35)"));
    EXPECT_DOUBLE_EQ(screen.settings().appFontSize(), 4.0) << "nothing stored while dragging";
    screen.appearance->releaseFontSize();
    // Only the title is rounded to two decimals; the file keeps the full 12.345.
    EXPECT_DOUBLE_EQ(std::get<double>(*screen.stored(keys::appFontSize)), 12.345);
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("设置成功，重启后生效")});
}

TEST(AppearanceFont, PickedFontIsCopiedAndASetFontCanBeCleared) {
    ScriptedInteraction ui;
    // The picked font is copied below the data root, so the root is moved to a temporary folder
    // before the flow runs.
    DataRoot::set(test::TempHome::makeDir(QStringLiteral("root")));
    QDir().mkpath(dataPath({QStringLiteral("Users")}));
    Screen screen({});
    EXPECT_EQ(screen.appearance->fontTrailing(), QStringLiteral("未配置"));

    ui.queuePickCancel();
    runTask(screen.appearance->fontFlow());
    EXPECT_TRUE(screen.settings().customFont().isEmpty());
    EXPECT_TRUE(ui.toasts.isEmpty());

    const QString source = test::TempHome::makeDir(QStringLiteral("fonts")) + QStringLiteral("/Hand.otf");
    // Any bytes will do, because the flow copies the file without checking that it is a font. The
    // copy is named CustomFont.ttf whatever the source was called.
    test::writeBytes(source, "font bytes");
    ui.queuePick({source});
    runTask(screen.appearance->fontFlow());
    const QString target = dataPath({QStringLiteral("Users"), QStringLiteral("CustomFont.ttf")});
    EXPECT_EQ(test::readBytes(target), QByteArray("font bytes"));
    EXPECT_EQ(screen.settings().customFont(), target);
    EXPECT_EQ(ui.lastToast(), QStringLiteral("设置成功，重启后生效"));
    // The count covers both runs so far: the cancelled pick showed no busy indicator, the copy
    // showed one.
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_FALSE(ui.busyShown());
    EXPECT_EQ(screen.appearance->fontTrailing(), QStringLiteral("已配置"));

    // Once a font is set, the same flow asks whether to clear it instead of opening the picker.
    // Declining keeps the path, accepting empties it.
    ui.queueConfirm(false);
    runTask(screen.appearance->fontFlow());
    EXPECT_EQ(screen.settings().customFont(), target);
    ui.queueConfirm(true);
    runTask(screen.appearance->fontFlow());
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("已设置字体"));
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("老师您已设置字体，是否清除当前设置"));
    EXPECT_TRUE(screen.settings().customFont().isEmpty());
    EXPECT_TRUE(QFile::exists(target)) << "the file is left in place";
    // Still the one toast from the copy; neither answer to the question adds another.
    EXPECT_EQ(ui.toasts.size(), 1);
}

TEST(AppearanceFont, StartLoadClearsAMissingFontAndKeepsTheDefaultFamily) {
    auto loaded = loadSettings({{key(keys::customFont), QStringLiteral("/nowhere/CustomFont.ttf")}});
    EXPECT_EQ(loadCustomFont(*loaded.settings), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_TRUE(loaded.settings->customFont().isEmpty());
    test::waitForFileWrites();  // the clearing write is started, not awaited
    PreferenceStore again(loaded.store->filePath());
    EXPECT_EQ(std::get<QString>(*again.value(key(keys::customFont))), QString());

    // A file that is not a font keeps the default family but the setting.
    const QString junk = test::TempHome::makeDir(QStringLiteral("junk")) + QStringLiteral("/CustomFont.ttf");
    test::writeBytes(junk, "not a font");
    auto withJunk = loadSettings({{key(keys::customFont), junk}});
    EXPECT_EQ(loadCustomFont(*withJunk.settings), QStringLiteral("Noto Sans CJK SC"));
}

TEST(AppearanceFont, ARealFontIsRegisteredAsCustomFont) {
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFile::exists(font)) GTEST_SKIP() << "no TrueType font on this machine";
    auto loaded = loadSettings({{key(keys::customFont), font}});
    EXPECT_EQ(loadCustomFont(*loaded.settings), QStringLiteral("CustomFont"));
    // QFont::substitute returns the name it was given when no substitute exists, so a missing
    // registration would show up here as "customfont".
    EXPECT_EQ(QFont::substitute(QStringLiteral("CustomFont")).toLower(), QStringLiteral("dejavu sans"));
}

// The family a plain text item would draw `text` in with the application's font.
QString drawnFamily(const QString& text) {
    // Lays the text out as a single line, since glyph runs exist only after layout. Their raw font
    // is the face chosen after fallback, not the family asked for. Only the first run is reported,
    // so a text mixing faces is judged by its beginning, and a text without glyphs gives an empty
    // name.
    QTextLayout layout(text, QGuiApplication::font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}

TEST(AppearanceFont, PlainTextDrawsChineseInTheChineseFace) {
    if (!QFontDatabase::families().contains(QString::fromLatin1(defaultFontFamily)))
        GTEST_SKIP() << "the Chinese font is not installed";
    // The application font belongs to the whole process, so it is kept here and put back at the
    // end. The loop uses EXPECT because a failing ASSERT would return before that.
    const QFont before = QGuiApplication::font();
    struct Case {
        QString family;
        QStringList families;
    };
    // The default family stands alone when it is the one chosen. After a custom font it comes
    // second, so Chinese characters the custom font lacks are drawn from it and not from the
    // system's own pick.
    for (const Case& c :
         {Case{QStringLiteral("Noto Sans CJK SC"), {QStringLiteral("Noto Sans CJK SC")}},
          Case{QStringLiteral("CustomFont"), {QStringLiteral("CustomFont"), QStringLiteral("Noto Sans CJK SC")}}}) {
        applyApplicationFont(c.family);
        EXPECT_EQ(QGuiApplication::font().families(), c.families);
        // The size stays the system's.
        EXPECT_EQ(QGuiApplication::font().pointSizeF(), before.pointSizeF());
        // Not the Japanese forms the system's fallback would pick.
        EXPECT_EQ(drawnFamily(QStringLiteral("老师，欢迎回来")), QStringLiteral("Noto Sans CJK SC"))
            << c.family.toStdString();
    }
    QGuiApplication::setFont(before);
}

}  // namespace
