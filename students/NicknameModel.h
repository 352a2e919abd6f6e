#pragma once

#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quillo {

// "学生备注": the nickname map in its key order as collapsible panels. The rows are flat: a
// header per student, followed by that student's nicknames while its panel is the expanded one
// (at most one is).
//
// Adding a nickname asks three things in turn: the student (the picker, through the
// Interaction port), the skin (only for students with two or more skins) and the text. The
// page draws the last two as dialogs and answers through chooseSkin and finishInput.
class NicknameModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int studentCount READ studentCount NOTIFY countChanged)
    Q_PROPERTY(qint64 expandedStudent READ expandedStudent NOTIFY expandedChanged)
    // The skin names offered by the skin choice ("普通" for a skin without a name).
    Q_PROPERTY(QStringList skinOptions READ skinOptions NOTIFY skinChoiceRequested)

public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // "header" or "nickname"
        StudentIdRole,
        SkinIndexRole,
        PositionRole,  // the nickname's position among the student's entries
        AvatarRole,
        TextRole,  // the Display name on a header, the nickname on a row
        ExpandedRole,
    };
    Q_ENUM(Role)

    explicit NicknameModel(QObject* parent = nullptr);

    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    int count() const { return static_cast<int>(m_rows.size()); }
    int studentCount() const;
    qint64 expandedStudent() const { return m_expanded; }
    QStringList skinOptions() const { return m_skinOptions; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A tapped header: opens its panel and closes the other, or closes it when it was open.
    Q_INVOKABLE void toggle(qint64 studentId);
    // A long press (or right click) on a nickname row: removed at once.
    Q_INVOKABLE void remove(qint64 studentId, int position);

    // The floating "+".
    Q_INVOKABLE void startAdd();
    QCoro::Task<void> add();
    // The skin dialog closed: with the tapped skin's index, or -1 when dismissed (the base look).
    Q_INVOKABLE void chooseSkin(int index);
    // The input dialog closed with its field's text; an empty text changes nothing.
    Q_INVOKABLE void finishInput(const QString& text);
    // A student and skin wait for their text.
    bool awaitingInput() const { return m_pendingStudent.has_value() && !m_choosingSkin; }
    bool choosingSkin() const { return m_choosingSkin; }

signals:
    void catalogueChanged();
    void countChanged();
    void expandedChanged();
    void skinChoiceRequested();
    void inputRequested();

private:
    struct Row {
        bool header = true;
        qint64 studentId = 0;
        int skinIndex = 0;
        int position = 0;
        QString text;
    };
    void rebuild();

    QPointer<StudentCatalogue> m_catalogue;
    std::vector<Row> m_rows;
    std::vector<QMetaObject::Connection> m_connections;
    qint64 m_expanded = -1;  // none
    std::optional<qint64> m_pendingStudent;
    int m_pendingSkin = 0;
    bool m_choosingSkin = false;
    QStringList m_skinOptions;
};

}  // namespace quillo
