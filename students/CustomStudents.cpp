/*
 * Handles what the custom student dialog and its pictures need: checking ids and names, storing
 * the record, and copying avatars and expression images into the data folders. A dialog result
 * passes through applyCustomStudentDialog, which changes the catalogue after the last check has
 * passed. Avatars share one folder and therefore get names that avoid collisions, while
 * expressions lie in a folder named after the student's id. That link to the id is also why an id
 * can be locked against changes.
 */
#include "students/CustomStudents.h"

#include "platform/AtomicFile.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace quillo {
namespace {

// The flag tells an unreadable file from an empty one, as both give an empty array.
QByteArray readBytes(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// A name in `folder` that does not replace a different file: the picked name, or the name with
// "_1", "_2" ... before the extension. A file with the same bytes is reused.
QString freeTarget(const QString& folder, const QString& name, const QByteArray& bytes) {
    // The complete base name keeps inner dots: "a.b.png" splits into "a.b" and ".png", so the
    // first alternative is "a.b_1.png". A name without an extension gets no trailing dot.
    const QFileInfo info(name);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 0;; ++n) {
        const QString candidate =
            QDir(folder).filePath(n == 0 ? name : QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix));
        if (!QFileInfo::exists(candidate)) return candidate;
        bool ok = false;
        // Without the flag, an existing file that cannot be read would look equal to an empty
        // picked file. With it, the loop moves on to the next number.
        if (readBytes(candidate, &ok) == bytes && ok) return candidate;
    }
}

}  // namespace

// Splits at single spaces: "A B" gives family "A" and given "B", while "A" alone becomes the given
// name. Parts after the second are not used. An empty text yields one empty part and so an invalid
// result.
NameParts splitCustomName(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(' '));
    NameParts out;
    if (parts.size() == 1) {
        out.given = parts[0];
    } else {
        out.family = parts[0];
        out.given = parts[1];
    }
    // One non-blank half is enough, so a student may have just a family name or just a given name.
    out.valid = !out.family.trimmed().isEmpty() || !out.given.trimmed().isEmpty();
    return out;
}

// The counterpart of splitCustomName for filling the edit field. A family name "A" without a given
// name becomes "A " with its space, which splits back into family "A" and an empty given name.
QString customNameFieldText(const EStudent& student) {
    auto nm = [](const Json& names) {
        auto it = names.find("nm");
        return it == names.end() ? QString() : jsonText(*it);
    };
    const QString family = nm(student.familyName);
    const QString given = nm(student.givenName);
    return family.isEmpty() ? given : family + QLatin1Char(' ') + given;
}

qint64 proposeCustomId(const StudentCatalogue& catalogue) {
    qint64 id;
    do {
        // bounded(900000) yields 0 to 899999, so the result lies between 100000 and 999999, the
        // range the dialog accepts. The draw is repeated while a custom student already has the
        // id.
        id = 100000 + QRandomGenerator::global()->bounded(900000);
    } while (catalogue.customStudents().contains(id));
    return id;
}

// The checks run in turn, and the first one that fails shows its Toast and returns false with the
// catalogue untouched. Without editingId a student is added; with it, the record under that id is
// replaced.
bool applyCustomStudentDialog(StudentCatalogue& catalogue, const QString& idText, const QString& nameText,
                              const QString& avatarText, std::optional<qint64> editingId) {
    static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}$"));
    bool numeric = false;
    const qint64 id = idText.toLongLong(&numeric);
    // The pattern and the range are both needed: "012345" has six digits but is the number 12345,
    // which falls below the lower limit.
    if (!sixDigits.match(idText).hasMatch() || !numeric || id < 100000 || id > 999999) {
        interaction().toast(QStringLiteral("ID必须为6位数字（100000-999999）"));
        return false;
    }
    // When editing, the student's own id is of course present in the map and must not count as
    // taken.
    if ((!editingId || *editingId != id) && catalogue.customStudents().contains(id)) {
        interaction().toast(QStringLiteral("该ID已被其它自定义学生占用"));
        return false;
    }
    const NameParts name = splitCustomName(nameText);
    if (!name.valid) {
        interaction().toast(QStringLiteral("姓名不能为空"));
        return false;
    }
    // Expressions, nicknames and chats are kept under the id: a new id would leave them behind.
    if (editingId && *editingId != id) {
        const bool hasExpressions = !listCustomExpressions(*editingId).isEmpty();
        const auto& nicknames = catalogue.nicknames();
        // Nicknames are keyed by the id as decimal text, so 123456 is looked up as "123456". The
        // object test comes first because the stored value is plain JSON.
        const bool hasNicknames = nicknames.is_object() && nicknames.contains(std::to_string(*editingId));
        if (hasExpressions || hasNicknames || catalogue.hasChatsWith(*editingId)) {
            interaction().toast(QStringLiteral("该学生已有差分、昵称或聊天，不能修改ID"));
            return false;
        }
    }
    EStudent record = EStudent::custom(id, name.family, name.given, avatarText);
    // The old id is passed along with the record, since the record may already carry a new one.
    if (editingId)
        catalogue.replaceCustomStudent(*editingId, std::move(record));
    else
        catalogue.addCustomStudent(std::move(record));
    return true;
}

QString customAvatarPath(const QString& reference) {
    for (const QString& prefix : {QStringLiteral("NIY:://"), QStringLiteral("NIY://")})
        if (reference.startsWith(prefix))
            return dataPath(
                QStringList{QStringLiteral("PictureCache"), QStringLiteral("DIY"), reference.mid(prefix.size())});
    return reference;
}

QString lostImageAsset() { return QStringLiteral("qrc:/assets/images/icon/IMAGELOST.png"); }

QString customAvatarSource(const QString& reference) {
    const QString path = customAvatarPath(reference);
    // Requires an existing file, so a folder or a deleted picture falls through to the placeholder
    // image.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString();
    return lostImageAsset();
}

// Copies the picked image into PictureCache/DIY and returns the absolute path of the copy. A
// cancelled pick, an unreadable source and a failed write give the text "error" instead of a path,
// which callers have to compare against.
QCoro::Task<QString> pickAvatarImage() {
    BusyGuard busy;
    auto pick = interaction().pickImage(QStringLiteral("选择头像"));
    const std::optional<QString> picked = co_await std::move(pick);
    if (!picked || picked->isEmpty()) co_return QStringLiteral("error");

    const QString folder = dataPath(QStringLiteral("PictureCache"), QStringLiteral("DIY"));
    QDir().mkpath(folder);
    bool ok = false;
    const QByteArray bytes = readBytes(*picked, &ok);
    if (!ok) co_return QStringLiteral("error");
    // With a different a.png already in the folder, the copy becomes a_1.png, so avatars that use
    // the older file keep their picture.
    const QString target = freeTarget(folder, QFileInfo(*picked).fileName(), bytes);
    auto write = writeFileSerialized(target, bytes);
    const WriteResult written = co_await std::move(write);
    if (!written) co_return QStringLiteral("error");
    co_return QFileInfo(target).absoluteFilePath();
}

QString customExpressionFolder(qint64 studentId) {
    return dataPath(QStringLiteral("DIYemotion"), QString::number(studentId));
}

// Lists the files directly in the folder, sorted by name, without descending into subfolders. A
// student whose folder was not created yet has an empty list.
QStringList listCustomExpressions(qint64 studentId) {
    const QDir folder(customExpressionFolder(studentId));
    QStringList out;
    if (!folder.exists()) return out;
    for (const QFileInfo& info : folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
        out.append(info.absoluteFilePath());
    return out;
}

// At most this many pictures are taken from one pick.
constexpr qsizetype kMaxPickedExpressions = 20;

QCoro::Task<int> addCustomExpressions(qint64 studentId) {
    QStringList picked;
    try {
        // Every picked file is heard of, so that the Toast can say how many were left out.
        auto pick = interaction().pickImages(QStringLiteral("选择差分图片"), 0);
        picked = co_await std::move(pick);
    } catch (const std::exception&) {
        // An exception from the picker is treated as a cancellation and gets a Toast, whereas an
        // empty selection below returns silently.
        interaction().toast(QStringLiteral("取消图片选择"));
        co_return 0;
    }
    if (picked.isEmpty()) co_return 0;

    const QString folder = customExpressionFolder(studentId);
    QDir().mkpath(folder);
    // With 25 pictures picked, 5 are left out and the first 20 kept. With 3 the difference is -17,
    // which the maximum raises to 0, and the list is not cut.
    const qsizetype leftOut = std::max<qsizetype>(0, picked.size() - kMaxPickedExpressions);
    if (leftOut > 0) picked = picked.first(kMaxPickedExpressions);
    // Begins after the picker has closed and covers just the copying.
    BusyGuard busy;
    int added = 0;
    for (const QString& source : picked) {
        bool ok = false;
        const QByteArray bytes = readBytes(source, &ok);
        // An unreadable picture is passed over and the others still follow. The number reported
        // counts successful writes, so it can be smaller than the number picked.
        if (!ok) continue;
        const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
        auto write = writeFileSerialized(target, bytes);
        if ((co_await std::move(write)).ok) ++added;
    }
    // Ended by hand so that the busy state is over before the Toast appears.
    busy.release();
    QString text = QStringLiteral("已添加 %1 张差分").arg(added);
    if (leftOut > 0)
        text += QStringLiteral("，一次最多添加 %1 张，其余 %2 张未添加").arg(kMaxPickedExpressions).arg(leftOut);
    interaction().toast(text);
    co_return added;
}

// A refusal returns false before the file is touched. After a yes, a file that is already gone
// raises no error and the result is still true, which makes the model list the folder again.
QCoro::Task<bool> deleteCustomExpression(QString filePath) {
    auto ask =
        interaction().confirm(QStringLiteral("删除差分"), QStringLiteral("老师，您选择了删除该差分图片，是否继续？"));
    if (!co_await std::move(ask)) co_return false;
    if (QFileInfo::exists(filePath)) removeUnlessHeld(filePath);
    interaction().toast(QStringLiteral("删除差分成功"));
    co_return true;
}

}  // namespace quillo
