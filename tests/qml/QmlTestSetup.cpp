#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>

#include <memory>

#include "account/Account.h"
#include "account/ServerClient.h"
#include "chat/ChatListStore.h"
#include "chat/ChatMessage.h"
#include "chat/OpenConversation.h"
#include "platform/AppIdentity.h"
#include "platform/QmlInteraction.h"
#include "store/AppSettings.h"
#include "store/DataPaths.h"
#include "students/StudentCatalogue.h"
#include "students/StudentNotebook.h"
#include "students/TeacherAvatar.h"
#include "support/AccountServer.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"
#include "ui/IconNames.h"
#include "ui/PictureNetworkCache.h"
#include "ui/ShippedPictureProvider.h"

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
    Q_INVOKABLE void toastOpening(const QString& text, const QString& route, const QVariantMap& args) {
        ui().toastOpening(text, route, args);
    }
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
        quillo::test::runTask(quillo::test::services().chatList().reload());
    }
    // A file below the current data root (a conversation, a picture folder's file).
    Q_INVOKABLE void writeDataFile(const QString& relativePath, const QString& text) {
        quillo::test::writeBytes(quillo::DataRoot::path() + QLatin1Char('/') + relativePath, text.toUtf8());
    }
    Q_INVOKABLE bool dataFileExists(const QString& relativePath) const {
        return QFileInfo::exists(quillo::DataRoot::path() + QLatin1Char('/') + relativePath);
    }

    // The shared catalogue again with these upcoming birthdays: [[id, days], ...] in order.
    Q_INVOKABLE void setBirthdays(const QVariantList& entries) {
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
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
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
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
        quillo::test::runTask(quillo::test::services().catalogue().saveCustomStudents());
    }
    // Asks for a student as a flow would; the answer (an id, or null) is recorded.
    Q_INVOKABLE void pickStudent() { runPickStudent(); }

    // A text preference as the application holds it, and a new value for it (written at once).
    Q_INVOKABLE QString textSetting(const QString& key) const {
        const auto value = quillo::test::services().settings().store().value(key);
        return value && std::holds_alternative<QString>(*value) ? std::get<QString>(*value) : QString();
    }
    Q_INVOKABLE void setTextSetting(const QString& key, const QString& text) {
        quillo::test::runTask(quillo::test::services().settings().set(key, quillo::PrefValue{text}));
    }

    // A conversation file holding this JSON text, opened as the shared open conversation (in a
    // fresh data root).
    Q_INVOKABLE void openConversation(const QString& json) {
        quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("root")));
        for (auto it = m_pictures.cbegin(); it != m_pictures.cend(); ++it)
            quillo::test::writeBytes(it.key(), it.value());
        const QString uid = QStringLiteral("conversation");
        quillo::test::writeBytes(quillo::OpenConversation::conversationPath(uid), json.toUtf8());
        quillo::ChatTile tile;
        tile.senderId = 120;
        tile.chatTileUID = uid;
        quillo::test::services().conversation().open(tile);
    }
    // One more message of the open conversation, as a stored JSON object.
    Q_INVOKABLE void appendMessage(const QString& json) {
        quillo::test::services().conversation().append(
            quillo::ChatMessage::fromJson(nlohmann::ordered_json::parse(json.toStdString())));
    }
    // A student of the shared catalogue with this name and a shipped avatar.
    Q_INVOKABLE void addStudent(qint64 id, const QString& name) {
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
        catalogue.mutableCatalogue().put(quillo::EStudent::custom(
            id, QString(), name, QStringLiteral("qrc:/assets/images/icon/UNKNOWNSTUDENT.png")));
        catalogue.replaceCatalogue(catalogue.catalogueStudents(), catalogue.upcomingBirthdays());
    }
    // A width × height picture in the temporary home; its absolute path.
    Q_INVOKABLE QString writePicture(const QString& name, int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(240, 170, 90));
        // Pictures of messages are shown only from inside the data root, which a conversation
        // opened later makes anew at the same place: it writes them again (see openConversation).
        const QString path = quillo::test::TempHome::path() + QStringLiteral("/root/PictureCache/pictures/") + name;
        QDir().mkpath(QFileInfo(path).path());
        image.save(path);
        m_pictures[path] = quillo::test::readBytes(path);
        return path;
    }

    // The scene's own view of an item's children, which a Flickable's `children` hides.
    Q_INVOKABLE QVariantList childItems(QQuickItem* item) const {
        QVariantList out;
        if (item)
            for (QQuickItem* child : item->childItems()) out.append(QVariant::fromValue(child));
        return out;
    }
    // Whether the object is of this C++ class or derives from it ("QQuickAbstractButton").
    Q_INVOKABLE bool inherits(QObject* object, const QString& className) const {
        return object && object->inherits(className.toLatin1().constData());
    }
    // The QObject children of this class: an item's pointer handlers, the dialogs a page declares.
    Q_INVOKABLE QVariantList childrenOfClass(QObject* object, const QString& className, bool recursive) const {
        QVariantList out;
        if (!object) return out;
        const QByteArray name = className.toLatin1();
        const auto options = recursive ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly;
        for (QObject* child : object->findChildren<QObject*>(QString(), options))
            if (child->inherits(name.constData())) out.append(QVariant::fromValue(child));
        return out;
    }

    // Custom student and nickname screens: the shared catalogue's nicknames as this JSON text,
    // and what they are now (compact JSON) once their saves have finished.
    Q_INVOKABLE void setNicknames(const QString& json) {
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
        catalogue.setNicknames(quillo::Json::parse(json.toStdString()));
        emit catalogue.nicknamesChanged();
    }
    Q_INVOKABLE QString nicknames() const {
        return QString::fromStdString(quillo::test::services().catalogue().nicknames().dump());
    }
    Q_INVOKABLE QString savedNicknames() const {
        quillo::test::runTask(quillo::test::services().catalogue().saveNicknames());
        QFile file(quillo::DataFiles::nicknames());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The custom students' ids in map order.
    Q_INVOKABLE QVariantList customStudentIds() const {
        QVariantList out;
        for (const quillo::EStudent& student : quillo::test::services().catalogue().customStudents())
            out.append(student.id);
        return out;
    }

    // --- the memory screen. The shared notebooks keep each student's notebook for the process,
    // so it is emptied and written through its own calls rather than as a file.
    // The student's notebook holding these entries, oldest first: [[text, chatTileUID, pinned], ...]
    // become m1, m2, ...
    Q_INVOKABLE void seedNotebook(qint64 studentId, const QVariantList& entries) {
        const auto notebook = quillo::test::services().notebooks().of(studentId);
        quillo::test::runTask(notebook->save());
        while (!notebook->entries().empty()) {
            const QString id = notebook->entries().front().id;  // a copy: the entry goes
            notebook->forget(id);
        }
        for (const QVariant& value : entries) {
            const QVariantList fields = value.toList();
            const auto change = notebook->remember(fields.value(0).toString(), fields.value(1).toString());
            if (fields.value(2).toBool()) notebook->setPinned(change.id, true);
        }
        quillo::test::runTask(notebook->save());
    }
    // An entry written as a chat's model writes one, while the screen shows the notebook.
    Q_INVOKABLE void rememberFromChat(qint64 studentId, const QString& text, const QString& chatTileUID) {
        quillo::test::services().notebooks().of(studentId)->remember(text, chatTileUID);
    }
    // Its entries as "id|text|pinned", in the order written, once its saves have finished.
    Q_INVOKABLE QStringList notebookEntries(qint64 studentId) const {
        const auto notebook = quillo::test::services().notebooks().of(studentId);
        quillo::test::runTask(notebook->save());
        QStringList out;
        for (const quillo::MemoryEntry& entry : notebook->entries())
            out << entry.id + QLatin1Char('|') + entry.text + QLatin1Char('|') +
                       (entry.pinned ? QStringLiteral("true") : QStringLiteral("false"));
        return out;
    }

    // --- student settings page
    // Any preference as the application holds it (undefined when absent), and its removal.
    Q_INVOKABLE QVariant setting(const QString& key) const {
        const auto value = quillo::test::services().settings().store().value(key);
        if (!value) return {};
        return std::visit([](const auto& v) { return QVariant::fromValue(v); }, *value);
    }
    Q_INVOKABLE void setBoolSetting(const QString& key, bool on) {
        quillo::test::runTask(quillo::test::services().settings().set(key, quillo::PrefValue{on}));
    }
    Q_INVOKABLE void removeSetting(const QString& key) {
        quillo::test::runTask(quillo::test::services().settings().remove(key));
    }
    // A new teacher picture of this colour in a fresh data root, announced as the flow does.
    Q_INVOKABLE void replaceTeacherPicture(const QColor& colour) {
        if (quillo::DataRoot::path().isEmpty())
            quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("root")));
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        QDir().mkpath(QFileInfo(quillo::TeacherAvatar::filePath()).path());
        image.save(quillo::TeacherAvatar::filePath(), "PNG");
        quillo::test::services().teacherAvatar().replaced();
    }

    // --- the account screens: a live account server on loopback that QUILLO_SERVER points at
    Q_INVOKABLE QString startAccountServer() {
        if (!m_accountServer) {
            m_accountServer = std::make_unique<quillo::test::AccountServer>();
            qputenv("QUILLO_SERVER", m_accountServer->baseUrl().toUtf8());
            quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("account-root")));
        }
        return m_accountServer->baseUrl();
    }
    // An account on the server that this installation has not signed in to.
    Q_INVOKABLE bool registerOnServer(const QString& username, const QString& password, const QString& email) {
        startAccountServer();
        const quillo::ServerResult result =
            quillo::test::runTask(quillo::test::services().serverClient().registerAccount(username, password, email));
        return quillo::isOk(result);
    }
    // Registers and keeps the session, as a successful registration would.
    Q_INVOKABLE void signIn(const QString& username, const QString& email) {
        startAccountServer();
        quillo::ServerClient& client = quillo::test::services().serverClient();
        quillo::ServerResult result = quillo::test::runTask(
            client.registerAccount(username, QStringLiteral("secret1"), QStringLiteral("a@b.cn")));
        // An earlier test of the file registered the name already.
        if (!quillo::isOk(result)) result = quillo::test::runTask(client.login(username, QStringLiteral("secret1")));
        const QString token = quillo::memberText(result, "token");
        quillo::test::runTask(quillo::test::services().account().saveAccount(email, token, username));
    }
    Q_INVOKABLE void signOut() { quillo::test::runTask(quillo::test::services().account().clearAccount()); }
    Q_INVOKABLE void addDeviceSession(const QString& username, const QString& name, const QString& platform) {
        m_accountServer->addDeviceSession(username.toStdString(), "device-" + name.toStdString(), name.toStdString(),
                                          platform.toStdString(), "2025-01-01 10:00:00");
    }
    Q_INVOKABLE int accountRequests(const QString& method, const QString& path) const {
        return m_accountServer ? static_cast<int>(m_accountServer->countOf(method.toStdString(), path.toStdString()))
                               : 0;
    }
    // Asks the backup chooser as the restore would; rows are "name|detail". The answer (a row
    // index, or null) is recorded.
    Q_INVOKABLE void chooseBackup(const QString& title, const QStringList& rows) {
        QList<quillo::ChoiceRow> choices;
        for (const QString& row : rows)
            choices.append({row.section(QLatin1Char('|'), 0, 0), row.section(QLatin1Char('|'), 1)});
        runChooseBackup(title, choices);
    }

    Q_INVOKABLE void confirm(const QString& title, const QString& text) { runConfirm(title, text); }
    Q_INVOKABLE void pickImages(const QString& title, int maxCount) { runPickImages(title, maxCount); }
    Q_INVOKABLE void pickFolder(const QString& title) { runPickFolder(title); }

signals:
    void answersChanged();

private:
    static quillo::QmlInteraction& ui() { return quillo::test::services().interaction(); }

    void record(const QVariant& answer) {
        m_answers.append(answer);
        emit answersChanged();
    }

    QCoro::Task<void> runPickStudent() {
        const std::optional<qint64> student = co_await ui().pickStudent();
        record(student ? QVariant(*student) : QVariant());
    }
    QCoro::Task<void> runChooseBackup(QString title, QList<quillo::ChoiceRow> rows) {
        const std::optional<int> row = co_await ui().chooseBackup(title, rows);
        record(row ? QVariant(*row) : QVariant());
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
    QMap<QString, QByteArray> m_pictures;  // written by writePicture, by path
    std::unique_ptr<quillo::test::AccountServer> m_accountServer;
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
        // Pictures download as in the application, into the temporary home's cache folder.
        m_pictureCache = std::make_unique<quillo::PictureNetworkCache>();
    }

public slots:
    void applicationAvailable() {
        // As at the application's start: the icon set's font, from the resources.
        quillo::icons::loadFont();
        qmlRegisterSingletonInstance("Quillo.Test", 1, 0, "TestDriver", &m_driver);
        // Flows started from the screens ask through the application's own layer.
        quillo::setInteraction(&quillo::test::services().interaction());
        // As in the application, every preference is loaded before any screen is made.
        quillo::test::runTask(quillo::test::services().settings().load());
    }
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        quillo::test::services().provideTo(*engine);
        m_pictureCache->install(*engine);
        quillo::ShippedPictureProvider::install(*engine);
    }

private:
    TestDriver m_driver;
    std::unique_ptr<quillo::PictureNetworkCache> m_pictureCache;
};

}  // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillo_qml, Setup)

#include "QmlTestSetup.moc"
