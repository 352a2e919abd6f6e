/*
 * Supplies the student picker and the custom student dialog with their data. The picker model
 * walks one catalogue map, keeps the ids that match the search and, after a confirmed filter
 * dialog, the drop-down choices, and looks up names and avatars by id only when a view asks.
 * Catalogue signals make it rebuild; a changed drop-down alone does not. The draft holds the
 * dialog's texts and passes them on when saved, its editing id telling an edit from an addition.
 */
#include "students/StudentPicker.h"

#include "platform/FlowRunner.h"
#include "students/CustomStudents.h"
#include "students/StudentAvatar.h"

namespace quillo {

namespace {

// Names that are not an object give an empty text, which no non-empty query matches. As the values
// are joined, a query may span two of them: "ab" and "cd" become "ab.cd", which contains "b.c".
QString joinedNames(const Json& names) {
    QStringList values;
    if (names.is_object())
        for (const auto& [key, value] : names.items()) values.append(jsonText(value));
    return values.join(QLatin1Char('.'));
}

// A drop-down value k > 0 asks for the code k - 1; a code stored as text never matches.
bool codeMatches(const Json& characterData, const char* key, int choice) {
    if (choice <= 0) return true;
    if (!characterData.is_object()) return false;
    const auto it = characterData.find(key);
    if (it == characterData.end() || !it->is_number()) return false;
    // Compared as doubles, so a code stored as 2 or as 2.0 matches choice 3 alike.
    return it->get<double>() == static_cast<double>(choice - 1);
}

}  // namespace

bool studentMatchesQuery(const EStudent& student, const QString& query) {
    if (query.isEmpty()) return true;
    return joinedNames(student.familyName).contains(query) || joinedNames(student.givenName).contains(query);
}

// --- StudentFilter

StudentFilter::StudentFilter(QObject* parent) : QObject(parent) {}

// Shared by the four setters. Writing the current value emits nothing, which keeps two-way QML
// bindings from echoing.
void StudentFilter::set(int& field, int value) {
    if (field == value) return;
    field = value;
    emit changed();
}

void StudentFilter::setRelease(int value) { set(m_release, value); }
void StudentFilter::setSchool(int value) { set(m_school, value); }
void StudentFilter::setAttack(int value) { set(m_attack, value); }
void StudentFilter::setDefence(int value) { set(m_defence, value); }

void StudentFilter::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // The old catalogue is let go before the pointer changes; otherwise its school list would
    // still refresh the options.
    if (m_catalogue) disconnect(m_catalogue, nullptr, this, nullptr);
    m_catalogue = catalogue;
    if (m_catalogue)
        connect(m_catalogue, &StudentCatalogue::schoolListChanged, this, &StudentFilter::schoolOptionsChanged);
    emit catalogueChanged();
    // The options come from the catalogue, so a new one changes them even if its own list never
    // changes again.
    emit schoolOptionsChanged();
}

QStringList StudentFilter::releaseOptions() {
    return {QStringLiteral("全部"), QStringLiteral("已实装"), QStringLiteral("未实装")};
}

QStringList StudentFilter::schoolOptions() const {
    const QStringList schools = m_catalogue ? m_catalogue->schoolList() : QStringList();
    if (schools.isEmpty()) return {};
    // The leading entry shifts the schools by one: the school at position 2 of the list is choice
    // 3, and passes subtracts the one again.
    return QStringList{QStringLiteral("全部")} + schools;
}

QStringList StudentFilter::attackOptions() {
    // The order carries meaning, as passes compares position minus one with the "bullet" code:
    // "爆发" asks for 0, "神秘" for 2 and "无" for 4. Reordering the labels would change what they
    // select.
    return {QStringLiteral("全部"), QStringLiteral("爆发"), QStringLiteral("贯通"),
            QStringLiteral("神秘"), QStringLiteral("振动"), QStringLiteral("无")};
}

QStringList StudentFilter::defenceOptions() {
    // Bound to the "defence" code by position in the same way, from "轻装甲" for 0 to "无" for 4.
    return {QStringLiteral("全部"),     QStringLiteral("轻装甲"),   QStringLiteral("重装甲"),
            QStringLiteral("特殊装甲"), QStringLiteral("弹力装甲"), QStringLiteral("无")};
}

void StudentFilter::reset() {
    if (m_release == 0 && m_school == 0 && m_attack == 0 && m_defence == 0) return;
    // Written directly rather than through the setters, so listeners hear one change instead of up
    // to four.
    m_release = m_school = m_attack = m_defence = 0;
    emit changed();
}

// A release of 0 counts as "已实装" and any other value as "未实装". School choice 3 keeps students
// whose school is 2, and choice 0 skips its test.
bool StudentFilter::passes(const EStudent& student) const {
    if (m_release == 1 && student.release != 0) return false;
    if (m_release == 2 && student.release == 0) return false;
    if (m_school > 0 && student.school != m_school - 1) return false;
    return codeMatches(student.characterData, "bullet", m_attack) &&
           codeMatches(student.characterData, "defence", m_defence);
}

// --- StudentPickerModel

StudentPickerModel::StudentPickerModel(QObject* parent) : QAbstractListModel(parent) {}

void StudentPickerModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // The kept handles cut the links to the old catalogue, whose signals would otherwise still
    // rebuild this list.
    for (const QMetaObject::Connection& connection : m_catalogueConnections) disconnect(connection);
    m_catalogueConnections.clear();
    m_catalogue = catalogue;
    if (m_catalogue) {
        // A synchronisation brings new catalogue students: the same search and filtering again.
        m_catalogueConnections.push_back(connect(m_catalogue, &StudentCatalogue::catalogueReplaced, this, [this] {
            // The custom tab shows nothing from the replaced map, so it keeps its list.
            if (!m_custom) rebuild();
        }));
        m_catalogueConnections.push_back(
            connect(m_catalogue, &StudentCatalogue::loadingFinished, this, &StudentPickerModel::rebuild));
        // A student added on the custom tab: the tab lists every custom student again.
        m_catalogueConnections.push_back(connect(m_catalogue, &StudentCatalogue::customStudentsChanged, this, [this] {
            if (!m_custom) return;
            // The old query could hide the student just added.
            m_query.clear();
            rebuild();
        }));
    }
    // Runs for a null catalogue too, which empties the list.
    rebuild();
    emit catalogueChanged();
}

void StudentPickerModel::setCustom(bool custom) {
    if (m_custom == custom) return;
    m_custom = custom;
    rebuild();
    emit customChanged();
}

// Does not rebuild; the new filter is first consulted by the next rebuild that follows a confirmed
// dialog.
void StudentPickerModel::setFilter(StudentFilter* filter) {
    if (m_filter == filter) return;
    m_filter = filter;
    emit filterChanged();
}

void StudentPickerModel::search(const QString& query) {
    m_query = query;
    m_filtered = false;
    rebuild();
}

// Closing without confirming also drops an earlier filtering, as the flag is set anew each time.
// On the custom tab it is never set here.
void StudentPickerModel::filterClosed(const QString& query, bool confirmed) {
    m_query = query.trimmed();
    m_filtered = confirmed && !m_custom;
    rebuild();
}

// Collects the new ids aside and swaps them in between the reset calls, so views never see a
// half-built list. Only ids are kept, in map order. A confirmed filtering without a filter object
// lets everyone through.
void StudentPickerModel::rebuild() {
    std::vector<qint64> ids;
    if (m_catalogue) {
        const StudentMap& students = m_custom ? m_catalogue->customStudents() : m_catalogue->catalogueStudents();
        const StudentMap& functional = m_catalogue->functionalStudents();
        for (const EStudent& student : students) {
            if (!m_custom && functional.contains(student.id)) continue;
            if (!studentMatchesQuery(student, m_query)) continue;
            if (m_filtered && m_filter && !m_filter->passes(student)) continue;
            ids.push_back(student.id);
        }
    }
    // Compared now because the old ids are overwritten below; the signal waits until the reset is
    // over, when the count is consistent.
    const bool countChanges = ids.size() != m_ids.size();
    // A new search result as a whole: the grid lays itself out again anyway.
    beginResetModel();
    m_ids = std::move(ids);
    endResetModel();
    if (countChanges) emit countChanged();
}

// A flat list: rows have no children, so a valid parent has none.
int StudentPickerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant StudentPickerModel::data(const QModelIndex& index, int role) const {
    // The check keeps the row within the ids, which the unchecked access below relies on. The
    // catalogue may also have been destroyed while ids are still listed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_catalogue)
        return {};
    const qint64 id = m_ids[static_cast<size_t>(index.row())];
    switch (role) {
    case StudentIdRole:
        return id;
    case AvatarRole:
        return avatarAddress(*m_catalogue, id, 0);
    case Qt::DisplayRole:
    case NameRole:
        return m_catalogue->displayName(id);
    default:
        return {};
    }
}

QHash<int, QByteArray> StudentPickerModel::roleNames() const {
    // These are the names delegates can use; the display role is answered in data but has no name
    // here.
    return {{StudentIdRole, "studentId"}, {AvatarRole, "avatar"}, {NameRole, "name"}};
}

// --- CustomStudentDraft

CustomStudentDraft::CustomStudentDraft(QObject* parent) : QObject(parent) {}

void CustomStudentDraft::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    m_catalogue = catalogue;
    emit catalogueChanged();
}

void CustomStudentDraft::setIdText(const QString& text) {
    if (m_idText == text) return;
    m_idText = text;
    emit changed();
}

void CustomStudentDraft::setNameText(const QString& text) {
    if (m_nameText == text) return;
    m_nameText = text;
    emit changed();
}

QString CustomStudentDraft::preview() const {
    return m_avatar.isEmpty() ? uploadPicture() : customAvatarSource(m_avatar);
}

QString CustomStudentDraft::avatarState() const {
    return m_avatar.isEmpty() ? QStringLiteral("未选择头像") : QStringLiteral("已选择头像");
}

void CustomStudentDraft::startAdd() {
    // Without an editing id, save adds a student instead of replacing one.
    m_editingId.reset();
    m_idText = m_catalogue ? QString::number(proposeCustomId(*m_catalogue)) : QString();
    m_nameText.clear();
    m_avatar.clear();
    emit changed();
}

void CustomStudentDraft::startEdit(qint64 studentId) {
    // Only custom students are looked up, so a built-in or unknown id opens the form for adding.
    const EStudent* student = m_catalogue ? m_catalogue->customStudents().find(studentId) : nullptr;
    if (!student) {
        startAdd();
        return;
    }
    m_editingId = studentId;
    m_idText = QString::number(studentId);
    m_nameText = customNameFieldText(*student);
    m_avatar = student->avatar;
    emit changed();
}

void CustomStudentDraft::pickAvatar() { startFlow(pickAvatarFlow(), QStringLiteral("选择头像")); }

QCoro::Task<void> CustomStudentDraft::pickAvatarFlow() {
    // Taken before the wait, since this object may be destroyed during it; afterwards the guard is
    // tested before any member is touched.
    QPointer<CustomStudentDraft> self(this);
    auto pick = pickAvatarImage();
    const QString picked = co_await std::move(pick);
    // The dialog may have gone while the picker was open.
    if (!self || picked == QLatin1String("error")) co_return;
    m_avatar = picked;
    emit changed();
}

bool CustomStudentDraft::save() {
    if (!m_catalogue) return false;
    // The editing id is still the one the form opened with, so an id changed in the text field
    // does not lose track of the record to replace.
    return applyCustomStudentDialog(*m_catalogue, m_idText, m_nameText, m_avatar, m_editingId);
}

}  // namespace quillo
