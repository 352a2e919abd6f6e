#pragma once

#include <QColor>
#include <QString>

namespace quillo::theme {

// Material Design 3 colour roles. An invalid colour means the scheme does not have the role;
// readers fall back as the role's comment says.
struct ColourScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError;
    QColor surface, onSurface, surfaceContainerHighest, onSurfaceVariant;
    QColor surfaceContainerLow;  // falls back to surface
    QColor inverseSurface;       // falls back to onSurface
    QColor surfaceTint;          // falls back to primary
    QColor outline, outlineVariant, background, onBackground;
};

// The expressive component styling; zero radii and elevations mean the plain defaults.
struct ComponentStyle {
    bool expressive = false;
    QColor cardShadow;
    double cardElevation = 1, cardRadius = 12;
    double navigationElevation = 0, navigationIndicatorRadius = 16;
    double fabElevation = 6, fabRadius = 16;
    double inputRadius = 4, dialogRadius = 8, tooltipRadius = 4;
    QColor tooltipColour;
    QColor switchTrackOn, switchTrackOff;
    QColor expandedBackground, collapsedBackground, expandedIcon, collapsedIcon;
    QColor expandedBorder, collapsedBorder;
    double tileRadius = 0;
    QColor tileColour;
};

struct Theme {
    QString name;
    bool dark = false;
    ColourScheme scheme;
    QColor appBarBackground, appBarTitle;
    QColor scaffold, canvas, card, highlight;  // invalid: the scheme's surface
    QString fontFamily;
    double bodyLarge = 16, bodyMedium = 14;
    ComponentStyle components;
};

// What every theme takes from the settings at start.
struct BuildOptions {
    double appFontSize = 0;
    QString fontFamily;
    bool expressive = false;
};

inline constexpr double defaultBodyLarge = 16;
inline constexpr double defaultBodyMedium = 14;

// sRGB relative luminance, 0 black to 1 white.
double luminance(const QColor& c);
// Black 87 above luminance 0.5, otherwise white.
QColor onColour(const QColor& c);
QColor withAlpha(const QColor& c, int alpha);
QColor mix(const QColor& a, const QColor& b, double t);

inline const QColor black87 = QColor::fromRgba(0xDD000000);

ColourScheme pinkScheme();
ColourScheme blueScheme();
ColourScheme customScheme(const QColor& key);
ColourScheme darkScheme(const QColor& key);

Theme pinkTheme(const BuildOptions& options);
Theme blueTheme(const BuildOptions& options);
Theme darkTheme(const QColor& key, const BuildOptions& options);
// The start-time Custom theme: app bar title black 87 only for very light colours.
Theme customTheme(const QColor& key, const BuildOptions& options);
// Custom after the user picks a colour: the title follows the plain on-colour rule.
Theme rebuiltCustomTheme(const QColor& key, const QString& fontFamily);
// Dark with the user's colour as key: default text sizes, no expressive styling.
Theme rebuiltDarkTheme(const QColor& key, const QString& fontFamily);

// Writes the two primary/secondary debug lines each time it runs.
void applyExpressive(Theme& theme);

enum class Index { Pink = 0, Dark = 1, Blue = 2, Custom = 99 };
// 1 Dark, 2 Blue, 99 Custom, anything else Pink.
Index indexOf(qint64 themeIndex);

}  // namespace quillo::theme
