/*
 * Gives QML a single object from which to read the colours, font, radii and sizes of the theme in
 * use. Settings come in as a ThemeSettings, the build and apply methods turn them into stored
 * themes and copy one into m_current, and the getters read that copy whenever themeChanged makes
 * the bindings ask again. Until buildThemes has run, only Pink has been built, and the other
 * stored themes are default-constructed. The metric objects stand apart from this: they are
 * created once and stay the same through every switch.
 */
#pragma once

#include "platform/QmlSingletons.h"

#include "ui/Theme.h"
#include "ui/ThemeMetrics.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillo {

// A forward declaration is enough here, as the settings are only taken by reference; the
// implementation includes the real header.
class AppSettings;

// The settings the themes are built from.
struct ThemeSettings {
    // The raw stored number. It goes through theme::indexOf when a theme is looked up.
    qint64 themeIndex = 0;
    // 1 means dark, 2 means follow the platform, and anything else means not dark.
    qint64 darkModeOption = 0;
    // The seed of the custom theme, and of Dark as well while the custom theme is selected.
    QColor customColour;
    // Filled by position in from(): font size, font family, then the expressive switch.
    theme::BuildOptions options;
    static ThemeSettings from(const AppSettings& settings, const QString& fontFamily);
};

// The four themes of the run and the one in use, for QML to draw with. Every switch
// increments the revision, so screens with colours of their own can rebuild.
class AppTheme : public QObject, public ProvidedSingleton<AppTheme> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    Q_PROPERTY(int revision READ revision NOTIFY themeChanged)
    Q_PROPERTY(QString name READ name NOTIFY themeChanged)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY themeChanged)
    Q_PROPERTY(double bodyLarge READ bodyLarge NOTIFY themeChanged)
    Q_PROPERTY(double bodyMedium READ bodyMedium NOTIFY themeChanged)
    Q_PROPERTY(bool expressive READ expressive NOTIFY themeChanged)
    Q_PROPERTY(double cardRadius READ cardRadius NOTIFY themeChanged)
    Q_PROPERTY(double cardElevation READ cardElevation NOTIFY themeChanged)
    Q_PROPERTY(double dialogRadius READ dialogRadius NOTIFY themeChanged)
    Q_PROPERTY(double fabRadius READ fabRadius NOTIFY themeChanged)
    Q_PROPERTY(double tileRadius READ tileRadius NOTIFY themeChanged)
    Q_PROPERTY(double indicatorRadius READ indicatorRadius NOTIFY themeChanged)
    Q_PROPERTY(QColor primary READ primary NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY themeChanged)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY themeChanged)
    Q_PROPERTY(QColor error READ error NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurface READ onSurface NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY themeChanged)
    Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor outline READ outline NOTIFY themeChanged)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY themeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor onBackground READ onBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor appBarTitle READ appBarTitle NOTIFY themeChanged)
    Q_PROPERTY(QColor scaffold READ scaffold NOTIFY themeChanged)
    Q_PROPERTY(QColor canvas READ canvas NOTIFY themeChanged)
    Q_PROPERTY(QColor card READ card NOTIFY themeChanged)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY themeChanged)
    Q_PROPERTY(QColor cardShadow READ cardShadow NOTIFY themeChanged)
    Q_PROPERTY(QColor switchTrackOn READ switchTrackOn NOTIFY themeChanged)
    Q_PROPERTY(QColor switchTrackOff READ switchTrackOff NOTIFY themeChanged)
    Q_PROPERTY(QColor tileColour READ tileColour NOTIFY themeChanged)
    Q_PROPERTY(quillo::ThemeSpacing* spacing READ spacing CONSTANT)
    Q_PROPERTY(quillo::ThemeRadius* radius READ radius CONSTANT)
    Q_PROPERTY(quillo::ThemeSizes* size READ size CONSTANT)
    Q_PROPERTY(quillo::ThemeIconSizes* icon READ icon CONSTANT)
    Q_PROPERTY(quillo::ThemeTextSizes* text READ text CONSTANT)

public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit AppTheme(QObject* parent);

    // Whether the platform currently prefers dark colours; replaceable for tests.
    void setPlatformDarkProbe(std::function<bool()> probe) { m_platformDark = std::move(probe); }
    // Asks the probe if one is set; otherwise compares the lightness of the platform palette's
    // window and text colours.
    bool platformIsDark() const;

    // Builds the four themes and selects the one of themeIndex (start, and after the
    // expressive switch). Does not count as a switch.
    void buildThemes(const ThemeSettings& settings);
    // After the root's first frame: dark mode on, or following a dark platform, means Dark.
    void applyAfterFirstFrame(const ThemeSettings& settings);
    // Chooses the theme for the settings, rebuilding Dark from the user's colour for the
    // custom theme, and switches to it.
    void applyCurrentTheme(const ThemeSettings& settings);
    // After the user picked a new custom colour: rebuilds Custom and Dark from it.
    void applyChosenColour(const QColor& colour, qint64 darkModeOption);

    // The reference points into this object, so a later build or rebuild changes what it shows.
    // Copy the theme to keep it.
    const theme::Theme& themeByIndex(qint64 index) const;
    // Also a live reference: after the next switch it shows the new theme.
    const theme::Theme& current() const { return m_current; }

    // A flag stored together with the theme, not worked out from its colours.
    bool dark() const { return m_dark; }
    int revision() const { return m_revision; }
    QString name() const { return m_current.name; }
    // Comes from the theme in use, not from m_fontFamily, which is kept for rebuilding.
    QString fontFamily() const { return m_current.fontFamily; }
    double bodyLarge() const { return m_current.bodyLarge; }
    double bodyMedium() const { return m_current.bodyMedium; }
    // This and the radii and elevation below come from the theme's component settings, not from
    // its colour scheme.
    bool expressive() const { return m_current.components.expressive; }
    double cardRadius() const { return m_current.components.cardRadius; }
    double cardElevation() const { return m_current.components.cardElevation; }
    double dialogRadius() const { return m_current.components.dialogRadius; }
    double fabRadius() const { return m_current.components.fabRadius; }
    double tileRadius() const { return m_current.components.tileRadius; }
    double indicatorRadius() const { return m_current.components.navigationIndicatorRadius; }
    // The scheme colours below are passed on as the theme holds them. The getters that replace an
    // unset colour are those that test isValid, so a theme that leaves another one unset hands QML
    // an invalid colour.
    QColor primary() const {
        const theme::Theme& t = m_current;
        return t.scheme.primary;
    }
    QColor onPrimary() const {
        const theme::Theme& t = m_current;
        return t.scheme.onPrimary;
    }
    QColor primaryContainer() const {
        const theme::Theme& t = m_current;
        return t.scheme.primaryContainer;
    }
    QColor onPrimaryContainer() const {
        const theme::Theme& t = m_current;
        return t.scheme.onPrimaryContainer;
    }
    QColor secondary() const {
        const theme::Theme& t = m_current;
        return t.scheme.secondary;
    }
    QColor onSecondary() const {
        const theme::Theme& t = m_current;
        return t.scheme.onSecondary;
    }
    QColor secondaryContainer() const {
        const theme::Theme& t = m_current;
        return t.scheme.secondaryContainer;
    }
    QColor onSecondaryContainer() const {
        const theme::Theme& t = m_current;
        return t.scheme.onSecondaryContainer;
    }
    QColor tertiary() const {
        const theme::Theme& t = m_current;
        return t.scheme.tertiary;
    }
    QColor error() const {
        const theme::Theme& t = m_current;
        return t.scheme.error;
    }
    QColor surface() const {
        const theme::Theme& t = m_current;
        return t.scheme.surface;
    }
    QColor onSurface() const {
        const theme::Theme& t = m_current;
        return t.scheme.onSurface;
    }
    // A scheme without this colour falls back to its surface, so what is drawn with it blends into
    // the surface instead of getting an invalid colour.
    QColor surfaceContainerLow() const {
        const theme::Theme& t = m_current;
        return t.scheme.surfaceContainerLow.isValid() ? t.scheme.surfaceContainerLow : t.scheme.surface;
    }
    // Has no fallback of its own, and switchTrackOff falls back on the same scheme colour, so a
    // scheme should set it.
    QColor surfaceContainerHighest() const {
        const theme::Theme& t = m_current;
        return t.scheme.surfaceContainerHighest;
    }
    QColor onSurfaceVariant() const {
        const theme::Theme& t = m_current;
        return t.scheme.onSurfaceVariant;
    }
    QColor outline() const {
        const theme::Theme& t = m_current;
        return t.scheme.outline;
    }
    QColor outlineVariant() const {
        const theme::Theme& t = m_current;
        return t.scheme.outlineVariant;
    }
    QColor background() const {
        const theme::Theme& t = m_current;
        return t.scheme.background;
    }
    QColor onBackground() const {
        const theme::Theme& t = m_current;
        return t.scheme.onBackground;
    }
    // Read from the theme itself rather than its scheme, as is the title colour below, and neither
    // has a fallback.
    QColor appBarBackground() const {
        const theme::Theme& t = m_current;
        return t.appBarBackground;
    }
    QColor appBarTitle() const {
        const theme::Theme& t = m_current;
        return t.appBarTitle;
    }
    // The theme's own colour wins, and the scheme's background stands in when it is unset. Canvas
    // and card work the same way but fall back to the surface.
    QColor scaffold() const {
        const theme::Theme& t = m_current;
        return t.scaffold.isValid() ? t.scaffold : t.scheme.background;
    }
    QColor canvas() const {
        const theme::Theme& t = m_current;
        return t.canvas.isValid() ? t.canvas : t.scheme.surface;
    }
    QColor card() const {
        const theme::Theme& t = m_current;
        return t.card.isValid() ? t.card : t.scheme.surface;
    }
    // Falls back to the primary container, so it follows the scheme even when the theme names no
    // highlight.
    QColor highlight() const {
        const theme::Theme& t = m_current;
        return t.highlight.isValid() ? t.highlight : t.scheme.primaryContainer;
    }
    // Without a colour of its own the shadow is black at 40 of 255, about 16 % opacity.
    QColor cardShadow() const {
        const theme::Theme& t = m_current;
        return t.components.cardShadow.isValid() ? t.components.cardShadow : QColor(0, 0, 0, 40);
    }
    // An unset track takes the primary colour when on and the highest surface container when off,
    // so the two states still come from the scheme.
    QColor switchTrackOn() const {
        const theme::Theme& t = m_current;
        return t.components.switchTrackOn.isValid() ? t.components.switchTrackOn : t.scheme.primary;
    }
    QColor switchTrackOff() const {
        const theme::Theme& t = m_current;
        return t.components.switchTrackOff.isValid() ? t.components.switchTrackOff : t.scheme.surfaceContainerHighest;
    }
    // Transparent is a valid colour, unlike an unset QColor, so a tile without its own colour lets
    // the background show through.
    QColor tileColour() const {
        const theme::Theme& t = m_current;
        return t.components.tileColour.isValid() ? t.components.tileColour : QColor(Qt::transparent);
    }

    // The metric objects belong to this one as QObject children; callers must not delete them.
    // Their properties are CONSTANT and have no change signal, so replacing a pointer at run time
    // would go unnoticed by QML.
    ThemeSpacing* spacing() const { return m_spacing; }
    ThemeRadius* radius() const { return m_radius; }
    ThemeSizes* size() const { return m_size; }
    ThemeIconSizes* icon() const { return m_icon; }
    ThemeTextSizes* text() const { return m_text; }

signals:
    // One signal serves all the changing properties, so a single emission makes every binding to
    // them read again. Emit it only after the theme and its flag have been updated.
    void themeChanged();

private:
    // Turns the dark mode option into a yes or no, asking the platform only when the option says
    // to follow it.
    bool darkWanted(qint64 darkModeOption) const;
    // The common end of the apply methods and the only place that raises the revision.
    void switchTo(const theme::Theme& theme, bool dark);

    // Kept as values, so a switch back to one of them needs no rebuilding.
    theme::Theme m_pink, m_darkTheme, m_blue, m_custom;
    // A copy rather than a pointer into the themes above, which lets those be rebuilt without
    // disturbing what is on screen.
    theme::Theme m_current;
    // Remembered from the last buildThemes, because the later rebuilds of Dark and Custom receive
    // only a colour and need the font as well.
    QString m_fontFamily;
    bool m_dark = false;
    int m_revision = 0;
    // Empty by default, in which case the platform palette decides.
    std::function<bool()> m_platformDark;
    // Created with this object as parent, which ties their lifetime to it and makes them ready
    // before the constructor body runs.
    ThemeSpacing* m_spacing = new ThemeSpacing(this);
    ThemeRadius* m_radius = new ThemeRadius(this);
    ThemeSizes* m_size = new ThemeSizes(this);
    ThemeIconSizes* m_icon = new ThemeIconSizes(this);
    ThemeTextSizes* m_text = new ThemeTextSizes(this);
};

}  // namespace quillo
