/*
 * Keeps each provider's settings as JSON text in the preferences and asks a provider which models
 * it offers. Configuration reads start from all(), which decodes the current text, while
 * updateConfig merges the given keys and replaces the whole text. For a model list, the base
 * address is normalised and expanded into an ordered list of addresses, which fetchModelList
 * requests one after another until one yields ids. The preset table supplies the fixed addresses
 * and the fallback for unknown ids.
 */
#include "ai/Providers.h"

#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "store/JsonText.h"

#include <QUrl>

#include <chrono>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

// Awaits the store write that enabling the fallback provider started; memory already holds it.
QCoro::Task<void> awaitStoreWrite(QCoro::Task<bool> write) {
    // The task came in by value, so this coroutine's frame owns it and it survives the return of
    // enabledProviders().
    const bool saved = co_await std::move(write);
    if (!saved) debugLog(QStringLiteral("启用默认供应商未能写入设置"));
}

}  // namespace

const std::vector<ProviderPreset>& providerPresets() {
    // Built on first use and kept until the program ends, so the references that providerPreset()
    // hands out stay valid.
    static const std::vector<ProviderPreset> presets = {
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek"), QStringLiteral("https://api.deepseek.com/v1/"),
         QStringLiteral("deepseek-chat")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI"), QStringLiteral("https://api.openai.com/v1/"),
         QStringLiteral("gpt-4o-mini")},
        {QStringLiteral("moonshot"), QStringLiteral("Moonshot Kimi"), QStringLiteral("https://api.moonshot.cn/v1/"),
         QStringLiteral("moonshot-v1-8k")},
        {QStringLiteral("zhipu"), QStringLiteral("智谱 GLM"), QStringLiteral("https://open.bigmodel.cn/api/paas/v4/"),
         QStringLiteral("glm-4-flash")},
        {QStringLiteral("ollama"), QStringLiteral("Ollama（本地）"), QStringLiteral("http://localhost:11434/v1/"),
         QString()},
        {QStringLiteral("lmstudio"), QStringLiteral("LM Studio（本地）"), QStringLiteral("http://localhost:1234/v1/"),
         QString()},
        {QStringLiteral("custom"), QStringLiteral("自定义"), QString(), QString()},
    };
    return presets;
}

const ProviderPreset& providerPreset(const QString& id) {
    for (const ProviderPreset& preset : providerPresets())
        if (preset.id == id) return preset;
    // Relies on deepseek being the first row: reordering the table changes the fallback for
    // unknown ids.
    return providerPresets().front();
}

QString providerBaseAddress(const QString& id, const QString& customUrl) {
    return id == QLatin1String("custom") ? customUrl : providerPreset(id).baseAddress;
}

Json ProviderConfigs::all() const {
    // With exceptions switched off, text that does not parse gives a discarded value, which fails
    // the is_object() test below instead of throwing.
    const Json decoded = Json::parse(utf8(m_settings.aiProviderConfigs()), nullptr, false);
    return decoded.is_object() ? decoded : Json::object();
}

Json ProviderConfigs::config(const QString& id) const {
    const Json configs = all();
    const auto it = configs.find(utf8(id));
    return it != configs.end() && it->is_object() ? *it : Json::object();
}

QString ProviderConfigs::textOf(const QString& id, const char* key) const {
    const Json cfg = config(id);
    const auto it = cfg.find(key);
    // The type test has to come before get<std::string>(), which throws on a number or null.
    return it != cfg.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QCoro::Task<bool> ProviderConfigs::updateConfig(QString id, ProviderConfigUpdate update) {
    // A QCoro task runs at once up to its first suspension, so the read, the merge and the call to
    // set() happen inside the caller's call. A co_await placed between them would let another
    // update run and then be overwritten by this older copy.
    Json configs = all();
    Json cfg = config(id);
    if (update.enabled) cfg["enabled"] = *update.enabled;
    if (update.apiKey) cfg["apiKey"] = utf8(*update.apiKey);
    if (update.customUrl) cfg["customUrl"] = utf8(*update.customUrl);
    if (update.model) cfg["model"] = utf8(*update.model);
    // The merge started from the stored object, so members not named in the update survive.
    // ordered_json leaves an existing id in its place and appends a new one, which fixes the order
    // enabledProviders() reports.
    configs[utf8(id)] = std::move(cfg);
    const QString text = QString::fromStdString(configs.dump(-1, ' ', false));
    PrefValue value(text);
    auto saved = m_settings.set(QString::fromLatin1(keys::aiProviderConfigs), std::move(value));
    co_return co_await std::move(saved);
}

bool ProviderConfigs::isEnabled(const QString& id) const {
    const Json cfg = config(id);
    const auto it = cfg.find("enabled");
    return it != cfg.end() && it->is_boolean() && it->get<bool>();
}

namespace {
QStringList storedEnabled(const Json& configs) {
    QStringList ids;
    // Ids are not compared with the preset table, so an enabled entry under an unknown id is
    // listed and counted too.
    for (const auto& [id, cfg] : configs.items()) {
        if (!cfg.is_object()) continue;
        const auto it = cfg.find("enabled");
        if (it != cfg.end() && it->is_boolean() && it->get<bool>()) ids.append(QString::fromStdString(id));
    }
    return ids;
}
}  // namespace

int ProviderConfigs::enabledCount() const { return static_cast<int>(storedEnabled(all()).size()); }

QStringList ProviderConfigs::enabledProviders() {
    const QStringList ids = storedEnabled(all());
    if (!ids.isEmpty()) return ids;
    // Always leave one provider enabled; memory is updated before the write is awaited.
    ProviderConfigUpdate enable;
    enable.enabled = true;
    // A second call takes the early return above, because the first one has already changed the
    // configuration in memory.
    startFlow(awaitStoreWrite(updateConfig(QStringLiteral("deepseek"), enable)), QStringLiteral("启用默认供应商"));
    return {QStringLiteral("deepseek")};
}

bool isLocalAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return false;
    // host() gives the name in lower case and an IPv6 address without its brackets, so the
    // comparisons need no other spellings. Comparing the whole host keeps out names that merely
    // begin with "localhost".
    const QString host = url.host();
    return host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

std::optional<QString> plainHttpVariant(const QString& address) {
    if (!address.startsWith(QLatin1String("https://")) || !isLocalAddress(address)) return std::nullopt;
    return QStringLiteral("http://") + address.mid(8);
}

QString normaliseBaseAddress(const QString& address) {
    // Trimming comes first because a trailing blank would hide both endings. For example, "
    // host/v1/chat/completions " becomes "host/v1".
    QString base = address.trimmed();
    if (base.endsWith(QLatin1String("/chat/completions"))) base.chop(int(qstrlen("/chat/completions")));
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QStringList modelListAddresses(const QString& baseAddress) {
    const QString base = normaliseBaseAddress(baseAddress);
    if (base.isEmpty()) return {};
    QStringList candidates{base + QStringLiteral("/models")};
    // Covers bases given with or without the version part: "host/v1" yields "host/v1/models" then
    // "host/models", and "host/api" yields "host/api/models" then "host/api/v1/models". A local
    // https base doubles this to four addresses.
    if (base.endsWith(QLatin1String("/v1")))
        candidates.append(base.left(base.size() - 3) + QStringLiteral("/models"));
    else
        candidates.append(base + QStringLiteral("/v1/models"));
    QStringList addresses;
    for (const QString& candidate : candidates) {
        addresses.append(candidate);
        if (auto plain = plainHttpVariant(candidate)) addresses.append(*plain);
    }
    return addresses;
}

// The key and address are copied into the coroutine, but http is a reference and must stay alive
// while a request is pending.
QCoro::Task<std::optional<QStringList>> fetchModelList(HttpClient& http, QString apiKey, QString baseAddress,
                                                       std::chrono::milliseconds timeout) {
    HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    // Without a key the header is left out altogether, rather than sent as "Bearer " with nothing
    // behind it.
    if (!apiKey.isEmpty()) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + apiKey.toUtf8()});
    for (const QString& address : modelListAddresses(baseAddress)) {
        HttpRequest request;
        request.url = QUrl(address);
        request.headers = headers;
        // Both limits apply to each address anew, so the longest possible wait grows with the
        // number of addresses.
        request.connectTimeout = timeout;
        request.receiveTimeout = timeout;
        // The user chose this address; a model server in the local network may well be plain http.
        request.allowPlainHttp = true;
        auto sent = http.send(request);
        const HttpResponse response = co_await std::move(sent);
        // A closed client may be gone already: no further address is tried through it.
        if (response.cancelled) co_return std::nullopt;
        // The test for a present json must precede the dereference, since a body may not have
        // parsed.
        if (response.transportError || response.status != 200 || !response.json || !response.json->is_object())
            continue;
        const auto data = response.json->find("data");
        if (data == response.json->end() || !data->is_array()) continue;
        QStringList ids;
        for (const Json& model : *data) {
            // One malformed entry is skipped without discarding the rest of the list.
            if (!model.is_object()) continue;
            const auto id = model.find("id");
            if (id != model.end() && id->is_string()) ids.append(QString::fromStdString(id->get<std::string>()));
        }
        if (!ids.isEmpty()) co_return ids;
    }
    co_return std::nullopt;
}

}  // namespace quillo
