/*
 * Answers the model's three picture tools for the current student: list a gallery group, view a
 * picture, send a picture. executeExpressionTool picks the handler; viewing and sending go through
 * fetchTagged, which finds the picture by its tag and saves a copy, while listing needs no
 * download. All three rest on expressionImages, which builds the pictures from the gallery and the
 * labels in AiChatState. Listing and viewing also write labels back to the state and the
 * configuration file, so later lookups go by them. A failed fetch leaves its reason in
 * lastImageError, and the tools turn it into an answer.
 */
#include "ai/ExpressionImageTools.h"

#include "ai/ConversationConfig.h"
#include "ai/Providers.h"
#include "ai/ToolSupport.h"
#include "store/DataPaths.h"
#include "store/DataTransfer.h"
#include "store/JsonText.h"
#include "students/StudentCatalogue.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quillo {

using Json = nlohmann::ordered_json;

namespace {

// The result for an address no rule can read. It also works as a filter: expressionImages drops
// pictures that come out with it, and listImages treats a stored label with this text as missing.
const QString kUnknown = QStringLiteral("未知");

// Gives a name even for an entry that is no object, so the names listImages collects stay one for
// each gallery element and their positions match groupIndex.
QString groupTitle(const Json& group) {
    if (!group.is_object()) return QStringLiteral("差分");
    const auto title = group.find("title");
    return title == group.end() || title->is_null() ? QStringLiteral("差分") : jsonText(*title);
}

// An empty text means that the tag has no label; callers test for that instead of looking into the
// map themselves.
QString labelFor(const AiChatState& state, const QString& tag) {
    const auto it = state.imageLabels.find(utf8(tag));
    return it == state.imageLabels.end() ? QString() : jsonText(*it);
}

QString unknownToolError(const QString& name) {
    return QStringLiteral("未知工具: ") + name +
           QStringLiteral("。可用工具: list_diff_images / view_diff_image / send_diff_image");
}

QString missingTagError(const QString& tag) {
    return QStringLiteral("tag「") + tag +
           QStringLiteral(
               "」不存在或指代不清。请先调用 list_diff_images 查看分组内的完整 tag（如：初始立绘差分#1），再带完整 tag 调用本工具");
}

// Goes by the end of the whole address, so any other ending, including a query after the file
// name, counts as png.
QString fileExtension(const QString& address) {
    const QString lower = address.toLower();
    if (lower.endsWith(QLatin1String(".bmp"))) return QStringLiteral("bmp");
    if (lower.endsWith(QLatin1String(".gif"))) return QStringLiteral("gif");
    if (lower.endsWith(QLatin1String(".webp"))) return QStringLiteral("webp");
    if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"))) return QStringLiteral("jpg");
    return QStringLiteral("png");
}

// Keeps letters, digits, "_" and the common CJK ideographs, so a tag is safe in a file name.
QString fileNameSafe(const QString& tag) {
    QString out = tag;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool keep = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' ||
                          (u >= 0x4E00 && u <= 0x9FA5);
        // The replacement is one for one: 初始立绘差分#1 becomes 初始立绘差分_1.
        if (!keep) c = QLatin1Char('_');
    }
    return out;
}

// The local file behind an address shipped with the application, or nothing for remote ones.
std::optional<QString> bundledFile(const QString& url) {
    if (url.startsWith(QLatin1String(":/"))) return url;
    // Turns qrc:/a/b.png into :/a/b.png, the form in which QFile opens a resource.
    if (url.startsWith(QLatin1String("qrc:"))) return QLatin1Char(':') + QUrl(url).path();
    if (url.startsWith(QLatin1String("file:"))) return QUrl(url).toLocalFile();
    return std::nullopt;
}

// Throws when the file cannot be opened. fetchExpressionImage catches that and keeps the text as
// lastImageError; imageFileToDataAddress lets it pass to its caller.
QByteArray readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(utf8(file.errorString() + QStringLiteral(": ") + path));
    return file.readAll();
}

// The first attempt and the plain http retry are both built here, so they share the cancel handle
// and the time limits.
HttpRequest imageRequest(const QString& address, const std::shared_ptr<HttpCancel>& cancel) {
    HttpRequest request;
    request.cancel = cancel;  // Stop ends a download at once, as it ends the completion
    request.url = QUrl(address);
    request.connectTimeout = std::chrono::seconds(15);
    request.receiveTimeout = std::chrono::seconds(60);
    // Pictures carry no secret; galleries may name plain http hosts.
    request.allowPlainHttp = true;
    return request;
}

// Bytes of a remote picture, or the reason it could not be had.
struct Download {
    QByteArray bytes;
    QString error;
};

// The address and the cancel handle are taken by value because the coroutine goes on after the
// calling expression has ended; the client is a reference and must outlive the task.
QCoro::Task<Download> downloadImage(HttpClient& http, QString url, std::shared_ptr<HttpCancel> cancel) {
    auto request = imageRequest(url, cancel);
    auto sent = http.send(request);
    HttpResponse response = co_await std::move(sent);
    // An answer with an error status is not a transport error and is not tried again, nor is a
    // download that was cancelled.
    if (response.transportError && !response.cancelled) {
        if (const auto plain = plainHttpVariant(url)) {
            auto retryRequest = imageRequest(*plain, cancel);
            auto retry = http.send(retryRequest);
            HttpResponse second = co_await std::move(retry);
            // When the retry fails too, the first response stays, so the reported reason belongs
            // to the address that was asked for.
            if (!second.transportError) response = std::move(second);
        }
    }
    Download result;
    // The body is taken over only for a status from 200 to 299. An empty body passes here without
    // an error and is refused later by fetchExpressionImage.
    if (response.transportError)
        result.error = response.error;
    else if (response.status < 200 || response.status > 299)
        result.error = QStringLiteral("HTTP 状态 ") + QString::number(response.status);
    else
        result.bytes = response.body;
    co_return result;
}

// Describes one group of the gallery, chosen by number or by part of its name, the first one by
// default. Listing has a side effect: pictures without a label get the emotion read from their
// file name as their label.
Json listImages(const StudentCatalogue& catalogue, AiChatState& state, const Json& arguments) {
    QStringList groups;
    if (state.currentStudent.gallery.is_array())
        for (const Json& group : state.currentStudent.gallery) groups.append(groupTitle(group));
    if (groups.isEmpty())
        return toolFailure(QStringLiteral("当前学生「") + catalogue.displayName(state.currentStudent.id) +
                           QStringLiteral("」暂无差分图片数据，可能未加载在线资源"));

    int gi = 0;
    const QString wanted = argumentText(arguments, "group");
    if (!wanted.isEmpty()) {
        bool isNumber = false;
        const qint64 number = wanted.toLongLong(&isNumber);
        if (isNumber) {
            // A number outside the range goes to the nearest end: with three groups, 7 picks index
            // 2 and -1 picks index 0. The groups are known not to be empty here, so the upper
            // bound is at least 0.
            gi = int(std::clamp<qint64>(number, 0, groups.size() - 1));
        } else {
            for (int i = 0; i < groups.size(); ++i) {
                // The first name containing the text wins; when none does, gi stays 0 and the
                // first group is listed.
                if (groups[i].contains(wanted)) {
                    gi = i;
                    break;
                }
            }
        }
    }

    Json tags = Json::array();
    Json emotions = Json::array();
    Json urls = Json::array();
    Json newLabels = Json::object();
    // The list is built before the new labels are stored, so this answer still shows the old tags;
    // findImageByTag accepts them afterwards through groupTag. The three arrays grow together,
    // which lets the note promise that emotions and tags correspond.
    for (const ExpressionImage& image : expressionImages(state)) {
        if (image.groupIndex != gi) continue;
        const QString emotion = emotionOf(image);
        tags.push_back(utf8(image.tag));
        emotions.push_back(utf8(emotion));
        urls.push_back(utf8(image.url));
        if (image.tag.isEmpty() || emotion == kUnknown) continue;
        // Labels are kept under the picture's own group#n tag: a label shown as its tag is no key.
        const QString label = labelFor(state, image.groupTag);
        // A label already set, for instance by viewImage, stays; the emotion from the file name
        // fills a gap or replaces 未知.
        if (label.isEmpty() || label == kUnknown) newLabels[utf8(image.groupTag)] = utf8(emotion);
    }
    if (!newLabels.empty()) {
        // storeImageLabels takes the state as const and writes the file alone, so the state is
        // updated here. The whole map goes along, which gives labels missed by an earlier failed
        // write another chance.
        for (const auto& [tag, label] : newLabels.items()) state.imageLabels[tag] = label;
        storeImageLabels(state, state.imageLabels);
    }

    QStringList tagTexts;
    for (const Json& tag : tags) tagTexts.append(qs(tag.get<std::string>()));
    QString note = QStringLiteral("分组「") + groups[gi] + QStringLiteral("」共 ") + QString::number(tagTexts.size()) +
                   QStringLiteral(" 张：") + tagTexts.join(QStringLiteral("、"));
    if (gi + 1 < groups.size())
        note += QStringLiteral("。换下一组差分组请用 list_diff_images(group:\"") + groups[gi + 1] +
                QStringLiteral("\")（换皮肤差分），或传分组序号 ") + QString::number(gi + 1) + QStringLiteral("。");
    note +=
        QStringLiteral(
            " 各图情绪与 tags 一一对应（emotions），查看/发送请用 view_diff_image/send_diff_image 传完整的 tag（如「") +
        (tagTexts.isEmpty() ? QString() : tagTexts.front()) + QStringLiteral("」）。");

    Json result = Json::object();
    result["ok"] = true;
    result["group"] = utf8(groups[gi]);
    result["group_index"] = gi;
    result["total_groups"] = groups.size();
    // Counted before the next line moves the tags away.
    result["count"] = tags.size();
    result["tags"] = std::move(tags);
    result["emotions"] = std::move(emotions);
    result["urls"] = std::move(urls);
    result["note"] = utf8(note);
    return result;
}

// The tagged image fetched into the cache, or the failure to answer with.
struct TaggedImage {
    ExpressionImage image;
    QString path;
    std::optional<Json> failure;
};

// The shared first half of viewImage and sendImage. It hands on the picture it found, not the tag,
// so the picture named in the answer is the one that was fetched even if labels change during the
// wait.
QCoro::Task<TaggedImage> fetchTagged(HttpClient& http, AiChatState& state, QString tag) {
    TaggedImage out;
    const auto image = findImageByTag(state, tag);
    if (!image) {
        out.failure = toolFailure(missingTagError(tag));
        co_return out;
    }
    out.image = *image;
    auto fetching = fetchExpressionImage(http, state, *image);
    const auto path = co_await std::move(fetching);
    if (!path) {
        out.failure = toolFailure(QStringLiteral("差分图片获取失败：") + state.lastImageError);
        co_return out;
    }
    out.path = *path;
    // Reached after a successful fetch, so a picture that could not be had is not recorded here.
    state.imagesOfThisRun.append(image->tag);
    co_return out;
}

QCoro::Task<Json> viewImage(HttpClient& http, AiChatState& state, Json arguments) {
    auto fetching = fetchTagged(http, state, argumentText(arguments, "tag").trimmed());
    TaggedImage fetched = co_await std::move(fetching);
    if (fetched.failure) co_return *fetched.failure;
    const QString t = fetched.image.tag;
    const QString label = argumentText(arguments, "label").trimmed();
    // The label from the model outranks the emotion read from the file name, which serves when the
    // label is missing or blank.
    const QString emotion = label.isEmpty() ? emotionOf(fetched.image) : label;
    Json result = Json::object();
    result["ok"] = true;
    if (emotion != kUnknown) {
        // Under the group#n tag, where labels apply; the shown tag may be a label two pictures share.
        const std::string key = utf8(fetched.image.groupTag);
        state.imageLabels[key] = utf8(emotion);
        Json added = Json::object();
        // One label is enough, since storeImageLabels merges it into those already in the file.
        added[key] = utf8(emotion);
        storeImageLabels(state, added);
        result["message"] =
            utf8(QStringLiteral("已查看差分图片：") + t + QStringLiteral("，情绪「") + emotion + QStringLiteral("」"));
        result["emotion"] = utf8(emotion);
    } else {
        result["message"] = utf8(QStringLiteral("已获取差分图片：") + t + QStringLiteral("（未标情绪）"));
    }
    result["url"] = utf8(fetched.image.url);
    co_return result;
}

// Unlike viewImage it reads no label and stores none: the emotion comes from the file name. Its
// answer carries the path of the saved copy where viewImage gives the picture's address.
QCoro::Task<Json> sendImage(HttpClient& http, AiChatState& state, Json arguments) {
    auto fetching = fetchTagged(http, state, argumentText(arguments, "tag").trimmed());
    TaggedImage fetched = co_await std::move(fetching);
    if (fetched.failure) co_return *fetched.failure;
    const QString t = fetched.image.tag;
    const QString emotion = emotionOf(fetched.image);
    Json result = Json::object();
    result["ok"] = true;
    result["message"] =
        utf8(QStringLiteral("已发送差分图片：") + t + QStringLiteral("（情绪：") + emotion + QStringLiteral("）"));
    result["emotion"] = utf8(emotion);
    result["path"] = utf8(fetched.path);
    co_return result;
}

}  // namespace

// The tool names must match those executeExpressionTool compares with and unknownToolError lists,
// and the keys "group", "tag" and "label" those the handlers read.
Json expressionToolDefinitions() {
    Json definitions = Json::array();
    definitions.push_back(toolDefinition(
        "list_diff_images",
        "列出当前学生某一差分组（皮肤）的全部差分图片标签。每组用 tag 标注（如 初始立绘差分#1）。换皮肤差分请用 group 参数传下一组组名（如 group:战损差分）。",
        {{"group", "差分组名或分组序号（从0开始），如：初始立绘差分 / 战损差分 / 角色图像"}}, {}));
    definitions.push_back(toolDefinition(
        "view_diff_image",
        "查看当前学生的某张差分图片（图片内容提供给模型看，需要图像识别；不在聊天中显示）。查看后必须根据图片内容给出 label 标签（如：悲伤、开心、微笑）。",
        {{"tag", "要查看的差分图片完整标签，如：初始立绘差分#3、战损差分#5"},
         {"label", "看完图片后根据内容给出的标签，如：悲伤、开心、微笑、害羞"}},
        {"tag", "label"}));
    definitions.push_back(toolDefinition(
        "send_diff_image",
        "发送当前学生的某张差分图片（唯一的发送工具）：图片显示在聊天中，图像识别开启时图片内容同时提供给模型。必须传完整 tag。",
        {{"tag", "差分图片完整标签，如：初始立绘差分#3、战损差分#5"}}, {"tag"}));
    return definitions;
}

// groupTag is not written out, so a reader of this object sees just the shown tag, which may be a
// label.
Json ExpressionImage::toJson() const {
    Json out = Json::object();
    out["tag"] = utf8(tag);
    out["name"] = utf8(name);
    out["url"] = utf8(url);
    out["path"] = utf8(path);
    out["group"] = utf8(group);
    out["group_index"] = groupIndex;
    out["within_index"] = withinIndex;
    return out;
}

// Tries "idle" first, then two digits after "spr", then two digits between a "_" or "-" and a dot.
// ch_spr_03.png gives 3 and so 开心; hero_12.png gives 12, which is past the eight names and so
// 特殊表情.
QString emotionOf(const QString& address) {
    static const QRegularExpression sprite(QStringLiteral("spr[-_]?(\\d{2})"));
    static const QRegularExpression numbered(QStringLiteral("[_-](\\d{2})(?=\\.)"));
    static const QStringList names{QStringLiteral("默认"), QStringLiteral("玩味"), QStringLiteral("放松"),
                                   QStringLiteral("开心"), QStringLiteral("惊讶"), QStringLiteral("严肃"),
                                   QStringLiteral("生气"), QStringLiteral("开心")};
    // Looking at the last part alone keeps folder names from matching. Without a slash lastIndexOf
    // gives -1, and the whole text is used.
    const QString file = address.mid(address.lastIndexOf(QLatin1Char('/')) + 1).toLower();
    if (file.contains(QLatin1String("idle"))) return names.front();
    QRegularExpressionMatch match = sprite.match(file);
    // hero_123.png matches neither pattern, because the dot must follow directly after the second
    // digit.
    if (!match.hasMatch()) match = numbered.match(file);
    if (!match.hasMatch()) return kUnknown;
    const int number = match.captured(1).toInt();
    return number < names.size() ? names[number] : QStringLiteral("特殊表情");
}

// The file path is consulted only when the address tells nothing.
QString emotionOf(const ExpressionImage& image) {
    const QString byUrl = emotionOf(image.url);
    if (byUrl == kUnknown && !image.path.isEmpty()) return emotionOf(image.path);
    return byUrl;
}

// Built afresh on each call, so a changed label or gallery shows at the next call with no stored
// list to refresh. The first pass numbers the pictures, the second puts labels over the tags.
QList<ExpressionImage> expressionImages(const AiChatState& state) {
    QList<ExpressionImage> images;
    const Json& gallery = state.currentStudent.gallery;
    if (!gallery.is_array()) return images;
    for (int g = 0; g < int(gallery.size()); ++g) {
        const Json& group = gallery[size_t(g)];
        const QString name = groupTitle(group);
        // A skipped group still uses up its index, so groupIndex stays the position in the gallery
        // that listImages selects by.
        if (!group.is_object() || !group.contains("images") || !group["images"].is_array()) continue;
        int k = 0;
        for (const Json& item : group["images"]) {
            QString address = jsonText(item);
            if (address.startsWith(QLatin1String("//"))) address.prepend(QStringLiteral("https:"));
            // Left out before it is numbered: if the second of three addresses has no readable
            // emotion, the third becomes #2. Changing the patterns in emotionOf would therefore
            // shift the numbers under which labels are stored.
            if (emotionOf(address) == kUnknown) continue;
            ExpressionImage image;
            image.groupTag = name + QLatin1Char('#') + QString::number(k + 1);
            image.tag = image.groupTag;
            image.name = name;
            image.url = address;
            image.group = name;
            image.groupIndex = g;
            image.withinIndex = k;
            images.append(image);
            ++k;
        }
    }
    for (ExpressionImage& image : images) {
        // The tag still equals groupTag here, the key labels are stored under. Afterwards groupTag
        // alone keeps that key.
        const QString label = labelFor(state, image.tag);
        if (label.isEmpty()) continue;
        image.tag = label;
        image.name = label;
    }
    return images;
}

// Goes from strict to loose: the shown tag, then the group#n tag, then a part of the shown tag.
// Blank input finds nothing, where the last pass would otherwise match every picture.
std::optional<ExpressionImage> findImageByTag(const AiChatState& state, const QString& tag) {
    const QString wanted = tag.trimmed();
    if (wanted.isEmpty()) return std::nullopt;
    const QList<ExpressionImage> images = expressionImages(state);
    // Where two pictures share a label, the first in gallery order is taken.
    for (const ExpressionImage& image : images)
        if (image.tag == wanted) return image;
    // list_diff_images hands out "group#n" tags and labels them in the same call, so the tag the
    // model was just given must still find its picture after a label replaced it.
    for (const ExpressionImage& image : images)
        if (image.groupTag == wanted) return image;
    std::optional<ExpressionImage> found;
    for (const ExpressionImage& image : images) {
        if (!image.tag.contains(wanted)) continue;
        // A part that fits two pictures is ambiguous and finds nothing: 初始立绘差分 fits both 初始立绘差分#1
        // and 初始立绘差分#2.
        if (found) return std::nullopt;
        found = image;
    }
    return found;
}

// Picks in falling order of preference: a default expression with one of the file name forms
// tested below, the first default expression of any name, the first picture of group 0, and the
// first picture there is. Nothing is returned only when there are no pictures.
std::optional<ExpressionImage> defaultExpressionImage(const AiChatState& state) {
    const QList<ExpressionImage> images = expressionImages(state);
    if (images.isEmpty()) return std::nullopt;
    std::optional<ExpressionImage> firstDefault;
    for (const ExpressionImage& image : images) {
        if (emotionOf(image) != QStringLiteral("默认")) continue;
        const QString file = image.url.mid(image.url.lastIndexOf(QLatin1Char('/')) + 1).toLower();
        if (file.contains(QLatin1String("idle")) || file.contains(QLatin1String("spr_00")) ||
            file.contains(QLatin1String("_00.")) || file.contains(QLatin1String("-00.")))
            return image;
        // A name such as spr00.png reads as the default expression but has none of the forms
        // above, so it is remembered while the search goes on.
        if (!firstDefault) firstDefault = image;
    }
    if (firstDefault) return firstDefault;
    // Group 0 may have no picture left after the filter in expressionImages; then the first one of
    // a later group serves.
    for (const ExpressionImage& image : images)
        if (image.groupIndex == 0) return image;
    return images.front();
}

// Resolves the tag against the present labels and leaves the rest to the overload that takes a
// picture.
QCoro::Task<std::optional<QString>> fetchExpressionImage(HttpClient& http, AiChatState& state, QString tag) {
    state.lastImageError.clear();
    const auto image = findImageByTag(state, tag);
    if (!image) {
        state.lastImageError = QStringLiteral("未找到 tag「") + tag + QStringLiteral("」对应的差分图片");
        co_return std::nullopt;
    }
    auto fetching = fetchExpressionImage(http, state, *image);
    co_return co_await std::move(fetching);
}

// Saves a new copy among the message pictures and returns its absolute path, or returns nothing
// with the reason in lastImageError. An existing local file is used first, then the address. The
// address is checked before bundledFile sees it, since bundledFile turns any file: address into a
// local path. The picture is taken by value so that it lasts through the download.
QCoro::Task<std::optional<QString>> fetchExpressionImage(HttpClient& http, AiChatState& state, ExpressionImage found) {
    state.lastImageError.clear();
    try {
        const ExpressionImage* const image = &found;
        QByteArray bytes;
        if (!image->path.isEmpty() && QFileInfo::exists(image->path)) {
            bytes = readWhole(image->path);
        } else if (image->url.isEmpty()) {
            state.lastImageError = QStringLiteral("图片地址为空");
            co_return std::nullopt;
        } else if (!isPermittedPictureAddress(image->url)) {
            // A gallery address from the wiki's data naming a file of this machine is not read.
            state.lastImageError = QStringLiteral("图片地址不可用：") + image->url;
            co_return std::nullopt;
        } else if (const auto local = bundledFile(image->url)) {
            bytes = readWhole(*local);
        } else {
            auto downloading = downloadImage(http, image->url, state.runCancel);
            Download download = co_await std::move(downloading);
            if (!download.error.isEmpty()) {
                state.lastImageError = download.error;
                co_return std::nullopt;
            }
            bytes = std::move(download.bytes);
        }
        // The address names the source and gives the extension even when the bytes came from the
        // local path.
        const QString source = image->url.isEmpty() ? image->path : image->url;
        // Catches an empty local file as well as a successful response without a body, so no empty
        // picture is saved.
        if (bytes.isEmpty()) {
            state.lastImageError = QStringLiteral("图片数据为空: ") + source;
            co_return std::nullopt;
        }
        const QString folder = DataFiles::messagePictures();
        if (!QDir().mkpath(folder)) throw std::runtime_error(utf8(QStringLiteral("无法创建目录：") + folder));
        // The time in milliseconds keeps a later fetch of the same picture from replacing an
        // earlier copy. For student 7, tag 初始立绘差分#1 and time 1000 the name is
        // ai_diff_7_初始立绘差分_1_1000.png.
        const QString fileName = QStringLiteral("ai_diff_") + QString::number(state.currentStudent.id) +
                                 QLatin1Char('_') + fileNameSafe(image->tag) + QLatin1Char('_') +
                                 QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('.') +
                                 fileExtension(source);
        const QString path = QFileInfo(QDir(folder).filePath(fileName)).absoluteFilePath();
        QFile file(path);
        // QFile buffers, so a write can be accepted and fail only when flushed; a short write
        // counts as a failure too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
            !file.flush())
            throw std::runtime_error(utf8(file.errorString()));
        co_return path;
    } catch (const std::exception& error) {
        state.lastImageError = QString::fromUtf8(error.what());
    }
    // Reached only from the catch above, when the reason is already set.
    co_return std::nullopt;
}

// Bytes that decode become a JPEG that fits within 192 by 192. When decoding or saving fails, the
// original bytes go out unchanged under a type taken from the file name.
QString imageBytesToDataAddress(const QByteArray& bytes, const QString& fileName) {
    constexpr int kBound = 192;
    QImage image;
    if (image.loadFromData(bytes)) {
        // A smaller picture keeps its size but is still written anew as JPEG.
        if (image.width() > kBound || image.height() > kBound) {
            const bool tall = image.width() < image.height();
            const int w = tall ? qMax(1, qRound(double(image.width()) * kBound / image.height())) : kBound;
            // 1000 by 500 becomes 192 by 96. For 4000 by 10 the height works out at 0.48 and
            // rounds to 0, so qMax keeps it at one pixel.
            const int h = tall ? kBound : qMax(1, qRound(double(image.height()) * kBound / image.width()));
            image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (image.save(&buffer, "JPEG", 60) && !jpeg.isEmpty())
            return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.toBase64());
    }
    const QString lower = fileName.toLower();
    QString type = QStringLiteral("image/png");
    if (lower.endsWith(QLatin1String(".gif")))
        type = QStringLiteral("image/gif");
    else if (lower.endsWith(QLatin1String(".webp")))
        type = QStringLiteral("image/webp");
    else if (lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg")))
        type = QStringLiteral("image/jpeg");
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(bytes.toBase64());
}

// Throws when the file cannot be opened, so a caller has to be ready for std::runtime_error.
QString imageFileToDataAddress(const QString& filePath) {
    return imageBytesToDataAddress(readWhole(filePath), QFileInfo(filePath).fileName());
}

// Gives code outside this file the same answer executeExpressionTool ends with for an unknown
// name.
Json unknownToolResult(const QString& name) { return toolFailure(unknownToolError(name)); }

// Turns each outcome into a tool answer: a std::exception from a handler becomes a failure with
// its text, and an unknown name gets the list of valid tools. The client, catalogue and state are
// references and must outlive the task.
QCoro::Task<Json> executeExpressionTool(HttpClient& http, const StudentCatalogue& catalogue, AiChatState& state,
                                        QString name, Json arguments) {
    try {
        if (name == QLatin1String("list_diff_images")) co_return listImages(catalogue, state, arguments);
        if (name == QLatin1String("view_diff_image")) {
            auto viewing = viewImage(http, state, std::move(arguments));
            // Awaited inside the try, so that an exception raised while viewing reaches the catch
            // below.
            co_return co_await std::move(viewing);
        }
        if (name == QLatin1String("send_diff_image")) {
            auto sending = sendImage(http, state, std::move(arguments));
            co_return co_await std::move(sending);
        }
    } catch (const std::exception& error) {
        co_return toolFailure(QString::fromUtf8(error.what()));
    }
    co_return toolFailure(unknownToolError(name));
}

}  // namespace quillo
