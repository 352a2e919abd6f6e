/*
 * Pulls the student listing from a web API, fetches the detail of each base student in batches,
 * converts it to the local catalogue layout and adds the galleries of skin variants to their base
 * student. synchronise() drives a run: identifierMap(), fetchAndConvert(), writeCache(), then the
 * swap of the catalogue in memory. A failed request comes back as an Answer without an object and
 * costs one student, one variant gallery or, for a list page, the whole run. Malformed listing
 * data throws instead, and fetchAndConvert() turns the exception into the text in failure.
 */
#include "students/WikiSync.h"

#include "platform/BoundedJson.h"
#include "platform/DebugLog.h"
#include "platform/Endpoints.h"
#include "platform/HttpClient.h"
#include "platform/Interaction.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "students/CatalogueLoading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlEngine>

#include <qcoro/qcorotimer.h>

#include <array>
#include <set>
#include <vector>

namespace quillo {
namespace {

// Limits both the detail requests and the variant requests: a batch is awaited to its end before
// the next one starts.
constexpr int batchSize = 6;
constexpr int pageSize = 100;

// Addresses on this code-hosting service are not reachable for most users; treat them as absent.
constexpr std::array<const char*, 2> excludedHostFragments{"gitee.com", "gitee.io"};

// A missing member reads as an empty string, so callers need no presence check of their own.
std::string text(const Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? std::string() : jsonText(*it).toStdString();
}

std::string firstNonEmpty(const Json& d, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::string value = text(d, key);
        if (!value.empty()) return value;
    }
    return {};
}

// Joins prefix and suffix to find the members: "family_name" with "_jp" reads "family_name_jp".
// "nm" takes the first filled text in the listed order, so a student with only "_jp" and "_en"
// filled gets the "_jp" text there. "en", "kr", "jp" and "tw" stay empty when their own member is
// missing and borrow from no other.
Json names(const Json& d, const std::string& prefix) {
    auto field = [&](const char* suffix) { return text(d, (prefix + suffix).c_str()); };
    auto first = [&](std::initializer_list<const char*> suffixes) {
        for (const char* suffix : suffixes) {
            std::string value = field(suffix);
            if (!value.empty()) return value;
        }
        return std::string();
    };
    Json out = Json::object();
    out["nm"] = first({"", "_cn", "_jp", "_kr", "_en", "_zh_tw"});
    out["cn"] = first({"", "_cn"});
    out["en"] = field("_en");
    out["kr"] = field("_kr");
    out["jp"] = field("_jp");
    out["tw"] = field("_zh_tw");
    return out;
}

// Any other text gives 4, the empty one included, which is what a student without character data
// has.
int attackCode(const std::string& value) {
    if (value == "Explosive") return 0;
    if (value == "Piercing") return 1;
    if (value == "Mystic") return 2;
    if (value == "Sonic") return 3;
    return 4;
}

// Numbered independently of attackCode(), with the same fallback of 4.
int armourCode(const std::string& value) {
    if (value == "Light") return 0;
    if (value == "Heavy") return 1;
    if (value == "Special") return 2;
    if (value == "Elastic") return 3;
    return 4;
}

// The usable image addresses of a gallery group.
Json keptImages(const Json& group) {
    // Stays empty for a missing list, a member that is no array and a list whose addresses are all
    // empty or excluded. Both callers then drop the whole group, title included.
    Json images = Json::array();
    auto list = group.find("images");
    if (list == group.end() || !list->is_array()) return images;
    for (const Json& image : *list) {
        const QString address = jsonText(image);
        if (!address.isEmpty() && !WikiSync::isExcludedImage(address)) images.push_back(address.toStdString());
    }
    return images;
}

// The pointer leads into object itself, so it holds only while that object lives and is not
// changed.
const Json* arrayMember(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

WikiSync::WikiSync(QObject* parent) : QObject(parent) {}
WikiSync::~WikiSync() = default;

void WikiSync::setRunning(bool running) {
    if (m_running == running) return;
    m_running = running;
    emit runningChanged();
}

void WikiSync::setProgress(int progress) {
    if (m_progress == progress) return;
    m_progress = progress;
    emit progressChanged();
}

// The total grows while variants are queued, so the raw percentage can fall; a lower value is not
// passed on and the bar never runs backwards. With 30 of 100 the bar stands at 30; after 50
// variants are queued, 31 of 150 gives 20 and is ignored.
void WikiSync::reportProgress(int done, int total, const QString& label) {
    // Multiplied before dividing to keep the fraction, and in 64 bits so that done * 100 cannot
    // overflow an int. A total of 0 counts as 0 percent.
    const int percent = total < 1 ? 0 : static_cast<int>(static_cast<qint64>(done) * 100 / total);
    if (m_progress < percent) setProgress(std::clamp(percent, 1, 100));
    if (done % 20 == 0 || done == total)
        debugLog(QStringLiteral("Kivo同步: %1/%2 %3 (%4%)").arg(done).arg(total).arg(label).arg(percent));
}

// A case-sensitive search through the whole address, not only its host part.
bool WikiSync::isExcludedImage(const QString& address) {
    for (const char* fragment : excludedHostFragments)
        if (address.contains(QLatin1String(fragment))) return true;
    return false;
}

// These pairs let a student keep the same local id from one run to the next. Elements without two
// integer ids are skipped, and for a repeated kivoId the last element wins.
std::map<qint64, qint64> WikiSync::identifierMap(const QString& catalogueFile) {
    std::map<qint64, qint64> map;
    try {
        QFile file(catalogueFile);
        if (!file.open(QIODevice::ReadOnly)) return map;
        const QByteArray bytes = file.readAll();
        const Json list = parseBoundedJson(bytes);
        for (const Json& element : list) {
            if (!element.is_object()) continue;
            auto kivoId = element.find("kivoId");
            auto id = element.find("id");
            if (kivoId == element.end() || id == element.end()) continue;
            // Local id 99 is dropped here and reserved in fetchAndConvert(), so with this map no
            // wiki student can be given it.
            if (!kivoId->is_number_integer() || !id->is_number_integer() || id->get<qint64>() == 99) continue;
            map[kivoId->get<qint64>()] = id->get<qint64>();
        }
    } catch (const std::exception&) {
        // What was read so far is kept.
    }
    return map;
}

// Maps one detail object without any network access. Each key is written whatever the input holds,
// with a default for a missing member, so the converted students share one set of keys.
Json WikiSync::convert(const Json& d, qint64 localId) {
    Json out = Json::object();
    out["id"] = localId;
    // contains() has to come first: operator[] on a const object must not be asked for a missing
    // key.
    out["kivoId"] = d.contains("id") ? d["id"] : Json(nullptr);

    Json skins = Json::array();
    if (const Json* list = arrayMember(d, "skin_list"))
        for (const Json& v : *list) {
            if (!v.is_object()) continue;
            const QString avatar = v.contains("avatar") ? jsonText(v["avatar"]) : QString();
            // Drops the skin from skinList only. fetchAndConvert() reads the raw skin_list again,
            // so the gallery of such a skin can still be fetched.
            if (avatar.isEmpty() || isExcludedImage(avatar)) continue;
            skins.push_back(Json{{"kivoId", v.contains("id") ? v["id"] : Json(nullptr)},
                                 {"avatar", avatar.toStdString()},
                                 {"skin", text(v, "skin")},
                                 {"skin_cn", text(v, "skin_cn")}});
        }
    out["skinList"] = std::move(skins);
    out["familyName"] = names(d, "family_name");
    out["givenName"] = names(d, "given_name");

    const QString avatar = QString::fromStdString(text(d, "avatar"));
    out["avatar"] = (!avatar.isEmpty() && !isExcludedImage(avatar) ? avatar : unknownStudentAvatar()).toStdString();
    out["introduction"] = firstNonEmpty(d, {"introduction_cn", "introduction"});
    const std::string signature = text(d, "quillo_signature");
    out["mosign"] = signature.empty() ? Json::array() : Json::array({signature});

    const auto birthdayIt = d.find("birthday");
    // Split as text, without padding or range check: "3-21" gives month "3" and day "21", a text
    // without a dash becomes the month with day "00", and a missing birthday gives "00" for both.
    const QString birthday = birthdayIt == d.end() ? QStringLiteral("00-00") : jsonText(*birthdayIt);
    const QStringList parts = birthday.split(QLatin1Char('-'));
    out["birthday"] = Json{{"month", parts.value(0).toStdString()},
                           {"day", parts.size() > 1 ? parts[1].toStdString() : std::string("00")}};

    const auto install = d.find("is_install");
    // Only a boolean true gives 0; a missing member, false or a number such as 1 gives 4.
    out["release"] = install != d.end() && install->is_boolean() && install->get<bool>() ? 0 : 4;
    out["school"] = d.contains("school") ? d["school"] : Json(-1);
    out["weaponType"] = text(d, "weapon_type");

    // Only the first element of character_datas counts. Without one, c stays an empty object and
    // the block below yields 4 for bullet and defence, 0 for rarity and empty texts.
    Json c = Json::object();
    if (const Json* datas = arrayMember(d, "character_datas"); datas && !datas->empty() && datas->front().is_object())
        c = datas->front();
    out["characterData"] = Json{{"bullet", attackCode(text(c, "attack_attribute"))},
                                {"defence", armourCode(text(c, "defensive_attributes"))},
                                {"rarity", c.contains("rarity") ? c["rarity"] : Json(0)},
                                {"type", text(c, "type")},
                                {"position", text(c, "battlefield_position")},
                                {"jobtitle", text(c, "team_position")}};

    Json gallery = Json::array();
    if (const Json* groups = arrayMember(d, "gallery"))
        for (const Json& group : *groups) {
            if (!group.is_object()) continue;
            Json images = keptImages(group);
            if (images.empty()) continue;
            gallery.push_back(Json{{"title", text(group, "title")}, {"images", std::move(images)}});
        }
    out["gallery"] = std::move(gallery);
    return out;
}

// A pause of zero or less skips the timer, so the caller goes on without a wait.
QCoro::Task<void> WikiSync::pause() {
    if (m_options.pause.count() > 0) {
        auto sleep = QCoro::sleepFor(m_options.pause);
        co_await std::move(sleep);
    }
}

// Reports each handled outcome in the Answer instead of throwing: either object is set, or error
// says why not. A transport error is checked before the status, and the status before the body.
QCoro::Task<WikiSync::Answer> WikiSync::fetchObject(QString pathAndQuery) {
    // Created with the first request and then kept for the later ones.
    if (!m_http) m_http = std::make_unique<HttpClient>();
    const QString base = m_options.apiBase.isEmpty() ? endpoints::wikiApi() : m_options.apiBase;
    const QString address = base + pathAndQuery;
    HttpRequest request;
    request.url = QUrl(address);
    request.connectTimeout = std::chrono::seconds(15);
    request.receiveTimeout = std::chrono::seconds(30);
    auto sent = m_http->send(request);
    const HttpResponse response = co_await std::move(sent);

    Answer answer;
    if (response.transportError) {
        answer.error = response.error;
        co_return answer;
    }
    if (response.status != 200) {
        answer.error = QStringLiteral("HTTP %1: ").arg(response.status) + address;
        co_return answer;
    }
    std::optional<Json> body = response.json;
    // Some answers arrive as a JSON text that holds the object.
    if (body && body->is_string()) {
        try {
            // The parse has finished before the assignment replaces the string it reads from. A
            // text that does not parse clears body and ends in the format error below.
            body = parseBoundedJson(body->get_ref<const std::string&>());
        } catch (const std::exception&) {
            body.reset();
        }
    }
    if (!body || !body->is_object()) {
        answer.error = QStringLiteral("响应格式异常: ") + address;
        co_return answer;
    }
    answer.object = std::move(*body);
    co_return answer;
}

// Unwraps the "data" member, so callers get the student itself. An answer without such an object
// counts as a failed fetch, though error stays empty; test object, not error.
QCoro::Task<WikiSync::Answer> WikiSync::fetchDetail(qint64 wikiId) {
    auto fetch = fetchObject(QStringLiteral("/api/v1/data/students/%1/").arg(wikiId));
    Answer answer = co_await std::move(fetch);
    if (answer.object) {
        auto data = answer.object->find("data");
        if (data != answer.object->end() && data->is_object()) {
            // Copied out first, because data points into the very object that the assignment
            // replaces.
            Json detail = *data;
            answer.object = std::move(detail);
        } else {
            answer.object.reset();
        }
    }
    co_return answer;
}

// Assigns students as the last step, so an early co_return or an exception leaves it empty and a
// partial list never gets out. With both members empty the run is void.
QCoro::Task<WikiSync::Fetched> WikiSync::fetchAndConvert(std::map<qint64, qint64> idMap) {
    Fetched out;
    try {
        // 1. The listing, page by page.
        Json entries = Json::array();
        int maxPage = 1;
        // Starts with a bound of 1 so that the first page is requested; its max_page then sets the
        // real bound, and that of later pages is not read.
        for (int page = 1; page <= maxPage; ++page) {
            if (page > 1) {
                auto wait = pause();
                co_await std::move(wait);
            }
            auto fetch =
                fetchObject(QStringLiteral("/api/v1/data/students/?page=%1&page_size=%2").arg(page).arg(pageSize));
            const Answer answer = co_await std::move(fetch);
            // One lost page voids the run: its students would be missing from n too, so the check
            // in step 5 could not notice them.
            if (!answer.object) co_return out;
            // at() throws when a member is missing, which the handler at the end turns into
            // failure.
            const Json& data = answer.object->at("data");
            if (page == 1) maxPage = data.at("max_page").get<int>();
            for (const Json& entry : data.at("students")) entries.push_back(entry);
        }

        // 2. Base students: entries without a skin name.
        std::vector<Json> base;
        for (const Json& entry : entries) {
            const auto skin = entry.find("skin");
            if (skin == entry.end() || jsonText(*skin).isEmpty()) base.push_back(entry);
        }
        const int n = static_cast<int>(base.size());

        // 3.
        Json results = Json::array({unknownStudentJson()});
        std::set<qint64> seen;
        std::set<qint64> used{99};
        // Reserves the known local ids up front, even those of students the listing lacks this
        // time, so a newcomer cannot take one. With 100 and 101 in the map, the first newcomer
        // gets 102.
        for (const auto& [wikiId, localId] : idMap) used.insert(localId);
        qint64 next = 100;
        int done = 0, skinsQueued = 0, skinsDone = 0;

        struct Variant {
            // An index stays valid when push_back moves the elements of results; a pointer would
            // not.
            size_t student;  // index into results
            QString name;
            qint64 wikiId;
        };

        // 4. Details in batches, their starts spaced out.
        for (int from = 0; from < n; from += batchSize) {
            // With 14 students the batches are 0 to 5, 6 to 11 and 12 to 13.
            const int to = std::min(n, from + batchSize);
            std::vector<qint64> ids;
            std::vector<QCoro::Task<Answer>> requests;
            for (int i = from; i < to; ++i) {
                if (i > from) {
                    auto wait = pause();
                    co_await std::move(wait);
                }
                const Json& id = base[static_cast<size_t>(i)].at("id");
                if (!id.is_number_integer()) throw std::runtime_error("学生条目 id 不是整数: " + id.dump());
                const qint64 wikiId = id.get<qint64>();
                ids.push_back(wikiId);
                // A QCoro task starts when it is called, not when it is awaited, so the request is
                // under way from here and the pause above really spaces the starts.
                requests.push_back(fetchDetail(wikiId));
            }
            std::vector<std::optional<Json>> details;
            for (auto& request : requests) {
                // Awaited in the order of the starts, so details[k] belongs to ids[k] whichever
                // answer arrives first.
                const Answer answer = co_await std::move(request);
                details.push_back(answer.object);
            }

            std::vector<Variant> variants;
            for (size_t k = 0; k < ids.size(); ++k) {
                const qint64 wikiId = ids[k];
                // A failed id is not entered in seen, so a second listing of it still gets its
                // chance. Failures and repeats count in n but add no result, and so weigh as gaps
                // in step 5.
                if (!details[k] || seen.count(wikiId)) continue;
                seen.insert(wikiId);
                qint64 localId;
                if (auto known = idMap.find(wikiId); known != idMap.end()) {
                    localId = known->second;
                } else {
                    while (used.count(next)) ++next;
                    localId = next;
                    used.insert(localId);
                }
                const Json& d = *details[k];
                results.push_back(convert(d, localId));
                const size_t at = results.size() - 1;
                if (const Json* list = arrayMember(d, "skin_list"))
                    for (const Json& v : *list) {
                        if (!v.is_object()) continue;
                        auto vid = v.find("id");
                        // The skin list may name the student itself, whose gallery convert() has
                        // already taken over.
                        if (vid == v.end() || !vid->is_number_integer() || vid->get<qint64>() == wikiId) continue;
                        QString name = QString::fromStdString(text(v, "skin_cn"));
                        if (name.isEmpty()) name = QString::fromStdString(text(v, "skin"));
                        // The name becomes the front part of the gallery titles, so a skin without
                        // one is left out.
                        if (!name.isEmpty()) variants.push_back({at, name, vid->get<qint64>()});
                    }
                ++done;
                reportProgress(done + skinsDone, n + skinsQueued,
                               jsonText(results[at]["givenName"].value("nm", Json(""))));
            }
            // Raises the total before the variants are fetched, so their progress is measured
            // against it.
            skinsQueued += static_cast<int>(variants.size());

            // Variants' galleries, in batches requested together.
            for (size_t v = 0; v < variants.size(); v += batchSize) {
                const size_t vEnd = std::min(variants.size(), v + batchSize);
                std::vector<QCoro::Task<Answer>> variantRequests;
                // Unlike the details, these start without a pause between them, up to batchSize at
                // once.
                for (size_t i = v; i < vEnd; ++i) variantRequests.push_back(fetchDetail(variants[i].wikiId));
                for (size_t i = v; i < vEnd; ++i) {
                    const Answer answer = co_await std::move(variantRequests[i - v]);
                    // A variant that fails only leaves its groups out; it does not count against
                    // the student in step 5.
                    if (!answer.object) continue;
                    const Json* groups = arrayMember(*answer.object, "gallery");
                    if (!groups) continue;
                    // results does not grow in this loop, so the reference holds while groups are
                    // appended.
                    Json& gallery = results[variants[i].student]["gallery"];
                    for (const Json& group : *groups) {
                        if (!group.is_object()) continue;
                        Json images = keptImages(group);
                        if (images.empty()) continue;
                        // Sets the variant's groups apart from the student's own: variant "A" with
                        // group "B" gives "A·B".
                        const QString title =
                            variants[i].name + QStringLiteral("·") + QString::fromStdString(text(group, "title"));
                        gallery.push_back(Json{{"title", title.toStdString()}, {"images", std::move(images)}});
                    }
                }
                skinsDone += static_cast<int>(vEnd - v);
                reportProgress(done + skinsDone, n + skinsQueued, QStringLiteral("皮肤差分"));
            }
        }

        // 5. Too many gaps make the run worthless.
        if (n >= 1) {
            // Leaves out the unknown student that results began with. At least nine tenths must be
            // there: of 50 students, 45 pass because 450 is not below 450, while 44 give 440 and
            // void the run.
            const qint64 got = static_cast<qint64>(results.size()) - 1;
            if (got * 10 < static_cast<qint64>(n) * 9) {
                debugLog(QStringLiteral("Kivo同步: 完整性校验失败（获取 %1/%2），本次同步作废").arg(got).arg(n));
                co_return out;
            }
        }
        // Skipped students never raised done, so the counters can end below the total; passing the
        // total twice brings the bar to 100.
        reportProgress(n + skinsQueued, n + skinsQueued, QString());
        out.students = std::move(results);
    } catch (const std::exception& e) {
        out.failure = QString::fromUtf8(e.what());
    }
    co_return out;
}

QCoro::Task<WriteResult> WikiSync::writeCache(Json list) {
    if (list.empty()) co_return WriteResult{false, QStringLiteral("空列表不写入")};
    const QString cachePath = catalogueCachePath();
    QDir().mkpath(QFileInfo(cachePath).absolutePath());
    // Encoded on the file pool: the cache holds hundreds of students.
    auto shared = std::make_shared<Json>(std::move(list));
    // The producer shares ownership of the list, so the data lives as long as anything still holds
    // the producer.
    ContentProducer produce = [shared] { return encodeJson(*shared); };
    auto write = writeFileSerialized(cachePath, produce);
    const WriteResult written = co_await std::move(write);
    // Leaves before the version file is touched, so that file is written only after the list
    // itself.
    if (!written) co_return written;
    auto version = writeFileSerialized(catalogueCacheVersionPath(), QByteArray(catalogueCacheVersion));
    co_await std::move(version);  // a missing version file only costs a re-sync next start
    co_return written;
}

// The catalogue is held by reference across each wait, so it must outlive the run. A void run
// shows a toast, while an exception is only logged; both leave the catalogue as it was.
QCoro::Task<void> WikiSync::synchronise(StudentCatalogue& catalogue) {
    setRunning(true);
    // Set directly, because reportProgress() only raises the value and could not take it back from
    // the last run's 100.
    setProgress(0);
    try {
        auto idMap = identifierMap(m_options.shippedCatalogue);
        auto fetch = fetchAndConvert(std::move(idMap));
        Fetched fetched = co_await std::move(fetch);
        // Thrown again so that a malformed listing ends in the same handler as a failed write.
        if (!fetched.failure.isEmpty()) throw std::runtime_error(fetched.failure.toStdString());

        // A listing without base students yields the unknown student alone: nothing to keep.
        if (!fetched.students || fetched.students->size() <= 1) {
            interaction().toast(QStringLiteral("学生数据同步失败，已使用本地数据"));
        } else {
            // Copied before the move: writeCache() consumes its list, and the map below is built
            // from the same students.
            const Json students = *fetched.students;
            auto write = writeCache(std::move(*fetched.students));
            const WriteResult written = co_await std::move(write);
            // Without a written cache the catalogue in memory is not replaced either, so the two
            // do not drift apart.
            if (!written) throw std::runtime_error(written.error.toStdString());

            StudentMap map;
            BirthdayList birthdays;
            storeCatalogueElements(students, map, birthdays, QDate::currentDate());
            if (!map.isEmpty()) {
                // Read before the map is moved from.
                const int count = map.size();
                catalogue.replaceCatalogue(std::move(map), std::move(birthdays));
                interaction().toast(QStringLiteral("学生数据已从基沃托斯古书馆同步（%1人）").arg(count));
            }
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("Kivo同步失败: ") + QString::fromUtf8(e.what()));
    }
    // Caught errors arrive here too, so a failed run also ends at 100 and not running.
    setProgress(100);
    setRunning(false);
}

}  // namespace quillo
