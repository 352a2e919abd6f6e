/*
 * Checks ChatListStore against real files: loading, copies of damaged lists, saving, edits of
 * groups and chats, the selection and the participants, along with the functions that read integer
 * text and build chat identifiers. The tests write the list file, run load() or reload() to the
 * end with runTask(), change the store and compare both the memory and the bytes on disk. Plain
 * edits such as addGroup() save in the background, so waitForFileWrites() has to come before the
 * file is read. How the last load ended decides what a save does: write in place, put the damaged
 * file aside first, or refuse.
 */
#include "ChatTestSupport.h"

#include "chat/ChatParticipants.h"
#include "support/services/TestServices.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace quillo::test {
namespace {

// Uses the store of the test services, so the catalogue and the conversation seen by a test work
// on the same list.
class ChatListStoreTest : public ChatFixture {
protected:
    ChatListStore& store = quillo::test::services().chatList();
};

TEST_F(ChatListStoreTest, MissingFileIsCreatedEmptyAndLoadEnds) {
    // load() returns an optional error, so no value means success. An absent file counts as
    // success and leaves an empty file behind.
    EXPECT_FALSE(runTask(store.load()).has_value());
    EXPECT_TRUE(store.isLoaded());
    EXPECT_TRUE(store.groups().empty());
    EXPECT_TRUE(QFileInfo::exists(ChatListStore::listPath()));
    EXPECT_EQ(readBytes(ChatListStore::listPath()), "");
}

TEST_F(ChatListStoreTest, EmptyTextAndObjectLoadNoGroupsAndStayUntouched) {
    // None of the three texts holds an array of groups, not even the object that looks like a
    // single group. They load as an empty list without an error, and loading must not rewrite
    // them.
    for (const QByteArray& content : {QByteArray(""), QByteArray("{}"), QByteArray(R"({"groupName":"x"})")}) {
        ChatListStore store(quillo::test::services().catalogue(), nullptr);  // fresh for each text
        writeBytes(ChatListStore::listPath(), content);
        EXPECT_FALSE(runTask(store.load()).has_value()) << content.constData();
        EXPECT_TRUE(store.groups().empty());
        EXPECT_EQ(readBytes(ChatListStore::listPath()), content);
    }
}

TEST_F(ChatListStoreTest, ReadsAndWritesGroupsInKeyOrder) {
    // The text is already in the form that saving produces. Comparing bytes at the end therefore
    // checks the key order, the negative unread number and the unknown "other" entry in
    // storageInfo at once.
    const QByteArray text =
        R"([{"groupName":"默认分组","chatTiles":[{"senderId":120,"chatTileUID":"U1","chatTileName":"名",)"
        R"("tileTitle":"标题","tileSubtitle":"副","unreadNum":-3,"storageInfo":{"isAI":true,"other":[1]}}]},)"
        R"({"groupName":"空","chatTiles":[]}])";
    writeBytes(ChatListStore::listPath(), text);
    ASSERT_FALSE(runTask(store.load()).has_value());
    ASSERT_EQ(store.groups().size(), 2u);
    EXPECT_EQ(store.groups()[0].chatTiles[0].unreadNum, -3);
    // The expanded flag is not part of the file, so each loaded group starts collapsed.
    EXPECT_FALSE(store.groups()[0].expanded);
    // The file is emptied first, so the text compared below can only come from save().
    writeBytes(ChatListStore::listPath(), "");
    ASSERT_TRUE(runTask(store.save()).ok);
    EXPECT_EQ(readBytes(ChatListStore::listPath()), text);
}

TEST_F(ChatListStoreTest, UnreadableFileIsKeptAsCorruptAndGroupsReadBeforeStay) {
    const QByteArray good = R"({"groupName":"一","chatTiles":[]})";
    struct Case {
        const char* name;
        QByteArray content;
        // How many complete groups stood before the first fault; they stay in the store although
        // load() reports an error.
        size_t groupsKept;
    };
    // In "missing key" the first group is complete and the second lacks chatTiles, so 1 is kept.
    // In "real unread" the only group fails, because 1.0 is not accepted as an integer, so 0 is
    // kept.
    const Case cases[] = {
        {"not json", "[{", 0},
        {"missing key", "[" + good + R"(,{"groupName":"二"}])", 1},
        {"wrong tile type",
         "[" + good +
             R"(,{"groupName":"二","chatTiles":[{"senderId":"120","chatTileUID":"U",)"
             R"("chatTileName":"","tileTitle":"","tileSubtitle":"","unreadNum":0,"storageInfo":{}}]}])",
         1},
        {"real unread",
         R"([{"groupName":"二","chatTiles":[{"senderId":120,"chatTileUID":"U","chatTileName":"",)"
         R"("tileTitle":"","tileSubtitle":"","unreadNum":1.0,"storageInfo":{}}]}])",
         0},
        {"group not object", "[" + good + ",3]", 1},
    };
    // Declared outside the loop because the store of the last case, which kept one group, is saved
    // after it.
    std::unique_ptr<ChatListStore> loaded;
    for (const Case& c : cases) {
        // A fresh store for each file, as at start.
        loaded = std::make_unique<ChatListStore>(quillo::test::services().catalogue(), nullptr);
        // A copy left by the case before would occupy the name, and this one would be put under a
        // numbered name instead.
        QFile::remove(ChatListStore::listPath() + ".corrupt");
        writeBytes(ChatListStore::listPath(), c.content);
        CapturedLog log;
        const LoaderResult error = runTask(loaded->load());
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_TRUE(loaded->isLoaded());
        EXPECT_EQ(loaded->groups().size(), c.groupsKept) << c.name;
        // The damaged file is moved aside rather than duplicated: its old place is empty and the
        // bytes are found unchanged under ".corrupt".
        EXPECT_FALSE(QFileInfo::exists(ChatListStore::listPath())) << c.name;
        EXPECT_EQ(readBytes(ChatListStore::listPath() + ".corrupt"), c.content) << c.name;
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], QStringLiteral("聊天列表解析失败(已备份为 .corrupt): ") + *error);
    }
    // The next save writes only what was read.
    ASSERT_TRUE(runTask(loaded->save()).ok);
    // The last case kept one good group, and the 3 that followed it is dropped from the saved
    // list.
    EXPECT_EQ(readBytes(ChatListStore::listPath()), "[" + good + "]");
}

TEST_F(ChatListStoreTest, AnEarlierCopyIsNeverReplacedByTheNextDamagedFile) {
    const QString list = ChatListStore::listPath();
    const QByteArray good = R"({"groupName":"一","chatTiles":[]})";
    writeBytes(list + ".corrupt", "the first damaged list");
    // Writing a file below this path makes ".corrupt.1" a folder. The name is taken although it is
    // no file, so the store has to go on to ".corrupt.2".
    writeBytes(list + ".corrupt.1/inside", "a folder in the way");
    writeBytes(list, "[" + good + ",{\"groupName\":\"二\"}]");
    CapturedLog log;
    ASSERT_TRUE(runTask(store.load()).has_value());
    EXPECT_EQ(readBytes(list + ".corrupt"), "the first damaged list");
    EXPECT_EQ(readBytes(list + ".corrupt.2"), "[" + good + ",{\"groupName\":\"二\"}]");
    // The log names the copy actually made, so that a user can find it among several.
    EXPECT_TRUE(log.lines().back().endsWith("ChatTilesGroups.json.corrupt.2")) << log.lines().back().toStdString();

    // Only what was read is saved, beside both copies.
    store.addGroup(QStringLiteral("二"));
    waitForFileWrites();
    // Two groups: the one read before the fault and the one just added.
    EXPECT_EQ(readFile(list).size(), 2u);
    EXPECT_EQ(readBytes(list + ".corrupt"), "the first damaged list");
    EXPECT_TRUE(QFileInfo::exists(list + ".corrupt.2"));
}

TEST_F(ChatListStoreTest, WithoutACopyTheListIsNeverSavedThisRun) {
    const QString list = ChatListStore::listPath();
    writeBytes(list + ".corrupt", "old");
    // Together with the plain ".corrupt" this occupies the numbers 1 to 99, and the store finds no
    // free name for a copy.
    for (int n = 1; n < 100; ++n) writeBytes(list + QStringLiteral(".corrupt.%1").arg(n), "old");
    writeBytes(list, "[{\"groupName\":\"一\",\"chatTiles\":[]},{");
    CapturedLog log;
    const LoaderResult error = runTask(store.load());
    ASSERT_TRUE(error.has_value());
    // Loading still counts as ended, so the list can be used in memory even though it will not be
    // saved.
    EXPECT_TRUE(store.isLoaded());
    const std::vector<QString> lines = log.lines();
    // The line is searched for instead of expected at a fixed place, since other lines may be
    // logged along with it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        QStringLiteral("聊天列表解析失败(无法备份，本次运行不再保存聊天列表): ") + *error),
              lines.end());

    // Two edits that save by themselves and one explicit save: none may touch the file, because it
    // is the only place where the unread part of the list still exists.
    store.addGroup(QStringLiteral("二"));
    store.renameGroup(0, QStringLiteral("改"));
    EXPECT_FALSE(runTask(store.save()).ok);
    waitForFileWrites();
    EXPECT_EQ(readBytes(list), "[{\"groupName\":\"一\",\"chatTiles\":[]},{");
    EXPECT_EQ(readBytes(list + ".corrupt.99"), "old");
}

TEST_F(ChatListStoreTest, SaveDoesNothingBeforeLoadingEnds) {
    // The list has not been loaded yet. Saving now would put this single group over a file whose
    // groups nobody has read.
    store.addGroup(QStringLiteral("组"));
    waitForFileWrites();
    EXPECT_FALSE(QFileInfo::exists(ChatListStore::listPath()));
}

TEST_F(ChatListStoreTest, ReloadReplacesGroupsAndLeavesABrokenFileAlone) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("U1")}, false}});
    // Selects the group, so that the reload has a selection to drop; index 0 would point at
    // nothing in the empty list.
    store.toggleGroup(0);
    writeBytes(ChatListStore::listPath(), "[{");
    CapturedLog log;
    runTask(store.reload());
    EXPECT_TRUE(store.groups().empty());
    EXPECT_EQ(store.selectedGroup(), -1);
    // Unlike load(), a failed reload() leaves the damaged file in its place and makes no copy yet.
    // That is put off until a save is about to overwrite it.
    EXPECT_EQ(readBytes(ChatListStore::listPath()), "[{");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("重新载入聊天列表失败: ")));

    // The empty list in memory is not saved over the file without a copy of it.
    store.addGroup(QStringLiteral("新"));
    waitForFileWrites();
    // The first save after the failed reload puts the damaged text under ".corrupt" before it
    // writes the new list.
    EXPECT_EQ(readBytes(ChatListStore::listPath() + ".corrupt"), "[{");
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["groupName"], "新");
}

TEST_F(ChatListStoreTest, AGoodFileReloadedAfterABadOneIsSavedInPlace) {
    loadList({ChatTileGroup{QStringLiteral("一"), {}, false}});
    // A single 0xFF byte is not valid JSON, so this reload fails and marks the file as one to be
    // copied before the next save.
    writeBytes(ChatListStore::listPath(), "\xff");
    runTask(store.reload());
    // The import puts a readable list there and reloads again.
    writeBytes(ChatListStore::listPath(), R"([{"groupName":"导入","chatTiles":[]}])");
    // The successful reload must lift that mark. Otherwise the readable list would be put aside as
    // ".corrupt" by the next save.
    runTask(store.reload());
    store.addGroup(QStringLiteral("新"));
    waitForFileWrites();
    EXPECT_FALSE(QFileInfo::exists(ChatListStore::listPath() + ".corrupt"));
    EXPECT_EQ(readFile(ChatListStore::listPath()).size(), 2u);
}

TEST_F(ChatListStoreTest, GroupOperations) {
    loadList({ChatTileGroup{QStringLiteral("默认分组"), {}, false}});
    SignalCounter refresh(&store, &ChatListStore::refreshRequested);

    // A name already in use is refused, and a refused call publishes no refresh.
    EXPECT_FALSE(store.addGroup(QStringLiteral("默认分组")));
    EXPECT_EQ(refresh.count(), 0);
    // Names are compared exactly and without trimming, so the trailing space makes this a new
    // name.
    EXPECT_TRUE(store.addGroup(QStringLiteral("默认分组 ")));
    EXPECT_EQ(refresh.count(), 1);
    // Renaming is less strict than adding: it accepts a name in use and an empty one. Index 2 is
    // past the two groups and is ignored.
    store.renameGroup(1, QStringLiteral("默认分组"));
    store.renameGroup(0, QString());
    store.renameGroup(2, QStringLiteral("越界"));
    waitForFileWrites();
    const Json saved = readFile(ChatListStore::listPath());
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0]["groupName"], "");
    EXPECT_EQ(saved[1]["groupName"], "默认分组");
}

TEST_F(ChatListStoreTest, ToggleSelectsAndDeselects) {
    loadList({ChatTileGroup{QStringLiteral("一"), {}, false}, ChatTileGroup{QStringLiteral("二"), {}, false}});
    store.toggleGroup(1);
    EXPECT_EQ(store.selectedGroup(), 1);
    store.toggleGroup(0);
    EXPECT_EQ(store.selectedGroup(), 0);
    // Toggling the selected group deselects it, which leaves no selection (-1).
    store.toggleGroup(0);
    EXPECT_EQ(store.selectedGroup(), -1);
    EXPECT_FALSE(store.groups()[0].expanded);
    // The flag flips per group and is not cleared when another group is selected: group 1 still
    // has it although nothing is selected. To learn which group is selected, ask selectedGroup().
    EXPECT_TRUE(store.groups()[1].expanded);
}

TEST_F(ChatListStoreTest, DeleteGroupRemovesConversationFilesButNotPictures) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false},
              ChatTileGroup{QStringLiteral("二"), {tile("C")}, false}});
    // Each chat gets a file in both folders, so the test sees that both kinds go with A and B and
    // that those of C stay.
    for (const char* uid : {"A", "B", "C"}) {
        writeBytes(dataPath(QStringLiteral("Messages"), QString(uid) + ".json"), "[]");
        writeBytes(dataPath(QStringLiteral("AIChat"), QString(uid) + ".json"), "[]");
    }
    writeBytes(dataPath({QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("A"),
                         QStringLiteral("p.png")}),
               "x");
    store.toggleGroup(0);
    runTask(store.deleteGroup(0));
    // Past the end, so nothing happens; the list still has its one remaining group afterwards.
    runTask(store.deleteGroup(5));
    for (const char* uid : {"A", "B"}) {
        EXPECT_FALSE(QFileInfo::exists(dataPath(QStringLiteral("Messages"), QString(uid) + ".json")));
        EXPECT_FALSE(QFileInfo::exists(dataPath(QStringLiteral("AIChat"), QString(uid) + ".json")));
    }
    EXPECT_TRUE(QFileInfo::exists(dataPath(QStringLiteral("AIChat"), "C.json")));
    EXPECT_TRUE(QFileInfo::exists(dataPath(
        {QStringLiteral("PictureCache"), QStringLiteral("Messages"), QStringLiteral("A"), QStringLiteral("p.png")})));
    // The selected group went: the group after it takes its place.
    EXPECT_EQ(store.selectedGroup(), 0);

    // The deleteGroup() task ends after its own save, so the file can be read here without
    // waitForFileWrites().
    const Json saved = readFile(ChatListStore::listPath());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0]["chatTiles"][0]["chatTileUID"], "C");
}

// A group above the selected one goes: the selection stays on its group. The selected group is
// the last and goes: none is selected (new AI chats then ask for a group instead of going nowhere).
TEST_F(ChatListStoreTest, TheSelectionStaysOnAGroupThatExists) {
    loadList({ChatTileGroup{QStringLiteral("一"), {}, false}, ChatTileGroup{QStringLiteral("二"), {}, false},
              ChatTileGroup{QStringLiteral("三"), {}, false}});
    // Selects the third group, index 2. Deleting index 0 moves it to index 1, and the selection
    // must follow the group instead of keeping its number.
    store.toggleGroup(2);
    runTask(store.deleteGroup(0));
    EXPECT_EQ(store.selectedGroup(), 1);
    EXPECT_EQ(store.groupNames().at(store.selectedGroup()), QStringLiteral("三"));
    // The selected group is now the last one. Nothing moves into its place, so the selection
    // becomes -1 rather than an index past the end.
    runTask(store.deleteGroup(1));
    EXPECT_EQ(store.selectedGroup(), -1);
}

// The catalogue asks the chat list whether a chat is with a student (before an id change).
TEST_F(ChatListStoreTest, TheCatalogueLearnsWhichStudentsHaveChats) {
    ChatTile withStudent = tile("A");
    withStudent.senderId = 100007;
    loadList({ChatTileGroup{QStringLiteral("一"), {withStudent}, false}});
    EXPECT_TRUE(quillo::test::services().catalogue().hasChatsWith(100007));
    EXPECT_FALSE(quillo::test::services().catalogue().hasChatsWith(100008));
    // This was the only chat with that student. The answer changes at once, so the catalogue looks
    // at the current list and not at an earlier result.
    runTask(store.deleteChat(0, 0, true));
    EXPECT_FALSE(quillo::test::services().catalogue().hasChatsWith(100007));
}

TEST_F(ChatListStoreTest, MoveAndEditChat) {
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("A"), tile("B")}, false},
              ChatTileGroup{QStringLiteral("二"), {tile("C")}, false}});
    runTask(store.moveChat(0, 0, 0));  // own group: to the end
    EXPECT_EQ(store.groups()[0].chatTiles[1].chatTileUID, "A");
    // After the move above, group 0 is B, A. A goes from position 1 to the end of group 1, which
    // becomes C, A.
    runTask(store.moveChat(0, 1, 1));
    EXPECT_EQ(store.groups()[1].chatTiles[1].chatTileUID, "A");
    // Chat 5 and, in the next call, target group 2 do not exist. Both calls are ignored, and B
    // must not get lost on the way.
    runTask(store.moveChat(0, 5, 1));
    runTask(store.moveChat(0, 0, 2));
    EXPECT_EQ(store.groups()[0].chatTiles.size(), 1u);

    // The title is stored exactly as typed, spaces included, while the number is read with its
    // surrounding spaces ignored.
    store.editChat(1, 1, QStringLiteral("  新标题 "), QStringLiteral(" -7 "));
    EXPECT_EQ(store.groups()[1].chatTiles[1].tileTitle, QStringLiteral("  新标题 "));
    EXPECT_EQ(store.groups()[1].chatTiles[1].unreadNum, -7);
    // Text that is no integer sets the unread number to 0 instead of keeping the old -7.
    store.editChat(1, 1, QStringLiteral("t"), QStringLiteral("很多"));
    EXPECT_EQ(store.groups()[1].chatTiles[1].unreadNum, 0);
    waitForFileWrites();
    EXPECT_EQ(readFile(ChatListStore::listPath())[1]["chatTiles"][1]["tileTitle"], "t");
}

TEST(IntegerTextTest, ReadingRule) {
    struct Case {
        const char* text;
        std::optional<qint64> value;
    };
    // Space around the number is ignored, inside it is an error. Decimal text may carry a sign;
    // hexadecimal needs a lower-case "0x", at least one digit and no sign. Full-width digits are
    // refused, and so is the 20-digit number, which does not fit into a qint64.
    const Case cases[] = {
        {"42", 42},    {" +42\t", 42}, {"-7", -7},   {"0x1F", 31},
        {"0xff", 255}, {"007", 7},     {"", {}},     {"  ", {}},
        {"4 2", {}},   {"1.5", {}},    {"0X1F", {}}, {"-0x1", {}},
        {"0x", {}},    {"abc", {}},    {"１２", {}}, {"99999999999999999999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(readIntegerText(QString::fromUtf8(c.text)), c.value) << c.text;
}

TEST(ChatIdentifierTest, Format) {
    // The parts are day 5, hour 9 as a letter counted from A = 0, so J, then minute 7, second 3,
    // millisecond 45 and the extra number 12. Nothing is padded, and month and year are left out,
    // so the same text can come up again in another month.
    EXPECT_EQ(formatChatIdentifier(QDateTime(QDate(2024, 3, 5), QTime(9, 7, 3, 45)), 12),
              QStringLiteral("QUILLOD5HJM7S3S45ML12"));
    EXPECT_EQ(formatChatIdentifier(QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 0),
              QStringLiteral("QUILLOD1HAM0S0S0ML0"));
    // The upper end of each part: hour 23 is X, the last letter in use.
    EXPECT_EQ(formatChatIdentifier(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)), 999),
              QStringLiteral("QUILLOD31HXM59S59S999ML999"));
}

TEST_F(ChatListStoreTest, NewIdentifierSkipsOnesInUse) {
    const QDateTime at(QDate(2024, 3, 5), QTime(9, 7, 3, 45));
    // The clock counts microseconds. The last three digits, 998, become the number after ML, and
    // the rest gives the date and time.
    const qint64 micros = at.toMSecsSinceEpoch() * 1000 + 998;
    store.setClock([micros] { return micros; });
    EXPECT_EQ(store.newIdentifier(), QStringLiteral("QUILLOD5HJM7S3S45ML998"));
    // Takes 998 through a chat in the list; the file written next takes 999 although no chat in
    // the list has that identifier. Both places must be checked, or a new chat could take over an
    // existing conversation file.
    loadList({ChatTileGroup{QStringLiteral("一"), {tile("QUILLOD5HJM7S3S45ML998")}, false}});
    writeBytes(OpenConversation::conversationPath(QStringLiteral("QUILLOD5HJM7S3S45ML999")), "[]");
    // The search goes on by one microsecond at a time: 998 and 999 are in use, and the next step
    // carries over to millisecond 46 with ML0.
    EXPECT_EQ(store.newIdentifier(), QStringLiteral("QUILLOD5HJM7S3S46ML0"));
}

// Stored entries come first and keep their skin, then the chat's own student, then the senders of
// the messages with skin 0, each student once. In the second call " 0x82 " reads as 130 with no
// skin, so it gives "130||0", and the chat's own student 130 is not added again.
TEST_F(ChatListStoreTest, ComputeParticipantsExample) {
    addStudent(120);
    addStudent(130);
    const Json messages = Json::parse(R"([{"senderId":1},{"senderId":130},{"senderId":"140"},{"senderId":120}])");
    // Entries have the form id, two bars, skin. "abc" does not read as an id and 99 is not in the
    // catalogue, so only 120 with skin 2 stays.
    const QStringList stored{QStringLiteral("120||2"), QStringLiteral("abc||1"), QStringLiteral("99||0")};
    EXPECT_EQ(computeParticipants(messages, 120, stored, quillo::test::services().catalogue()),
              (QStringList{QStringLiteral("120||2"), QStringLiteral("130||0")}));
    // Unknown ids are skipped; a skin that does not read is 0; the chat's own student comes next.
    EXPECT_EQ(computeParticipants(Json::array(), 130,
                                  {QStringLiteral("555||1"), QStringLiteral("120||x"), QStringLiteral(" 0x82 ")},
                                  quillo::test::services().catalogue()),
              (QStringList{QStringLiteral("120||0"), QStringLiteral("130||0")}));
}

TEST_F(ChatListStoreTest, ParticipantsAndRefresh) {
    addStudent(120);
    addStudent(130);
    ChatTile t = tile("U1");
    // The stored array mixes a string, a number and null. participants() turns each entry into
    // text without judging it, so null becomes an empty string and the positions are kept.
    t.storageInfo = Json{{"usualStudents", Json::array({"130||1", 120, nullptr})}};
    loadList({ChatTileGroup{QStringLiteral("一"), {t, tile("U2")}, false}});
    EXPECT_EQ(ChatListStore::participants(store.groups()[0].chatTiles[0]),
              (QStringList{QStringLiteral("130||1"), QStringLiteral("120"), QString()}));
    EXPECT_TRUE(ChatListStore::participants(store.groups()[0].chatTiles[1]).isEmpty());
    // Compares addresses: findChat() hands out the store's own tile, not a copy, and a null
    // pointer when no chat matches.
    EXPECT_EQ(store.findChat(QStringLiteral("U2")), &store.groups()[0].chatTiles[1]);
    EXPECT_EQ(store.findChat(QString()), nullptr);

    writeBytes(OpenConversation::conversationPath(QStringLiteral("U1")), R"([{"senderId":130}])");
    // refreshParticipants() works on the open conversation, so the chat has to be opened first.
    quillo::test::services().conversation().open(store.groups()[0].chatTiles[0]);
    store.refreshParticipants(quillo::test::services().conversation());
    // 130 keeps its stored skin 1, the plain "120" gains the skin 0, and the empty entry is
    // dropped.
    const QStringList expected{QStringLiteral("130||1"), QStringLiteral("120||0")};
    // The result goes to three places: the catalogue, the tile's storageInfo and, after the
    // background save, the list file.
    EXPECT_EQ(quillo::test::services().catalogue().usualStudents(), expected);
    EXPECT_EQ(ChatListStore::participants(store.groups()[0].chatTiles[0]), expected);
    waitForFileWrites();
    EXPECT_EQ(readFile(ChatListStore::listPath())[0]["chatTiles"][0]["storageInfo"]["usualStudents"],
              Json::array({"130||1", "120||0"}));
}

TEST_F(ChatListStoreTest, CreateAiChatNeedsASelectedGroup) {
    loadList({ChatTileGroup{QStringLiteral("一"), {}, false}, ChatTileGroup{QStringLiteral("二"), {}, false}});
    EStudent student = EStudent::custom(120, QStringLiteral("姓"), QStringLiteral("日奈"), QString());
    SignalCounter refresh(&store, &ChatListStore::refreshRequested);
    // No group is selected after loading, so there is nowhere to put the chat and the call creates
    // nothing.
    runTask(store.createAiChat(student));
    EXPECT_EQ(store.chatCount(), 0);

    store.toggleGroup(1);
    runTask(store.createAiChat(student));
    ASSERT_EQ(store.groups()[1].chatTiles.size(), 1u);
    const ChatTile& made = store.groups()[1].chatTiles[0];
    // The identifier depends on the clock, so only its fixed beginning is checked and the rest is
    // taken from the tile itself.
    EXPECT_TRUE(made.chatTileUID.startsWith(QStringLiteral("QUILLOD")));
    // The last argument of dump() turns off ASCII escaping, so the Chinese text appears as it is.
    // Name and title use the given name alone, without the family name.
    EXPECT_EQ(
        made.toJson().dump(-1, ' ', false),
        R"({"senderId":120,"chatTileUID":")" + made.chatTileUID.toStdString() +
            R"j(","chatTileName":"日奈","tileTitle":"日奈 (AI)","tileSubtitle":"老师好","unreadNum":1,"storageInfo":{"isAI":true}})j");
    // Counts both calls: the one without a selected group published no refresh.
    EXPECT_EQ(refresh.count(), 1);
    // The new conversation file holds an empty array, although the tile already shows a subtitle
    // and one unread message.
    EXPECT_EQ(readBytes(OpenConversation::conversationPath(made.chatTileUID)), "[]");
    EXPECT_EQ(readFile(ChatListStore::listPath())[1]["chatTiles"].size(), 1u);
}

TEST_F(ChatListStoreTest, CatalogueReplacementPublishesRefresh) {
    // Connected before the replacement, since a signal sent earlier would not be counted.
    SignalCounter refresh(&store, &ChatListStore::refreshRequested);
    // Even an empty catalogue is passed on, exactly once, because names and avatars shown in the
    // list depend on it.
    quillo::test::services().catalogue().replaceCatalogue({}, {});
    EXPECT_EQ(refresh.count(), 1);
}

}  // namespace
}  // namespace quillo::test
