/*
 * Connects the student settings page with the stored preferences and the teacher's avatar file.
 * Getters read the settings on every call, while setters start a write without waiting and then
 * emit changed so the page reads again. The two flows are coroutines that wait for the user's pick
 * or answer before they change anything; the avatar flow reports failures by throwing to whoever
 * awaits it.
 */
#include "students/StudentSettings.h"

#include "platform/AtomicFile.h"
#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "students/StudentCatalogue.h"
#include "students/TeacherAvatar.h"
#include "ui/Routes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace quillo {

// The position is the index the page uses and the key is what gets stored. The length 5 is
// repeated in languageIndex and setLanguage, so a new language needs all three changed.
const StudentSettings::Language StudentSettings::languages[5] = {
    {"中文", "cn"}, {"한국어", "kr"}, {"日本語", "jp"}, {"English", "en"}, {"繁體", "tw"}};

StudentSettings::StudentSettings(AppSettings& settings, const StudentCatalogue& catalogue, TeacherAvatar& teacher,
                                 QObject* parent)
    : QObject(parent), m_settings(settings), m_catalogue(catalogue), m_teacher(teacher) {
    // Changes to the preferences made elsewhere reach the page through this.
    connect(&m_settings, &AppSettings::changed, this, &StudentSettings::changed);
}

bool StudentSettings::familyName() const { return m_settings.applyStudentFamilyName(); }
bool StudentSettings::nameReverse() const { return m_settings.applyNameReverse(); }

// Gives the table position of the stored key, 2 for "jp", or -1 when the key is not in the table.
int StudentSettings::languageIndex() const {
    const QString key = m_settings.studentNameLanguage();
    for (int i = 0; i < 5; ++i)
        if (key == QLatin1String(languages[i].key)) return i;
    return -1;
}

QStringList StudentSettings::languageLabels() {
    QStringList labels;
    for (const Language& language : languages) labels << QString::fromUtf8(language.label);
    return labels;
}

QString StudentSettings::greetingText() const { return m_settings.customGreetContent().value_or(QString()); }

// The pending write is dropped rather than awaited, so callers learn nothing of its outcome.
void StudentSettings::storeWithoutWaiting(const char* key, PrefValue value) {
    auto write = m_settings.set(QString::fromLatin1(key), std::move(value));
}

void StudentSettings::setFamilyName(bool on) {
    storeWithoutWaiting(keys::applyStudentFamilyName, on);
    emit changed();
}

void StudentSettings::setNameReverse(bool on) {
    // Also when ignored: a switch the user moved snaps back to the stored value.
    if (familyName()) storeWithoutWaiting(keys::applyNameReverse, on);
    emit changed();
}

void StudentSettings::setLanguage(int index) {
    // Ignored without a signal; this includes the -1 that languageIndex gives for an unknown key.
    if (index < 0 || index >= 5) return;
    storeWithoutWaiting(keys::studentNameLanguage, QString::fromLatin1(languages[index].key));
    emit changed();
}

void StudentSettings::openNicknames() { interaction().navigate(QString::fromLatin1(routes::nicknames)); }

void StudentSettings::saveGreeting(const QString& text) {
    storeWithoutWaiting(keys::customGreetContent, text);
    emit changed();
    interaction().toast(QStringLiteral("已成功自定义问候语"));
}

QCoro::Task<void> StudentSettings::greetingStudentFlow() {
    Interaction& ui = interaction();
    auto picking = ui.pickStudent();
    const std::optional<qint64> picked = co_await std::move(picking);
    // A cancelled pick leaves the stored student as it was.
    if (!picked) co_return;
    storeWithoutWaiting(keys::customGreetStudent, *picked);
    emit changed();
    // Passed explicitly, so the toast follows these preferences even if the catalogue was built
    // without settings.
    const NameOptions options{m_settings.studentNameLanguage(), m_settings.applyStudentFamilyName(),
                              m_settings.applyNameReverse()};
    ui.toast(QStringLiteral("已成功将问候学生设置为") + m_catalogue.displayName(*picked, 0, options));
}

// One call either deletes or sets. When a picture exists the flow ends after the question, so
// replacing it takes a second call.
QCoro::Task<void> StudentSettings::teacherAvatarFlow() {
    Interaction& ui = interaction();
    const QString path = TeacherAvatar::filePath();
    if (path.isEmpty()) throw std::runtime_error("数据目录未设置");

    if (QFileInfo::exists(path)) {
        auto asking = ui.confirm(QStringLiteral("文件已存在"), QStringLiteral("自定义老师头像已存在，是否删除？"));
        if (!co_await std::move(asking)) co_return;
        // Only a file is deleted; anything else standing there is reported, never emptied.
        QFile file(path);
        if (!file.remove()) throw std::runtime_error(("无法删除 " + path + ": " + file.errorString()).toStdString());
        // Told only once the file is really gone; a failed removal has thrown before this.
        m_teacher.replaced();
        ui.toast(QStringLiteral("删除成功"));
        co_return;
    }

    auto picking = ui.pickImage(QStringLiteral("设置老师头像"));
    const std::optional<QString> picked = co_await std::move(picking);
    if (!picked) {
        ui.toast(QStringLiteral("设置头像失败"));
        co_return;
    }
    // The bytes as picked, whatever their format: the views decode by content, not by name.
    QFile source(*picked);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(("无法读取 " + *picked + ": " + source.errorString()).toStdString());
    // Read whole and closed before the write starts, so the source is not held open during the
    // wait.
    QByteArray bytes = source.readAll();
    source.close();
    // The folder may not exist before the first avatar is set.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto writing = writeFileSerialized(path, std::move(bytes));
    const WriteResult written = co_await std::move(writing);
    if (!written.ok) throw std::runtime_error(written.error.toStdString());
    // Comes after the awaited write has succeeded, so views asked to reload find the finished
    // picture.
    m_teacher.replaced();
    ui.toast(QStringLiteral("设置头像成功"));
}

}  // namespace quillo
