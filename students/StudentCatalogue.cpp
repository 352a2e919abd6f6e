/*
 * Holds the students in maps by id and turns an id into a record or a display name. The loading
 * sequence fills the maps and then calls setLoaded, which releases the screens waiting on its
 * signals. Lookups go through findStudent, which yields the lost-student placeholder for an
 * unknown id, so displayName needs no null check. Changes to custom students or nicknames update
 * memory first, then emit their signal, then start a save of the whole collection.
 */
#include "students/StudentCatalogue.h"

#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "students/TeacherAvatar.h"

#include <QQmlEngine>
#include <QTimer>

namespace quillo {

// The pointer leads into the vector, so a later put, remove or clear can leave it dangling; use it
// before changing the map.
const EStudent* StudentMap::find(qint64 id) const {
    auto it = m_index.find(id);
    return it == m_index.end() ? nullptr : &m_students[it->second];
}

void StudentMap::put(EStudent student) {
    // The id is copied out first because the record is moved from below.
    const qint64 id = student.id;
    if (auto it = m_index.find(id); it != m_index.end()) {
        m_students[it->second] = std::move(student);
        return;
    }
    // The size before the push is the position the new record is about to take.
    m_index.emplace(id, m_students.size());
    m_students.push_back(std::move(student));
}

// Erasing shifts the later records down, so their stored positions must follow. With ids 5, 8, 9
// at 0, 1, 2, removing 8 puts 9 at position 1. The walk over the index makes this linear in the
// number of students.
bool StudentMap::remove(qint64 id) {
    auto it = m_index.find(id);
    if (it == m_index.end()) return false;
    const size_t at = it->second;
    m_students.erase(m_students.begin() + static_cast<std::ptrdiff_t>(at));
    m_index.erase(it);
    for (auto& [key, index] : m_index)
        if (index > at) --index;
    return true;
}

void StudentMap::clear() {
    m_students.clear();
    m_index.clear();
}

// A repeated id gets its days overwritten in place, so a student is listed once and keeps its
// position. Days outside the window leave the list as it was.
void noteBirthday(BirthdayList& list, qint64 id, int days) {
    if (days < 0 || days > 4) return;
    for (auto& entry : list)
        if (entry.first == id) {
            entry.second = days;
            return;
        }
    list.emplace_back(id, days);
}

NameOptions NameOptions::from(const AppSettings* settings) {
    NameOptions options;
    // Settings that exist but are not loaded yet count as absent.
    if (!settings || !settings->isLoaded()) return options;
    options.language = settings->studentNameLanguage();
    options.withFamilyName = settings->applyStudentFamilyName();
    options.reversed = settings->applyNameReverse();
    return options;
}

StudentCatalogue::StudentCatalogue(QObject* parent, const AppSettings* settings, const TeacherAvatar* teacher)
    : QObject(parent), m_lost(EStudent::custom(0, QString(), QStringLiteral("学生丢失"), lostStudentAvatar())),
      m_settings(settings), m_teacher(teacher) {}

QString StudentCatalogue::teacherAvatarAddress() const {
    return m_teacher ? m_teacher->address() : QString::fromLatin1(TeacherAvatar::defaultPicture);
}

// An id present in several maps resolves to the first one in this order. The reference points into
// the map, so it must not be kept across a change to it.
const EStudent& StudentCatalogue::findStudent(qint64 id) const {
    for (const StudentMap* map : {&m_catalogue, &m_functional, &m_custom})
        if (const EStudent* s = map->find(id)) return *s;
    if (id == stickerStudentId && m_hasSticker) return m_sticker;
    return m_lost;
}

QString StudentCatalogue::displayName(qint64 id, int skinIndex) const {
    return displayName(id, skinIndex, nameOptions());
}

// A nickname stored for exactly this skin wins as it stands, without family name or skin suffix;
// one for skin 0 does not cover skin 1. Otherwise, family "A", given "B" and skin name "S" give "A
// B (S)", or "B A (S)" when reversed.
QString StudentCatalogue::displayName(qint64 id, int skinIndex, const NameOptions& options) const {
    const std::string idKey = QString::number(id).toStdString();
    if (auto entry = m_nicknames.find(idKey); entry != m_nicknames.end() && entry->is_object()) {
        if (auto nick = entry->find(QString::number(skinIndex).toStdString()); nick != entry->end())
            return jsonText(*nick);
    }

    const EStudent& s = findStudent(id);
    // A language that is missing or null falls back to the "nm" entry.
    auto pick = [](const Json& names, const std::string& key) -> QString {
        auto it = names.find(key);
        if (it == names.end() || it->is_null()) it = names.find("nm");
        return it == names.end() ? QString() : jsonText(*it);
    };
    const std::string language = options.language.toStdString();
    QString family = pick(s.familyName, language);
    QString given = pick(s.givenName, language);
    // When either half is empty both are read again from "nm", so the two halves do not come from
    // different languages.
    if (family.isEmpty() || given.isEmpty()) {
        family = pick(s.familyName, "nm");
        given = pick(s.givenName, "nm");
    }

    const QString skin = skinIndex > 0 ? s.skinName(skinIndex) : QString();
    const QString separator = family.isEmpty() ? QString() : QStringLiteral(" ");
    QString name = given;
    if (options.withFamilyName) name = options.reversed ? given + separator + family : family + separator + given;
    return skin.isEmpty() ? name : name + QStringLiteral(" (") + skin + QLatin1Char(')');
}

void StudentCatalogue::replaceCatalogue(StudentMap students, BirthdayList birthdays) {
    m_catalogue = std::move(students);
    m_birthdays = std::move(birthdays);
    // Raised before the signal, which is also the revision property's notifier, so bindings read
    // the new number together with the new students.
    ++m_revision;
    emit catalogueReplaced();
}

void StudentCatalogue::setSchoolList(QStringList schools) {
    m_schools = std::move(schools);
    emit schoolListChanged();
}

void StudentCatalogue::setStickerStudent(EStudent sticker) {
    m_sticker = std::move(sticker);
    m_hasSticker = true;
}

void StudentCatalogue::setLoaded(bool loaded) {
    // Setting the same value again emits nothing, so a repeated call does not restart the gate's
    // timer.
    if (m_loaded == loaded) return;
    m_loaded = loaded;
    emit loadedChanged();
    if (loaded) {
        emit loadingFinished();
        QTimer::singleShot(300, this, [this] { emit startGateMayLeave(); });
    }
}

void StudentCatalogue::addCustomStudent(EStudent student) {
    m_custom.put(std::move(student));
    emit customStudentsChanged();
    // A QCoro task starts running when called, so the local only takes the result and the write
    // goes on after this returns.
    auto save = saveCustomStudents();
}

void StudentCatalogue::replaceCustomStudent(qint64 oldId, EStudent student) {
    m_custom.remove(oldId);
    // The new id may already belong to another custom student. Without this, put would overwrite
    // that record in place instead of appending: with 1, 2, 3, replacing 1 by a record with id 2
    // gives 3, 2.
    m_custom.remove(student.id);
    m_custom.put(std::move(student));
    emit customStudentsChanged();
    auto save = saveCustomStudents();
}

void StudentCatalogue::removeCustomStudent(qint64 id) {
    m_custom.remove(id);
    emit customStudentsChanged();
    auto save = saveCustomStudents();
}

void StudentCatalogue::setNickname(qint64 id, int skinIndex, const QString& text) {
    const std::string idKey = QString::number(id).toStdString();
    const std::string skinKey = QString::number(skinIndex).toStdString();
    Json& entry = m_nicknames[idKey];
    // Indexing creates a null entry for a new student, and displayName reads only objects, so it
    // is made one first.
    if (!entry.is_object()) entry = Json::object();
    entry[skinKey] = text.toStdString();
    emit nicknamesChanged();
    auto save = saveNicknames();
}

void StudentCatalogue::removeNickname(qint64 id, int position) {
    const std::string idKey = QString::number(id).toStdString();
    auto entry = m_nicknames.find(idKey);
    if (entry == m_nicknames.end() || !entry->is_object()) return;
    if (position < 0 || position >= static_cast<int>(entry->size())) return;
    auto victim = entry->begin();
    std::advance(victim, position);
    entry->erase(victim.key());
    // A student whose last nickname goes is dropped too, so no empty object is saved.
    if (entry->empty()) m_nicknames.erase(idKey);
    emit nicknamesChanged();
    auto save = saveNicknames();
}

QCoro::Task<WriteResult> StudentCatalogue::saveCustomStudents() {
    // The list is built before the first suspension, so later changes to the map do not reach this
    // write.
    Json list = Json::array();
    for (const EStudent& s : m_custom) list.push_back(s.toJson());
    const QString path = DataFiles::customStudents();
    auto save = saveJsonToPath(path, std::move(list));
    co_return co_await std::move(save);
}

QCoro::Task<WriteResult> StudentCatalogue::saveNicknames() {
    Json copy = m_nicknames;
    const QString path = DataFiles::nicknames();
    auto save = saveJsonToPath(path, std::move(copy));
    co_return co_await std::move(save);
}

}  // namespace quillo
