#pragma once

#include "platform/PreferenceStore.h"

#include <QColor>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <map>
#include <optional>

namespace quillo {

// The one place that knows every preference key, its kind and its default.
namespace keys {
inline constexpr auto themeIndex = "themeIndex";
inline constexpr auto darkModeOption = "darkModeOption";
inline constexpr auto useM3Expressive = "useM3Expressive";
inline constexpr auto customAppThemeColor = "customAppThemeColor";
// The stored key keeps the spelling older files carry.
inline constexpr auto backgroundFollowsTheme = "denpendTheme";
inline constexpr auto chatBackGroundColor = "chatBackGroundColor";
inline constexpr auto appFontSize = "appFontSize";
inline constexpr auto customFont = "customFont";
inline constexpr auto autoSaveMessage = "autoSaveMessage";
// A desktop notification when a reply lands where the user does not see it.
inline constexpr auto replyNotifications = "replyNotifications";
inline constexpr auto customWindowWidth = "customWindowWidth";
inline constexpr auto customWindowHeight = "customWindowHeight";
inline constexpr auto applyLandscape = "applyLandscape";
inline constexpr auto studentNameLanguage = "studentNameLanguage";
inline constexpr auto applyStudentFamilyName = "applyStudentFamilyName";
inline constexpr auto applyNameReverse = "applyNameReverse";
inline constexpr auto customGreetStudent = "customGreetStudent";
inline constexpr auto customGreetContent = "customGreetContent";
inline constexpr auto boxRadius = "boxRadius";
inline constexpr auto emojiSize = "emojiSize";
inline constexpr auto normalBoxColor = "normalBoxColor";
inline constexpr auto senseiBoxColor = "senseiBoxColor";
inline constexpr auto fontColor = "fontColor";
inline constexpr auto senseiFontColor = "senseiFontColor";
inline constexpr auto aiProviderConfigs = "aiProviderConfigs";
inline constexpr auto aiProviderKey = "aiProviderKey";
inline constexpr auto aiProviderApiKey = "aiProviderApiKey";
inline constexpr auto aiProviderModel = "aiProviderModel";
inline constexpr auto aiProviderCustomUrl = "aiProviderCustomUrl";
inline constexpr auto accountToken = "accountToken";
inline constexpr auto accountUsername = "accountUsername";
inline constexpr auto accountEmail = "accountEmail";
// The account server the user chose, "" for the built-in one. A session belongs to the server
// that issued it, so this is never imported: a token must not follow a settings file elsewhere.
inline constexpr auto accountServer = "accountServer";
inline constexpr auto autoBackup = "autoBackup";
inline constexpr auto lastAutoBackup = "lastAutoBackup";
inline constexpr auto deviceId = "deviceId";
inline constexpr auto deviceName = "deviceName";
inline constexpr auto hiddenAccessCode = "hiddenAccessCode";
// The custom workspace folders chosen on this device, as a JSON object of chat id -> folder. A
// conversation's own file may name another folder (it can come from an import or a restore);
// only a folder recorded here is used. Never exported, never imported.
inline constexpr auto workspaceFolders = "workspaceFolders";
}  // namespace keys

// Colours are stored as a list of three decimal texts: red, green, blue.
using Rgb = std::array<int, 3>;

// Reads a stored colour list; the default when it is absent, shorter than three items or
// holds an item that is not a decimal integer.
Rgb readColour(const std::optional<PrefValue>& stored, Rgb fallback);
// The opaque colour of a stored list with each channel taken modulo 256.
QColor opaqueColour(Rgb rgb);

// The in-memory value of every preference, filled once at start. A screen that changes a
// setting calls set(), which updates memory and writes the key.
class AppSettings : public QObject {
    Q_OBJECT
public:
    explicit AppSettings(PreferenceStore& store, QObject* parent = nullptr);

    // Fills every key from the store. Throws PreferenceError when the store cannot be opened.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    // Updates the in-memory value and writes the key; completes with the store's flag.
    QCoro::Task<bool> set(QString key, PrefValue value);
    QCoro::Task<bool> remove(QString key);

    PreferenceStore& store() { return m_store; }

    qint64 themeIndex() const { return integer(keys::themeIndex); }
    qint64 darkModeOption() const { return integer(keys::darkModeOption); }
    bool useM3Expressive() const { return boolean(keys::useM3Expressive); }
    QColor customAppThemeColor() const;
    bool backgroundFollowsTheme() const { return boolean(keys::backgroundFollowsTheme); }
    QColor chatBackGroundColor() const;
    double appFontSize() const { return real(keys::appFontSize); }
    QString customFont() const { return text(keys::customFont); }
    bool autoSaveMessage() const { return boolean(keys::autoSaveMessage); }
    bool replyNotifications() const { return boolean(keys::replyNotifications); }
    double customWindowWidth() const { return real(keys::customWindowWidth); }
    double customWindowHeight() const { return real(keys::customWindowHeight); }
    bool applyLandscape() const { return boolean(keys::applyLandscape); }
    QString studentNameLanguage() const { return text(keys::studentNameLanguage); }
    bool applyStudentFamilyName() const { return boolean(keys::applyStudentFamilyName); }
    bool applyNameReverse() const { return boolean(keys::applyNameReverse); }
    std::optional<qint64> customGreetStudent() const;
    std::optional<QString> customGreetContent() const;
    double boxRadius() const { return real(keys::boxRadius); }
    double emojiSize() const { return real(keys::emojiSize); }
    Rgb normalBoxColor() const { return colour(keys::normalBoxColor); }
    Rgb senseiBoxColor() const { return colour(keys::senseiBoxColor); }
    Rgb fontColor() const { return colour(keys::fontColor); }
    Rgb senseiFontColor() const { return colour(keys::senseiFontColor); }
    QString aiProviderConfigs() const { return text(keys::aiProviderConfigs); }
    QString aiProviderKey() const { return text(keys::aiProviderKey); }
    QString accountToken() const { return text(keys::accountToken); }
    QString accountUsername() const { return text(keys::accountUsername); }
    QString accountEmail() const { return text(keys::accountEmail); }
    QString accountServer() const { return text(keys::accountServer); }
    bool autoBackup() const { return boolean(keys::autoBackup); }
    qint64 lastAutoBackup() const { return integer(keys::lastAutoBackup); }
    QString deviceId() const { return text(keys::deviceId); }
    QString deviceName() const { return text(keys::deviceName); }
    // What the narrow home's hidden dialog accepts.
    QString hiddenAccessCode() const { return text(keys::hiddenAccessCode); }
    QString workspaceFolders() const { return text(keys::workspaceFolders); }
    // Computed at each start, never stored.
    QString platformDescription() const { return m_platformDescription; }

    // The platform description: lower-case system name + " · " + version text.
    static QString computePlatformDescription();
    // "Linux 电脑" etc. + " · " + the first 8 characters of the device id.
    static QString defaultDeviceName(const QString& deviceId);
    // 16 lower-case hexadecimal digits from the system's secure random source.
    static QString generateDeviceId();

signals:
    void changed(const QString& key);
    // Every value was read from the store anew.
    void loaded();

private:
    qint64 integer(const char* key) const;
    double real(const char* key) const;
    bool boolean(const char* key) const;
    QString text(const char* key) const;
    Rgb colour(const char* key) const;
    std::optional<PrefValue> stored(const char* key) const;

    QCoro::Task<void> loadProviderConfigs();
    QCoro::Task<void> establishDeviceIdentity();

    PreferenceStore& m_store;
    std::map<QString, PrefValue> m_values;
    QString m_platformDescription;
    bool m_loaded = false;
};

}  // namespace quillo
