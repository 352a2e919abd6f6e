/*
 * Shows one of two constant tables as a list model, the current section choosing which. Row count
 * and data both go through rowsOf, so they agree on the table, and a change of section resets the
 * model because all rows are replaced. A row with a route takes its title from the route helpers;
 * the others carry their own.
 */
#include "shell/HubRowModel.h"

#include "ui/Routes.h"

#include <span>

namespace quillo {

namespace {

struct Row {
    const char* route;  // or nullptr for a link
    const char* link;   // or nullptr for a screen
    const char* title;  // a link's text, UTF-8; a screen's comes from the route table
    bool countsProviders;
};

constexpr Row screens[] = {
    {routes::customStudents, nullptr, nullptr, false}, {routes::studentSettings, nullptr, nullptr, false},
    {routes::appearance, nullptr, nullptr, false},     {routes::dataManagement, nullptr, nullptr, false},
    {routes::providers, nullptr, nullptr, true},
};

// The last two rows are routes although they sit among the links: RouteRole is filled for them and
// LinkRole is empty.
constexpr Row links[] = {
    {nullptr, "website", "前往官网", false},
    {nullptr, "docs", "软件教程", false},
    {routes::about, nullptr, nullptr, false},
    {routes::thanks, nullptr, nullptr, false},
};

std::span<const Row> rowsOf(HubRowModel::Section section) {
    return section == HubRowModel::Section::Screens ? std::span<const Row>(screens) : std::span<const Row>(links);
}

}  // namespace

HubRowModel::HubRowModel(QObject* parent) : QAbstractListModel(parent) {}

void HubRowModel::setSection(Section section) {
    if (section == m_section) return;
    beginResetModel();
    // Changed between the two reset calls, since rowCount answers for the new table from here on;
    // sectionChanged follows once views can read the new rows.
    m_section = section;
    endResetModel();
    emit sectionChanged();
}

int HubRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rowsOf(m_section).size());
}

QVariant HubRowModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Row& row = rowsOf(m_section)[std::size_t(index.row())];
    const QString route = row.route ? QString::fromLatin1(row.route) : QString();
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return row.route ? routes::linkText(route) : QString::fromUtf8(row.title);
    case RouteRole:
        return route;
    case LinkRole:
        return row.link ? QString::fromLatin1(row.link) : QString();
    case CountsProvidersRole:
        return row.countsProviders;
    default:
        return {};
    }
}

QHash<int, QByteArray> HubRowModel::roleNames() const {
    return {{TitleRole, "title"}, {RouteRole, "route"}, {LinkRole, "link"}, {CountsProvidersRole, "countsProviders"}};
}

}  // namespace quillo
