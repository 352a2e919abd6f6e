/*
 * Holds the preferences as one ordered JSON object in memory and mirrors it to a file. Reads, set
 * and remove first go through open(), which loads and checks the file once; clear skips it.
 * fromJson turns a stored value into a PrefValue when it is read, and toJson does the reverse when
 * it is set. An edit changes m_values and then awaits persist(). Load errors throw out of the read
 * methods, while set and remove log them and return false.
 */
#include "platform/PreferenceStore.h"

#include "platform/AtomicFile.h"
#include "platform/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace quillo {

using Json = nlohmann::ordered_json;

// Relies on PrefKind listing its kinds in the same order as the alternatives of PrefValue: a bool
// is alternative 3, which is Boolean.
PrefKind kindOf(const PrefValue& value) { return static_cast<PrefKind>(value.index()); }

PreferenceStore::PreferenceStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString PreferenceStore::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/preferences.json");
}

Json PreferenceStore::toJson(const PrefValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, QString>) {
                return v.toStdString();
            } else if constexpr (std::is_same_v<T, QStringList>) {
                Json list = Json::array();
                for (const QString& item : v) list.push_back(item.toStdString());
                return list;
            } else {
                // Integers, reals and booleans have a native JSON form, so they convert directly.
                return v;
            }
        },
        value);
}

PrefValue PreferenceStore::fromJson(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return value.get<qint64>();
    // The parser marks integers without a minus sign as unsigned, so a stored 5 comes back through
    // this case after a reload, while -5 takes the one above.
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        // Beyond 9223372036854775807 the cast would turn the number negative, so it is refused.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            throw PreferenceError("integer out of range");
        return static_cast<qint64>(u);
    }
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::array: {
        QStringList list;
        for (const auto& item : value) {
            if (!item.is_string()) throw PreferenceError("a list may hold only texts");
            list.append(QString::fromStdString(item.get<std::string>()));
        }
        return list;
    }
    default:
        throw PreferenceError("value of an unsupported kind");
    }
}

void PreferenceStore::open() {
    if (m_open) return;
    QFile file(m_filePath);
    // A missing file is an empty store, not an error; nothing is written until the first edit.
    if (!file.exists()) {
        m_values = Json::object();
        m_open = true;
        return;
    }
    if (!file.open(QIODevice::ReadOnly))
        throw PreferenceError("无法读取偏好设置文件 " + m_filePath.toStdString() + ": " +
                              file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    Json parsed;
    try {
        // The parser throws on empty input, so a blank file is taken as an empty object instead.
        parsed = bytes.trimmed().isEmpty() ? Json::object()
                                           : Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const std::exception& e) {
        throw PreferenceError("偏好设置文件已损坏 " + m_filePath.toStdString() + ": " + e.what());
    }
    if (!parsed.is_object())
        throw PreferenceError("偏好设置文件已损坏 " + m_filePath.toStdString() + ": not an object");
    // Converts each value once just to check it. One bad entry, such as a null, refuses the whole
    // file here, and the message names its key.
    for (const auto& [key, value] : parsed.items()) {
        try {
            (void)fromJson(value);
        } catch (const PreferenceError& e) {
            throw PreferenceError("偏好设置文件已损坏 " + m_filePath.toStdString() + ": " + key + ": " + e.what());
        }
    }
    // Reached only after the checks pass, so a failed load leaves m_values and m_open as they
    // were.
    m_values = std::move(parsed);
    m_open = true;
}

std::optional<PrefValue> PreferenceStore::value(const QString& key) {
    open();
    const auto it = m_values.find(key.toStdString());
    if (it == m_values.end()) return std::nullopt;
    return fromJson(*it);
}

bool PreferenceStore::contains(const QString& key) {
    open();
    return m_values.contains(key.toStdString());
}

QStringList PreferenceStore::keys() {
    open();
    QStringList out;
    for (const auto& [key, value] : m_values.items()) out.append(QString::fromStdString(key));
    return out;
}

QCoro::Task<bool> PreferenceStore::set(QString key, PrefValue value) {
    try {
        // A file that fails to load ends the call before memory or disk is touched, so its content
        // is not overwritten.
        open();
    } catch (const PreferenceError& e) {
        debugLog(QStringLiteral("偏好设置写入失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // Adds the key or replaces its value in place. Memory keeps the change even if the save then
    // returns false.
    m_values[key.toStdString()] = toJson(value);
    co_return co_await persist();
}

QCoro::Task<bool> PreferenceStore::remove(QString key) {
    try {
        open();
    } catch (const PreferenceError& e) {
        debugLog(QStringLiteral("偏好设置写入失败: ") + QString::fromUtf8(e.what()));
        co_return false;
    }
    // Erasing an absent key changes nothing, but the file is still written.
    m_values.erase(key.toStdString());
    co_return co_await persist();
}

QCoro::Task<bool> PreferenceStore::clear() {
    // Clearing also drops a damaged file's content: the store starts over empty.
    m_values = Json::object();
    // Without this the next open() would load the old file over the empty object.
    m_open = true;
    co_return co_await persist();
}

QCoro::Task<bool> PreferenceStore::persist() {
    // The text is taken before the wait, so it holds the values as of this call. The false leaves
    // non-ASCII characters as UTF-8 instead of escaping them.
    const QByteArray text = QByteArray::fromStdString(m_values.dump(-1, ' ', false));
    WriteOptions options;
    options.ownerOnly = true;
    const WriteResult result = co_await writeFileSerialized(m_filePath, text, options);
    if (!result.ok) debugLog(QStringLiteral("偏好设置保存失败: ") + result.error);
    co_return result.ok;
}

}  // namespace quillo
