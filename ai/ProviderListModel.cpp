/*
 * Presents the provider presets as list rows and writes the user's changes to their
 * configurations. A row number indexes both the preset list and m_rows, so the two must keep the
 * same length and order; m_rows holds what belongs to the screen, such as typed text and fetched
 * models, while m_configs holds the stored values. The public slots start coroutine flows that
 * change the configuration, announce the affected roles and then wait for the write. Opening the
 * page fills in missing configurations and resets the rows before they are edited.
 */
#include "ai/ProviderListModel.h"

#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"
#include "platform/HttpClient.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"

#include <QPointer>

namespace quillo {

namespace {

// Ids compared with the presets' ids: the first marks the row whose CustomAddressRole is true, the
// second names the provider switched on when none is.
const QString kCustomId = QStringLiteral("custom");
const QString kFallbackId = QStringLiteral("deepseek");

}  // namespace

ProviderListModel::ProviderListModel(AppSettings& settings, HttpClient& http, QObject* parent)
    : QAbstractListModel(parent), m_settings(settings), m_http(http), m_configs(m_settings),
      m_rows(providerPresets().size()) {}

ProviderListModel::~ProviderListModel() = default;

// A flat list: a valid parent has no children.
int ProviderListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

const ProviderPreset& ProviderListModel::presetAt(int row) const { return providerPresets().at(size_t(row)); }

// The configured model wins and the preset's own is used when none is configured. The result can
// still be empty if the preset names none, which DefaultModelLineRole shows as "未设置".
QString ProviderListModel::defaultModel(int row) const {
    const QString configured = m_configs.model(presetAt(row).id);
    return configured.isEmpty() ? presetAt(row).defaultModel : configured;
}

QVariant ProviderListModel::data(const QModelIndex& index, int role) const {
    // Rejects foreign, out-of-range and child indexes, so the row can be used below without a
    // further check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const int row = index.row();
    const ProviderPreset& preset = presetAt(row);
    const Row& state = m_rows[size_t(row)];
    switch (role) {
    case Qt::DisplayRole:
    case DisplayNameRole:
        return preset.displayName;
    case ProviderIdRole:
        return preset.id;
    case BaseAddressRole:
        return preset.baseAddress;
    case SecondLineRole:
        // Without a preset address the line stays empty, even for an enabled provider.
        if (preset.baseAddress.isEmpty()) return QString();
        return m_configs.isEnabled(preset.id) ? QStringLiteral("已启用 · ") + preset.baseAddress : preset.baseAddress;
    case ProviderEnabledRole:
        return m_configs.isEnabled(preset.id);
    // The stored key, which is trimmed when edited here, whereas KeyInputRole gives the text
    // exactly as typed. Custom address and UrlInputRole differ in the same way.
    case ApiKeyRole:
        return m_configs.apiKey(preset.id);
    case CustomUrlRole:
        return m_configs.customUrl(preset.id);
    case ConfiguredModelRole:
        return m_configs.model(preset.id);
    case DefaultModelRole:
        return defaultModel(row);
    case DefaultModelLineRole: {
        const QString model = defaultModel(row);
        return QStringLiteral("默认模型：") + (model.isEmpty() ? QStringLiteral("未设置") : model);
    }
    case CustomAddressRole:
        return preset.id == kCustomId;
    case ExpandedRole:
        return state.expanded;
    case KeyInputRole:
        return state.keyInput;
    case UrlInputRole:
        return state.urlInput;
    case KeyShownRole:
        return state.keyShown;
    case FetchingRole:
        return state.fetching;
    case ModelsRole:
        return state.models;
    default:
        return {};
    }
}

QHash<int, QByteArray> ProviderListModel::roleNames() const {
    return {
        {ProviderIdRole, "providerId"},
        {DisplayNameRole, "displayName"},
        {BaseAddressRole, "baseAddress"},
        {SecondLineRole, "secondLine"},
        {ProviderEnabledRole, "providerEnabled"},
        {ApiKeyRole, "apiKey"},
        {CustomUrlRole, "customUrl"},
        {ConfiguredModelRole, "configuredModel"},
        {DefaultModelRole, "defaultModel"},
        {DefaultModelLineRole, "defaultModelLine"},
        {CustomAddressRole, "customAddress"},
        {ExpandedRole, "expanded"},
        {KeyInputRole, "keyInput"},
        {UrlInputRole, "urlInput"},
        {KeyShownRole, "keyShown"},
        {FetchingRole, "fetching"},
        {ModelsRole, "models"},
    };
}

QString ProviderListModel::summary() const {
    // Counting first keeps the read free of the fallback's write.
    QStringList names;
    // With nothing enabled the list stays empty and the text reads "已启用（0 家）：".
    if (m_configs.enabledCount() > 0) {
        ProviderConfigs configs(m_settings);
        for (const QString& id : configs.enabledProviders()) names << providerPreset(id).displayName;
    }
    // The count is filled in before the names are appended, so a name containing a percent sign is
    // not taken for a placeholder.
    return QStringLiteral("已启用（%1 家）：").arg(names.size()) + names.join(QStringLiteral("、"));
}

// An empty role list tells views that any role may have changed.
void ProviderListModel::rowChanged(int row, const QList<int>& roles) {
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
}

// Waits for a write and logs a failure; the value already changed in memory is not rolled back. It
// uses no member, before or after the wait.
QCoro::Task<void> ProviderListModel::awaitSave(QCoro::Task<bool> save) {
    const bool saved = co_await std::move(save);
    if (!saved) debugLog(QStringLiteral("供应商配置未能写入设置"));
}

void ProviderListModel::open() { startFlow(openFlow(), QStringLiteral("打开模型供应商")); }

QCoro::Task<void> ProviderListModel::openFlow() {
    // Update config changes memory before it suspends, so every row reads the new state at once
    // and the writes are awaited together afterwards.
    std::vector<QCoro::Task<bool>> saves;
    for (const ProviderPreset& preset : providerPresets()) {
        // Existing configurations are left alone. When none exists yet, the fallback provider gets
        // an enabled one and the others get disabled ones, so the count checked below is 1.
        if (!m_configs.config(preset.id).empty()) continue;
        ProviderConfigUpdate update;
        update.enabled = preset.id == kFallbackId;
        saves.push_back(m_configs.updateConfig(preset.id, update));
    }
    // Configs that all say "off" would leave nothing to chat with.
    if (m_configs.enabledCount() == 0) {
        ProviderConfigUpdate update;
        update.enabled = true;
        saves.push_back(m_configs.updateConfig(kFallbackId, update));
    }
    // The reset comes after the configuration updates because the rows copy the key and address
    // from them. It also folds the rows, hides the keys and drops fetched model lists.
    beginResetModel();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const QString& id = providerPresets()[i].id;
        m_rows[i] = Row{};
        m_rows[i].keyInput = m_configs.apiKey(id);
        m_rows[i].urlInput = m_configs.customUrl(id);
    }
    endResetModel();
    emit summaryChanged();
    for (QCoro::Task<bool>& save : saves) {
        auto saving = awaitSave(std::move(save));
        co_await std::move(saving);
    }
}

void ProviderListModel::toggleExpanded(int row) {
    if (!validRow(row)) return;
    m_rows[size_t(row)].expanded = !m_rows[size_t(row)].expanded;
    rowChanged(row, {ExpandedRole});
}

void ProviderListModel::toggleKeyShown(int row) {
    if (!validRow(row)) return;
    m_rows[size_t(row)].keyShown = !m_rows[size_t(row)].keyShown;
    rowChanged(row, {KeyShownRole});
}

void ProviderListModel::setProviderEnabled(int row, bool on) {
    startFlow(setEnabledFlow(row, on), on ? QStringLiteral("启用供应商") : QStringLiteral("停用供应商"));
}

QCoro::Task<void> ProviderListModel::setEnabledFlow(int row, bool on) {
    if (!validRow(row)) co_return;
    const ProviderPreset& preset = presetAt(row);
    // Switching off needs at least two enabled providers: with 2 the change goes through and
    // leaves 1, with 1 it is refused. This keeps the rule openFlow() establishes.
    if (!on && m_configs.enabledCount() < 2) {
        interaction().toast(QStringLiteral("至少需要启用一家供应商"));
        // The switch moved under the finger; the row puts it back.
        rowChanged(row, {ProviderEnabledRole});
        co_return;
    }
    ProviderConfigUpdate update;
    update.enabled = on;
    auto save = m_configs.updateConfig(preset.id, update);
    // Sent for the whole row because the enabled state shows in more than one role: the switch and
    // the "已启用" prefix of the second line.
    rowChanged(row);
    emit summaryChanged();
    interaction().toast((on ? QStringLiteral("已启用 ") : QStringLiteral("已停用 ")) + preset.displayName);
    auto saving = awaitSave(std::move(save));
    co_await std::move(saving);
}

void ProviderListModel::editApiKey(int row, const QString& text) {
    startFlow(editApiKeyFlow(row, text), QStringLiteral("保存 API Key"));
}

// The text is taken by value because the coroutine can outlive the caller's string. The row keeps
// it untrimmed so that the field does not change while typing: "abc " stays in the field and "abc"
// is stored.
QCoro::Task<void> ProviderListModel::editApiKeyFlow(int row, QString text) {
    if (!validRow(row)) co_return;
    m_rows[size_t(row)].keyInput = text;
    ProviderConfigUpdate update;
    update.apiKey = text.trimmed();
    auto save = m_configs.updateConfig(presetAt(row).id, update);
    rowChanged(row, {KeyInputRole, ApiKeyRole});
    auto saving = awaitSave(std::move(save));
    co_await std::move(saving);
}

void ProviderListModel::editCustomUrl(int row, const QString& text) {
    startFlow(editCustomUrlFlow(row, text), QStringLiteral("保存 API 基础地址"));
}

QCoro::Task<void> ProviderListModel::editCustomUrlFlow(int row, QString text) {
    if (!validRow(row)) co_return;
    m_rows[size_t(row)].urlInput = text;
    ProviderConfigUpdate update;
    // Trimmed because fetchModelsFlow() builds the request address from the stored value, not from
    // the typed one.
    update.customUrl = text.trimmed();
    auto save = m_configs.updateConfig(presetAt(row).id, update);
    rowChanged(row, {UrlInputRole, CustomUrlRole});
    auto saving = awaitSave(std::move(save));
    co_await std::move(saving);
}

void ProviderListModel::fetchModels(int row) { startFlow(fetchModelsFlow(row), QStringLiteral("获取模型列表")); }

QCoro::Task<void> ProviderListModel::fetchModelsFlow(int row) {
    // The fetching flag also serves as a lock: a second tap on the same row does nothing until the
    // answer has cleared it. Different rows can fetch at the same time.
    if (!validRow(row) || m_rows[size_t(row)].fetching) co_return;
    const ProviderPreset& preset = presetAt(row);
    m_rows[size_t(row)].fetching = true;
    rowChanged(row, {FetchingRole});
    const QString name = preset.displayName;
    // Key and address are read before the wait, so an edit made meanwhile takes effect with the
    // next fetch.
    const QString base = providerBaseAddress(preset.id, m_configs.customUrl(preset.id));
    QPointer<ProviderListModel> page(this);
    auto fetching = fetchModelList(m_http, m_configs.apiKey(preset.id), base);
    const std::optional<QStringList> models = co_await std::move(fetching);
    // The page may have been closed while the provider answered.
    if (!page) co_return;
    Row& state = m_rows[size_t(row)];
    state.fetching = false;
    // A failed fetch empties the row's list rather than keeping the previous one. An answer with
    // no models is still a success and is reported with a count of 0.
    state.models = models.value_or(QStringList());
    rowChanged(row, {FetchingRole, ModelsRole});
    if (models)
        interaction().toast(name + QStringLiteral(" 模型列表已更新（%1 个）").arg(models->size()));
    else
        interaction().toast(name + QStringLiteral("：获取模型列表失败，请检查 API Key 与地址"));
}

void ProviderListModel::chooseModel(int row, const QString& model) {
    startFlow(chooseModelFlow(row, model), QStringLiteral("设置默认模型"));
}

// The name is stored as given, without a check against the fetched list. Three roles are announced
// because the default model and its line both derive from the configured one.
QCoro::Task<void> ProviderListModel::chooseModelFlow(int row, QString model) {
    if (!validRow(row)) co_return;
    const ProviderPreset& preset = presetAt(row);
    ProviderConfigUpdate update;
    update.model = model;
    auto save = m_configs.updateConfig(preset.id, update);
    rowChanged(row, {ConfiguredModelRole, DefaultModelRole, DefaultModelLineRole});
    interaction().toast(preset.displayName + QStringLiteral(" 默认模型已设为 ") + model);
    auto saving = awaitSave(std::move(save));
    co_await std::move(saving);
}

}  // namespace quillo
