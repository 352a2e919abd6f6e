#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// The settings hub's rows, in one of its two sections: the settings screens, then the links (the
// website, the documentation, about and thanks). A screen's row reads its text from the route
// table; the expressive style draws each section as a card of its own.
class HubRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Section section READ section WRITE setSection NOTIFY sectionChanged)
public:
    enum class Section { Screens, Links };
    Q_ENUM(Section)

    enum Role {
        TitleRole = Qt::UserRole + 1,
        RouteRole,            // "" for a link
        LinkRole,             // SettingsHub::openLink's name of the address, "" for a screen
        CountsProvidersRole,  // the row's trailing text is the number of enabled providers
    };
    Q_ENUM(Role)

    explicit HubRowModel(QObject* parent = nullptr);

    Section section() const { return m_section; }
    void setSection(Section section);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void sectionChanged();

private:
    Section m_section = Section::Screens;
};

}  // namespace quillo
