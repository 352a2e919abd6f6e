#pragma once

#include "platform/QmlSingletons.h"

#include "platform/FlowRunner.h"
#include "platform/PreferenceStore.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace quillo {

class AppSettings;
class StudentCatalogue;
class TeacherAvatar;

// The page "学生设置": how student names are written, the way to the nicknames, the teacher's
// own picture and who greets the teacher with what. Preferences are stored without waiting:
// the in-memory value changes at once, a failed write only costs it the next start.
class StudentSettings : public QObject, public ProvidedSingleton<StudentSettings> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool familyName READ familyName NOTIFY changed)
    Q_PROPERTY(bool nameReverse READ nameReverse NOTIFY changed)
    // "姓名反转" only means something with family names shown.
    Q_PROPERTY(bool nameReverseEnabled READ nameReverseEnabled NOTIFY changed)
    // Position in languageLabels; -1 for a stored key that is none of them.
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QStringList languageLabels READ languageLabels CONSTANT)
    // What the greeting dialog starts with: the stored text, "" when there is none.
    Q_PROPERTY(QString greetingText READ greetingText NOTIFY changed)

public:
    StudentSettings(AppSettings& settings, const StudentCatalogue& catalogue, TeacherAvatar& teacher,
                    QObject* parent = nullptr);

    struct Language {
        const char* label;
        const char* key;
    };
    static const Language languages[5];

    bool familyName() const;
    bool nameReverse() const;
    bool nameReverseEnabled() const { return familyName(); }
    int languageIndex() const;
    static QStringList languageLabels();
    QString greetingText() const;

    Q_INVOKABLE void setFamilyName(bool on);
    // Ignored while family names are off.
    Q_INVOKABLE void setNameReverse(bool on);
    Q_INVOKABLE void setLanguage(int index);
    // "学生备注": the router puts the nickname page into the pane or pushes it.
    Q_INVOKABLE void openNicknames();
    Q_INVOKABLE void setTeacherAvatar() { startFlow(teacherAvatarFlow(), QStringLiteral("设置老师头像")); }
    Q_INVOKABLE void chooseGreetingStudent() { startFlow(greetingStudentFlow(), QStringLiteral("自定义学生")); }
    // "保存" of the greeting dialog; an empty text is a greeting too.
    Q_INVOKABLE void saveGreeting(const QString& text);

    // With a picture: the question whether to delete it. Without: pick one and store its bytes.
    QCoro::Task<void> teacherAvatarFlow();
    QCoro::Task<void> greetingStudentFlow();

signals:
    void changed();

private:
    void storeWithoutWaiting(const char* key, PrefValue value);

    AppSettings& m_settings;
    const StudentCatalogue& m_catalogue;
    TeacherAvatar& m_teacher;
};

}  // namespace quillo
