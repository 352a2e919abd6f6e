/*
 * Serves a fixed table of actions as list rows, the whole table in the wide layout and only the
 * entries flagged narrow otherwise; rowCount and data must filter alike, or rows and contents
 * drift apart.
 */
#include "chat/HomeActionModel.h"

namespace quillo {

namespace {

// Table order is row order. Only label is decoded as UTF-8, the other strings as Latin-1, so
// non-ASCII text belongs in label alone.
constexpr struct {
    const char* action;
    const char* label;
    const char* picture;
    const char* iconName;
    const char* buttonName;
    bool narrow;  // also in the narrow home's action button, which unfolds into two
} actions[] = {
    {"aiChat", "AI聊天", "qrc:/assets/images/chattools/ai_btn.png", "smart_toy", "aiButton", true},
    {"save", "保存消息记录", "qrc:/assets/images/chattools/save_btn.png", "save", "saveButton", false},
    {"addGroup", "添加分组", "qrc:/assets/images/chattools/group_add_btn.png", "group_add", "groupAddButton", true},
};

}  // namespace

HomeActionModel::HomeActionModel(QObject* parent) : QAbstractListModel(parent) {}

void HomeActionModel::setWideLayout(bool wide) {
    if (wide == m_wide) return;
    // A reset, because the switch changes rows in the middle: addGroup is row 2 when wide but row
    // 1 when narrow.
    beginResetModel();
    m_wide = wide;
    endResetModel();
    emit wideLayoutChanged();
}

int HomeActionModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    int count = 0;
    // The condition groups as (m_wide || action.narrow), giving 3 rows wide and 2 narrow.
    for (const auto& action : actions) count += m_wide || action.narrow ? 1 : 0;
    return count;
}

QVariant HomeActionModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    int left = index.row();
    for (const auto& action : actions) {
        if (!m_wide && !action.narrow) continue;
        // Counts down over shown entries only: for narrow row 1, aiChat uses up the count, save is
        // skipped above and addGroup answers.
        if (left-- > 0) continue;
        switch (role) {
        case ActionRole:
            return QString::fromLatin1(action.action);
        case Qt::DisplayRole:
        case LabelRole:
            return QString::fromUtf8(action.label);
        case PictureRole:
            return QString::fromLatin1(action.picture);
        case IconRole:
            return QString::fromLatin1(action.iconName);
        case ButtonNameRole:
            return QString::fromLatin1(action.buttonName);
        default:
            return {};
        }
    }
    return {};
}

QHash<int, QByteArray> HomeActionModel::roleNames() const {
    return {{ActionRole, "actionName"},
            {LabelRole, "label"},
            {PictureRole, "picture"},
            {IconRole, "iconName"},
            {ButtonNameRole, "buttonName"}};
}

}  // namespace quillo
