#include "store/SettingsFile.h"

#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "store/AppSettings.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace quillo {
namespace {

using Json = nlohmann::ordered_json;

// Keys whose values are secrets of this device.
bool isSecretKey(const QString& key) {
    return key == QLatin1String(keys::accountToken) || key == QLatin1String(keys::aiProviderApiKey);
}

// What belongs to this installation and never arrives from another one's settings: its identity,
// the account signed in here and the server that account lives on, and the folders its chats may
// reach.
bool isDeviceKey(const QString& key) {
    for (const char* own : {keys::deviceId, keys::deviceName, keys::accountUsername, keys::accountEmail,
                            keys::accountServer, keys::workspaceFolders})
        if (key == QLatin1String(own)) return true;
    return false;
}

// aiProviderConfigs without the apiKey members; a text that is not an object goes out as is.
QString withoutApiKeys(const QString& configs) {
    try {
        Json parsed = parseBoundedJson(configs.toStdString());
        if (!parsed.is_object()) return configs;
        for (auto& [id, provider] : parsed.items())
            if (provider.is_object()) provider.erase("apiKey");
        return QString::fromStdString(parsed.dump(-1, ' ', false));
    } catch (const std::exception&) {
        return QStringLiteral("{}");
    }
}

// Incoming provider configurations keep this device's API keys where they carry none and still
// send to the address this device's key was given for (a key never follows a provider to another
// address); a provider the incoming text lacks altogether keeps its whole entry when it holds a
// key, or the import would silently take the key away.
// The address a provider entry sends to when it names its own; empty for the preset's address.
std::string addressOf(const Json& provider) {
    const auto url = provider.find("customUrl");
    return url != provider.end() && url->is_string()
               ? QString::fromStdString(url->get<std::string>()).trimmed().toStdString()
               : std::string();
}

QString keepOwnApiKeys(const QString& incoming, const std::optional<PrefValue>& current) {
    if (!current || kindOf(*current) != PrefKind::Text) return incoming;
    try {
        Json in = parseBoundedJson(incoming.toStdString());
        const Json own = parseBoundedJson(std::get<QString>(*current).toStdString());
        if (!in.is_object() || !own.is_object()) return incoming;
        for (auto& [id, provider] : in.items()) {
            if (!provider.is_object()) continue;
            const auto mine = own.find(id);
            if (mine == own.end() || !mine->is_object()) continue;
            const auto ownKey = mine->find("apiKey");
            if (ownKey == mine->end() || !ownKey->is_string() || ownKey->get<std::string>().empty()) continue;
            const auto inKey = provider.find("apiKey");
            const bool keyless = inKey == provider.end() || !inKey->is_string() || inKey->get<std::string>().empty();
            if (keyless && addressOf(provider) == addressOf(*mine)) provider["apiKey"] = *ownKey;
        }
        for (const auto& [id, provider] : own.items()) {
            if (in.contains(id) || !provider.is_object()) continue;
            const auto ownKey = provider.find("apiKey");
            if (ownKey != provider.end() && ownKey->is_string() && !ownKey->get<std::string>().empty())
                in[id] = provider;
        }
        return QString::fromStdString(in.dump(-1, ' ', false));
    } catch (const std::exception&) {
        return incoming;
    }
}

}  // namespace

QByteArray SettingsFile::exportText() {
    Json out = Json::object();
    for (const QString& key : m_store.keys()) {
        if (isSecretKey(key) || key == QLatin1String(keys::workspaceFolders)) continue;
        auto value = m_store.value(key);
        if (!value) continue;
        if (key == QLatin1String(keys::aiProviderConfigs) && kindOf(*value) == PrefKind::Text)
            value = PrefValue{withoutApiKeys(std::get<QString>(*value))};
        out[key.toStdString()] = PreferenceStore::toJson(*value);
    }
    return QByteArray::fromStdString(out.dump(-1, ' ', false));
}

QCoro::Task<void> SettingsFile::exportToFolder(QString folder) {
    try {
        const QByteArray text = exportText();
        const QString users = folder + QStringLiteral("/Users");
        if (!QDir().mkpath(users)) co_return;
        QFile file(users + QStringLiteral("/Settings.json"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) co_return;
        file.write(text);
        file.close();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("导出设置失败: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> SettingsFile::importFromFolder(QString folder) {
    const QString path = folder + QStringLiteral("/Users/Settings.json");
    if (!QFile::exists(path)) co_return;
    try {
        co_await importFromFile(path);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("导入设置失败: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> SettingsFile::importFromFile(QString path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsImportError("无法读取 " + path.toStdString() + ": " + file.errorString().toStdString());
    co_await importText(file.readAll());
}

QCoro::Task<void> SettingsFile::importText(QByteArray text) {
    Json root;
    try {
        root = text.isEmpty() ? Json::object() : parseBoundedJson(text);
    } catch (const std::exception& e) {
        throw SettingsImportError(std::string("Settings.json 无法解析: ") + e.what());
    }
    if (!root.is_object()) throw SettingsImportError("Settings.json 不是对象");
    for (const auto& [name, member] : root.items()) {
        if (member.is_null() || member.is_object()) continue;
        PrefValue value;
        try {
            value = PreferenceStore::fromJson(member);
        } catch (const PreferenceError& e) {
            throw SettingsImportError("Settings.json 的 " + name + ": " + e.what());
        }
        const QString key = QString::fromStdString(name);
        if (isDeviceKey(key)) continue;
        if (isSecretKey(key) && kindOf(value) == PrefKind::Text && std::get<QString>(value).isEmpty() &&
            m_store.contains(key))
            continue;  // an empty secret never replaces this device's own
        if (key == QLatin1String(keys::aiProviderConfigs) && kindOf(value) == PrefKind::Text)
            value = PrefValue{keepOwnApiKeys(std::get<QString>(value), m_store.value(key))};
        if (!co_await m_store.set(key, std::move(value))) throw SettingsImportError("写入设置失败: " + name);
    }
}

}  // namespace quillo
