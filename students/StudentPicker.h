#pragma once

#include "students/StudentCatalogue.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quillo {

// True when the query is found (case-sensitive) in the student's family names of every language
// joined with ".", or in the given names joined the same way. The empty query keeps everyone.
bool studentMatchesQuery(const EStudent& student, const QString& query);

// The picker's four drop-downs. Each value is the position in its option list, 0 being "全部";
// they keep their values as long as the page that owns this object.
class StudentFilter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int release READ release WRITE setRelease NOTIFY changed)
    Q_PROPERTY(int school READ school WRITE setSchool NOTIFY changed)
    Q_PROPERTY(int attack READ attack WRITE setAttack NOTIFY changed)
    Q_PROPERTY(int defence READ defence WRITE setDefence NOTIFY changed)
    // The school names come from here; without a catalogue there is no school row.
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(QStringList releaseOptions READ releaseOptions CONSTANT)
    // Empty while the school list is, and then the dialog has no school row.
    Q_PROPERTY(QStringList schoolOptions READ schoolOptions NOTIFY schoolOptionsChanged)
    Q_PROPERTY(QStringList attackOptions READ attackOptions CONSTANT)
    Q_PROPERTY(QStringList defenceOptions READ defenceOptions CONSTANT)

public:
    explicit StudentFilter(QObject* parent = nullptr);

    int release() const { return m_release; }
    void setRelease(int value);
    int school() const { return m_school; }
    void setSchool(int value);
    int attack() const { return m_attack; }
    void setAttack(int value);
    int defence() const { return m_defence; }
    void setDefence(int value);
    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);

    static QStringList releaseOptions();
    QStringList schoolOptions() const;
    static QStringList attackOptions();
    static QStringList defenceOptions();

    // "重置": every value back to 0.
    Q_INVOKABLE void reset();
    // Whether the student passes all four values.
    bool passes(const EStudent& student) const;

signals:
    void changed();
    void catalogueChanged();
    void schoolOptionsChanged();

private:
    void set(int& field, int value);

    int m_release = 0;
    int m_school = 0;
    int m_attack = 0;
    int m_defence = 0;
    QPointer<StudentCatalogue> m_catalogue;
};

// One tab of the student picker: the catalogue's students (functional ones left out) or the
// custom students, in map order, narrowed by the search and, on the built-in tab, by the filter.
// A search starts again from the full map, so it drops an earlier filtering; the filter dialog's
// close runs the search first and then filters when it was confirmed.
class StudentPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(bool custom READ custom WRITE setCustom NOTIFY customChanged)
    Q_PROPERTY(quillo::StudentFilter* filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        StudentIdRole = Qt::UserRole + 1,
        AvatarRole,
        NameRole,
    };
    Q_ENUM(Role)

    explicit StudentPickerModel(QObject* parent = nullptr);

    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    bool custom() const { return m_custom; }
    void setCustom(bool custom);
    StudentFilter* filter() const { return m_filter; }
    void setFilter(StudentFilter* filter);
    int count() const { return static_cast<int>(m_ids.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The search field's Enter.
    Q_INVOKABLE void search(const QString& query);
    // The filter dialog closed, in any way; confirmed only by its "确认".
    Q_INVOKABLE void filterClosed(const QString& query, bool confirmed);

    // The ids shown, in order.
    const std::vector<qint64>& ids() const { return m_ids; }

signals:
    void catalogueChanged();
    void customChanged();
    void filterChanged();
    void countChanged();

private:
    void rebuild();

    QPointer<StudentCatalogue> m_catalogue;
    QPointer<StudentFilter> m_filter;
    bool m_custom = false;
    QString m_query;
    bool m_filtered = false;  // the list shown went through a confirmed filter
    std::vector<qint64> m_ids;
    std::vector<QMetaObject::Connection> m_catalogueConnections;
};

// The custom student dialog: its three texts and what its buttons do. The picker's dialog only
// adds; the custom student list's dialog also edits.
class CustomStudentDraft : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillo::StudentCatalogue* catalogue READ catalogue WRITE setCatalogue NOTIFY catalogueChanged)
    Q_PROPERTY(QString idText READ idText WRITE setIdText NOTIFY changed)
    Q_PROPERTY(QString nameText READ nameText WRITE setNameText NOTIFY changed)
    Q_PROPERTY(QString avatar READ avatar NOTIFY changed)
    // What the 80 by 80 preview shows: the upload picture until an avatar is chosen.
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    // The list dialog's avatar area says whether an avatar is chosen.
    Q_PROPERTY(QString avatarState READ avatarState NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)

public:
    explicit CustomStudentDraft(QObject* parent = nullptr);

    StudentCatalogue* catalogue() const { return m_catalogue; }
    void setCatalogue(StudentCatalogue* catalogue);
    QString idText() const { return m_idText; }
    void setIdText(const QString& text);
    QString nameText() const { return m_nameText; }
    void setNameText(const QString& text);
    QString avatar() const { return m_avatar; }
    QString preview() const;
    QString avatarState() const;
    bool editing() const { return m_editingId.has_value(); }

    static QString uploadPicture() { return QStringLiteral("qrc:/assets/images/icon/DISUPLOAD.jpg"); }

    // On opening: a proposed free id, no name, no avatar.
    Q_INVOKABLE void startAdd();
    // On opening for an edit: the student's id, name and avatar; "保存" then replaces it.
    Q_INVOKABLE void startEdit(qint64 studentId);
    // The image button: a picked picture becomes the avatar; a cancelled pick keeps the old one.
    Q_INVOKABLE void pickAvatar();
    QCoro::Task<void> pickAvatarFlow();
    // "保存": checks the texts in order and adds (or replaces) the student; a refusal is told by
    // its Toast.
    Q_INVOKABLE bool save();

signals:
    void catalogueChanged();
    void changed();

private:
    QPointer<StudentCatalogue> m_catalogue;
    QString m_idText;
    QString m_nameText;
    QString m_avatar;
    std::optional<qint64> m_editingId;
};

}  // namespace quillo
