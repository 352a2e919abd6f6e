/*
 * Two list models for QML pages: one shows the custom students of a catalogue, the other the
 * picture files of one student. Both keep just ids or paths as their rows, rebuild them with a
 * full model reset and look up names and addresses when a view asks. Deleting and adding run as
 * coroutines that wait for a dialog or picker, during which the page or the catalogue may
 * disappear, so they hold QPointers and test them afterwards.
 */
#include "students/CustomStudentList.h"

#include "platform/FlowRunner.h"
#include "platform/Interaction.h"
#include "students/CustomStudents.h"
#include "students/StudentAvatar.h"
#include "ui/Routes.h"

#include <QFileInfo>
#include <QUrl>

namespace quillo {

CustomStudentListModel::CustomStudentListModel(QObject* parent) : QAbstractListModel(parent) {}

void CustomStudentListModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // The old catalogue may live on, and its signals must no longer rebuild rows that belong to
    // the new one.
    for (const auto& connection : m_connections) disconnect(connection);
    m_connections.clear();
    m_catalogue = catalogue;
    if (catalogue) {
        // Titles are Display names, so a nickname or a new name setting also redraws the rows.
        for (auto signal : {&StudentCatalogue::customStudentsChanged, &StudentCatalogue::nicknamesChanged,
                            &StudentCatalogue::catalogueReplaced})
            m_connections.push_back(connect(catalogue, signal, this, &CustomStudentListModel::rebuild));
    }
    rebuild();
    emit catalogueChanged();
}

// Rows are replaced between beginResetModel and endResetModel, which makes views read everything
// again, including changed names. countChanged follows when the number differs: renaming one of
// five students resets the rows but leaves the count alone.
void CustomStudentListModel::rebuild() {
    const int before = count();
    beginResetModel();
    m_ids.clear();
    if (m_catalogue)
        for (const EStudent& student : m_catalogue->customStudents()) m_ids.push_back(student.id);
    endResetModel();
    if (count() != before) emit countChanged();
}

int CustomStudentListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CustomStudentListModel::data(const QModelIndex& index, int role) const {
    // The catalogue is tested too: if it is destroyed, the QPointer turns null while m_ids still
    // has its rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) || !m_catalogue)
        return {};
    const qint64 id = m_ids[static_cast<size_t>(index.row())];
    switch (role) {
    case StudentIdRole:
        return id;
    case AvatarRole:
        return avatarAddress(*m_catalogue, id);
    case Qt::DisplayRole:
    case NameRole:
        return m_catalogue->displayName(id);
    case SubtitleRole:
        return QStringLiteral("学生ID: ") + QString::number(id);
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomStudentListModel::roleNames() const {
    return {{StudentIdRole, "studentId"}, {AvatarRole, "avatar"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}};
}

void CustomStudentListModel::choiceCancelled() { interaction().toast(QStringLiteral("取消操作")); }

void CustomStudentListModel::startDelete(qint64 studentId) {
    // The lambda captures nothing on purpose. It is gone when startDelete returns, and captures
    // would go with it, whereas parameters are copied into the coroutine and last until it ends.
    auto flow = [](CustomStudentListModel* self, qint64 id) -> QCoro::Task<void> {
        auto ask = self->deleteStudent(id);
        co_await std::move(ask);
    };
    startFlow(flow(this, studentId), QStringLiteral("删除学生"));
}

QCoro::Task<bool> CustomStudentListModel::deleteStudent(qint64 studentId) {
    // A guarded copy local to the coroutine. After the dialog the code works with this copy and
    // not with the model, so either may vanish while the question is open.
    QPointer<StudentCatalogue> catalogue = m_catalogue;
    auto ask = interaction().confirm(
        QStringLiteral("删除学生"),
        QStringLiteral("老师，您选择了删除学生，是否继续？\n(请确保该学生未存在于其他消息记录)！"));
    // Returns false when the user declines or the catalogue no longer exists; the record is
    // removed in the remaining case.
    if (!co_await std::move(ask) || !catalogue) co_return false;
    catalogue->removeCustomStudent(studentId);
    co_return true;
}

void CustomStudentListModel::openExpressions(qint64 studentId) {
    interaction().navigate(QString::fromLatin1(routes::customExpressions), {{QStringLiteral("studentId"), studentId}});
}

CustomExpressionModel::CustomExpressionModel(QObject* parent) : QAbstractListModel(parent) {}

void CustomExpressionModel::setCatalogue(StudentCatalogue* catalogue) {
    if (m_catalogue == catalogue) return;
    // On the first call the connection is still empty, and disconnecting an empty one does
    // nothing.
    disconnect(m_namesChanged);
    m_catalogue = catalogue;
    if (catalogue)
        m_namesChanged =
            connect(catalogue, &StudentCatalogue::nicknamesChanged, this, &CustomExpressionModel::titleChanged);
    emit catalogueChanged();
    // The title contains the student's display name and so depends on the catalogue. The pictures
    // come from the folder of the id, so no reload is needed here.
    emit titleChanged();
}

void CustomExpressionModel::setStudentId(int id) {
    if (m_studentId == id) return;
    m_studentId = id;
    emit studentIdChanged();
    emit titleChanged();
    // Comes after the new id is stored, since reload takes the folder from it.
    reload();
}

QString CustomExpressionModel::title() const {
    const QString name = m_catalogue ? m_catalogue->displayName(m_studentId) : QString();
    return QStringLiteral("管理自定义差分 · ") + name;
}

void CustomExpressionModel::reload() {
    const int before = count();
    beginResetModel();
    // Ids of 0 or less, including the initial 0, mean that no student is chosen and give an empty
    // list without looking at the disk.
    m_paths = m_studentId > 0 ? listCustomExpressions(m_studentId) : QStringList();
    endResetModel();
    if (count() != before) emit countChanged();
}

int CustomExpressionModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant CustomExpressionModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QString& path = m_paths[index.row()];
    switch (role) {
    case PathRole:
        return path;
    case SourceRole:
        // Turns the plain path into a file URL, the form a QML image source takes.
        return QUrl::fromLocalFile(path).toString();
    case Qt::DisplayRole:
    case FileNameRole:
        return QFileInfo(path).fileName();
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomExpressionModel::roleNames() const {
    return {{PathRole, "path"}, {SourceRole, "source"}, {FileNameRole, "fileName"}};
}

void CustomExpressionModel::startAdd() { startFlow(addPictures(), QStringLiteral("添加差分")); }

QCoro::Task<void> CustomExpressionModel::addPictures() {
    QPointer<CustomExpressionModel> self(this);
    // The id is handed over when the flow starts, so the pictures go to that student even if the
    // page switches to another one meanwhile.
    auto add = addCustomExpressions(m_studentId);
    const int added = co_await std::move(add);
    // The page may have been closed while the picker was open.
    if (self && added > 0) self->reload();
}

void CustomExpressionModel::startDelete(const QString& path) {
    startFlow(deletePicture(path), QStringLiteral("删除差分"));
}

// The path is taken by value because startDelete receives a reference that may end before the
// dialog is answered.
QCoro::Task<void> CustomExpressionModel::deletePicture(QString path) {
    QPointer<CustomExpressionModel> self(this);
    auto remove = deleteCustomExpression(path);
    const bool removed = co_await std::move(remove);
    // A declined question changes nothing on disk, so the list is not read again.
    if (self && removed) self->reload();
}

}  // namespace quillo
