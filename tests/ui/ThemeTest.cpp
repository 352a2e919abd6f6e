/*
 * Pins the theme code from colour arithmetic up to switching: schemes are derived from a key
 * colour, complete themes are built with font options, and AppTheme holds the built themes and
 * selects one. The expected colours are written out as numbers, so a changed formula or constant
 * shows up here. In the AppTheme cases buildThemes runs before any apply call. It selects a theme
 * without raising the revision, while each applyCurrentTheme or applyChosenColour call raises it
 * by one.
 */
#include <gtest/gtest.h>

#include "support/TestFiles.h"
#include "ui/AppTheme.h"
#include "ui/Theme.h"

#include <QColor>

namespace {

using namespace quillo::theme;
using quillo::AppTheme;
using quillo::ThemeSettings;

// The value is 0xAARRGGBB. fromRgba keeps the alpha byte, which QColor's constructor from a QRgb
// would replace with full opacity.
QColor argb(quint32 value) { return QColor::fromRgba(value); }

TEST(ThemeColours, OnColourFollowsLuminanceAndMixIsPerChannel) {
    EXPECT_DOUBLE_EQ(luminance(Qt::white), 1.0);
    EXPECT_DOUBLE_EQ(luminance(Qt::black), 0.0);
    struct Case {
        QColor colour;
        QColor on;
    };
    // #BBBBBB has luminance ~0.50 (just below); #C0C0C0 ~0.53; #D4D4D4 ~0.66.
    for (const Case& c :
         {Case{QColor("#BBBBBB"), Qt::white}, Case{QColor("#C0C0C0"), black87}, Case{QColor("#D4D4D4"), black87},
          Case{QColor("#F48FB1"), Qt::white}, Case{QColor("#FFFF00"), black87}}) {
        // The change from white to black87 falls between #BBBBBB and #C0C0C0. The light pink
        // #F48FB1 has luminance ~0.42 and so still takes white.
        EXPECT_EQ(onColour(c.colour), c.on) << c.colour.name().toStdString();
    }
    // Half way on each channel: (0+100)/2 = 50, (100+0)/2 = 50, (200+0)/2 = 100.
    EXPECT_EQ(mix(QColor(0, 100, 200), QColor(100, 0, 0), 0.5), QColor(50, 50, 100));
    EXPECT_EQ(mix(QColor(10, 20, 30), QColor(200, 200, 200), 0.0), QColor(10, 20, 30));
    const QColor faded = withAlpha(QColor("#123456"), 100);
    EXPECT_EQ(faded.alpha(), 100);
    // rgb() carries the alpha in its top byte, here 0x64123456, so the mask leaves the colour
    // channels alone.
    EXPECT_EQ(faded.rgb() & 0xFFFFFF, 0x123456u);
}

TEST(ThemeColours, CustomAndDarkSchemesAreBuiltFromTheKey) {
    const QColor k("#3366CC");
    const ColourScheme light = customScheme(k);
    EXPECT_EQ(light.primary, k);
    EXPECT_EQ(light.onPrimary, Qt::white);
    // The key itself at alpha 0x64, which is 100 of 255; the dark scheme below uses 0x50, which is
    // 80.
    EXPECT_EQ(light.primaryContainer, argb(0x643366CC));
    EXPECT_EQ(light.secondary, QColor("#6982B5"));
    EXPECT_EQ(light.secondaryContainer, QColor("#B6C5E4"));
    EXPECT_EQ(light.surfaceContainerHighest, light.secondaryContainer);
    EXPECT_EQ(light.onSurface, black87);
    EXPECT_EQ(light.error, QColor("#F44336"));
    EXPECT_EQ(light.background, Qt::white);
    EXPECT_EQ(light.onBackground, Qt::black);

    const ColourScheme dark = darkScheme(k);
    EXPECT_EQ(dark.primaryContainer, argb(0x503366CC));
    EXPECT_EQ(dark.secondary, QColor("#5E7CBA"));
    // This is not what onColour would choose: #5E7CBA has luminance ~0.20, which would give white.
    EXPECT_EQ(dark.onSecondary, black87);
    EXPECT_EQ(dark.secondaryContainer, QColor("#3C5079"));
    EXPECT_EQ(dark.surface, QColor("#1C1B1F"));
    EXPECT_EQ(dark.surfaceContainerHighest, QColor("#2C2B30"));
    EXPECT_EQ(dark.background, QColor("#121212"));
    EXPECT_EQ(dark.error, QColor("#E57373"));
    EXPECT_EQ(dark.onError, Qt::black);
}

TEST(ThemeBuild, TextSizesComeFromTheSettingFromFiveUp) {
    struct Case {
        double appFontSize;
        double large;
        double medium;
    };
    // Below 5 the setting is ignored and the sizes are 16 and 14. From 5 up it is the large size
    // and the medium one is two less, so 18.5 gives 16.5.
    for (const Case& c : {Case{0, 16, 14}, Case{4.9, 16, 14}, Case{5, 5, 3}, Case{18.5, 18.5, 16.5}}) {
        const BuildOptions options{c.appFontSize, QStringLiteral("Noto Sans CJK SC"), false};
        for (const Theme& t :
             {pinkTheme(options), blueTheme(options), darkTheme(Qt::red, options), customTheme(Qt::red, options)}) {
            EXPECT_DOUBLE_EQ(t.bodyLarge, c.large) << t.name.toStdString() << " at " << c.appFontSize;
            EXPECT_DOUBLE_EQ(t.bodyMedium, c.medium) << t.name.toStdString();
            EXPECT_EQ(t.fontFamily, QStringLiteral("Noto Sans CJK SC"));
        }
    }
}

TEST(ThemeBuild, CustomTitleUsesTheStrictThresholdOnlyAtStart) {
    const QColor k("#D4D4D4");  // luminance ~0.66
    EXPECT_EQ(onColour(k), black87);
    // At start a luminance of 0.66 still gets a white title, while #FAFAFA at ~0.96 gets a dark
    // one; the rebuilt theme agrees with onColour instead.
    EXPECT_EQ(customTheme(k, {}).appBarTitle, Qt::white);
    EXPECT_EQ(rebuiltCustomTheme(k, {}).appBarTitle, black87);
    EXPECT_EQ(customTheme(QColor("#FAFAFA"), {}).appBarTitle, black87);

    const Theme dark = rebuiltDarkTheme(k, QStringLiteral("CustomFont"));
    EXPECT_EQ(dark.appBarBackground, k);
    EXPECT_EQ(dark.appBarTitle, black87);
    EXPECT_EQ(dark.scheme.primary, k);
    EXPECT_EQ(dark.card, QColor("#2C2B30"));
    EXPECT_EQ(dark.fontFamily, QStringLiteral("CustomFont"));
    EXPECT_FALSE(dark.components.expressive);
}

TEST(ThemeBuild, ExpressiveAdjustmentsLogPrimaryAndSecondaryEachRun) {
    quillo::test::CapturedLog log;
    const Theme pink = pinkTheme({0, {}, true});
    EXPECT_TRUE(pink.components.expressive);
    EXPECT_EQ(pink.components.cardShadow, withAlpha(QColor("#8B4A61"), 60));
    EXPECT_DOUBLE_EQ(pink.components.cardRadius, 16);
    EXPECT_DOUBLE_EQ(pink.components.fabRadius, 20);
    EXPECT_EQ(pink.components.switchTrackOff, pink.scheme.surfaceContainerHighest);
    // The explicit schemes have no surface container low: surface stands in.
    const Theme custom = customTheme(QColor("#3366CC"), {0, {}, true});
    EXPECT_EQ(custom.components.collapsedBackground, Qt::white);
    EXPECT_EQ(custom.components.tooltipColour, black87);

    const auto lines = log.lines();
    // Two expressive builds write two lines each, primary before secondary. The assertion ends the
    // case before the indexing below could run past the end.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], QStringLiteral("_applyM3Expressive cs.primary R:139 G:74 B:97"));
    EXPECT_EQ(lines[1], QStringLiteral("_applyM3Expressive cs.secondary R:116 G:86 B:95"));
    EXPECT_EQ(lines[2], QStringLiteral("_applyM3Expressive cs.primary R:51 G:102 B:204"));
    // The plain build does not log.
    (void)pinkTheme({});
    // lines is a copy taken earlier, so the log has to be read again here.
    EXPECT_EQ(log.lines().size(), 4u);
}

ThemeSettings settingsFor(qint64 index, qint64 darkMode, QColor custom = QColor("#3366CC")) {
    ThemeSettings s;
    s.themeIndex = index;
    s.darkModeOption = darkMode;
    s.customColour = custom;
    s.options.fontFamily = QStringLiteral("Noto Sans CJK SC");
    return s;
}

TEST(AppThemeSwitching, ThemeByIndexAndTheStartSelection) {
    AppTheme theme(nullptr);
    theme.buildThemes(settingsFor(0, 0));
    struct Case {
        qint64 index;
        const char* name;
    };
    for (const Case& c :
         {Case{0, "Pink"}, Case{1, "Dark"}, Case{2, "Blue"}, Case{99, "Custom"}, Case{7, "Pink"}, Case{-1, "Pink"}})
        EXPECT_EQ(theme.themeByIndex(c.index).name, QString::fromLatin1(c.name)) << c.index;

    // An older edition's index 1 or 2 still selects its theme.
    theme.buildThemes(settingsFor(1, 0));
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.name(), QStringLiteral("Dark"));
    // With a built-in index the key of Dark is this fixed pink, not the custom colour in the
    // settings.
    EXPECT_EQ(theme.primary(), QColor("#F48FB1"));
    theme.buildThemes(settingsFor(2, 0));
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.primary(), QColor("#206487"));
    EXPECT_EQ(theme.appBarBackground(), QColor("#00BFFF"));
    // The custom theme's Dark takes the user's colour as key.
    theme.buildThemes(settingsFor(99, 0));
    EXPECT_EQ(theme.themeByIndex(1).scheme.primary, QColor("#3366CC"));
    EXPECT_EQ(theme.revision(), 0) << "building is not a switch";
}

TEST(AppThemeSwitching, DarkModeAfterTheFirstFrameAndOnApply) {
    bool platformDark = false;
    AppTheme theme(nullptr);
    // The probe reads platformDark by reference, so the variable is declared before the theme and
    // outlives it.
    theme.setPlatformDarkProbe([&] { return platformDark; });

    struct Case {
        qint64 darkMode;
        bool platform;
        bool dark;
    };
    // Mode 0 keeps the selected theme even on a dark platform, 1 forces Dark even on a light one,
    // and 2 follows the probe.
    for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, false, false}, Case{2, true, true}}) {
        platformDark = c.platform;
        theme.buildThemes(settingsFor(2, c.darkMode));
        theme.applyAfterFirstFrame(settingsFor(2, c.darkMode));
        EXPECT_EQ(theme.dark(), c.dark) << c.darkMode << " platform dark " << c.platform;
        EXPECT_EQ(theme.name(), c.dark ? QStringLiteral("Dark") : QStringLiteral("Blue"));
    }

    // Read after the loop, so only the two applyCurrentTheme calls below count.
    const int before = theme.revision();
    platformDark = false;
    theme.applyCurrentTheme(settingsFor(99, 1, QColor("#00AA00")));
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.primary(), QColor("#00AA00")) << "Dark is rebuilt from the user's colour";
    EXPECT_EQ(theme.appBarBackground(), QColor("#00AA00"));
    theme.applyCurrentTheme(settingsFor(0, 0));
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.primary(), QColor("#8B4A61"));
    EXPECT_EQ(theme.revision(), before + 2);
}

TEST(AppThemeSwitching, ChosenColourRebuildsCustomAndDark) {
    AppTheme theme(nullptr);
    theme.buildThemes(settingsFor(99, 0));
    theme.applyChosenColour(QColor("#D4D4D4"), 0);
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.primary(), QColor("#D4D4D4"));
    // customTheme would give this colour a white title; the dark text is what the rebuilt variant
    // gives.
    EXPECT_EQ(theme.appBarTitle(), black87);
    // Dark takes the new key even while the light theme is the one shown.
    EXPECT_EQ(theme.themeByIndex(1).scheme.primary, QColor("#D4D4D4"));

    theme.applyChosenColour(QColor("#112233"), 1);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(theme.surface(), QColor("#1C1B1F"));
    EXPECT_EQ(theme.primary(), QColor("#112233"));
    EXPECT_EQ(theme.revision(), 2);
}

}  // namespace
