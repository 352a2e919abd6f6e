#pragma once

#include "platform/QmlSingletons.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "platform/FlowRunner.h"
#include "platform/PreferenceStore.h"

#include <qcoro/qcorotask.h>

namespace quillo {

class AppSettings;
class AppTheme;

// Registers the user's font under "CustomFont" when its file exists and returns the general
// font family to build the themes with; a missing file clears the setting.
QString loadCustomFont(AppSettings& settings);
inline constexpr auto defaultFontFamily = "Noto Sans CJK SC";
// Makes `family` (then the Chinese default) the application's font, which plain text items use:
// left to the system's default they drew Chinese in the Japanese forms of the fallback font, and
// loaded two more faces of each weight for it.
void applyApplicationFont(const QString& family);

// The appearance screen "软件设置": its own state and every action of its rows.
class Appearance : public QObject, public ProvidedSingleton<Appearance> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int themeIndex READ themeIndex NOTIFY changed)
    Q_PROPERTY(int darkModeOption READ darkModeOption NOTIFY changed)
    Q_PROPERTY(bool darkModeEnabled READ darkModeEnabled NOTIFY changed)
    Q_PROPERTY(bool customColourEnabled READ customColourEnabled NOTIFY changed)
    Q_PROPERTY(bool expressive READ expressive NOTIFY changed)
    Q_PROPERTY(bool autoSave READ autoSave NOTIFY changed)
    Q_PROPERTY(bool replyNotifications READ replyNotifications NOTIFY changed)
    Q_PROPERTY(bool backgroundFollowsTheme READ backgroundFollowsTheme NOTIFY changed)
    Q_PROPERTY(QColor customColour READ customColour NOTIFY changed)
    Q_PROPERTY(QColor chatBackground READ chatBackground NOTIFY changed)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY changed)
    Q_PROPERTY(QString fontSizeTitle READ fontSizeTitle NOTIFY changed)
    Q_PROPERTY(QString fontTrailing READ fontTrailing NOTIFY changed)

public:
    Appearance(AppSettings& settings, AppTheme& theme, QObject* parent = nullptr);

    // The screen opens: its colours and text size start from the settings.
    Q_INVOKABLE void open();

    Q_INVOKABLE void setTheme(int value) { startFlow(setThemeFlow(value), QStringLiteral("设置主题")); }
    Q_INVOKABLE void setDarkMode(int option);
    Q_INVOKABLE void setExpressive(bool on);
    Q_INVOKABLE void setAutoSave(bool on) { startFlow(setAutoSaveFlow(on), QStringLiteral("设置自动保存")); }
    Q_INVOKABLE void setReplyNotifications(bool on);
    Q_INVOKABLE void setBackgroundFollowsTheme(bool on);
    // The colour picker updates the screen's value at every change; the closed dialog commits.
    Q_INVOKABLE void previewCustomColour(const QColor& colour);
    Q_INVOKABLE void commitCustomColour();
    Q_INVOKABLE void previewChatBackground(const QColor& colour);
    Q_INVOKABLE void commitChatBackground();
    Q_INVOKABLE void dragFontSize(double value);
    Q_INVOKABLE void releaseFontSize();
    Q_INVOKABLE void chooseFont() { startFlow(fontFlow(), QStringLiteral("设置字体")); }
    Q_INVOKABLE void openChatStyle();

    // The picker's value labels: mode 0 RGB, 1 HSV, 2 HSL.
    Q_INVOKABLE static QString colourLabel(const QColor& colour, int mode);

    QCoro::Task<void> setThemeFlow(int value);
    QCoro::Task<void> setAutoSaveFlow(bool on);
    QCoro::Task<void> fontFlow();

    int themeIndex() const;
    int darkModeOption() const;
    bool darkModeEnabled() const { return themeIndex() != 0; }
    bool customColourEnabled() const { return themeIndex() == 99; }
    bool expressive() const;
    bool autoSave() const;
    bool replyNotifications() const;
    bool backgroundFollowsTheme() const;
    QColor customColour() const { return m_customColour; }
    QColor chatBackground() const { return m_chatBackground; }
    double fontSize() const { return m_fontSize; }
    QString fontSizeTitle() const;
    QString fontTrailing() const;

    // The general font family of this run (set at start).
    void setFontFamily(const QString& family) { m_fontFamily = family; }
    QString generalFontFamily() const { return m_fontFamily; }

signals:
    void changed();

private:
    void storeWithoutWaiting(const char* key, PrefValue value);
    void applyCurrentTheme();

    AppSettings& m_settings;
    AppTheme& m_theme;
    QString m_fontFamily = QString::fromLatin1(defaultFontFamily);
    QColor m_customColour;
    QColor m_chatBackground;
    double m_fontSize = 16;
};

// The stored form of a colour: three decimal texts, each channel rounded and clamped to 0-255.
QStringList storedColour(const QColor& colour);

}  // namespace quillo
