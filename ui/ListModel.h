#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <vector>

namespace quillo {

// A list model that keeps its own copy of the rows it shows. When the rows are read again, a
// view should keep its place, delegates and animations wherever it can: rows that are the same
// (by key) in the same order are replaced in place and report only the roles that differ; any
// other change resets the model.
class ListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QAbstractListModel::QAbstractListModel;

    // For a part of a model that keeps the model's rows (the chat list's groups): `change` runs
    // between the begin and end calls.
    template <typename Change>
    void insertingRows(int first, int last, Change&& change) {
        beginInsertRows({}, first, last);
        change();
        endInsertRows();
    }
    template <typename Change>
    void removingRows(int first, int last, Change&& change) {
        beginRemoveRows({}, first, last);
        change();
        endRemoveRows();
    }
    template <typename Change>
    void resetting(Change&& change) {
        beginResetModel();
        change();
        endResetModel();
    }
    void rowChanged(int row, const QList<int>& roles) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, roles);
    }

    // Whether `fresh` holds the same rows as `shown`, by `sameKey(a, b)`, in the same order.
    template <typename Row, typename SameKey>
    static bool sameKeys(const std::vector<Row>& shown, const std::vector<Row>& fresh, SameKey sameKey) {
        if (shown.size() != fresh.size()) return false;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (!sameKey(shown[i], fresh[i])) return false;
        return true;
    }

    // Replaces each row of `shown` whose `differingRoles(before, after)` is not empty and reports
    // those roles at `flatRow(i)`, or not at all where that is -1 (a row not shown now).
    // `fresh` holds the same rows as `shown`.
    template <typename Row, typename Roles, typename FlatRow>
    void replaceChangedRows(std::vector<Row>& shown, std::vector<Row>&& fresh, Roles differingRoles, FlatRow flatRow) {
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QList<int> roles = differingRoles(shown[i], fresh[i]);
            if (roles.isEmpty()) continue;
            shown[i] = std::move(fresh[i]);
            if (const int row = flatRow(static_cast<int>(i)); row >= 0) rowChanged(row, roles);
        }
    }

    // The whole update of a plain list: in place when the keys agree, else a reset.
    template <typename Row, typename SameKey, typename Roles>
    void replaceRows(std::vector<Row>& shown, std::vector<Row> fresh, SameKey sameKey, Roles differingRoles) {
        if (!sameKeys(shown, fresh, sameKey)) return resetting([&] { shown = std::move(fresh); });
        replaceChangedRows(shown, std::move(fresh), differingRoles, [](int i) { return i; });
    }
};

}  // namespace quillo
