/*
 * Serves a fixed table of two tabs as a flat, read-only list model. A row number is an index into
 * the table, so the order of its entries is the order a view shows, and the row count follows the
 * table's size.
 */
#include "shell/HomeTabModel.h"

#include <iterator>

namespace quillo {

namespace {

constexpr struct {
    const char* label;
    const char* picture;
    const char* iconName;
    const char* railName;
} tabs[] = {
    {"消息", "qrc:/assets/images/icon/home_person.png", "mail", "railChats"},
    {"设置", "qrc:/assets/images/icon/home_mes.png", "settings", "railSettings"},
};

}  // namespace

int HomeTabModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a tab, and tabs have no children.
    return parent.isValid() ? 0 : static_cast<int>(std::size(tabs));
}

QVariant HomeTabModel::data(const QModelIndex& index, int role) const {
    // Turns away invalid, out-of-range and child indexes before the row is used as an array index.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& tab = tabs[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        // The labels hold Chinese text, so they need UTF-8 decoding; the other columns are plain
        // ASCII.
        return QString::fromUtf8(tab.label);
    case PictureRole:
        return QString::fromLatin1(tab.picture);
    case IconRole:
        return QString::fromLatin1(tab.iconName);
    case RailNameRole:
        return QString::fromLatin1(tab.railName);
    default:
        return {};
    }
}

QHash<int, QByteArray> HomeTabModel::roleNames() const {
    return {{LabelRole, "label"}, {PictureRole, "picture"}, {IconRole, "iconName"}, {RailNameRole, "railName"}};
}

}  // namespace quillo
