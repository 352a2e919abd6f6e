#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include "chat/ChatListStore.h"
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
