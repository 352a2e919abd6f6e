#pragma once

#include "students/StudentCatalogue.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quillo {

// One text field holds both names, split at single blanks.
struct NameParts {
    QString family;
    QString given;
    bool valid = false;  // family or given is not blank
};
NameParts splitCustomName(const QString& text);
// The name field's text when editing: family, a blank and given (given alone without a family).
QString customNameFieldText(const EStudent& student);

// A free six-digit id for the add dialog.
qint64 proposeCustomId(const StudentCatalogue& catalogue);

// Checks the dialog's texts in order and, when they pass, adds the student (editingId empty) or
// replaces the edited one. Each refusal is told with its Toast. True when the catalogue changed.
bool applyCustomStudentDialog(StudentCatalogue& catalogue, const QString& idText, const QString& nameText,
                              const QString& avatarText, std::optional<qint64> editingId = std::nullopt);

// "NIY://name" and "NIY:://name" name a file in PictureCache/DIY; anything else is a path.
QString customAvatarPath(const QString& reference);
// What an avatar view shows: the file when it exists, else the lost-image asset.
QString customAvatarSource(const QString& reference);
QString lostImageAsset();

// Lets the user pick one image and copies it into PictureCache/DIY. The copy's absolute path,
// or "error" when the user cancelled.
QCoro::Task<QString> pickAvatarImage();

// The custom expression images ("差分") of one student.
QString customExpressionFolder(qint64 studentId);
QStringList listCustomExpressions(qint64 studentId);  // absolute paths, sorted by name
// Picks up to 20 images and copies them in; the number added (0 when nothing was picked).
QCoro::Task<int> addCustomExpressions(qint64 studentId);
// Asks first; true when the user agreed.
QCoro::Task<bool> deleteCustomExpression(QString filePath);

}  // namespace quillo
