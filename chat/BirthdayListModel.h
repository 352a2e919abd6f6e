#pragma once

#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// The chat list page's birthday panel: one row per upcoming birthday of the catalogue, in the
// catalogue's order, with the student's avatar, display name and the days text.
class BirthdayListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged REQUIRED)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        StudentIdRole = Qt::UserRole + 1,
        AvatarRole,
        NameRole,
        DaysRole,
        DaysTextRole,  // "距离她的生日还有" + days + "天", or "今天是她的生日哦！" on the day
    };
    Q_ENUM(Role)

    explicit BirthdayListModel(QObject* parent = nullptr);

    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    int count() const { return rowCount(); }

    static QString daysText(int days);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void catalogueChanged();
    void countChanged();

private:
    void reset();

    QPointer<StudentCatalogue> m_catalogue;
    QMetaObject::Connection m_replaced;
    BirthdayList m_rows;
};

}  // namespace quillo
