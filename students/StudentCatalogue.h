#pragma once

#include "platform/QmlSingletons.h"

#include "platform/AtomicFile.h"
#include "students/EStudent.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillo {

// Students by id, in insertion order (lists and the picker show them in this order).
// Putting an id that is present replaces the record in its place.
class StudentMap {
public:
    const EStudent* find(qint64 id) const;
    bool contains(qint64 id) const { return m_index.count(id) != 0; }
    void put(EStudent student);
    bool remove(qint64 id);
    void clear();
    int size() const { return static_cast<int>(m_students.size()); }
    bool isEmpty() const { return m_students.empty(); }
    std::vector<EStudent>::const_iterator begin() const { return m_students.begin(); }
    std::vector<EStudent>::const_iterator end() const { return m_students.end(); }

private:
    std::vector<EStudent> m_students;
    std::unordered_map<qint64, size_t> m_index;
};

// Upcoming birthdays: student id -> days (0 to 4), in catalogue order.
using BirthdayList = std::vector<std::pair<qint64, int>>;
// Records the days when they fall in the announced window 0 to 4.
void noteBirthday(BirthdayList& list, qint64 id, int days);

class AppSettings;
class TeacherAvatar;

// How student names are written; read from the preferences unless given.
struct NameOptions {
    QString language = QStringLiteral("cn");
    bool withFamilyName = false;
    bool reversed = false;
    // The defaults while there are no loaded preferences.
    static NameOptions from(const AppSettings* settings);
};

// The one catalogue of every student the application knows.
class StudentCatalogue : public QObject, public ProvidedSingleton<StudentCatalogue> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)
    Q_PROPERTY(int revision READ revision NOTIFY catalogueReplaced)
    Q_PROPERTY(QStringList schoolList READ schoolList NOTIFY schoolListChanged)
public:
    // `settings` says how names are written and `teacher` where the teacher's picture is; without
    // them names take the defaults and the teacher the default picture.
    explicit StudentCatalogue(QObject* parent, const AppSettings* settings = nullptr,
                              const TeacherAvatar* teacher = nullptr);

    static constexpr qint64 stickerStudentId = 7;
    static constexpr qint64 unknownStudentId = 99;

    // --- the maps (screens read them directly)
    const StudentMap& catalogueStudents() const { return m_catalogue; }
    const StudentMap& customStudents() const { return m_custom; }
    const StudentMap& functionalStudents() const { return m_functional; }
    const BirthdayList& upcomingBirthdays() const { return m_birthdays; }
    const Json& nicknames() const { return m_nicknames; }
    const QStringList& usualStudents() const { return m_usual; }
    QStringList schoolList() const { return m_schools; }
    const EStudent& lostStudent() const { return m_lost; }
    const EStudent* stickerStudent() const { return m_hasSticker ? &m_sticker : nullptr; }

    // Catalogue, functional, custom; then the sticker student for 7; else the lost-student placeholder.
    const EStudent& findStudent(qint64 id) const;
    Q_INVOKABLE QString displayName(qint64 id, int skinIndex = 0) const;
    QString displayName(qint64 id, int skinIndex, const NameOptions& options) const;
    // How names are written now.
    NameOptions nameOptions() const { return NameOptions::from(m_settings); }
    // The address of the teacher's picture (student id 1).
    QString teacherAvatarAddress() const;

    // Swaps the catalogue students and the birthdays in one step and asks the screens to rebuild.
    void replaceCatalogue(StudentMap students, BirthdayList birthdays);

    // --- used by the loading sequence
    StudentMap& mutableCatalogue() { return m_catalogue; }
    BirthdayList& mutableBirthdays() { return m_birthdays; }
    StudentMap& mutableFunctional() { return m_functional; }
    StudentMap& mutableCustom() { return m_custom; }
    void setNicknames(Json nicknames) { m_nicknames = std::move(nicknames); }
    QStringList& mutableUsualStudents() { return m_usual; }
    void setSchoolList(QStringList schools);
    void setStickerStudent(EStudent sticker);
    void setLostStudentRelease(qint64 release) { m_lost.release = release; }

    bool isLoaded() const { return m_loaded; }
    void setLoaded(bool loaded);
    int revision() const { return m_revision; }

    // --- custom students and nicknames; each change starts its save without waiting for it
    void addCustomStudent(EStudent student);
    // The record moves to the end of the order, under its own (possibly new) id.
    void replaceCustomStudent(qint64 oldId, EStudent student);
    // Only the record goes; its avatar file and expression folder stay.
    void removeCustomStudent(qint64 id);
    void setNickname(qint64 id, int skinIndex, const QString& text);
    // Removes the position-th nickname of the student in insertion order; out of range does nothing.
    void removeNickname(qint64 id, int position);

    // Crash-safe and serialised per file; awaiting one also waits for the saves queued before it.
    QCoro::Task<WriteResult> saveCustomStudents();
    QCoro::Task<WriteResult> saveNicknames();

    // Whether a chat is with this student: the chat list answers once it exists (it lives in a
    // layer above), false before.
    using ChatCheck = std::function<bool(qint64 studentId)>;
    void setChatCheck(ChatCheck check) { m_chatCheck = std::move(check); }
    bool hasChatsWith(qint64 studentId) const { return m_chatCheck && m_chatCheck(studentId); }

signals:
    void loadedChanged();
    // The loaded flag was set at the end of the loading sequence.
    void loadingFinished();
    // The start gate may move on (shortly after loadingFinished, so the gate's last frame shows).
    void startGateMayLeave();
    void catalogueReplaced();
    void schoolListChanged();
    void customStudentsChanged();
    void nicknamesChanged();

private:
    StudentMap m_catalogue;
    StudentMap m_custom;
    StudentMap m_functional;
    BirthdayList m_birthdays;
    Json m_nicknames = Json::object();
    ChatCheck m_chatCheck;
    QStringList m_usual;
    QStringList m_schools;
    EStudent m_lost;
    const AppSettings* m_settings;
    const TeacherAvatar* m_teacher;
    EStudent m_sticker;
    bool m_hasSticker = false;
    bool m_loaded = false;
    int m_revision = 0;
};

}  // namespace quillo
