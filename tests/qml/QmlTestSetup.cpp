#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include "chat/ChatListStore.h"
#include "chat/OpenConversation.h"
#include "platform/AppIdentity.h"
#include "platform/QmlInteraction.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"

namespace {

// Lets a QML test ask what a flow would ask (QmlInteraction's questions are C++ coroutines)
// and see the answers the QML layer gave, in order.
class TestDriver : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList answers READ answers NOTIFY answersChanged)

public:
    QVariantList answers() const { return m_answers; }

    Q_INVOKABLE void reset() {
        m_answers.clear();
        emit answersChanged();
    }
    Q_INVOKABLE void toast(const QString& text) { ui().toast(text); }
    // Where screen tests leave their pictures: beside the test binary.
    Q_INVOKABLE QString screenshotPath(const QString& name) const {
        QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
        return QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
    }
    Q_INVOKABLE void showBusy() { ui().showBusy(); }
    Q_INVOKABLE void hideBusy() { ui().hideBusy(); }
    Q_INVOKABLE void showProgress(const QString& title) { ui().showProgress(title); }
    Q_INVOKABLE void updateProgress(const QString& status, double value) { ui().updateProgress(status, value); }
    Q_INVOKABLE void hideProgress() { ui().hideProgress(); }

    // The chat list as this JSON text in a fresh data root, read by the shared store.
    Q_INVOKABLE void seedChatList(const QString& json) {
        quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("root")));
        quillo::test::writeBytes(quillo::DataFiles::chatList(), json.toUtf8());
        quillo::test::runTask(quillo::ChatListStore::instance().reload());
    }
    // The shared catalogue again with these upcoming birthdays: [[id, days], ...] in order.
    Q_INVOKABLE void setBirthdays(const QVariantList& entries) {
        quillo::StudentCatalogue& catalogue = quillo::StudentCatalogue::instance();
        quillo::StudentMap students;
        for (const quillo::EStudent& student : catalogue.catalogueStudents()) students.put(student);
        quillo::BirthdayList birthdays;
        for (const QVariant& entry : entries) {
            const QVariantList pair = entry.toList();
            birthdays.emplace_back(pair.value(0).toLongLong(), pair.value(1).toInt());
        }
        catalogue.replaceCatalogue(std::move(students), std::move(birthdays));
    }

    // The shared catalogue holding these students (arrays of records in the catalogue files'
    // form), with this school list, in a fresh data root.
    Q_INVOKABLE void seedStudents(const QString& catalogueJson, const QString& customJson, const QStringList& schools) {
        quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("root")));
        quillo::StudentCatalogue& catalogue = quillo::StudentCatalogue::instance();
        quillo::StudentMap students;
        for (const quillo::Json& record : quillo::Json::parse(catalogueJson.toStdString()))
            students.put(quillo::EStudent::fromJson(record));
        catalogue.mutableCustom().clear();
        for (const quillo::Json& record : quillo::Json::parse(customJson.toStdString()))
            catalogue.mutableCustom().put(quillo::EStudent::fromJson(record));
        catalogue.setSchoolList(schools);
        catalogue.replaceCatalogue(std::move(students), {});
    }
    // Waits for the custom students' saves, so the next test's data root is not written into.
    Q_INVOKABLE void finishStudentSaves() {
        quillo::test::runTask(quillo::StudentCatalogue::instance().saveCustomStudents());
    }
    // Asks for a student as a flow would; the answer (an id, or null) is recorded.
    Q_INVOKABLE void pickStudent() { runPickStudent(); }

    // A text preference as the application holds it, and a new value for it (written at once).
    Q_INVOKABLE QString textSetting(const QString& key) const {
        const auto value = quillo::AppSettings::instance().store().value(key);
        return value && std::holds_alternative<QString>(*value) ? std::get<QString>(*value) : QString();
    }
    Q_INVOKABLE void setTextSetting(const QString& key, const QString& text) {
        quillo::test::runTask(quillo::AppSettings::instance().set(key, quillo::PrefValue{text}));
    }

    // A conversation file holding this JSON text, opened as the shared open conversation (in a
    // fresh data root).
    Q_INVOKABLE void openConversation(const QString& json) {
        quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("root")));
        const QString uid = QStringLiteral("conversation");
        quillo::test::writeBytes(quillo::OpenConversation::conversationPath(uid), json.toUtf8());
        quillo::ChatTile tile;
        tile.senderId = 120;
        tile.chatTileUID = uid;
        quillo::OpenConversation::instance().open(tile);
    }
    // A student of the shared catalogue with this name and a shipped avatar.
    Q_INVOKABLE void addStudent(qint64 id, const QString& name) {
        quillo::StudentCatalogue& catalogue = quillo::StudentCatalogue::instance();
        catalogue.mutableCatalogue().put(quillo::EStudent::custom(
            id, QString(), name, QStringLiteral("qrc:/assets/images/icon/UNKNOWNSTUDENT.png")));
        catalogue.replaceCatalogue(catalogue.catalogueStudents(), catalogue.upcomingBirthdays());
    }
    // A width × height picture in the temporary home; its absolute path.
    Q_INVOKABLE QString writePicture(const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(240, 170, 90));
        const QString path = quillo::test::TempHome::makeDir(QStringLiteral("pictures-") + name) + QLatin1Char('/') + name;
        image.save(path);
        return path;
    }

    Q_INVOKABLE void confirm(const QString& title, const QString& text) { runConfirm(title, text); }
    Q_INVOKABLE void pickImages(const QString& title, int maxCount) { runPickImages(title, maxCount); }
    Q_INVOKABLE void pickFolder(const QString& title) { runPickFolder(title); }

signals:
    void answersChanged();

private:
    static quillo::QmlInteraction& ui() { return *quillo::QmlInteraction::instance(); }

    void record(const QVariant& answer) {
        m_answers.append(answer);
        emit answersChanged();
    }

    QCoro::Task<void> runPickStudent() {
        const std::optional<qint64> student = co_await ui().pickStudent();
        record(student ? QVariant(*student) : QVariant());
    }
    QCoro::Task<void> runConfirm(QString title, QString text) {
        const bool yes = co_await ui().confirm(title, text);
        record(yes);
    }
    QCoro::Task<void> runPickImages(QString title, int maxCount) {
        const QStringList paths = co_await ui().pickImages(title, maxCount);
        record(paths);
    }
    QCoro::Task<void> runPickFolder(QString title) {
        const std::optional<QString> folder = co_await ui().pickFolder(title);
        record(folder ? QVariant(*folder) : QVariant());
    }

    QVariantList m_answers;
};

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() {
        // Before Qt caches any standard path: the pickers start in the (temporary) home.
        quillo::test::TempHome::installForProcess();
        quillo::applyApplicationIdentity();
        // The screens draw Chinese text; pick the CJK font's Chinese shapes.
        QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    }

public slots:
    void applicationAvailable() {
        qmlRegisterSingletonInstance("Quillo.Test", 1, 0, "TestDriver", &m_driver);
        // Flows started from the screens ask through the application's own layer.
        quillo::setInteraction(quillo::QmlInteraction::instance());
        // As in the application, every preference is loaded before any screen is made.
        quillo::test::runTask(quillo::AppSettings::instance().load());
    }
    void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(QStringLiteral("qrc:/")); }

private:
    TestDriver m_driver;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillo_qml, Setup)

#include "QmlTestSetup.moc"
