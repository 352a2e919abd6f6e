#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// The home's two places, declared once for both layouts: the wide home's rail and the narrow
// home's bottom bar show the same tabs in the same order.
class HomeTabModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
public:
    enum Role {
        LabelRole = Qt::UserRole + 1,  // "消息", "设置"
        PictureRole,                   // the rail's picture
        IconRole,                      // "iconName": the bottom bar's icon, and the rail's without its picture
        RailNameRole,                  // the rail button's name, which automation and tests use
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
};

}  // namespace quillo
