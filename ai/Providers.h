#pragma once

#include "platform/HttpClient.h"
#include "store/AppSettings.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <vector>

namespace quillo {

// One built-in chat-completion service. The table order is the order of every provider list.
struct ProviderPreset {
    QString id;
    QString displayName;
    QString baseAddress;  // "" for the custom provider: the user's own address
    QString defaultModel;
};

const std::vector<ProviderPreset>& providerPresets();
// The preset of that id; unknown ids get the deepseek preset.
const ProviderPreset& providerPreset(const QString& id);
// The custom address for "custom", else the preset's address.
QString providerBaseAddress(const QString& id, const QString& customUrl);

// The keys of a ProviderConfig to set; a key left empty stays as it is.
struct ProviderConfigUpdate {
    std::optional<bool> enabled;
    std::optional<QString> apiKey;
    std::optional<QString> customUrl;
    std::optional<QString> model;
};

// The user's per-provider settings, kept as one compact JSON text in the preference
// aiProviderConfigs. Nothing is cached here: every read decodes the current text, so a change
// made elsewhere (an import, another screen) is seen at once.
class ProviderConfigs {
public:
    explicit ProviderConfigs(AppSettings& settings) : m_settings(settings) {}

    // The whole configuration; a text that is not a JSON object reads as {}.
    nlohmann::ordered_json all() const;
    // A copy of one provider's object; {} when absent or not an object.
    nlohmann::ordered_json config(const QString& id) const;
    // Text members of a provider's object; "" when absent or not text.
    QString apiKey(const QString& id) const { return textOf(id, "apiKey"); }
    QString customUrl(const QString& id) const { return textOf(id, "customUrl"); }
    QString model(const QString& id) const { return textOf(id, "model"); }

    // Sets exactly the given keys and writes the whole configuration back. Memory holds the new
    // text before this returns; the task completes with the preference store's flag.
    QCoro::Task<bool> updateConfig(QString id, ProviderConfigUpdate update);

    // Only the JSON value true counts.
    bool isEnabled(const QString& id) const;
    // Ids whose config is enabled, in stored order. When there is none, deepseek is enabled
    // (its store write is started, not awaited) and ["deepseek"] returned.
    QStringList enabledProviders();
    // How many configs are enabled, as stored (nothing is enabled on the way).
    int enabledCount() const;

private:
    QString textOf(const QString& id, const char* key) const;
    AppSettings& m_settings;
};

// The host is exactly localhost, 127.0.0.1 or ::1.
bool isLocalAddress(const QString& address);
// For an https address on the local machine, the same address over plain http; else nothing.
std::optional<QString> plainHttpVariant(const QString& address);

// Trims, drops one "/chat/completions" ending, then one trailing "/".
QString normaliseBaseAddress(const QString& address);
// Every model-list address to try, in order: each candidate followed by its plain http variant
// when it is a local https address. Empty when the base address normalises to "".
QStringList modelListAddresses(const QString& baseAddress);

// The ids of the provider's models, or nothing. Never fails: every failure tries the next
// address, and an empty list counts as a failure; a cancelled request (the client closing) ends it.
QCoro::Task<std::optional<QStringList>> fetchModelList(HttpClient& http, QString apiKey, QString baseAddress,
                                                       std::chrono::milliseconds timeout = std::chrono::seconds(15));

}  // namespace quillo
