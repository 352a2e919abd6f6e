#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// The home's actions, declared once for both layouts: the wide home shows each as a tool button
// over the chat list, the narrow home the ones it has room for in its unfolding action button.
// A tap hands the row's `actionName` to HomeScreen::runAction.
class HomeActionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool wideLayout READ wideLayout WRITE setWideLayout NOTIFY wideLayoutChanged)
public:
    enum Role {
        ActionRole = Qt::UserRole + 1,  // "actionName": "aiChat", "save", "addGroup"
        LabelRole,
        PictureRole,     // the wide home's button picture
        IconRole,        // "iconName": the icon (see Icon) drawn when the picture cannot be
        ButtonNameRole,  // the wide home's button name, which automation and tests use
    };
    Q_ENUM(Role)

    explicit HomeActionModel(QObject* parent = nullptr);

    bool wideLayout() const { return m_wide; }
    void setWideLayout(bool wide);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wideLayoutChanged();

private:
    bool m_wide = false;
};

}  // namespace quillo
