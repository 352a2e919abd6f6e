/*
 * Flattens the catalogue's nickname map into header and nickname rows and runs the steps for
 * adding a nickname. Edits go to the catalogue, not to the rows; its change signals lead back to
 * rebuild, which makes all rows anew. Adding runs from add through chooseSkin, when there are
 * skins to choose from, to finishInput. The pending student and m_choosingSkin record which answer
 * is awaited, and an answer out of turn is ignored.
 */
#include "students/NicknameModel.h"

#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "students/StudentAvatar.h"

namespace quillo {

NicknameModel::NicknameModel(QObject* parent) : QAbstractListModel(parent) {}

void NicknameModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // Without this the former catalogue, if still alive, would go on triggering rebuilds.
    for (const auto& connection : m_connections) disconnect(connection);
    m_connections.clear();
    m_catalogue = catalogue;
    if (catalogue) {
        for (auto signal : {&StudentCatalogue::nicknamesChanged, &StudentCatalogue::customStudentsChanged,
                            &StudentCatalogue::catalogueReplaced})
            m_connections.push_back(connect(catalogue, signal, this, &NicknameModel::rebuild));
    }
    rebuild();
    emit catalogueChanged();
}

void NicknameModel::rebuild() {
    const int before = count();
    beginResetModel();
    m_rows.clear();
    bool expandedPresent = false;
    if (m_catalogue) {
        const Json& map = m_catalogue->nicknames();
        for (auto student = map.begin(); student != map.end(); ++student) {
            bool numeric = false;
            const qint64 id = QString::fromStdString(student.key()).toLongLong(&numeric);
            // Keys that are not whole numbers, and students whose value is not an object, get no
            // rows.
            if (!numeric || !student->is_object()) continue;
            m_rows.push_back({true, id, 0, 0, m_catalogue->displayName(id, 0)});
            if (id != m_expanded) continue;
            expandedPresent = true;
            int position = 0;
            // The entry's key is the skin index, while position counts entries in map order. Keys
            // "0" and "2" give positions 0 and 1, and remove is called with the position.
            for (auto entry = student->begin(); entry != student->end(); ++entry, ++position) {
                const int skin = QString::fromStdString(entry.key()).toInt();
                m_rows.push_back({false, id, skin, position, jsonText(*entry)});
            }
        }
    }
    endResetModel();
    // The expanded student may have lost its entry, for example with its last nickname, so the
    // panel state is cleared. The signals wait until the reset has ended, so that listeners read
    // finished rows.
    if (!expandedPresent && m_expanded != -1) {
        m_expanded = -1;
        emit expandedChanged();
    }
    if (count() != before) emit countChanged();
}

int NicknameModel::studentCount() const {
    int n = 0;
    for (const Row& row : m_rows) n += row.header ? 1 : 0;
    return n;
}

int NicknameModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant NicknameModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_catalogue)
        return {};
    const Row& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case KindRole:
        return row.header ? QStringLiteral("header") : QStringLiteral("nickname");
    case StudentIdRole:
        return row.studentId;
    case SkinIndexRole:
        return row.skinIndex;
    case PositionRole:
        return row.position;
    case AvatarRole:
        return avatarAddress(*m_catalogue, row.studentId, row.skinIndex);
    case Qt::DisplayRole:
    case TextRole:
        return row.text;
    case ExpandedRole:
        return row.header && row.studentId == m_expanded;
    default:
        return {};
    }
}

QHash<int, QByteArray> NicknameModel::roleNames() const {
    return {{KindRole, "kind"},         {StudentIdRole, "studentId"}, {SkinIndexRole, "skinIndex"},
            {PositionRole, "position"}, {AvatarRole, "avatar"},       {TextRole, "label"},
            {ExpandedRole, "expanded"}};
}

void NicknameModel::toggle(qint64 studentId) {
    // One id holds the whole panel state, so opening a panel closes the other.
    m_expanded = m_expanded == studentId ? -1 : studentId;
    emit expandedChanged();
    rebuild();
}

void NicknameModel::remove(qint64 studentId, int position) {
    if (m_catalogue) m_catalogue->removeNickname(studentId, position);
}

void NicknameModel::startAdd() { startFlow(add(), QStringLiteral("添加备注")); }

QCoro::Task<void> NicknameModel::add() {
    // The model may be destroyed while the picker is open. After the wait, self is tested before
    // any member is touched.
    QPointer<NicknameModel> self(this);
    auto pick = interaction().pickStudent();
    const std::optional<qint64> picked = co_await std::move(pick);
    if (!picked || !self || !self->m_catalogue) co_return;

    m_pendingStudent = *picked;
    m_pendingSkin = 0;
    const EStudent& student = m_catalogue->findStudent(*picked);
    // With fewer than two skins there is nothing to choose, so the flow goes straight to the text
    // with skin 0.
    if (student.skinCount() >= 2) {
        m_skinOptions.clear();
        for (int i = 0; i < student.skinCount(); ++i) {
            const QString name = student.skinName(i);
            m_skinOptions << (name.isEmpty() ? QStringLiteral("普通") : name);
        }
        m_choosingSkin = true;
        emit skinChoiceRequested();
        co_return;
    }
    emit inputRequested();
}

void NicknameModel::chooseSkin(int index) {
    if (!m_pendingStudent || !m_choosingSkin) return;
    m_choosingSkin = false;
    // Both -1 for a dismissed dialog and an index past the list fall back to skin 0.
    m_pendingSkin = index >= 0 && index < m_skinOptions.size() ? index : 0;
    emit inputRequested();
}

void NicknameModel::finishInput(const QString& text) {
    if (!m_pendingStudent || m_choosingSkin) return;
    const qint64 id = *m_pendingStudent;
    // Cleared before the text is looked at, so an empty text also ends the flow and a second call
    // does nothing.
    m_pendingStudent.reset();
    if (text.isEmpty() || !m_catalogue) return;
    m_catalogue->setNickname(id, m_pendingSkin, text);
}

}  // namespace quillo
