/*
 * Holds preferences in memory on top of a PreferenceStore. load() opens the store, fills m_values
 * key by key from the table of kinds and defaults, then settles the provider configurations and
 * the device identity, which live outside that table, and only then emits loaded(). The getters
 * read m_values alone and never touch the store, so they answer at once but give bare fallbacks
 * until load() has run. set() and remove() change m_values first, emit changed() and then await
 * the store.
 */
#include "store/AppSettings.h"

#include "platform/DebugLog.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace quillo {
namespace {

using Json = nlohmann::ordered_json;

// One row of the key table. load() converts a stored value to kind or drops it, set() rejects a
// value of another kind, and remove() puts fallback back.
struct KeyDef {
    const char* key;
    PrefKind kind;
    std::optional<PrefValue> fallback;  // nullopt: absent by default
};

const Rgb kWhite{255, 255, 255};

// Every key AppSettings holds, with its kind and default. Colours are lists of texts and
// keep their defaults in the colour getters. The older single-provider keys are read only by
// the conversion into aiProviderConfigs and are not listed.
const std::vector<KeyDef>& keyTable() {
    // A fallback must hold exactly the row's kind, because load() copies it without coerce() and
    // the getters check the kind again. An integer 6 as the default of boxRadius would make real()
    // answer 0.0, hence the explicit qint64{0} and 0.0.
    static const std::vector<KeyDef> table = {
        {keys::themeIndex, PrefKind::Integer, PrefValue{qint64{0}}},
        {keys::darkModeOption, PrefKind::Integer, PrefValue{qint64{0}}},
        {keys::useM3Expressive, PrefKind::Boolean, PrefValue{false}},
        {keys::customAppThemeColor, PrefKind::TextList, std::nullopt},
        {keys::backgroundFollowsTheme, PrefKind::Boolean, PrefValue{true}},
        {keys::chatBackGroundColor, PrefKind::TextList, std::nullopt},
        {keys::appFontSize, PrefKind::Real, PrefValue{0.0}},
        {keys::customFont, PrefKind::Text, PrefValue{QString()}},
        {keys::autoSaveMessage, PrefKind::Boolean, PrefValue{false}},
        {keys::replyNotifications, PrefKind::Boolean, PrefValue{true}},
        {keys::customWindowWidth, PrefKind::Real, PrefValue{1228.0}},
        {keys::customWindowHeight, PrefKind::Real, PrefValue{648.0}},
        {keys::applyLandscape, PrefKind::Boolean, PrefValue{true}},
        {keys::studentNameLanguage, PrefKind::Text, PrefValue{QStringLiteral("cn")}},
        {keys::applyStudentFamilyName, PrefKind::Boolean, PrefValue{false}},
        {keys::applyNameReverse, PrefKind::Boolean, PrefValue{false}},
        {keys::customGreetStudent, PrefKind::Integer, std::nullopt},
        {keys::customGreetContent, PrefKind::Text, std::nullopt},
        {keys::boxRadius, PrefKind::Real, PrefValue{6.0}},
        {keys::emojiSize, PrefKind::Real, PrefValue{130.0}},
        {keys::normalBoxColor, PrefKind::TextList, std::nullopt},
        {keys::senseiBoxColor, PrefKind::TextList, std::nullopt},
        {keys::fontColor, PrefKind::TextList, std::nullopt},
        {keys::senseiFontColor, PrefKind::TextList, std::nullopt},
        {keys::aiProviderKey, PrefKind::Text, PrefValue{QStringLiteral("deepseek")}},
        {keys::accountToken, PrefKind::Text, PrefValue{QString()}},
        {keys::accountUsername, PrefKind::Text, PrefValue{QString()}},
        {keys::accountEmail, PrefKind::Text, PrefValue{QString()}},
        {keys::accountServer, PrefKind::Text, PrefValue{QString()}},
        {keys::autoBackup, PrefKind::Boolean, PrefValue{false}},
        {keys::lastAutoBackup, PrefKind::Integer, PrefValue{qint64{0}}},
        {keys::hiddenAccessCode, PrefKind::Text, PrefValue{QStringLiteral("6847")}},
        {keys::workspaceFolders, PrefKind::Text, PrefValue{QStringLiteral("{}")}},
    };
    return table;
}

// The pointer stays valid for the whole run because the table is a function-local static. Keys
// kept outside the table, such as deviceId, give nullptr.
const KeyDef* findKey(const QString& key) {
    for (const KeyDef& def : keyTable())
        if (key == QLatin1String(def.key)) return &def;
    return nullptr;
}

// A stored value of a neighbouring numeric kind is taken as the key's kind (a hand-edited
// Settings.json may hold 1228 for a real); anything else does not fit.
std::optional<PrefValue> coerce(const PrefValue& value, PrefKind wanted) {
    const PrefKind have = kindOf(value);
    if (have == wanted) return value;
    if (wanted == PrefKind::Real && have == PrefKind::Integer)
        return PrefValue{static_cast<double>(std::get<qint64>(value))};
    if (wanted == PrefKind::Integer && have == PrefKind::Real) {
        const double d = std::get<double>(value);
        // Only a whole number converts: 3.0 becomes 3, while 3.5, NaN and infinity do not fit. The
        // bound stays below 2^53, where a double still holds each integer exactly, and keeps the
        // cast within the range of qint64.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15) return PrefValue{static_cast<qint64>(d)};
    }
    return std::nullopt;
}

// Accepts an optional sign and surrounding blanks, so " +12 " gives 12 and "1.5" gives nullopt. A
// run of digits too long for qint64 passes the pattern and is then caught by ok.
std::optional<qint64> parseDecimal(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return v;
}

}  // namespace

// All or nothing: {"76", "91", "112"} gives 76, 91, 112, but {"76", "x", "112"} gives the whole
// fallback, not a mix. Items after the third are ignored.
Rgb readColour(const std::optional<PrefValue>& stored, Rgb fallback) {
    if (!stored || kindOf(*stored) != PrefKind::TextList) return fallback;
    const QStringList& list = std::get<QStringList>(*stored);
    if (list.size() < 3) return fallback;
    Rgb out{};
    for (int i = 0; i < 3; ++i) {
        const auto v = parseDecimal(list.at(i));
        // Checked before the narrowing cast to int. Values outside 0 to 255 are let through here
        // and left for opaqueColour() to wrap.
        if (!v || *v > std::numeric_limits<int>::max() || *v < std::numeric_limits<int>::min()) return fallback;
        out[static_cast<size_t>(i)] = static_cast<int>(*v);
    }
    return out;
}

// The mask keeps each channel within 0 to 255, as QColor needs for a valid colour: 300 becomes 44
// and -1 becomes 255.
QColor opaqueColour(Rgb rgb) { return QColor(rgb[0] & 0xFF, rgb[1] & 0xFF, rgb[2] & 0xFF); }

// Reads nothing yet; load() does that. The store is kept by reference and must outlive this
// object.
AppSettings::AppSettings(PreferenceStore& store, QObject* parent) : QObject(parent), m_store(store) {}

QCoro::Task<void> AppSettings::load() {
    m_store.open();  // throws when the store cannot be read; the start-up reports it
    // Cleared after open(), so a failed open leaves the earlier values in place, and a repeated
    // load() does not carry over keys that have since left the store.
    m_values.clear();
    for (const KeyDef& def : keyTable()) {
        std::optional<PrefValue> value = m_store.value(QString::fromLatin1(def.key));
        if (value) {
            value = coerce(*value, def.kind);
            if (!value) debugLog(QStringLiteral("设置项类型不符，使用默认值: ") + QLatin1String(def.key));
        }
        // A missing value and one of the wrong kind both end here. The default goes into memory
        // only and is not written back; a row without a default leaves its key out of m_values.
        if (!value) value = def.fallback;
        if (value) m_values[QString::fromLatin1(def.key)] = *value;
    }
    co_await loadProviderConfigs();
    co_await establishDeviceIdentity();
    // Set after both awaits, so isLoaded() and the signal also cover the provider configurations
    // and the device identity.
    m_loaded = true;
    emit loaded();
}

QCoro::Task<void> AppSettings::loadProviderConfigs() {
    const QString key = QString::fromLatin1(keys::aiProviderConfigs);
    // The presence of the key marks the conversion as done. A stored value that is not text still
    // counts, and reads as "{}" instead of starting the conversion again.
    if (m_store.contains(key)) {
        const auto stored = m_store.value(key);
        QString configs = QStringLiteral("{}");
        if (stored && kindOf(*stored) == PrefKind::Text) configs = std::get<QString>(*stored);
        m_values[key] = configs;
        co_return;
    }
    auto storedText = [this](const char* name, const QString& fallback) {
        const auto v = m_store.value(QString::fromLatin1(name));
        return v && kindOf(*v) == PrefKind::Text ? std::get<QString>(*v) : fallback;
    };
    const QString providerId = storedText(keys::aiProviderKey, QStringLiteral("deepseek"));
    Json configs = Json::object();
    // The older single-provider values become the entry of the provider chosen then; a missing one
    // turns into empty text.
    configs[providerId.toStdString()] = Json{{"apiKey", storedText(keys::aiProviderApiKey, {}).toStdString()},
                                             {"model", storedText(keys::aiProviderModel, {}).toStdString()},
                                             {"customUrl", storedText(keys::aiProviderCustomUrl, {}).toStdString()},
                                             {"enabled", true}};
    // Skipped when the chosen provider is already "deepseek", since the empty entry would replace
    // the values just converted.
    if (providerId != QLatin1String("deepseek"))
        configs["deepseek"] = Json{{"apiKey", ""}, {"model", ""}, {"customUrl", ""}, {"enabled", true}};
    const QString text = QString::fromStdString(configs.dump(-1, ' ', false));
    m_values[key] = text;
    // The conversion runs once; its write is not awaited.
    [](PreferenceStore& store, QString k, QString v) -> QCoro::Task<void> {
        co_await store.setText(std::move(k), std::move(v));
    }(m_store, key, text);
}

QCoro::Task<void> AppSettings::establishDeviceIdentity() {
    const QString idKey = QString::fromLatin1(keys::deviceId);
    const QString nameKey = QString::fromLatin1(keys::deviceName);
    auto storedText = [this](const QString& key) {
        const auto v = m_store.value(key);
        return v && kindOf(*v) == PrefKind::Text ? std::get<QString>(*v) : QString();
    };
    QString id = storedText(idKey);
    // Covers an absent id and one of another kind as well, since both read as empty text.
    if (id.size() < 12) {
        id = generateDeviceId();
        m_values[idKey] = id;
        co_await m_store.setText(idKey, id);
    }
    m_values[idKey] = id;
    m_platformDescription = computePlatformDescription();
    QString name = storedText(nameKey);
    // Runs after the id is settled, because the default name is built from it. A stored name that
    // is not empty is kept.
    if (name.isEmpty()) {
        name = defaultDeviceName(id);
        m_values[nameKey] = name;
        co_await m_store.setText(nameKey, name);
    }
    m_values[nameKey] = name;
}

QCoro::Task<bool> AppSettings::set(QString key, PrefValue value) {
    // Keys outside the table have no recorded kind and skip this check.
    if (const KeyDef* def = findKey(key); def && kindOf(value) != def->kind) {
        debugLog(QStringLiteral("设置项类型不符: ") + key);
        co_return false;
    }
    // Memory is updated before the signal, so a slot on changed() already reads the new value. The
    // returned flag speaks only for the store's write.
    m_values[key] = value;
    emit changed(key);
    co_return co_await m_store.set(key, std::move(value));
}

// Returns a key to the state load() gives it when the store lacks it: the table's default, or no
// entry at all, in which case the colour getters use their own defaults and the optional getters
// give nullopt.
QCoro::Task<bool> AppSettings::remove(QString key) {
    const KeyDef* def = findKey(key);
    if (def && def->fallback)
        m_values[key] = *def->fallback;
    else
        m_values.erase(key);
    emit changed(key);
    co_return co_await m_store.remove(std::move(key));
}

QString AppSettings::generateDeviceId() {
    static constexpr char digits[] = "0123456789abcdef";
    QString id;
    id.reserve(16);
    auto* random = QRandomGenerator::system();
    // bounded(16) yields 0 to 15, which stays clear of the array's closing zero byte.
    for (int i = 0; i < 16; ++i) id.append(QLatin1Char(digits[random->bounded(16)]));
    return id;
}

QString AppSettings::computePlatformDescription() {
#if defined(Q_OS_WIN)
    const QString name = QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    const QString name = QStringLiteral("macos");
#elif defined(Q_OS_LINUX)
    const QString name = QStringLiteral("linux");
#else
    const QString name = QSysInfo::kernelType().toLower();
#endif
    const QString version = QSysInfo::prettyProductName().trimmed();
    // Without a usable version text the system name stands alone, with no separator after it.
    if (version.isEmpty() || version.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0) return name;
    return name + QStringLiteral(" · ") + version;
}

QString AppSettings::defaultDeviceName(const QString& deviceId) {
#if defined(Q_OS_WIN)
    const QString label = QStringLiteral("Windows 电脑");
#elif defined(Q_OS_MACOS)
    const QString label = QStringLiteral("Mac 电脑");
#else
    const QString label = QStringLiteral("Linux 电脑");
#endif
    // An id of "3fa9c01b77d2e845" on Linux gives "Linux 电脑 · 3fa9c01b".
    return label + QStringLiteral(" · ") + deviceId.left(8);
}

// Gives a copy, so the typed getters below can work on it without holding on to the map.
std::optional<PrefValue> AppSettings::stored(const char* key) const {
    const auto it = m_values.find(QString::fromLatin1(key));
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

// An absent key and a value of another kind both read as 0; the next three getters do the same
// with 0.0, false and empty text.
qint64 AppSettings::integer(const char* key) const {
    const auto v = stored(key);
    return v && kindOf(*v) == PrefKind::Integer ? std::get<qint64>(*v) : 0;
}

double AppSettings::real(const char* key) const {
    const auto v = stored(key);
    return v && kindOf(*v) == PrefKind::Real ? std::get<double>(*v) : 0.0;
}

bool AppSettings::boolean(const char* key) const {
    const auto v = stored(key);
    return v && kindOf(*v) == PrefKind::Boolean && std::get<bool>(*v);
}

QString AppSettings::text(const char* key) const {
    const auto v = stored(key);
    return v && kindOf(*v) == PrefKind::Text ? std::get<QString>(*v) : QString();
}

// load() leaves an unset colour out of m_values, so its default comes from this map. A key not
// listed here falls back to white.
Rgb AppSettings::colour(const char* key) const {
    static const std::map<QString, Rgb> defaults = {
        {QString::fromLatin1(keys::normalBoxColor), Rgb{76, 91, 112}},
        {QString::fromLatin1(keys::senseiBoxColor), Rgb{74, 138, 203}},
        {QString::fromLatin1(keys::fontColor), kWhite},
        {QString::fromLatin1(keys::senseiFontColor), kWhite},
        {QString::fromLatin1(keys::chatBackGroundColor), kWhite},
        {QString::fromLatin1(keys::customAppThemeColor), kWhite},
    };
    const auto it = defaults.find(QString::fromLatin1(key));
    return readColour(stored(key), it == defaults.end() ? kWhite : it->second);
}

QColor AppSettings::customAppThemeColor() const { return opaqueColour(colour(keys::customAppThemeColor)); }
QColor AppSettings::chatBackGroundColor() const { return opaqueColour(colour(keys::chatBackGroundColor)); }

// Stays optional so that a caller can tell an unset value from a stored 0.
std::optional<qint64> AppSettings::customGreetStudent() const {
    const auto v = stored(keys::customGreetStudent);
    if (v && kindOf(*v) == PrefKind::Integer) return std::get<qint64>(*v);
    return std::nullopt;
}

std::optional<QString> AppSettings::customGreetContent() const {
    const auto v = stored(keys::customGreetContent);
    if (v && kindOf(*v) == PrefKind::Text) return std::get<QString>(*v);
    return std::nullopt;
}

}  // namespace quillo
