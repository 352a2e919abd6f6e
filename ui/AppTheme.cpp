/*
 * Builds the Pink, Dark, Blue and Custom themes from the settings and decides which one is in use.
 * buildThemes has to come first, because the later calls pick from the themes it stored or rebuild
 * them with the font family it kept. Those calls end in switchTo, which replaces the current theme
 * and tells QML.
 */
#include "ui/AppTheme.h"

#include "store/AppSettings.h"

#include <QGuiApplication>
#include <QPalette>

namespace quillo {

namespace {
const QColor pinkSeed(0xF4, 0x8F, 0xB1);
}

ThemeSettings ThemeSettings::from(const AppSettings& settings, const QString& fontFamily) {
    ThemeSettings out;
    out.themeIndex = settings.themeIndex();
    out.darkModeOption = settings.darkModeOption();
    out.customColour = settings.customAppThemeColor();
    out.options = theme::BuildOptions{settings.appFontSize(), fontFamily, settings.useM3Expressive()};
    return out;
}

AppTheme::AppTheme(QObject* parent) : QObject(parent) {
    // Until the start-up builds the real ones, draw with Pink.
    m_pink = m_current = theme::pinkTheme({});
}

bool AppTheme::platformIsDark() const {
    if (m_platformDark) return m_platformDark();
    // Qt 6.4 has no colour-scheme hint; the platform palette tells the same.
    const QPalette palette = QGuiApplication::palette();
    // A window darker than its own text means a dark platform; equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

void AppTheme::buildThemes(const ThemeSettings& settings) {
    m_fontFamily = settings.options.fontFamily;
    m_pink = theme::pinkTheme(settings.options);
    // Dark grows from the user's colour only when the custom theme is selected, and from the pink
    // seed otherwise.
    const QColor darkKey =
        theme::indexOf(settings.themeIndex) == theme::Index::Custom ? settings.customColour : pinkSeed;
    m_darkTheme = theme::darkTheme(darkKey, settings.options);
    m_blue = theme::blueTheme(settings.options);
    m_custom = theme::customTheme(settings.customColour, settings.options);
    m_current = themeByIndex(settings.themeIndex);
    m_dark = settings.themeIndex == 1;
    emit themeChanged();
}

const theme::Theme& AppTheme::themeByIndex(qint64 index) const {
    switch (theme::indexOf(index)) {
    case theme::Index::Dark:
        return m_darkTheme;
    case theme::Index::Blue:
        return m_blue;
    case theme::Index::Custom:
        return m_custom;
    case theme::Index::Pink:
        break;
    }
    return m_pink;
}

bool AppTheme::darkWanted(qint64 darkModeOption) const {
    // Option 1 forces dark, 2 follows the platform, and other values mean not dark. The platform
    // is asked only for option 2.
    return darkModeOption == 1 || (darkModeOption == 2 && platformIsDark());
}

void AppTheme::applyAfterFirstFrame(const ThemeSettings& settings) {
    if (!darkWanted(settings.darkModeOption)) return;
    switchTo(m_darkTheme, true);
}

void AppTheme::applyCurrentTheme(const ThemeSettings& settings) {
    if (!darkWanted(settings.darkModeOption)) {
        switchTo(themeByIndex(settings.themeIndex), false);
        return;
    }
    if (theme::indexOf(settings.themeIndex) == theme::Index::Custom)
        m_darkTheme = theme::rebuiltDarkTheme(settings.customColour, m_fontFamily);
    switchTo(m_darkTheme, true);
}

void AppTheme::applyChosenColour(const QColor& colour, qint64 darkModeOption) {
    m_custom = theme::rebuiltCustomTheme(colour, m_fontFamily);
    m_darkTheme = theme::rebuiltDarkTheme(colour, m_fontFamily);
    if (darkModeOption == 1)
        switchTo(m_darkTheme, true);
    else
        switchTo(m_custom, false);
}

void AppTheme::switchTo(const theme::Theme& theme, bool dark) {
    // The theme is copied, so rebuilding a stored theme later does not alter the one in use until
    // the next switch. The signal comes last so that its handlers see theme, flag and revision
    // already in agreement.
    m_current = theme;
    m_dark = dark;
    ++m_revision;
    emit themeChanged();
}

}  // namespace quillo
