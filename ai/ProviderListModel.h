#pragma once

#include "ai/Providers.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <vector>

namespace quillo {

class AppSettings;
class HttpClient;

// The provider settings page "模型供应商": one row per preset in table order, the enabled
// summary and every action of the page. What the user typed and the fetched model lists live
// only as long as this object (the page).
class ProviderListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made for a page by AiPages")
    Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)
    Q_PROPERTY(int count READ count CONSTANT)
public:
    enum Role {
        ProviderIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        BaseAddressRole,      // the preset's address; "" for the custom provider
        SecondLineRole,       // "已启用 · " + address, the address alone, or "" (custom)
        ProviderEnabledRole,  // only a stored true counts
        ApiKeyRole,           // as stored
        CustomUrlRole,        // as stored
        ConfiguredModelRole,  // the stored `model`, "" when none
        DefaultModelRole,     // configured model, else the preset's default, else ""
        DefaultModelLineRole,
        CustomAddressRole,  // the entry has the address input
        ExpandedRole,
        KeyInputRole,  // the key input's text as typed (the store keeps it trimmed)
        UrlInputRole,  // likewise the address input
        KeyShownRole,  // the key input shows its text instead of dots
        FetchingRole,
        ModelsRole,  // the model ids fetched in this visit, [] before
    };
    Q_ENUM(Role)

    // `settings` and `http` must outlive the model.
    ProviderListModel(AppSettings& settings, HttpClient& http, QObject* parent = nullptr);
    ~ProviderListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rowCount(); }
    // "已启用（n 家）：" + display names joined with "、", in stored order.
    QString summary() const;

    // The page opened: providers without a config get one (only deepseek enabled), the inputs
    // start from the stored texts. Memory holds the configs before the first suspension.
    Q_INVOKABLE void open();
    Q_INVOKABLE void toggleExpanded(int row);
    Q_INVOKABLE void toggleKeyShown(int row);
    Q_INVOKABLE void setProviderEnabled(int row, bool on);
    Q_INVOKABLE void editApiKey(int row, const QString& text);
    Q_INVOKABLE void editCustomUrl(int row, const QString& text);
    Q_INVOKABLE void fetchModels(int row);
    Q_INVOKABLE void chooseModel(int row, const QString& model);

    // The awaitable forms (tests); each completes when its store write has.
    QCoro::Task<void> openFlow();
    QCoro::Task<void> setEnabledFlow(int row, bool on);
    QCoro::Task<void> editApiKeyFlow(int row, QString text);
    QCoro::Task<void> editCustomUrlFlow(int row, QString text);
    QCoro::Task<void> fetchModelsFlow(int row);
    QCoro::Task<void> chooseModelFlow(int row, QString model);

signals:
    void summaryChanged();

private:
    struct Row {
        QString keyInput;
        QString urlInput;
        bool expanded = false;
        bool keyShown = false;
        bool fetching = false;
        QStringList models;
    };
    const ProviderPreset& presetAt(int row) const;
    bool validRow(int row) const { return row >= 0 && row < rowCount(); }
    void rowChanged(int row, const QList<int>& roles = {});
    QString defaultModel(int row) const;
    QCoro::Task<void> awaitSave(QCoro::Task<bool> save);

    AppSettings& m_settings;
    HttpClient& m_http;
    ProviderConfigs m_configs;
    std::vector<Row> m_rows;
};

}  // namespace quillo
