/*
 * Backs the appearance settings screen and the choice of the application font. Simple options are
 * read straight from the settings, while the two colours and the text size are held as working
 * copies that open() loads, previews and drags change, and commits or releases store. Setters
 * write first and then have the theme rebuilt from the settings, so that order matters. A single
 * changed signal refreshes the bound properties. Flows that wait for a dialog, a file or a write
 * are coroutines.
 */
#include "shell/Appearance.h"

#include "platform/DebugLog.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "ui/AppTheme.h"
#include "ui/Routes.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillo {

namespace {

// The text size the screen starts from when none of 5 or more is stored.
constexpr double defaultTextSize = 16;

}  // namespace

// Failures end at the default family, but they differ in effect: a missing file clears the stored
// path, whereas one that cannot be opened or decoded keeps it and is tried again on the next call.
QString loadCustomFont(AppSettings& settings) {
    const QString fallback = QString::fromLatin1(defaultFontFamily);
    const QString path = settings.customFont();
    if (path.isEmpty()) return fallback;
    QFile file(path);
    if (!file.exists()) {
        // The write is not awaited, so the fallback is returned without knowing whether the
        // clearing was stored.
        auto clearing = settings.set(QString::fromLatin1(keys::customFont), PrefValue{QString()});
        return fallback;
    }
    if (!file.open(QIODevice::ReadOnly)) return fallback;
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    // Qt returns -1 for data it cannot use as a font. The family check also protects
    // families.first() below, which needs a non-empty list.
    if (id < 0 || families.isEmpty()) {
        debugLog(QStringLiteral("自定义字体加载失败: ") + path);
        return fallback;
    }
    // Qt names a font after its own family; the alias lets every screen ask for "CustomFont".
    QFont::insertSubstitution(QStringLiteral("CustomFont"), families.first());
    return QStringLiteral("CustomFont");
}

void applyApplicationFont(const QString& family) {
    QFont font = QGuiApplication::font();
    QStringList families{family};
    // The default is added only behind another family, so "CustomFont" gives two entries and the
    // default itself just one.
    if (family != QLatin1String(defaultFontFamily)) families << QString::fromLatin1(defaultFontFamily);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

QStringList storedColour(const QColor& colour) {
    // Converting first makes the channels readable whatever model the colour was picked in. Alpha
    // is not stored: QColor(255, 128, 0) becomes "255", "128", "0".
    const QColor rgb = colour.toRgb();
    QStringList out;
    for (double channel : {rgb.redF(), rgb.greenF(), rgb.blueF()})
        out << QString::number(std::clamp(static_cast<int>(std::lround(channel * 255.0)), 0, 255));
    return out;
}

Appearance::Appearance(AppSettings& settings, AppTheme& theme, QObject* parent)
    : QObject(parent), m_settings(settings), m_theme(theme) {
    // Relays changes made elsewhere to the settings. The working copies are not reloaded by this;
    // only open() does that.
    connect(&m_settings, &AppSettings::changed, this, &Appearance::changed);
}

void Appearance::open() {
    m_customColour = m_settings.customAppThemeColor();
    m_chatBackground = m_settings.chatBackGroundColor();
    // A stored 5 is kept, while 4.9 gives 16.
    m_fontSize = m_settings.appFontSize() >= 5 ? m_settings.appFontSize() : defaultTextSize;
    emit changed();
}

int Appearance::themeIndex() const { return static_cast<int>(m_settings.themeIndex()); }
int Appearance::darkModeOption() const { return static_cast<int>(m_settings.darkModeOption()); }
bool Appearance::expressive() const { return m_settings.useM3Expressive(); }
bool Appearance::autoSave() const { return m_settings.autoSaveMessage(); }
bool Appearance::replyNotifications() const { return m_settings.replyNotifications(); }
bool Appearance::backgroundFollowsTheme() const { return m_settings.backgroundFollowsTheme(); }

QString Appearance::fontSizeTitle() const {
    return QStringLiteral("软件字号(") + QString::number(m_fontSize, 'f', 2) + QStringLiteral(")");
}

QString Appearance::fontTrailing() const {
    return m_settings.customFont().isEmpty() ? QStringLiteral("未配置") : QStringLiteral("已配置");
}

// For writes whose outcome the caller does not need: the result is dropped, so a failed write goes
// unnoticed here. setThemeFlow awaits its write instead.
void Appearance::storeWithoutWaiting(const char* key, PrefValue value) {
    auto write = m_settings.set(QString::fromLatin1(key), std::move(value));
}

void Appearance::applyCurrentTheme() { m_theme.applyCurrentTheme(ThemeSettings::from(m_settings, m_fontFamily)); }

QCoro::Task<void> Appearance::setThemeFlow(int value) {
    try {
        // Read before the write, since the revert below needs the old value.
        const qint64 previous = m_settings.themeIndex();
        const bool stored = co_await m_settings.set(QString::fromLatin1(keys::themeIndex), PrefValue{qint64(value)});
        if (!stored) {
            // Nothing may change when the choice could not be kept.
            auto revert = m_settings.set(QString::fromLatin1(keys::themeIndex), PrefValue{previous});
            interaction().toast(QStringLiteral("设置失败，请检查软件权限"));
            emit changed();
            co_return;
        }
        emit changed();
        // Theme 0 has no dark mode choice (see darkModeEnabled), so the option goes back to 0.
        // This comes before applyCurrentTheme, which reads it from the settings.
        if (value == 0) storeWithoutWaiting(keys::darkModeOption, qint64(0));
        applyCurrentTheme();
    } catch (const std::exception& e) {
        interaction().toast(QStringLiteral("切换失败，错误信息已复制到粘贴板，请私信作者"));
        interaction().setClipboardText(QString::fromUtf8(e.what()));
    }
}

void Appearance::setDarkMode(int option) {
    storeWithoutWaiting(keys::darkModeOption, qint64(option));
    applyCurrentTheme();
    emit changed();
}

void Appearance::setExpressive(bool on) {
    storeWithoutWaiting(keys::useM3Expressive, on);
    emit changed();
    // The themes themselves depend on this switch, so they are built anew before the current one
    // is applied.
    m_theme.buildThemes(ThemeSettings::from(m_settings, m_fontFamily));
    applyCurrentTheme();
}

QCoro::Task<void> Appearance::setAutoSaveFlow(bool on) {
    // Stays false when switching off, which asks nothing, and when the warning is declined. The
    // signal is sent even then, so a switch already flipped returns to the stored state.
    bool value = false;
    if (on) {
        value = co_await interaction().confirm(
            QStringLiteral("警告！"),
            QStringLiteral("频繁的保存操作可能会造成消息丢失，若出现消息丢失，请立即关闭该设置！"));
    }
    storeWithoutWaiting(keys::autoSaveMessage, value);
    emit changed();
}

void Appearance::setReplyNotifications(bool on) {
    storeWithoutWaiting(keys::replyNotifications, on);
    emit changed();
}

void Appearance::setBackgroundFollowsTheme(bool on) {
    storeWithoutWaiting(keys::backgroundFollowsTheme, on);
    emit changed();
}

void Appearance::previewCustomColour(const QColor& colour) {
    m_customColour = colour.toRgb();
    // Themes use opaque colours, and storedColour would drop the alpha anyway.
    m_customColour.setAlpha(255);
    emit changed();
}

void Appearance::commitCustomColour() {
    storeWithoutWaiting(keys::customAppThemeColor, storedColour(m_customColour));
    // Passes the working colour directly instead of reading it back from the settings.
    m_theme.applyChosenColour(m_customColour, m_settings.darkModeOption());
    interaction().toast(QStringLiteral("主题颜色已应用"));
    emit changed();
}

void Appearance::previewChatBackground(const QColor& colour) {
    m_chatBackground = colour.toRgb();
    m_chatBackground.setAlpha(255);
    emit changed();
}

void Appearance::commitChatBackground() {
    // No signal is needed, as the preview already announced this colour.
    storeWithoutWaiting(keys::chatBackGroundColor, storedColour(m_chatBackground));
}

void Appearance::dragFontSize(double value) {
    // Dragging is limited to 10–20, so 25 becomes 20. A stored 7 passes open() and shows as 7
    // until the first drag.
    m_fontSize = std::clamp(value, 10.0, 20.0);
    emit changed();
}

void Appearance::releaseFontSize() {
    storeWithoutWaiting(keys::appFontSize, m_fontSize);
    interaction().toast(QStringLiteral("设置成功，重启后生效"));
}

QCoro::Task<void> Appearance::fontFlow() {
    if (m_settings.customFont().isEmpty()) {
        const std::optional<QString> picked = co_await interaction().pickFile(QStringLiteral("选择字体文件"), {});
        if (!picked) co_return;
        const QString target = dataPath({QStringLiteral("Users"), QStringLiteral("CustomFont.ttf")});
        {
            // The block ends the busy state and closes both files, flushing the copy, before its
            // path is stored.
            BusyGuard busy;
            QFile source(*picked);
            QFile out(target);
            // The source is opened first: if that fails, the target is never opened and so an
            // earlier copy is not truncated.
            if (!source.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                debugLog(QStringLiteral("字体复制失败: ") + *picked);
                co_return;
            }
            out.write(source.readAll());
        }
        // Stores the path of the copy, so the picked file may later be moved or deleted.
        storeWithoutWaiting(keys::customFont, target);
        interaction().toast(QStringLiteral("设置成功，重启后生效"));
    } else {
        const bool clear = co_await interaction().confirm(QStringLiteral("已设置字体"),
                                                          QStringLiteral("老师您已设置字体，是否清除当前设置"));
        // Only the setting is cleared; the copied file stays on disk.
        if (clear) storeWithoutWaiting(keys::customFont, QString());
    }
    emit changed();
}

void Appearance::openChatStyle() { interaction().navigate(QString::fromLatin1(routes::chatStyle)); }

QString Appearance::colourLabel(const QColor& colour, int mode) {
    switch (mode) {
    case 1: {
        const QColor c = colour.toHsv();
        // Qt reports hue -1 for greys, shown here as 0. Pure red reads H 0°, S 100%, V 100%.
        return QStringLiteral("H %1°  S %2%  V %3%")
            .arg(std::max(c.hsvHue(), 0))
            .arg(qRound(c.hsvSaturationF() * 100))
            .arg(qRound(c.valueF() * 100));
    }
    case 2: {
        const QColor c = colour.toHsl();
        // The same red has a lightness of 50% here, where HSV gives a value of 100%.
        return QStringLiteral("H %1°  S %2%  L %3%")
            .arg(std::max(c.hslHue(), 0))
            .arg(qRound(c.hslSaturationF() * 100))
            .arg(qRound(c.lightnessF() * 100));
    }
    default: {
        // Takes every mode other than 1 and 2, and alone shows alpha: 128 of 255 reads 50%.
        const QColor c = colour.toRgb();
        return QStringLiteral("R %1  G %2  B %3  A %4%")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(qRound(c.alphaF() * 100));
    }
    }
}

}  // namespace quillo
