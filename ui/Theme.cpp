/*
 * Builds the four colour themes and the helpers that derive their colours. Each builder fills a
 * scheme, from fixed literals for pink and blue or from a key colour for dark and custom, then
 * sets bar and surface colours. It ends in finish(), which applies font settings and, on request,
 * the expressive component styling computed from the finished scheme. The rebuilt variants run the
 * same builders with default sizes and no expressive styling, then override bar colours. No state
 * is kept between calls apart from constant colours.
 */
#include "ui/Theme.h"

#include "platform/DebugLog.h"

#include <algorithm>
#include <cmath>

namespace quillo::theme {

namespace {

// Neutrals for the key-based schemes; a higher number is darker, so mixing towards grey200
// lightens most keys while grey800 darkens them.
const QColor grey200(0xEE, 0xEE, 0xEE), grey300(0xE0, 0xE0, 0xE0), grey400(0xBD, 0xBD, 0xBD), grey500(0x9E, 0x9E, 0x9E),
    grey600(0x75, 0x75, 0x75), grey700(0x61, 0x61, 0x61), grey800(0x42, 0x42, 0x42);
const QColor red300(0xE5, 0x73, 0x73), red500(0xF4, 0x43, 0x36);
// darkCard is slightly lighter than darkSurface, which keeps cards distinguishable from the page
// behind them.
const QColor darkSurface(0x1C, 0x1B, 0x1F), darkCard(0x2C, 0x2B, 0x30);

// A mistyped literal still compiles but yields an invalid colour.
QColor hex(const char* text) { return QColor(QString::fromLatin1(text)); }

double linear(double channel) {
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

// The family is always taken over, but a size below 5 leaves the theme's own sizes, so 0 means
// "default". A size of 16 gives bodyLarge 16 and bodyMedium 14.
void applySizes(Theme& theme, const BuildOptions& options) {
    theme.fontFamily = options.fontFamily;
    if (options.appFontSize >= 5) {
        theme.bodyLarge = options.appFontSize;
        theme.bodyMedium = options.appFontSize - 2;
    }
}

// Must run after the scheme is filled, because applyExpressive() copies colours out of it.
void finish(Theme& theme, const BuildOptions& options) {
    applySizes(theme, options);
    if (options.expressive) applyExpressive(theme);
}

QColor orFallback(const QColor& colour, const QColor& fallback) { return colour.isValid() ? colour : fallback; }

int channel(double value) { return static_cast<int>(std::lround(value * 255.0)); }

}  // namespace

// Relative luminance from 0 (black) to 1 (white). Alpha is ignored, so a translucent colour counts
// as if opaque.
double luminance(const QColor& c) {
    const QColor rgb = c.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// Pure green (0.7152) gets dark text, pure red (0.2126) gets white.
QColor onColour(const QColor& c) { return luminance(c) > 0.5 ? black87 : QColor(Qt::white); }

// Replaces the alpha instead of multiplying it. The scale is 0..255, not percent: 100 is about 39%
// opaque.
QColor withAlpha(const QColor& c, int alpha) {
    QColor out = c.toRgb();
    out.setAlpha(std::clamp(alpha, 0, 255));
    return out;
}

// t is the share of b: 0 gives a, 1 gives b. Keep it within 0..1, as channels are not clamped and
// QColor is invalid beyond 0..255. A channel of 0 mixed with grey500 (158) at 0.5 gives 79.
QColor mix(const QColor& a, const QColor& b, double t) {
    const QColor x = a.toRgb(), y = b.toRgb();
    auto lerp = [t](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
    return QColor(lerp(x.red(), y.red()), lerp(x.green(), y.green()), lerp(x.blue(), y.blue()),
                  lerp(x.alpha(), y.alpha()));
}

// Tonal-spot light schemes of the two fixed seeds, from the Material colour utilities.
ColourScheme pinkScheme() {
    ColourScheme s;
    s.primary = hex("#8B4A61"), s.onPrimary = hex("#FFFFFF"), s.primaryContainer = hex("#FFD9E2"),
    s.onPrimaryContainer = hex("#6F3349");
    s.secondary = hex("#74565F"), s.onSecondary = hex("#FFFFFF"), s.secondaryContainer = hex("#FFD9E2"),
    s.onSecondaryContainer = hex("#5A3F47");
    s.tertiary = hex("#7C5635"), s.onTertiary = hex("#FFFFFF"), s.tertiaryContainer = hex("#FFDCC2"),
    s.onTertiaryContainer = hex("#623F20");
    s.error = hex("#BA1A1A"), s.onError = hex("#FFFFFF");
    s.surface = hex("#FFF8F8"), s.onSurface = hex("#22191C"), s.surfaceContainerHighest = hex("#EFDFE1"),
    s.onSurfaceVariant = hex("#514347");
    s.surfaceContainerLow = hex("#FFF0F2"), s.inverseSurface = hex("#372E30"), s.surfaceTint = hex("#8B4A61");
    s.outline = hex("#837377"), s.outlineVariant = hex("#D5C2C6"), s.background = hex("#FFF8F8"),
    s.onBackground = hex("#22191C");
    return s;
}

ColourScheme blueScheme() {
    ColourScheme s;
    s.primary = hex("#206487"), s.onPrimary = hex("#FFFFFF"), s.primaryContainer = hex("#C6E7FF"),
    s.onPrimaryContainer = hex("#004C6B");
    s.secondary = hex("#4F616D"), s.onSecondary = hex("#FFFFFF"), s.secondaryContainer = hex("#D2E5F4"),
    s.onSecondaryContainer = hex("#374955");
    s.tertiary = hex("#62597C"), s.onTertiary = hex("#FFFFFF"), s.tertiaryContainer = hex("#E8DEFF"),
    s.onTertiaryContainer = hex("#4A4263");
    s.error = hex("#BA1A1A"), s.onError = hex("#FFFFFF");
    s.surface = hex("#F6FAFE"), s.onSurface = hex("#181C1F"), s.surfaceContainerHighest = hex("#DFE3E7"),
    s.onSurfaceVariant = hex("#41484D");
    s.surfaceContainerLow = hex("#F0F4F8"), s.inverseSurface = hex("#2C3134"), s.surfaceTint = hex("#206487");
    s.outline = hex("#71787E"), s.outlineVariant = hex("#C1C7CE"), s.background = hex("#F6FAFE"),
    s.onBackground = hex("#181C1F");
    return s;
}

// Only the primary and secondary roles and the highest surface container follow the key; the rest
// stay fixed so that text remains readable on white.
ColourScheme customScheme(const QColor& k) {
    ColourScheme s;
    s.primary = k, s.onPrimary = onColour(k), s.primaryContainer = withAlpha(k, 100),
    s.onPrimaryContainer = onColour(k);
    s.secondary = mix(k, grey500, 0.5), s.onSecondary = onColour(k);
    s.secondaryContainer = mix(k, grey200, 0.7), s.onSecondaryContainer = black87;
    s.tertiary = grey600, s.onTertiary = Qt::white, s.tertiaryContainer = grey300, s.onTertiaryContainer = black87;
    s.error = red500, s.onError = Qt::white;
    s.surface = Qt::white, s.onSurface = black87, s.surfaceContainerHighest = mix(k, grey200, 0.7),
    s.onSurfaceVariant = grey700;
    // surfaceContainerLow and inverseSurface are not assigned in this scheme; applyExpressive()
    // has fallbacks for them.
    s.outline = grey400, s.outlineVariant = grey300, s.background = Qt::white, s.onBackground = Qt::black;
    return s;
}

ColourScheme darkScheme(const QColor& k) {
    ColourScheme s;
    s.primary = k, s.onPrimary = onColour(k), s.primaryContainer = withAlpha(k, 80), s.onPrimaryContainer = onColour(k);
    s.secondary = mix(k, grey500, 0.4), s.onSecondary = black87;
    // Weighted towards the dark grey so the white text set beside it keeps contrast: a key channel
    // of 255 drops to 142.
    s.secondaryContainer = mix(k, grey800, 0.6), s.onSecondaryContainer = Qt::white;
    s.tertiary = grey500, s.onTertiary = Qt::white, s.tertiaryContainer = grey700, s.onTertiaryContainer = Qt::white;
    s.error = red300, s.onError = Qt::black;
    s.surface = darkSurface, s.onSurface = Qt::white, s.surfaceContainerHighest = darkCard,
    s.onSurfaceVariant = grey400;
    s.outline = grey600, s.outlineVariant = grey700, s.background = QColor(0x12, 0x12, 0x12),
    s.onBackground = Qt::white;
    return s;
}

Theme pinkTheme(const BuildOptions& options) {
    Theme t;
    t.name = QStringLiteral("Pink");
    t.scheme = pinkScheme();
    t.appBarBackground = hex("#FF89A1"), t.appBarTitle = Qt::white;
    t.canvas = Qt::white, t.card = Qt::white, t.highlight = hex("#FFBBFF");
    finish(t, options);
    return t;
}

Theme blueTheme(const BuildOptions& options) {
    Theme t;
    t.name = QStringLiteral("Blue");
    t.scheme = blueScheme();
    t.appBarBackground = hex("#00BFFF"), t.appBarTitle = Qt::white;
    t.canvas = Qt::white, t.card = Qt::white, t.highlight = hex("#2196F3");
    finish(t, options);
    return t;
}

Theme darkTheme(const QColor& key, const BuildOptions& options) {
    Theme t;
    t.name = QStringLiteral("Dark");
    t.dark = true;
    t.scheme = darkScheme(key);
    // The key does not colour the bar here; rebuiltDarkTheme() puts it there.
    t.appBarBackground = darkSurface, t.appBarTitle = grey500;
    t.scaffold = darkSurface, t.canvas = darkSurface, t.card = darkCard;
    finish(t, options);
    return t;
}

Theme customTheme(const QColor& key, const BuildOptions& options) {
    Theme t;
    t.name = QStringLiteral("Custom");
    t.scheme = customScheme(key);
    t.appBarBackground = key;
    // A higher threshold than onColour() uses, so white titles survive on fairly bright keys: cyan
    // (0.787) gets white, yellow (0.928) gets black87.
    t.appBarTitle = luminance(key) > 0.9 ? black87 : QColor(Qt::white);
    finish(t, options);
    return t;
}

// Size 0 keeps the default text sizes. The title is chosen again at the 0.5 threshold, so a cyan
// key has a dark title here but a white one from customTheme().
Theme rebuiltCustomTheme(const QColor& key, const QString& fontFamily) {
    Theme t = customTheme(key, BuildOptions{0, fontFamily, false});
    t.appBarTitle = onColour(key);
    return t;
}

Theme rebuiltDarkTheme(const QColor& key, const QString& fontFamily) {
    Theme t = darkTheme(key, BuildOptions{0, fontFamily, false});
    t.appBarBackground = key;
    t.appBarTitle = onColour(key);
    return t;
}

// Changes the scheme as well as the components: surfaceTint is overwritten, and tertiary is filled
// when invalid. Later edits to the scheme do not reach the component colours copied here.
void applyExpressive(Theme& theme) {
    ColourScheme& s = theme.scheme;
    s.surfaceTint = s.primary;
    if (!s.tertiary.isValid()) s.tertiary = s.secondary;
    // With an invalid surfaceContainerLow, collapsed sections and tiles take the plain surface
    // colour.
    const QColor low = orFallback(s.surfaceContainerLow, s.surface);

    ComponentStyle& c = theme.components;
    c.expressive = true;
    c.cardShadow = withAlpha(s.primary, 60), c.cardElevation = 4, c.cardRadius = 16;
    c.navigationElevation = 4, c.navigationIndicatorRadius = 16;
    c.fabElevation = 6, c.fabRadius = 20;
    c.inputRadius = 16, c.dialogRadius = 20;
    // The fallback still contrasts with the page, since onSurface is the text colour: black87 in
    // the custom scheme, white in the dark one.
    c.tooltipColour = orFallback(s.inverseSurface, s.onSurface), c.tooltipRadius = 12;
    c.switchTrackOn = s.primary, c.switchTrackOff = s.surfaceContainerHighest;
    c.expandedBackground = withAlpha(s.secondaryContainer, 60);
    c.collapsedBackground = low;
    c.expandedIcon = orFallback(s.onSecondaryContainer, s.onSecondary);
    c.collapsedIcon = s.onSurfaceVariant;
    c.expandedBorder = withAlpha(s.outlineVariant, 80), c.collapsedBorder = withAlpha(s.outlineVariant, 40);
    c.tileRadius = 12, c.tileColour = withAlpha(low, 60);

    const QColor p = s.primary.toRgb(), q = s.secondary.toRgb();
    debugLog(QStringLiteral("_applyM3Expressive cs.primary R:%1 G:%2 B:%3")
                 .arg(channel(p.redF()))
                 .arg(channel(p.greenF()))
                 .arg(channel(p.blueF())));
    debugLog(QStringLiteral("_applyM3Expressive cs.secondary R:%1 G:%2 B:%3")
                 .arg(channel(q.redF()))
                 .arg(channel(q.greenF()))
                 .arg(channel(q.blueF())));
}

// Numbers without a case, including 0 and negatives, select Pink, so an unknown value still yields
// a usable theme.
Index indexOf(qint64 themeIndex) {
    switch (themeIndex) {
    case 1:
        return Index::Dark;
    case 2:
        return Index::Blue;
    case 99:
        return Index::Custom;
    default:
        return Index::Pink;
    }
}

}  // namespace quillo::theme
