/*
 * Checks how a chat message is read from and written to JSON, and how text items that stand for
 * pictures are told from plain text. Lists of JSON texts cover the defaults, the lenient
 * conversion of items and the types that raise ChatMessageReadError, and one round trip ties
 * writing to reading. The picture test calls the imageref functions on bare strings and needs no
 * message.
 */
#include "chat/ChatMessage.h"
#include "chat/ImageReference.h"

#include <gtest/gtest.h>

namespace quillo {
namespace {

using Json = nlohmann::ordered_json;

TEST(ChatMessageTest, EmptyObjectAndNullsReadAsDefaults) {
    // An absent key and an explicit null must give the same message, so both texts go through the
    // same checks.
    for (const char* text : {R"({})", R"({"senderId":null,"senderSkinIndex":null,"messageType":null,
            "sendMessageName":null,"messageContentList":null,"boxAlign":null,"storageInfo":null})"}) {
        const ChatMessage m = ChatMessage::fromJson(Json::parse(text));
        EXPECT_EQ(m, ChatMessage{}) << text;
        // Spelled out because the comparison above would still hold if the default itself changed.
        EXPECT_EQ(m.senderId, 100);
        EXPECT_TRUE(m.storageInfo.is_object() && m.storageInfo.empty());
    }
}

TEST(ChatMessageTest, ItemsAndStorageInfoAreReadLeniently) {
    struct Case {
        const char* json;
        QStringList items;
        Json storageInfo;
    };
    // Items that are not strings become text: 1 gives "1", null gives "" and an object gives its
    // compact dump. A content list that is no array, or a storageInfo that is no object, is
    // replaced by an empty one instead of raising an error.
    const Case cases[] = {
        {R"({"messageContentList":[1,null,"文字"]})", {"1", "", "文字"}, Json::object()},
        {R"({"messageContentList":[1.5,true,{"a":1}]})", {"1.5", "true", R"({"a":1})"}, Json::object()},
        {R"({"messageContentList":"文字"})", {}, Json::object()},
        {R"({"storageInfo":[1,2]})", {}, Json::object()},
        {R"({"storageInfo":{"z":1,"a":[]}})", {}, Json::parse(R"({"z":1,"a":[]})")},
    };
    for (const Case& c : cases) {
        const ChatMessage m = ChatMessage::fromJson(Json::parse(c.json));
        EXPECT_EQ(m.messageContentList, c.items) << c.json;
        // The dump shows the key order too, so z must still come before a.
        EXPECT_EQ(m.storageInfo.dump(), c.storageInfo.dump()) << c.json;
    }
}

TEST(ChatMessageTest, WronglyTypedKeyMakesTheMessageUnreadable) {
    // These keys are strict where the content list is lenient: 120.0 is refused although it is
    // whole, and 1 does not pass as a boolean. The last two texts are valid JSON but no objects.
    for (const char* text : {R"({"senderId":"120"})", R"({"senderId":120.5})", R"({"senderId":120.0})",
                             R"({"senderSkinIndex":true})", R"({"messageType":"0"})", R"({"boxAlign":"true"})",
                             R"({"boxAlign":1})", R"({"sendMessageName":5})", R"([])", R"("text")"}) {
        EXPECT_THROW(ChatMessage::fromJson(Json::parse(text)), ChatMessageReadError) << text;
    }
}

TEST(ChatMessageTest, WritesTheSevenKeysInOrderAndReadsBack) {
    ChatMessage m;
    m.senderId = 1;
    m.senderSkinIndex = 2;
    m.messageType = ChatMessage::markdownType;
    m.sendMessageName = QStringLiteral("老师");
    m.messageContentList = {QStringLiteral("你好"), QStringLiteral("IMG:://C:/a.png")};
    m.boxAlign = true;
    m.storageInfo = Json{{"k", "v"}};
    const Json written = m.toJson();
    EXPECT_EQ(written.dump(-1, ' ', false),
              R"({"senderId":1,"senderSkinIndex":2,"messageType":100,"sendMessageName":"老师",)"
              R"("messageContentList":["你好","IMG:://C:/a.png"],"boxAlign":true,"storageInfo":{"k":"v"}})");
    EXPECT_EQ(ChatMessage::fromJson(written), m);
}

TEST(ImageReferenceTest, CharacterRule) {
    struct Case {
        const char* item;
        bool reference;
        const char* tag;
        const char* target;
    };
    // A reference has exactly three characters before ":://" and at least one after it. "IMG:://"
    // fails for its empty target and "IMGX:://abc" for its four characters. "你好世:://图" passes, so
    // characters are counted and not UTF-8 bytes.
    const Case cases[] = {
        {"IMG:://", false, "", ""},
        {"IMG:://C:/x.png", true, "IMG", "C:/x.png"},
        {"DOC:://a.jpg", true, "DOC", "a.jpg"},
        {"ABC:://h", true, "ABC", "h"},
        {"URL:://https://x/y.png", true, "URL", "https://x/y.png"},
        {"IMG://C:/x.png", false, "", ""},
        {"IMGX:://abc", false, "", ""},
        {"图片:://地址", false, "", ""},
        {"你好世:://图", true, "你好世", "图"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const QString item = QString::fromUtf8(c.item);
        EXPECT_EQ(imageref::isImageReference(item), c.reference) << c.item;
        if (c.reference) {
            EXPECT_EQ(imageref::tag(item), QString::fromUtf8(c.tag)) << c.item;
            EXPECT_EQ(imageref::target(item), QString::fromUtf8(c.target)) << c.item;
        }
    }
    EXPECT_EQ(imageref::localFile(QStringLiteral("/p/a.png")), QStringLiteral("IMG:://"
                                                                              "/p/a.png"));
}

}  // namespace
}  // namespace quillo
