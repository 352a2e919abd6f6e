#include "StudentTestSupport.h"

#include "platform/FlowRunner.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"
#include "students/StudentAvatar.h"
#include "students/StudentCatalogue.h"
#include "students/StudentSettings.h"
#include "students/TeacherAvatar.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"
#include "ui/AvatarAddresses.h"

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

using namespace quillo;
using namespace quillo::test;

namespace {

// A data root, preferences of their own, one catalogue student and the page's object.
struct Page {
    QString root = freshDataRoot(QStringLiteral("settings"));
    QString prefsPath = TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
    std::unique_ptr<PreferenceStore> store = std::make_unique<PreferenceStore>(prefsPath);
    std::unique_ptr<AppSettings> settings = std::make_unique<AppSettings>(*store);
    TeacherAvatar& teacher = quillo::test::services().teacherAvatar();
    StudentCatalogue catalogue{nullptr, nullptr, &teacher};
    StudentSettings page{*settings, catalogue, teacher};

    Page() {
        runTask(settings->load());
        catalogue.mutableCatalogue().put(
            EStudent::fromJson(Json{{"id", 101},
                                    {"familyName", {{"nm", "星野"}, {"cn", "星野"}, {"en", "Hoshino"}}},
                                    {"givenName", {{"nm", "光"}, {"cn", "光"}, {"en", "Hikari"}}}}));
    }

    // What the preference file holds once the writes started without waiting have landed.
    std::optional<PrefValue> persisted(const char* key) {
        waitForFileWrites();
        PreferenceStore reread(prefsPath);
        reread.open();
        return reread.value(QString::fromLatin1(key));
    }
};

QString teacherPath() { return TeacherAvatar::filePath(); }

QByteArray jpegBytes(const QColor& colour) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

QString pictureFile(const QString& name, const QByteArray& bytes) {
    const QString path = TempHome::makeDir(QStringLiteral("picked")) + QLatin1Char('/') + name;
    writeBytes(path, bytes);
    return path;
}

TEST(TeacherAvatarFlow, SetAskBeforeDeletingAndEveryViewFollows) {
    ScriptedInteraction ui;
    Page p;
    TeacherAvatar& teacher = quillo::test::services().teacherAvatar();
    const QString defaultPicture = QString::fromLatin1(TeacherAvatar::defaultPicture);
    EXPECT_EQ(avatarAddress(p.catalogue, 1), defaultPicture);

    // A cancelled pick changes nothing.
    ui.queuePickCancel();
    runTask(p.page.teacherAvatarFlow());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("设置头像失败")});
    EXPECT_FALSE(QFileInfo::exists(teacherPath()));
    EXPECT_EQ(avatarAddress(p.catalogue, 1), defaultPicture);

    // A JPEG is stored byte for byte under the PNG name; the views get a new address.
    const int revision = teacher.revision();
    const int viewRevision = quillo::test::services().avatarAddresses().revision();
    const QByteArray first = jpegBytes(Qt::red);
    ui.queuePick({pictureFile(QStringLiteral("first.jpg"), first)});
    runTask(p.page.teacherAvatarFlow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("设置头像成功"));
    EXPECT_EQ(readBytes(teacherPath()), first);
    EXPECT_EQ(teacher.revision(), revision + 1);
    EXPECT_GT(quillo::test::services().avatarAddresses().revision(), viewRevision);
    const QString afterSet = avatarAddress(p.catalogue, 1);
    EXPECT_EQ(QUrl(afterSet).toLocalFile(), teacherPath());
    EXPECT_TRUE(afterSet.endsWith(QStringLiteral("?v=%1").arg(revision + 1))) << afterSet.toStdString();
    EXPECT_TRUE(ui.questions.empty());

    // With a picture the row asks first; no keeps it and says nothing.
    ui.queueConfirm(false);
    runTask(p.page.teacherAvatarFlow());
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].title, QStringLiteral("文件已存在"));
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("自定义老师头像已存在，是否删除？"));
    EXPECT_EQ(readBytes(teacherPath()), first);
    EXPECT_EQ(ui.toasts.size(), 2);
    EXPECT_EQ(avatarAddress(p.catalogue, 1), afterSet);

    // Yes deletes it: every teacher display falls back at once.
    ui.queueConfirm(true);
    runTask(p.page.teacherAvatarFlow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("删除成功"));
    EXPECT_FALSE(QFileInfo::exists(teacherPath()));
    EXPECT_EQ(avatarAddress(p.catalogue, 1), defaultPicture);
    EXPECT_EQ(teacher.revision(), revision + 2);

    // A second picture under the same name gets an address no view has cached.
    const QByteArray second = jpegBytes(Qt::blue);
    ui.queuePick({pictureFile(QStringLiteral("second.png"), second)});
    runTask(p.page.teacherAvatarFlow());
    EXPECT_EQ(readBytes(teacherPath()), second);
    const QString afterReplace = avatarAddress(p.catalogue, 1);
    EXPECT_NE(afterReplace, afterSet);
    EXPECT_EQ(QUrl(afterReplace).toLocalFile(), teacherPath());
    ASSERT_EQ(ui.picks.size(), 3u);
    EXPECT_EQ(ui.picks[0].kind, ScriptedInteraction::PickKind::Image);
}

// Failures of the file work are not the page's to hide: the flow ends with the error, which the
// flow runner reports, and nothing is left half done.
TEST(TeacherAvatarFlow, FileFailuresReachTheFlowRunner) {
    struct Case {
        const char* name;
        bool folderInTheWay;  // a non-empty folder stands where the picture goes
        bool pickFolder;      // the picked path is a folder, which cannot be read
    };
    for (const Case& c : {Case{"folder in the way", true, false}, Case{"unreadable pick", false, true}}) {
        ScriptedInteraction ui;
        Page p;
        if (c.folderInTheWay) {
            writeBytes(teacherPath() + QStringLiteral("/keep.txt"), "keep");
            ui.queueConfirm(true);
        }
        if (c.pickFolder) ui.queuePick({TempHome::makeDir(QStringLiteral("not-a-picture"))});
        const int revision = quillo::test::services().teacherAvatar().revision();
        runTask(guardFlow(p.page.teacherAvatarFlow(), QStringLiteral("设置老师头像")));
        ASSERT_FALSE(ui.toasts.isEmpty()) << c.name;
        EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("操作失败："))) << c.name << ui.lastToast().toStdString();
        EXPECT_EQ(quillo::test::services().teacherAvatar().revision(), revision) << c.name;
        if (c.folderInTheWay) {
            EXPECT_EQ(readBytes(teacherPath() + QStringLiteral("/keep.txt")), "keep") << c.name;
        } else {
            EXPECT_FALSE(QFileInfo::exists(teacherPath())) << c.name;
        }
    }
}

TEST(StudentNameSettings, ReverseOnlyWithFamilyNamesAndTheLanguageIsStoredByKey) {
    ScriptedInteraction ui;
    Page p;
    EXPECT_FALSE(p.page.nameReverseEnabled());
    EXPECT_EQ(p.page.languageIndex(), 0);
    EXPECT_EQ(StudentSettings::languageLabels(), (QStringList{"中文", "한국어", "日本語", "English", "繁體"}));

    // Ignored while family names are off.
    p.page.setNameReverse(true);
    EXPECT_FALSE(p.settings->applyNameReverse());

    p.page.setFamilyName(true);
    EXPECT_TRUE(p.page.nameReverseEnabled());
    p.page.setNameReverse(true);
    p.page.setLanguage(3);
    EXPECT_EQ(p.page.languageIndex(), 3);
    p.page.setLanguage(5);  // no such language
    EXPECT_EQ(p.settings->studentNameLanguage(), QStringLiteral("en"));

    EXPECT_EQ(p.persisted(keys::applyStudentFamilyName), std::optional<PrefValue>(true));
    EXPECT_EQ(p.persisted(keys::applyNameReverse), std::optional<PrefValue>(true));
    EXPECT_EQ(p.persisted(keys::studentNameLanguage), std::optional<PrefValue>(QStringLiteral("en")));

    // Turning family names off keeps the stored reversal, which applies again when they are back.
    p.page.setFamilyName(false);
    EXPECT_FALSE(p.page.nameReverseEnabled());
    EXPECT_TRUE(p.page.nameReverse());

    // A key of none of the five shows no choice.
    runTask(p.settings->set(QString::fromLatin1(keys::studentNameLanguage), PrefValue{QStringLiteral("xx")}));
    EXPECT_EQ(p.page.languageIndex(), -1);
    EXPECT_TRUE(ui.toasts.isEmpty());
}

TEST(GreetingSettings, StudentFromThePickerAndTextFromTheDialog) {
    ScriptedInteraction ui;
    Page p;

    // Leaving the picker changes nothing.
    ui.queueStudentPick(std::nullopt);
    runTask(p.page.greetingStudentFlow());
    EXPECT_FALSE(p.settings->customGreetStudent().has_value());
    EXPECT_TRUE(ui.toasts.isEmpty());

    // The name in the Toast follows the name settings.
    p.page.setFamilyName(true);
    p.page.setNameReverse(true);
    p.page.setLanguage(3);
    ui.queueStudentPick(101);
    runTask(p.page.greetingStudentFlow());
    EXPECT_EQ(ui.lastToast(), QStringLiteral("已成功将问候学生设置为Hikari Hoshino"));
    EXPECT_EQ(p.settings->customGreetStudent(), 101);
    EXPECT_EQ(ui.studentPicks, 2);

    // An empty greeting is a greeting: stored as "", not dropped.
    EXPECT_EQ(p.page.greetingText(), QString());
    p.page.saveGreeting(QStringLiteral("晚上好，老师"));
    EXPECT_EQ(p.page.greetingText(), QStringLiteral("晚上好，老师"));
    p.page.saveGreeting(QString());
    EXPECT_EQ(ui.toasts.mid(1), (QStringList{"已成功自定义问候语", "已成功自定义问候语"}));
    EXPECT_EQ(p.settings->customGreetContent(), std::optional<QString>(QString()));
    EXPECT_EQ(p.persisted(keys::customGreetContent), std::optional<PrefValue>(QString()));
    EXPECT_EQ(p.persisted(keys::customGreetStudent), std::optional<PrefValue>(qint64{101}));
}

TEST(StudentSettingsPage, NicknamesRowNamesTheRoute) {
    ScriptedInteraction ui;
    Page p;
    p.page.openNicknames();
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, QStringLiteral("nicknames"));
}

}  // namespace
