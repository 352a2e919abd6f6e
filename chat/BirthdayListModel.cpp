/*
 * Presents the catalogue's upcoming birthdays as a flat list for QML. Setting a catalogue, or a
 * replacement signal from it, leads to reset, which copies the birthdays into m_rows. Reading a
 * row takes the id and days from that copy but asks the catalogue for the name and avatar at that
 * moment.
 */
#include "chat/BirthdayListModel.h"

#include "chat/ChatListModel.h"

namespace quillo {

BirthdayListModel::BirthdayListModel(QObject* parent) : QAbstractListModel(parent) {}

void BirthdayListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // Without this the former catalogue would go on resetting the model after another took its
    // place.
    disconnect(m_replaced);
    m_catalogue = catalogue;
    // The birthdays come with each new catalogue; names and avatars with it.
    if (catalogue)
        m_replaced = connect(catalogue, &StudentCatalogue::catalogueReplaced, this, &BirthdayListModel::reset);
    reset();
    emit catalogueChanged();
}

QString BirthdayListModel::daysText(int days) {
    if (days == 0) return QStringLiteral("今天是她的生日哦！");
    return QStringLiteral("距离她的生日还有") + QString::number(days) + QStringLiteral("天");
}

void BirthdayListModel::reset() {
    // The count is taken before the swap so that countChanged is sent only for a real difference:
    // three birthdays replaced by three others reset the rows without it.
    const int before = rowCount();
    beginResetModel();
    m_rows = m_catalogue ? m_catalogue->upcomingBirthdays() : BirthdayList{};
    endResetModel();
    if (before != rowCount()) emit countChanged();
}

int BirthdayListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant BirthdayListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const auto& [id, days] = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case StudentIdRole:
        return id;
    case AvatarRole:
        // m_catalogue becomes null when the catalogue is destroyed while m_rows keeps its rows,
        // hence the empty text here and for the name.
        return m_catalogue ? avatarAddress(*m_catalogue, id, 0) : QString();
    case Qt::DisplayRole:
    case NameRole:
        return m_catalogue ? m_catalogue->displayName(id) : QString();
    case DaysRole:
        return days;
    case DaysTextRole:
        return daysText(days);
    default:
        return {};
    }
}

QHash<int, QByteArray> BirthdayListModel::roleNames() const {
    return {{StudentIdRole, "studentId"},
            {AvatarRole, "avatar"},
            {NameRole, "name"},
            {DaysRole, "days"},
            {DaysTextRole, "daysText"}};
}

}  // namespace quillo
