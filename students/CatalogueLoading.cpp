/*
 * Fills a StudentCatalogue at start-up, from the local cache or the shipped files, then from the
 * user's own files. runLoadingSequence fixes the order: the cache comes first, the shipped
 * catalogue steps in when the map is still empty, and the user's loaders run one after another
 * before the loaded flag is set. The remote school list and the wiki synchronisation run in the
 * background and hold the catalogue by reference, so it must outlive them. Failures are turned
 * into log lines, Toasts or silence at the step where they happen, and the sequence goes on with
 * what it has.
 */
#include "students/CatalogueLoading.h"

#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "platform/Endpoints.h"
#include "platform/FlowRunner.h"
#include "platform/HttpClient.h"
#include "platform/Interaction.h"
#include "store/DamagedFile.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "students/StickerStudent.h"
#include "students/WikiSync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

namespace quillo {
namespace {

// The messages thrown in this code are UTF-8, being literals or built with toStdString, so
// decoding them as UTF-8 keeps their Chinese text intact.
QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Reads a file whole; throws with a readable message when it cannot.
QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            (QStringLiteral("无法读取 ") + path + QStringLiteral(": ") + file.errorString()).toStdString());
    return file.readAll();
}

// Blank input counts as an empty object instead of a parse error. Callers that expect an array
// then fail their own check and report "内容不是数组: object", and schoolListOf fails because the key is
// missing.
Json decodeText(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty()) return Json::object();
    return parseBoundedJson(bytes);
}

void removeIfExists(const QString& path) {
    if (QFileInfo::exists(path)) QFile::remove(path);
}

// For writes nobody waits for: a failed write has already been logged by the writer.
QCoro::Task<void> finish(QCoro::Task<WriteResult> write) { co_await std::move(write); }

// The first add, edit or delete after a failed load would drop what could not be read: the save
// keeps the damaged file first, or is refused with the second Toast.
const DamagedFileNotices customStudentNotices{
    QStringLiteral("自定义学生数据读取失败，已在 Users 文件夹保留损坏文件的副本"),
    QStringLiteral("自定义学生数据读取失败且无法保留副本，本次修改未保存")};
const DamagedFileNotices nicknameNotices{QStringLiteral("学生备注读取失败，已在 Users 文件夹保留损坏文件的副本"),
                                         QStringLiteral("学生备注读取失败且无法保留副本，本次修改未保存")};

// Created on first use and shared by the request and the download of fetchRemoteAppData.
HttpClient& generalHttpClient() {
    static HttpClient client;
    return client;
}

HttpRequest generalRequest(const QString& address) {
    HttpRequest request;
    request.url = QUrl(address);
    request.connectTimeout = std::chrono::seconds(30);
    request.sendTimeout = std::chrono::seconds(30);
    request.receiveTimeout = std::chrono::seconds(30);
    return request;
}

}  // namespace

// The try block sits inside the loop, so a record that throws costs just itself and the rest of
// the list is still stored.
void storeCatalogueElements(const Json& list, StudentMap& students, BirthdayList& birthdays, const QDate& today) {
    for (const Json& element : list) {
        try {
            // A text id such as "10000" or a fractional one such as 1.5 is not an integer in JSON
            // terms and drops the element here, before fromJson sees it.
            if (!element.is_object() || !element.contains("id") || !element["id"].is_number_integer()) continue;
            EStudent s = EStudent::fromJson(element);
            // The id is copied out first because the next line moves the record away.
            const qint64 id = s.id;
            students.put(std::move(s));
            // Runs after the student is stored: if working out the birthday throws, the student
            // stays in the map without one.
            noteBirthday(birthdays, id, daysUntilBirthday(element, today));
        } catch (const std::exception&) {
            // A broken record in the catalogue is left out.
        }
    }
}

QString catalogueCachePath() { return dataPath(QStringLiteral("Resources"), QStringLiteral("students.json")); }
QString catalogueCacheVersionPath() { return dataPath(QStringLiteral("Resources"), QStringLiteral("kivo_cache.ver")); }

// The version file is checked first, then the cache is read entry by entry into the catalogue.
// Entries go straight into the map, so those loaded before a problem stay there. The result is the
// number stored; 0 covers an outdated or absent cache as well as one that could not be read.
int readCatalogueCache(StudentCatalogue& catalogue) {
    const QString cachePath = catalogueCachePath();
    try {
        try {
            QFile version(catalogueCacheVersionPath());
            // The cache counts as current when the version file exists, opens and holds exactly
            // the expected text once surrounding whitespace is trimmed, so a trailing newline does
            // no harm. A missing version file is treated like a wrong one.
            const bool current = version.exists() && version.open(QIODevice::ReadOnly) &&
                                 QString::fromUtf8(version.readAll()).trimmed() == QLatin1String(catalogueCacheVersion);
            if (!current) {
                debugLog(QStringLiteral("缓存加载: 版本不符或缺失，忽略旧缓存"));
                // The old entries go together with the mismatch, so a later run cannot take them
                // for current data.
                removeIfExists(cachePath);
                return 0;
            }
        } catch (const std::exception&) {
            removeIfExists(cachePath);
            return 0;
        }
        if (!QFileInfo::exists(cachePath)) return 0;

        // Strict like every data file: one invalid byte makes the whole cache unreadable.
        QByteArray bytes;
        const Json list = readJson(cachePath, &bytes);
        const qsizetype characters = QString::fromUtf8(bytes).size();
        if (!list.is_array()) throw std::runtime_error(std::string("缓存内容不是数组: ") + list.type_name());

        // Read once before the loop, so that the days until each birthday are counted from the
        // same date even if midnight passes meanwhile.
        const QDate today = QDate::currentDate();
        int loaded = 0, skipped = 0;
        for (const Json& element : list) {
            try {
                if (!element.is_object()) throw StudentReadError(std::string("条目不是对象: ") + element.type_name());
                auto id = element.find("id");
                if (id == element.end() || !id->is_number_integer()) throw StudentReadError("id 不是整数");
                EStudent s = EStudent::fromJson(element);
                catalogue.mutableCatalogue().put(std::move(s));
                // The id is read through the iterator into the JSON element, which is still intact
                // although the record built from it has been moved away.
                noteBirthday(catalogue.mutableBirthdays(), id->get<qint64>(), daysUntilBirthday(element, today));
                ++loaded;
            } catch (const std::exception& e) {
                // The object and key checks must come before the lookup: the entry may have failed
                // precisely because it is no object or has no id, and a const lookup of a missing
                // key is not allowed.
                const QString id =
                    element.is_object() && element.contains("id") ? jsonText(element["id"]) : QStringLiteral("null");
                debugLog(QStringLiteral("缓存加载: 跳过异常条目 id=") + id + QStringLiteral(" e=") + errorText(e));
                ++skipped;
            }
        }
        debugLog(QStringLiteral("缓存加载完成: 成功 %1, 跳过 %2 (文件 %3B, %4条)")
                     .arg(loaded)
                     .arg(skipped)
                     .arg(characters)
                     .arg(list.size()));
        // A single skipped entry or fewer than 200 loaded ones condemns the file, not the students
        // already read. With 300 entries and one failure, 299 stay in the catalogue and are
        // returned, while the file is removed.
        if (skipped > 0 || loaded < 200) {
            debugLog(QStringLiteral("缓存加载: 数据异常(%1条)，删除缓存等待重新同步").arg(loaded));
            removeIfExists(cachePath);
        }
        return loaded;
    } catch (const std::exception& e) {
        // Reached when the file cannot be read or parsed or is not an array. No entry has been
        // stored by then, so in the start-up sequence the map stays empty and the shipped
        // catalogue is loaded instead.
        debugLog(QStringLiteral("缓存加载异常: ") + errorText(e));
        return 0;
    }
}

void loadShippedCatalogue(StudentCatalogue& catalogue, const QString& path) {
    Json list;
    try {
        list = decodeText(readWhole(path));
        // Needed before the loop, because iterating a JSON object would walk over its values as if
        // they were records.
        if (!list.is_array()) throw std::runtime_error(std::string("内容不是数组: ") + list.type_name());
    } catch (const std::exception& e) {
        interaction().toast(QStringLiteral("学生数据加载失败:") + errorText(e));
        return;
    }
    storeCatalogueElements(list, catalogue.mutableCatalogue(), catalogue.mutableBirthdays(), QDate::currentDate());
}

// Here one try surrounds the whole loop, unlike storeCatalogueElements: the first record that
// throws ends the loading, and the ones before it stay.
void loadFunctionalStudents(StudentCatalogue& catalogue, const QString& path) {
    try {
        const Json list = decodeText(readWhole(path));
        if (!list.is_array()) throw std::runtime_error(std::string("内容不是数组: ") + list.type_name());
        for (const Json& element : list) catalogue.mutableFunctional().put(EStudent::fromJson(element));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("功能性学生加载失败: ") + errorText(e));
    }
}

// Adds the placeholder when the catalogue brought no record under that id, so a record from the
// cache or the shipped file takes precedence. It therefore has to run after both.
void ensureUnknownStudent(StudentCatalogue& catalogue) {
    if (!catalogue.catalogueStudents().contains(StudentCatalogue::unknownStudentId))
        catalogue.mutableCatalogue().put(unknownStudent());
}

namespace {
// The school list of an application-data object; throws when it is not a list of texts.
QStringList schoolListOf(const Json& data) {
    // Throws when the key is missing or the data is not an object, which the callers catch.
    const Json& list = data.at("schoolList");
    if (!list.is_array()) throw std::runtime_error("schoolList 不是数组");
    // Built completely before it is returned: an entry that is not a text throws here, and the
    // catalogue keeps the list it had.
    QStringList schools;
    for (const Json& name : list) schools.append(QString::fromStdString(name.get<std::string>()));
    return schools;
}
}  // namespace

void loadShippedSchoolList(StudentCatalogue& catalogue, const QString& path) {
    try {
        const Json data = decodeText(readWhole(path));
        if (catalogue.schoolList().isEmpty()) catalogue.setSchoolList(schoolListOf(data));
    } catch (const std::exception&) {
        // The list stays as it is; the remote file may still bring one.
    }
}

// The release is set after the sticker student has been built and stored; if building throws,
// neither line takes effect.
void installStickerStudent(StudentCatalogue& catalogue) {
    try {
        catalogue.setStickerStudent(buildStickerStudent());
        catalogue.setLostStudentRelease(0);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("加载特殊学生失败: ") + errorText(e));
    }
}

QString remoteAppDataAddress() { return endpoints::server() + QStringLiteral("/datas/appDatas.json"); }

QCoro::Task<void> fetchRemoteAppData(StudentCatalogue& catalogue) {
    try {
        const QString address = remoteAppDataAddress();
        auto request = generalRequest(address);
        auto sent = generalHttpClient().send(request);
        const HttpResponse response = co_await std::move(sent);
        if (response.transportError) {
            debugLog(QStringLiteral("发送请求异常:") + response.error);
            interaction().toast(QStringLiteral("网络请求异常，请稍后再试"));
            co_return;
        }
        // A reply whose body is not a JSON object ends the refresh without a message and leaves
        // the school list as it is.
        if (!response.json || !response.json->is_object()) co_return;
        const Json data = *response.json;

        const QString copyPath = dataPath(QStringLiteral("Resources"), QStringLiteral("appDatas.json"));
        // The copy is downloaded while no file exists at the path; once it is there, later runs
        // leave it alone.
        if (!QFileInfo::exists(copyPath)) {
            QDir().mkpath(QFileInfo(copyPath).absolutePath());
            auto copyRequest = generalRequest(address);
            auto download = generalHttpClient().download(copyRequest, copyPath);
            const HttpResponse copied = co_await std::move(download);
            if (copied.transportError || copied.status < 200 || copied.status >= 300) {
                // An answer such as 404 must not leave its file behind, or the exists check above
                // would take it for a finished copy and not try again.
                if (!copied.transportError) QFile::remove(copyPath);
                interaction().toast(QStringLiteral("资源下载失败，请检查网络问题"));
            }
        }
        // Uses the first response, so a failed download of the copy does not hold back the new
        // list. If schoolListOf throws, the setter is not reached.
        catalogue.setSchoolList(schoolListOf(data));
    } catch (const std::exception&) {
        // Background refresh: the shipped school list stays.
    }
}

// A missing file means there are no custom students and counts as success. Otherwise the first bad
// entry ends the reading with an error text, and the students before it stay in the map.
QCoro::Task<LoaderResult> loadCustomStudents(StudentCatalogue& catalogue) {
    const QString path = DataFiles::customStudents();
    if (!QFileInfo::exists(path)) co_return std::nullopt;
    try {
        const Json list = readJson(path);
        if (!list.is_array()) throw std::runtime_error(std::string("DIY.json 不是数组: ") + list.type_name());
        for (const Json& element : list) {
            if (!element.is_object()) throw StudentReadError(std::string("条目不是对象: ") + element.type_name());
            catalogue.mutableCustom().put(EStudent::fromJson(element));
        }
        noteReadableFile(path);
        co_return std::nullopt;
    } catch (const std::exception& e) {
        // Registers the file as damaged, so that the next save of custom students deals with it
        // before overwriting it.
        noteUnreadableFile(path, customStudentNotices);
        co_return errorText(e);
    }
}

QCoro::Task<LoaderResult> loadNicknames(StudentCatalogue& catalogue) {
    const QString path = DataFiles::nicknames();
    if (!QFileInfo::exists(path)) {
        // An absent file still leaves a JSON object in the catalogue, the same type the check
        // below demands of a file that exists.
        catalogue.setNicknames(Json::object());
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Not awaited, so creating the empty file does not delay the start-up.
        startFlow(finish(writeFileSerialized(path, QByteArray())), QStringLiteral("创建学生备注文件"));
        co_return std::nullopt;
    }
    try {
        Json map = readJson(path);
        if (!map.is_object()) throw std::runtime_error(std::string("NickName.json 不是对象: ") + map.type_name());
        catalogue.setNicknames(std::move(map));
        noteReadableFile(path);
        co_return std::nullopt;
    } catch (const std::exception& e) {
        noteUnreadableFile(path, nicknameNotices);
        co_return errorText(e);
    }
}

QCoro::Task<LoaderResult> loadUsualStudents(StudentCatalogue& catalogue) {
    const QString path = dataPath(QStringLiteral("Users"), QStringLiteral("Usually.json"));
    if (!QFileInfo::exists(path)) co_return std::nullopt;
    try {
        const Json list = readJson(path);
        // Collected apart from the catalogue: if the file is not an array or an entry is not a
        // text, the exception skips the append and no partial list gets in.
        QStringList usual;
        for (const Json& entry : list.get_ref<const Json::array_t&>())
            usual.append(QString::fromStdString(entry.get<std::string>()));
        catalogue.mutableUsualStudents().append(usual);
    } catch (const std::exception&) {
        // A damaged list of favourites is not worth a message; it simply stays empty.
    }
    co_return std::nullopt;
}

// The loader is taken by value, so its function and whatever it captured live in this coroutine
// until the awaited task has ended. A loader may fail by returning a text or by throwing, and both
// take the same path to the log and the Toast.
QCoro::Task<void> runWrappedLoader(NamedLoader loader) {
    LoaderResult failure;
    try {
        auto running = loader.run();
        failure = co_await std::move(running);
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        debugLog(QStringLiteral("加载") + loader.label + QStringLiteral("失败: ") + *failure);
        interaction().toast(QStringLiteral("加载") + loader.label + QStringLiteral("失败：") + *failure);
    }
}

QCoro::Task<void> runLoadingSequence(StudentCatalogue& catalogue, LoadingOptions options) {
    readCatalogueCache(catalogue);
    // The test is on the map, not on the cache's return value: a cache that was read in part
    // already keeps the shipped catalogue out.
    if (catalogue.catalogueStudents().isEmpty()) loadShippedCatalogue(catalogue, options.shippedCatalogue);
    loadFunctionalStudents(catalogue, options.functionalStudents);
    ensureUnknownStudent(catalogue);
    loadShippedSchoolList(catalogue, options.shippedAppData);
    if (options.fetchRemoteAppData)
        startFlow(fetchRemoteAppData(catalogue), QStringLiteral("获取应用数据"));  // runs on in the background
    installStickerStudent(catalogue);

    // The caller's loaders come first, followed by the three for custom students, nicknames and
    // usual students.
    std::vector<NamedLoader> loaders = std::move(options.leadingLoaders);
    StudentCatalogue* c = &catalogue;
    loaders.push_back({QStringLiteral("自定义学生"), [c] { return loadCustomStudents(*c); }});
    loaders.push_back({QStringLiteral("学生备注"), [c] { return loadNicknames(*c); }});
    loaders.push_back({QStringLiteral("常用学生"), [c] { return loadUsualStudents(*c); }});
    for (NamedLoader& loader : loaders) {
        // Awaited one at a time, which keeps the order. runWrappedLoader absorbs a loader's
        // failure, so the next one still runs.
        auto wrapped = runWrappedLoader(std::move(loader));
        co_await std::move(wrapped);
    }

    // Set after the last loader has ended, whether it worked or not, so the flag means that
    // loading is over and not that it succeeded.
    catalogue.setLoaded(true);

    // Background; replaces the catalogue when it succeeds.
    if (options.wikiSync) startFlow(options.wikiSync->synchronise(catalogue), QStringLiteral("同步学生数据"));
    // An empty std::function would throw when called, hence the test.
    for (const auto& start : options.afterLoaded)
        if (start) start();
}

}  // namespace quillo
