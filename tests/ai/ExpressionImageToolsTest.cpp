/*
 * Checks the tools through which a model lists, views and sends a student's expression pictures,
 * and the functions beneath them that read emotions from file names, build tags, and find, fetch
 * and encode pictures. The fixture puts a student with a three-group gallery in the chat state and
 * lets a loopback server hand out the pictures, so fetches run over real HTTP. Listing and viewing
 * record labels in the state and in the configuration file, and these labels change the tags that
 * later calls show, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "ai/ConversationConfig.h"
#include "ai/ExpressionImageTools.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "students/StudentCatalogue.h"
#include "support/LoopbackServer.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/TestFiles.h"
#include "support/services/TestServices.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

using namespace quillo;
using quillo::test::LoopbackServer;
using quillo::test::readBytes;
using quillo::test::runTask;
using quillo::test::writeBytes;
using Json = nlohmann::ordered_json;

namespace {

// An image of one colour, encoded in memory. Two of them with different sizes have different
// bytes, which is how a test can tell which picture it got.
QByteArray encodedImage(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Checks the prefix, then decodes what follows it, so the caller measures the picture the model
// would get. A wrong prefix fails the test without stopping it, and the message is cut to 40
// characters because the address carries a whole picture.
QImage decodeDataAddress(const QString& address, const QString& prefix) {
    EXPECT_TRUE(address.startsWith(prefix)) << address.left(40).toStdString();
    return QImage::fromData(QByteArray::fromBase64(address.mid(prefix.size()).toLatin1()));
}

QStringList tagsOf(const QList<ExpressionImage>& images) {
    QStringList out;
    for (const auto& image : images) out << image.tag;
    return out;
}

QStringList textList(const Json& array) {
    QStringList out;
    for (const Json& item : array) out << QString::fromStdString(item.get<std::string>());
    return out;
}

// A student with a gallery whose pictures a loopback server hands out.
class ExpressionToolsTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the server outlives the client that talks to it.
    LoopbackServer server;
    HttpClient http;
    AiChatState state;
    // The body the server sends for every path registered in SetUp, the .jpg one included.
    QByteArray png = encodedImage(40, 30, "PNG");

    void SetUp() override {
        // The data root moves to a test folder before anything asks for a path beneath it.
        DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("images")) + QStringLiteral("/Quillo-AI"));
        state.chatTileUID = QStringLiteral("tile1");
        state.currentStudent.id = 10010;
        state.currentStudent.familyName = Json{{"cn", "小鸟游"}, {"nm", "Takanashi"}};
        state.currentStudent.givenName = Json{{"cn", "星野"}, {"nm", "Hoshino"}};
        // Group 0 has five entries, but picture.png shows no emotion and null is no address. Three
        // remain: #1 is spr_00, #2 is spr_03 and #3 is spr_07. Group 1 has one usable picture.
        // Group 2 has none, as a-5.png carries a single digit where two are needed.
        state.currentStudent.gallery =
            Json::array({Json{{"title", "初始立绘差分"},
                              {"images",
                               {url("/img/CH0070_spr_00.png"), url("/img/picture.png"), url("/img/CH0070_spr_03.png"),
                                url("/img/CH0070_spr_07.png"), nullptr}}},
                         Json{{"title", "战损差分"}, {"images", {url("/img/b_05.jpg")}}},
                         Json{{"title", "角色图像"}, {"images", {url("/img/a-5.png")}}}});
        // picture.png and a-5.png are not served: without an emotion they get no tag, so no tool
        // can ask for them.
        for (const char* path :
             {"/img/CH0070_spr_00.png", "/img/CH0070_spr_03.png", "/img/CH0070_spr_07.png", "/img/b_05.jpg"})
            server.reply("GET", path, 200, png.toStdString(), "image/png");
        // The tools receive the catalogue beside the state, so the student has to stand in both.
        quillo::test::services().catalogue().mutableCatalogue().put(state.currentStudent);
    }

    // Addresses are built at run time because they carry the port the server listens on.
    std::string url(const char* path) const { return server.url(QString::fromLatin1(path)).toString().toStdString(); }
    // Calls a tool by its name, as the model does, and runs the task to its end. The result is the
    // JSON the model would be handed, errors included.
    Json run(const char* name, Json arguments) {
        return runTask(executeExpressionTool(http, quillo::test::services().catalogue(), state,
                                             QString::fromLatin1(name), std::move(arguments)));
    }
    // Reads the disk on each call, so a label held in memory alone does not show here.
    Json configFile() { return readJson(conversationConfigPath(state)); }
};

}  // namespace

TEST(ExpressionToolDefinitions, ExactTextsInOrder) {
    const Json expected = Json::parse(R"([
      {"type":"function","function":{"name":"list_diff_images","description":"列出当前学生某一差分组（皮肤）的全部差分图片标签。每组用 tag 标注（如 初始立绘差分#1）。换皮肤差分请用 group 参数传下一组组名（如 group:战损差分）。",
        "parameters":{"type":"object","properties":{"group":{"type":"string","description":"差分组名或分组序号（从0开始），如：初始立绘差分 / 战损差分 / 角色图像"}},"required":[]}}},
      {"type":"function","function":{"name":"view_diff_image","description":"查看当前学生的某张差分图片（图片内容提供给模型看，需要图像识别；不在聊天中显示）。查看后必须根据图片内容给出 label 标签（如：悲伤、开心、微笑）。",
        "parameters":{"type":"object","properties":{"tag":{"type":"string","description":"要查看的差分图片完整标签，如：初始立绘差分#3、战损差分#5"},
          "label":{"type":"string","description":"看完图片后根据内容给出的标签，如：悲伤、开心、微笑、害羞"}},"required":["tag","label"]}}},
      {"type":"function","function":{"name":"send_diff_image","description":"发送当前学生的某张差分图片（唯一的发送工具）：图片显示在聊天中，图像识别开启时图片内容同时提供给模型。必须传完整 tag。",
        "parameters":{"type":"object","properties":{"tag":{"type":"string","description":"差分图片完整标签，如：初始立绘差分#3、战损差分#5"}},"required":["tag"]}}}])");
    // Compared as text, so the order of the tools and of their members counts. Parsing the literal
    // first removes its line breaks and indents from the comparison.
    EXPECT_EQ(expressionToolDefinitions().dump(), expected.dump());
}

TEST(ExpressionEmotion, ReadFromTheFileNameOnly) {
    struct Case {
        const char* address;
        const char* emotion;
    };
    // Letter case does not matter, and 03 and 07 both give 开心, which later tests build on. The
    // 0070 in CH0070 is passed over. One digit, as in a-5.png, is not enough, while b_06.v2.png
    // still yields 06 despite its second dot. idle gives the same face as 00, and 12 ends at 特殊表情.
    for (const Case& c :
         std::initializer_list<Case>{{"https://h/CH0070_spr_03.png", "开心"},
                                     {"foo_idle.webp", "默认"},
                                     {"x_12.png", "特殊表情"},
                                     {"a-5.png", "未知"},
                                     {"picture.png", "未知"},
                                     {"https://h/IDLE/picture.png", "未知"},  // only the last segment counts
                                     {"https://h/Hoshino_SPR07.PNG", "开心"},
                                     {"spr-01.jpg", "玩味"},
                                     {"spr02", "放松"},
                                     {"b-04.jpg", "惊讶"},
                                     {"b_05.jpg", "严肃"},
                                     {"b_06.v2.png", "生气"},
                                     {"spr_123.png", "特殊表情"},  // the first two digits: 12
                                     {"img_00.png", "默认"},
                                     {"", "未知"}})
        EXPECT_EQ(emotionOf(QString::fromUtf8(c.address)), QString::fromUtf8(c.emotion)) << c.address;
}

TEST_F(ExpressionToolsTest, EntriesSkipUnknownEmotionsAndLabelsReplaceTags) {
    // Three more groups, at places 3, 4 and 5: one without a title, one whose images are not a
    // list, and one with a number for a title.
    state.currentStudent.gallery.push_back(Json{{"images", {"//cdn.example/x_01.png"}}});
    state.currentStudent.gallery.push_back(Json{{"title", "坏组"}, {"images", "not a list"}});
    state.currentStudent.gallery.push_back(Json{{"title", 5}, {"images", {"y_02.png"}}});
    QList<ExpressionImage> images = expressionImages(state);
    // A tag is the title, # and a number counted from 1 among the pictures kept. Group 2 adds
    // nothing, the untitled group is called 差分, the malformed one is skipped, and the title 5 is
    // written out as text.
    EXPECT_EQ(tagsOf(images),
              (QStringList{"初始立绘差分#1", "初始立绘差分#2", "初始立绘差分#3", "战损差分#1", "差分#1", "5#1"}));
    EXPECT_EQ(images[1].url, QString::fromStdString(url("/img/CH0070_spr_03.png")));
    EXPECT_EQ(images[1].withinIndex, 1);  // the skipped picture.png does not count
    EXPECT_EQ(images[3].groupIndex, 1);
    // An address that begins with // gets https: in front.
    EXPECT_EQ(images[4].url, "https://cdn.example/x_01.png");
    EXPECT_EQ(images[4].groupIndex, 3);
    // The group number is the place in the gallery. The malformed group at 4 yields no picture but
    // keeps its place, so this is 5 and not 4.
    EXPECT_EQ(images[5].groupIndex, 5);
    // within_index counts from 0 and the tag from 1. Until a picture has a label, its name is the
    // title of its group.
    EXPECT_EQ(images[0].toJson().dump(), Json({{"tag", "初始立绘差分#1"},
                                               {"name", "初始立绘差分"},
                                               {"url", url("/img/CH0070_spr_00.png")},
                                               {"path", ""},
                                               {"group", "初始立绘差分"},
                                               {"group_index", 0},
                                               {"within_index", 0}})
                                             .dump());

    // Labels are keyed by the group#n tag, whatever tag is shown at the moment.
    state.imageLabels = Json{{"初始立绘差分#2", "悲伤"}, {"战损差分#1", ""}};
    images = expressionImages(state);
    EXPECT_EQ(images[1].tag, "悲伤");
    EXPECT_EQ(images[1].name, "悲伤");
    // A label replaces the tag and the name but not the group, so the picture still belongs to its
    // listing.
    EXPECT_EQ(images[1].group, "初始立绘差分");
    EXPECT_EQ(images[3].tag, "战损差分#1");  // an empty label changes nothing
}

TEST_F(ExpressionToolsTest, FindByTagExactFirstElseAUniqueSubstring) {
    state.currentStudent.gallery = Json::array({Json{{"title", "A"}, {"images", {"a_01.png", "a_02.png", "a_03.png"}}},
                                                Json{{"title", "B"}, {"images", {"b_01.png", "b_02.png", "b_03.png"}}},
                                                Json{{"title", "AB"}, {"images", {"c_01.png"}}}});
    struct Case {
        const char* tag;
        const char* found;  // nullptr: nothing
    };
    // Spaces around the tag are cut. Part of a tag is enough if it fits one picture: AB fits AB#1
    // alone. #3 fits both A#3 and B#3, and B# fits B#1, B#2, B#3 and AB#1, so neither finds
    // anything, and the model is not given a picture it may not have meant. Blank text finds
    // nothing, although it is part of every tag.
    for (const Case& c : std::initializer_list<Case>{{"A#3", "a_03.png"},
                                                     {"  B#2 ", "b_02.png"},
                                                     {"#3", nullptr},
                                                     {"AB", "c_01.png"},
                                                     {"A#1", "a_01.png"},  // exact, although AB#1 contains it
                                                     {"B#", nullptr},
                                                     {"Z", nullptr},
                                                     {"  ", nullptr}}) {
        const auto found = findImageByTag(state, QString::fromUtf8(c.tag));
        if (!c.found)
            EXPECT_FALSE(found) << c.tag;
        else
            EXPECT_EQ(found ? found->url : QString("<none>"), QString::fromUtf8(c.found)) << c.tag;
    }
}

TEST_F(ExpressionToolsTest, ListSelectsTheGroupByNumberOrName) {
    struct Case {
        Json group;
        int index;
    };
    // A number may come as text or as a JSON number. It is held within the three groups, so 99
    // gives 2 and -4 gives 0. Other text is looked for inside the titles: 战损 finds 战损差分 and 图像
    // finds 角色图像. No group, an empty one or an unknown name falls back to 0.
    for (const Case& c : std::initializer_list<Case>{{nullptr, 0},
                                                     {"", 0},
                                                     {"1", 1},
                                                     {1, 1},
                                                     {"99", 2},
                                                     {"-4", 0},
                                                     {"战损", 1},
                                                     {"图像", 2},
                                                     {"没有这组", 0}}) {
        // Each listing records labels, so they are cleared to keep one case from reaching into the
        // next.
        state.imageLabels = Json::object();
        Json arguments = Json::object();
        // For the null case the member is left out altogether, as when the model calls the tool
        // without arguments.
        if (!c.group.is_null()) arguments["group"] = c.group;
        const Json result = run("list_diff_images", arguments);
        EXPECT_EQ(result["group_index"], c.index) << c.group.dump();
        EXPECT_EQ(result["total_groups"], 3) << c.group.dump();
    }
}

TEST_F(ExpressionToolsTest, ListAnswersWithTagsEmotionsAndTheNote) {
    const Json result = run("list_diff_images", Json::object());
    const std::string u0 = url("/img/CH0070_spr_00.png"), u3 = url("/img/CH0070_spr_03.png"),
                      u7 = url("/img/CH0070_spr_07.png");
    // tags, emotions and urls run in parallel, and count is their length, not the five entries of
    // the gallery. The note offers the next group in both forms the group argument takes, 战损差分 and
    // 1, and uses the first tag as its example.
    const Json expected = {
        {"ok", true},
        {"group", "初始立绘差分"},
        {"group_index", 0},
        {"total_groups", 3},
        {"count", 3},
        {"tags", {"初始立绘差分#1", "初始立绘差分#2", "初始立绘差分#3"}},
        {"emotions", {"默认", "开心", "开心"}},
        {"urls", {u0, u3, u7}},
        {"note",
         "分组「初始立绘差分」共 3 张：初始立绘差分#1、初始立绘差分#2、初始立绘差分#3。换下一组差分组请用 "
         "list_diff_images(group:\"战损差分\")（换皮肤差分），或传分组序号 1。 各图情绪与 tags 一一对应（emotions），"
         "查看/发送请用 view_diff_image/send_diff_image 传完整的 tag（如「初始立绘差分#1」）。"}};
    EXPECT_EQ(result.dump(), expected.dump());

    // The last group has only a picture without emotion: counted, but nothing listed, and no next group.
    const Json last = run("list_diff_images", {{"group", "2"}});
    EXPECT_EQ(last["count"], 0);
    // An empty result is still a list, not null.
    EXPECT_EQ(last["tags"], Json::array());
    // Group 2 is the last of three, so the sentence about the next group is missing, and with no
    // first tag the example between the brackets is empty.
    EXPECT_EQ(last["note"], "分组「角色图像」共 0 张： 各图情绪与 tags 一一对应（emotions），查看/发送请用 "
                            "view_diff_image/send_diff_image 传完整的 tag（如「」）。");
}

TEST_F(ExpressionToolsTest, ListRecordsFileNameEmotionsAsLabelsAndMergesThemIntoTheConfigFile) {
    // The stored file holds a label for no picture of this gallery, an outdated label for #1, and
    // members on both sides of imageTags, so the checks below can tell what a save keeps from what
    // it replaces.
    writeBytes(conversationConfigPath(state),
               R"({"provider":"openai","imageTags":{"old":"旧","初始立绘差分#1":"旧标签"},"tools":false})");
    const Json first = run("list_diff_images", Json::object());
    // The answer shows the tags from before the recording.
    EXPECT_EQ(textList(first["tags"]), (QStringList{"初始立绘差分#1", "初始立绘差分#2", "初始立绘差分#3"}));
    // The file's "old" label does not enter the state: the merge goes from memory to the file, not
    // back.
    EXPECT_EQ(state.imageLabels.dump(),
              Json({{"初始立绘差分#1", "默认"}, {"初始立绘差分#2", "开心"}, {"初始立绘差分#3", "开心"}}).dump());
    // Other members and their order stay; current labels win over stored ones.
    EXPECT_EQ(
        configFile().dump(),
        Json({{"provider", "openai"},
              {"imageTags",
               {{"old", "旧"}, {"初始立绘差分#1", "默认"}, {"初始立绘差分#2", "开心"}, {"初始立绘差分#3", "开心"}}},
              {"tools", false}})
            .dump());

    // The labels recorded by the first call now stand in for the tags, so the same call gets a
    // different answer.
    const Json second = run("list_diff_images", Json::object());
    EXPECT_EQ(textList(second["tags"]), (QStringList{"默认", "开心", "开心"}));
    // Two pictures may share an emotion tag; the first wins.
    EXPECT_EQ(findImageByTag(state, "开心")->url, QString::fromStdString(url("/img/CH0070_spr_03.png")));
    // The tags the first answer gave still work for view and send.
    EXPECT_EQ(findImageByTag(state, "初始立绘差分#3")->url, QString::fromStdString(url("/img/CH0070_spr_07.png")));
}

TEST_F(ExpressionToolsTest, ListKeepsLabelsGivenByTheModel) {
    // One picture of each kind: #1 has no label, #2 has one the model chose, and #3 is marked as
    // unknown.
    state.imageLabels = Json{{"初始立绘差分#2", "害羞"}, {"初始立绘差分#3", "未知"}};
    const Json result = run("list_diff_images", Json::object());
    // These are the tags from before this call's own recording, so #1 has no emotion in its tag
    // yet and #3 still reads 未知.
    EXPECT_EQ(textList(result["tags"]), (QStringList{"初始立绘差分#1", "害羞", "未知"}));
    EXPECT_EQ(state.imageLabels["初始立绘差分#2"], "害羞");
    EXPECT_EQ(state.imageLabels["初始立绘差分#1"], "默认");
    // A picture labelled "未知" gets its file name's emotion, under its own tag.
    EXPECT_EQ(state.imageLabels["初始立绘差分#3"], "开心");
    // The emotion has to be stored under #3's own tag. Stored under the text shown for it, it
    // would belong to no picture.
    EXPECT_FALSE(state.imageLabels.contains("未知"));
    EXPECT_EQ(configFile()["imageTags"]["初始立绘差分#2"], "害羞");
}

TEST_F(ExpressionToolsTest, ListWithoutGalleryNamesTheStudent) {
    state.currentStudent.gallery = Json::array();
    // The state and the catalogue both lose the gallery, so neither can supply pictures.
    quillo::test::services().catalogue().mutableCatalogue().put(state.currentStudent);
    // The student is named by the Chinese given name alone, without the family name.
    EXPECT_EQ(run("list_diff_images", Json::object()),
              Json({{"ok", false}, {"error", "当前学生「星野」暂无差分图片数据，可能未加载在线资源"}}));
}

TEST_F(ExpressionToolsTest, ViewLabelsTheImageWhichIsThenKnownByItsLabel) {
    // The label comes with spaces around it, which are cut before it is stored and reported.
    const Json result = run("view_diff_image", {{"tag", "初始立绘差分#3"}, {"label", " 悲伤 "}});
    // The message names the picture by the tag the model has just used, not by the label that
    // replaces it from now on.
    EXPECT_EQ(result.dump(), Json({{"ok", true},
                                   {"message", "已查看差分图片：初始立绘差分#3，情绪「悲伤」"},
                                   {"emotion", "悲伤"},
                                   {"url", url("/img/CH0070_spr_07.png")}})
                                 .dump());
    EXPECT_EQ(state.imagesOfThisRun, QStringList{"初始立绘差分#3"});
    // There was no configuration file before, so the save made one that holds the label and
    // nothing else.
    EXPECT_EQ(configFile(), Json({{"imageTags", {{"初始立绘差分#3", "悲伤"}}}}));
    EXPECT_EQ(findImageByTag(state, "悲伤")->url, QString::fromStdString(url("/img/CH0070_spr_07.png")));
    // The tag the model used still finds the picture after its label replaced it.
    EXPECT_EQ(findImageByTag(state, "初始立绘差分#3")->url, QString::fromStdString(url("/img/CH0070_spr_07.png")));

    // No label: the file name's emotion.
    const Json second = run("view_diff_image", {{"tag", "初始立绘差分#2"}});
    // #2 is CH0070_spr_03.png, and its 03 gives 开心.
    EXPECT_EQ(second["message"], "已查看差分图片：初始立绘差分#2，情绪「开心」");
    // The tags are kept in the order of viewing, as the model wrote them, and not as the labels
    // that replaced them.
    EXPECT_EQ(state.imagesOfThisRun, (QStringList{"初始立绘差分#3", "初始立绘差分#2"}));

    // Viewed again by the tag it had before its label: the same picture.
    const Json third = run("view_diff_image", {{"tag", "初始立绘差分#3"}});
    EXPECT_EQ(third["ok"], true);
    EXPECT_EQ(third["url"], url("/img/CH0070_spr_07.png"));
    // The failure comes back as a result the model can act on: it names the tag and says to list
    // the tags first and then pass a full one.
    EXPECT_EQ(
        run("view_diff_image", {{"tag", "初始立绘差分#9"}}),
        Json(
            {{"ok", false},
             {"error",
              "tag「初始立绘差分#9」不存在或指代不清。请先调用 list_diff_images 查看分组内的完整 tag（如：初始立绘差分#1），"
              "再带完整 tag 调用本工具"}}));
}

// spr_03 and spr_07 both show 开心, so a listing gives both that tag; their group#n tags still
// name exactly one picture each, and a label lands on the picture that was viewed.
TEST_F(ExpressionToolsTest, PicturesSharingALabelNeverSwap) {
    // Widths of 41 and 42 make the two files differ in their bytes. These replies take the place
    // of the ones SetUp gave for the same paths.
    const QByteArray third = encodedImage(41, 30, "PNG");
    const QByteArray seventh = encodedImage(42, 30, "PNG");
    server.reply("GET", "/img/CH0070_spr_03.png", 200, third.toStdString(), "image/png");
    server.reply("GET", "/img/CH0070_spr_07.png", 200, seventh.toStdString(), "image/png");
    run("list_diff_images", Json::object());
    // Asserted, because the rest proves nothing unless #2 and #3 really share a tag at this point.
    ASSERT_EQ(tagsOf(expressionImages(state)).mid(0, 3), (QStringList{"默认", "开心", "开心"}));

    const struct {
        const char* tag;
        const char* path;
        QByteArray bytes;
        const char* label;
    } cases[] = {{"初始立绘差分#3", "/img/CH0070_spr_07.png", seventh, "害羞"},
                 {"初始立绘差分#2", "/img/CH0070_spr_03.png", third, "微笑"}};
    // #3 goes first because it is the harder one: a search for 开心 ends at #2, so looking the
    // picture up by its shown tag would send the wrong file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        const Json sent = run("send_diff_image", {{"tag", c.tag}});
        ASSERT_EQ(sent["ok"], true) << sent.dump();
        // The bytes decide which picture was fetched; the message and the file name could be right
        // for the wrong picture.
        EXPECT_EQ(readBytes(QString::fromStdString(sent["path"].get<std::string>())), c.bytes);
        const Json viewed = run("view_diff_image", {{"tag", c.tag}, {"label", c.label}});
        ASSERT_EQ(viewed["ok"], true) << viewed.dump();
        EXPECT_EQ(viewed["url"], url(c.path));
        // The label lies under the tag that was passed in, both in the state and in the file.
        EXPECT_EQ(state.imageLabels[c.tag], c.label);
        EXPECT_EQ(configFile()["imageTags"][c.tag], c.label);
        EXPECT_EQ(findImageByTag(state, QString::fromUtf8(c.label))->url, QString::fromStdString(url(c.path)));
    }
    // The listing had labelled all three. The two views replaced 开心 on #2 and #3, and 默认 on #1 is
    // untouched.
    EXPECT_EQ(tagsOf(expressionImages(state)).mid(0, 3), (QStringList{"默认", "微笑", "害羞"}));
    // A shared label must not become a key itself, since it could not say which of its pictures it
    // belongs to.
    EXPECT_FALSE(state.imageLabels.contains("开心"));
}

// The configuration file holds the persona, provider and model: a label save that cannot read it
// must not replace it with the labels alone.
TEST_F(ExpressionToolsTest, LabelsAreNotSavedOverAConfigurationFileThatCannotBeRead) {
    const QString path = conversationConfigPath(state);
    // Four ways for the file to be present but unusable: broken JSON, bytes that are not UTF-8,
    // valid JSON of the wrong kind, and a folder under the file's name.
    const struct {
        const char* what;
        QByteArray bytes;  // empty: a folder stands where the file should be
    } cases[] = {
        {"not JSON", QByteArray(R"({"provider":"openai","systemPrompt":"你是学生",)")},
        {"invalid UTF-8", QByteArray("{\"provider\":\"openai\",\"systemPrompt\":\"\xff\xfe\"}")},
        {"not an object", QByteArray(R"(["openai","m1"])")},
        {"a folder", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left a file or a folder. One of the two calls removes it and
        // the other finds nothing to do.
        QDir(path).removeRecursively();
        QFile::remove(path);
        if (c.bytes.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(path));
        } else {
            writeBytes(path, c.bytes);
        }
        // Cleared, so the label checked further down can come from this case alone.
        state.imageLabels = Json::object();
        quillo::test::CapturedLog log;

        // Saving is a side effect of both tools. When it fails the model still gets its answer,
        // and the trouble goes to the log.
        EXPECT_EQ(run("view_diff_image", {{"tag", "初始立绘差分#2"}, {"label", "害羞"}})["ok"], true);
        EXPECT_EQ(run("list_diff_images", Json::object())["ok"], true);

        if (c.bytes.isEmpty()) {
            EXPECT_TRUE(QFileInfo(path).isDir());
        } else {
            // Compared byte for byte: the file is left as it was, not even written again in a
            // tidier form.
            EXPECT_EQ(readBytes(path), c.bytes);
        }
        // The labels still hold for this conversation.
        EXPECT_EQ(state.imageLabels["初始立绘差分#2"], "害羞");
        // The view and the listing each try to save once, so two lines are expected, and each has
        // to name the file that could not be read.
        int skipped = 0;
        for (const QString& line : log.lines())
            if (line.startsWith(QStringLiteral("差分标签未保存")) && line.contains(path)) ++skipped;
        EXPECT_EQ(skipped, 2);
    }
    // The last case leaves a folder, which would keep the new file from being made.
    QDir(path).removeRecursively();

    // Without a file the labels make a new one.
    run("view_diff_image", {{"tag", "初始立绘差分#2"}, {"label", "害羞"}});
    EXPECT_EQ(configFile()["imageTags"]["初始立绘差分#2"], "害羞");
}

TEST_F(ExpressionToolsTest, SendCachesThePictureAndReturnsItsPath) {
    // Taken before the call, as the lower bound for the time in the file name.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The spaces around the tag show that send trims it too; the message and the recorded tag come
    // out without them.
    const Json result = run("send_diff_image", {{"tag", " 战损差分#1 "}});
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["message"], "已发送差分图片：战损差分#1（情绪：严肃）");
    EXPECT_EQ(result["emotion"], "严肃");
    const QString path = QString::fromStdString(result["path"].get<std::string>());
    const QFileInfo file(path);
    EXPECT_EQ(file.absolutePath(), dataPath(QStringLiteral("PictureCache"), QStringLiteral("Messages")));
    // The name joins the student's id, the group, the picture's number and a time in milliseconds,
    // with _ in place of #. The .jpg comes from the address, although the server declares
    // image/png.
    static const QRegularExpression name(QStringLiteral("^ai_diff_10010_战损差分_1_(\\d+)\\.jpg$"));
    const auto match = name.match(file.fileName());
    ASSERT_TRUE(match.hasMatch()) << file.fileName().toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    // The bytes are stored as they were received, not encoded again.
    EXPECT_EQ(readBytes(path), png);
    EXPECT_EQ(state.imagesOfThisRun, QStringList{"战损差分#1"});
    EXPECT_EQ(state.imageLabels, Json::object());  // sending records no label
}

TEST_F(ExpressionToolsTest, FetchFailuresAreReportedToTheModel) {
    // The server in the block picks a port and gives it up when the block ends, so a connection to
    // it is refused.
    int closedPort = 0;
    {
        LoopbackServer gone;
        closedPort = gone.port();
    }
    server.reply("GET", "/img/empty_01.png", 200, "", "image/png");
    server.reply("GET", "/img/missing_02.png", 404, "<html>no</html>", "text/html");
    // The numbers in the names are needed: a file without an emotion gets no tag, and the calls
    // would then fail at the lookup instead of at the fetch.
    state.currentStudent.gallery =
        Json::array({Json{{"title", "G"},
                          {"images",
                           {url("/img/empty_01.png"), url("/img/missing_02.png"),
                            QStringLiteral("http://127.0.0.1:%1/x_03.png").arg(closedPort).toStdString()}}}});

    // Status 200 with no bytes counts as a failure, so no empty picture reaches the chat.
    const Json empty = run("send_diff_image", {{"tag", "G#1"}});
    EXPECT_EQ(empty, Json({{"ok", false}, {"error", "差分图片获取失败：图片数据为空: " + url("/img/empty_01.png")}}));
    // The page that comes with a 404 must not be taken for a picture; the status alone is
    // reported.
    const Json missing = run("send_diff_image", {{"tag", "G#2"}});
    EXPECT_EQ(missing, Json({{"ok", false}, {"error", "差分图片获取失败：HTTP 状态 404"}}));
    const Json refused = run("view_diff_image", {{"tag", "G#3"}, {"label", "开心"}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "差分图片获取失败：连接被拒绝");
    // Tags are noted and labels recorded after a successful fetch. The failed view came with the
    // label 开心, and neither the tag nor the label was kept.
    EXPECT_EQ(state.imagesOfThisRun, QStringList());
    EXPECT_EQ(state.imageLabels, Json::object());
    // A failed fetch leaves no file behind, not even an empty one.
    EXPECT_TRUE(
        QDir(dataPath(QStringLiteral("PictureCache"), QStringLiteral("Messages"))).entryList(QDir::Files).isEmpty());

    // Beneath the tools a failure is an empty optional, and the reason is left in
    // state.lastImageError for the caller to pass on.
    EXPECT_EQ(runTask(fetchExpressionImage(http, state, QStringLiteral("nope"))), std::nullopt);
    EXPECT_EQ(state.lastImageError, "未找到 tag「nope」对应的差分图片");

    // An unknown tool name is answered with the names that exist, so the model can correct itself
    // instead of the run breaking off.
    EXPECT_EQ(
        run("draw_image", Json::object()),
        Json({{"ok", false},
              {"error", "未知工具: draw_image。可用工具: list_diff_images / view_diff_image / send_diff_image"}}));
}

TEST_F(ExpressionToolsTest, LocalHttpsAndBundledPicturesAreFetched) {
    // "//" addresses become https; on this machine that is retried over plain http.
    const QString local = QStringLiteral("//127.0.0.1:%1/img/CH0070_spr_03.png").arg(server.port());
    // A picture that lies within the data root may be named by a file address; the test after this
    // one covers a file elsewhere.
    const QString bundled = dataPath(QStringLiteral("Resources"), QStringLiteral("s_idle.webp"));
    writeBytes(bundled, "webp bytes");
    state.currentStudent.gallery = Json::array({Json{
        {"title", "G"}, {"images", {local.toStdString(), QUrl::fromLocalFile(bundled).toString().toStdString()}}}});

    const auto viaHttp = runTask(fetchExpressionImage(http, state, QStringLiteral("G#1")));
    ASSERT_TRUE(viaHttp) << state.lastImageError.toStdString();
    EXPECT_EQ(readBytes(*viaHttp), png);
    // Noted so that the second fetch can be shown to read the disk without another request.
    const size_t served = server.requests().size();
    const auto viaFile = runTask(fetchExpressionImage(http, state, QStringLiteral("G#2")));
    ASSERT_TRUE(viaFile) << state.lastImageError.toStdString();
    // The copy keeps the extension of its address, .webp here and not a fixed one.
    EXPECT_TRUE(viaFile->endsWith(QStringLiteral(".webp")));
    EXPECT_EQ(readBytes(*viaFile), QByteArray("webp bytes"));
    EXPECT_EQ(server.requests().size(), served);
}

// A gallery address in the wiki's data that names a file of this machine outside the data root
// is neither read nor copied into PictureCache.
TEST_F(ExpressionToolsTest, AFileAddressOutsideTheDataRootIsNotRead) {
    // A folder of its own, beside the data root that SetUp chose and not under it.
    const QString secret = quillo::test::TempHome::makeDir(QStringLiteral("outside")) + QStringLiteral("/passwd");
    writeBytes(secret, "root:x:0:0");
    // The query gives the address the ending _01.png and with it an emotion. Without it the file
    // would get no tag, G#1 would not exist, and the call would fail before the address was ever
    // considered.
    const std::string address = QUrl::fromLocalFile(secret).toString().toStdString() + "?x=_01.png";
    state.currentStudent.gallery = Json::array({Json{{"title", "G"}, {"images", {address}}}});
    const Json sent = run("send_diff_image", {{"tag", "G#1"}});
    // The error speaks of the address and not of a missing tag, so the picture was found and its
    // address turned down.
    EXPECT_EQ(sent, Json({{"ok", false}, {"error", "差分图片获取失败：图片地址不可用：" + address}}));
    EXPECT_TRUE(
        QDir(dataPath(QStringLiteral("PictureCache"), QStringLiteral("Messages"))).entryList(QDir::Files).isEmpty());
}

TEST_F(ExpressionToolsTest, DefaultImagePrefersThePlainIdleFace) {
    struct Case {
        Json gallery;
        const char* expected;  // nullptr: none
    };
    // A plain mark is _00 or idle, and the first picture with one wins across all groups:
    // y_idle.png beats spr00.png, which comes before it. Without a default face the first picture
    // with any emotion is taken, so x_03.png comes before x_04.png, and plain.png is passed over
    // for x_05.png in the next group. An empty gallery gives nothing.
    const std::vector<Case> cases = {
        {Json::array(), nullptr},
        {Json::array({Json{{"title", "A"}, {"images", {"a_03.png", "a_00.png", "b_00.png"}}}}), "a_00.png"},
        {Json::array({Json{{"title", "A"}, {"images", {"x_03.png"}}},
                      Json{{"title", "B"}, {"images", {"spr00.png", "y_idle.png"}}}}),
         "y_idle.png"},
        // A default face without the plain marks is remembered, and the first one wins.
        {Json::array({Json{{"title", "A"}, {"images", {"x_03.png", "spr00a.png", "spr00b.png"}}}}), "spr00a.png"},
        {Json::array({Json{{"title", "A"}, {"images", {"x_03.png", "x_04.png"}}}}), "x_03.png"},
        {Json::array({Json{{"title", "A"}, {"images", {"plain.png"}}}, Json{{"title", "B"}, {"images", {"x_05.png"}}}}),
         "x_05.png"},
    };
    for (const Case& c : cases) {
        state.currentStudent.gallery = c.gallery;
        const auto found = defaultExpressionImage(state);
        if (!c.expected)
            EXPECT_FALSE(found) << c.gallery.dump();
        else
            EXPECT_EQ(found ? found->url : QString("<none>"), QString::fromUtf8(c.expected)) << c.gallery.dump();
    }
}

TEST(ImageDataAddress, ScalesToTheBoundAndFallsBackToTheRawBytes) {
    const QString folder = quillo::test::TempHome::makeDir(QStringLiteral("data-address"));
    // PNG files go in and JPEG comes out: a picture that can be decoded is encoded anew, even when
    // it needs no scaling.
    const QString jpegPrefix = QStringLiteral("data:image/jpeg;base64,");
    struct Case {
        int width, height;
        QSize expected;
    };
    // The longer side is held to 192 and the other follows: 500x300 gives 300 * 192 / 500 = 115.2,
    // so 115. Smaller pictures are not enlarged, and 192x192 sits exactly on the bound. For 1000x2
    // the height would be 0.384 and is raised to 1, since a picture without height cannot be
    // encoded.
    for (const Case& c : {Case{500, 300, {192, 115}}, Case{300, 500, {115, 192}}, Case{100, 150, {100, 150}},
                          Case{192, 192, {192, 192}}, Case{1000, 2, {192, 1}}}) {
        const QString path = folder + QStringLiteral("/p%1x%2.png").arg(c.width).arg(c.height);
        writeBytes(path, encodedImage(c.width, c.height, "PNG"));
        const QImage decoded = decodeDataAddress(imageFileToDataAddress(path), jpegPrefix);
        EXPECT_EQ(decoded.size(), c.expected) << c.width << "x" << c.height;
    }

    // Bytes that cannot be decoded go out unchanged. The type then comes from the extension, in
    // upper or lower case, and .bmp is sent as image/png.
    for (const auto& [name, type] : std::vector<std::pair<QString, QString>>{
             {"x.WEBP", "image/webp"}, {"x.gif", "image/gif"}, {"x.jpeg", "image/jpeg"}, {"x.bmp", "image/png"}}) {
        writeBytes(folder + "/" + name, "not a picture");
        EXPECT_EQ(imageFileToDataAddress(folder + "/" + name),
                  QStringLiteral("data:") + type + QStringLiteral(";base64,") + QByteArray("not a picture").toBase64())
            << name.toStdString();
    }
    // With no file there are no bytes to fall back on, so this throws and the caller has to be
    // ready for it.
    EXPECT_THROW(imageFileToDataAddress(folder + "/missing.png"), std::runtime_error);
}
