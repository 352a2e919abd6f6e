#pragma once

#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <vector>

namespace quillo {

// "自定义学生列表": one row per custom student in map order, and what a tapped row offers
// (delete, edit through the custom student dialog, the expression page, the memory notebook).
class CustomStudentListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        StudentIdRole = Qt::UserRole + 1,
        AvatarRole,
        NameRole,
        SubtitleRole,
    };
    Q_ENUM(Role)

    explicit CustomStudentListModel(QObject* parent = nullptr);

    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    int count() const { return static_cast<int>(m_ids.size()); }
    const std::vector<qint64>& ids() const { return m_ids; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The row's choice dialog closed without a choice.
    Q_INVOKABLE void choiceCancelled();
    // "删除学生": asks, then removes the record (its pictures stay on disk).
    Q_INVOKABLE void startDelete(qint64 studentId);
    QCoro::Task<bool> deleteStudent(qint64 studentId);
    // "管理自定义差分".
    Q_INVOKABLE void openExpressions(qint64 studentId);

signals:
    void catalogueChanged();
    void countChanged();

private:
    void rebuild();

    QPointer<StudentCatalogue> m_catalogue;
    std::vector<qint64> m_ids;
    std::vector<QMetaObject::Connection> m_connections;
};

// The custom expression images of one student: the files directly in DIYemotion/<id>, listed
// again after every change.
class CustomExpressionModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    // An int for QML, which cannot write a 64-bit property; student ids fit.
    Q_PROPERTY(int studentId READ studentId WRITE setStudentId NOTIFY studentIdChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        SourceRole,
        FileNameRole,
    };
    Q_ENUM(Role)

    explicit CustomExpressionModel(QObject* parent = nullptr);

    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    int studentId() const { return m_studentId; }
    void setStudentId(int id);
    QString title() const;
    int count() const { return static_cast<int>(m_paths.size()); }
    const QStringList& paths() const { return m_paths; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void reload();
    // The floating "+": pick up to 20 pictures and copy them in.
    Q_INVOKABLE void startAdd();
    QCoro::Task<void> addPictures();
    // A tapped picture: asks, then deletes it.
    Q_INVOKABLE void startDelete(const QString& path);
    QCoro::Task<void> deletePicture(QString path);

signals:
    void catalogueChanged();
    void studentIdChanged();
    void titleChanged();
    void countChanged();

private:
    QPointer<StudentCatalogue> m_catalogue;
    int m_studentId = 0;
    QStringList m_paths;
    QMetaObject::Connection m_namesChanged;
};

}  // namespace quillo
