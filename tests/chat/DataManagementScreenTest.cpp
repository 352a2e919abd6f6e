/*
 * Checks the rows of the data management screen against the shared chat list, student catalogue
 * and DataManagement. Chats and headings follow the store as soon as it changes, while message
 * counts arrive when a recount has read the files. Tests therefore write the message files, load
 * the list and then recount or wait before they compare counts. Signal spies show that edits reach
 * the view as single insertions, removals and data changes, and an item model tester watches the
 * model during each test.
 */
#include "ChatTestSupport.h"

#include "chat/DataChatListModel.h"
#include "chat/DataManagement.h"
#include "store/DataTransfer.h"
#include "support/services/TestServices.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QSignalSpy>

namespace quillo::test {
namespace {

using Role = DataChatListModel::Role;

// Writes the array by hand with a comma before each item but the first: 2 gives
// [{"senderId":120},{"senderId":120}] and 0 gives [].
QByteArray messageList(int count) {
    QByteArray text = "[";
    for (int i = 0; i < count; ++i) text += i ? ",{\"senderId\":120}" : "{\"senderId\":120}";
    return text + "]";
}

class DataManagementScreenTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        addStudent(120, QStringLiteral("日奈"));
        addStudent(130, QStringLiteral("𠮷野"));
        // A student without any name.
        catalogue.mutableCatalogue().put(EStudent::custom(140, QString(), QString(), QString()));
    }
    void TearDown() override {
        // Matches each open() that is still outstanding with a close. A test that calls
        // screenClosed() itself must lower the counter too, or one close too many follows here.
        while (opened > 0) {
            manager.screenClosed();
            --opened;
        }
        ChatFixture::TearDown();
    }

    void open() {
        manager.screenOpened();
        ++opened;
    }

    // Three groups: "一" with A (3 messages in its conversation) and B (1 in an older edition's
    // file), "空" without chats, "二" with C (no file).
    std::vector<ChatTileGroup> threeGroups() const {
        return {ChatTileGroup{QStringLiteral("一"), {tile(QStringLiteral("A")), tile(QStringLiteral("B"), 130)}, false},
                ChatTileGroup{QStringLiteral("空"), {}, false},
                ChatTileGroup{QStringLiteral("二"), {tile(QStringLiteral("C"), 140)}, false}};
    }
    void writeMessages() {
        writeBytes(aiConversationFilePath(QStringLiteral("A")), messageList(3));
        writeBytes(messageFilePath(QStringLiteral("B")), messageList(1));
    }

    // Each row as "<title>" for headings, "  <letter> <title> <count>" for chats.
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            if (i.data(Role::RowTypeRole) == QStringLiteral("group"))
                out << i.data(Role::TitleRole).toString();
            else
                out << QStringLiteral("  %1 %2 %3 @%4.%5")
                           .arg(i.data(Role::AvatarLetterRole).toString(), i.data(Role::TitleRole).toString())
                           .arg(i.data(Role::MessageCountRole).toInt())
                           .arg(i.data(Role::GroupIndexRole).toInt())
                           .arg(i.data(Role::ChatIndexRole).toInt());
        }
        return out;
    }

    DataManagement& manager = quillo::test::services().dataManagement();
    ChatListStore& store = quillo::test::services().chatList();
    StudentCatalogue& catalogue = quillo::test::services().catalogue();
    // Built from the addresses of the three services above and used by the tester and spies below,
    // so the order of these members matters.
    DataChatListModel model{&store, &catalogue, &manager};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    // Row signals carry the parent, the first row and the last row, so at(1) and at(2) in the
    // tests are the first and last row.
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    int opened = 0;
};

TEST_F(DataManagementScreenTest, RowsShowGroupsWithChatsLettersAndMessageCounts) {
    writeMessages();
    loadList(threeGroups());
    // The rows are there at once; their counts once the files have been read off the UI thread.
    EXPECT_EQ(rows(), (QStringList{"一", "  日 标题A -1 @0.0", "  𠮷 标题B -1 @0.1", "二", "  ？ 标题C -1 @2.0"}));
    EXPECT_FALSE(manager.counted());
    runTask(manager.recount());
    EXPECT_TRUE(manager.counted());
    EXPECT_EQ(rows(), (QStringList{"一", "  日 标题A 3 @0.0", "  𠮷 标题B 1 @0.1", "二", "  ？ 标题C 0 @2.0"}));
    EXPECT_EQ(model.roleNames().value(Role::MessageCountRole), "messageCount");
    // Two headings and three chats; the group "空" has no chats and so no heading.
    EXPECT_EQ(model.property("count").toInt(), 5);

    // 𠮷 takes two UTF-16 units and must come out whole, not as half a surrogate pair. A name
    // without any character gives "？".
    const struct {
        const char* name;
        QString letter;
    } letters[] = {{"", QStringLiteral("？")},
                   {"日奈", QStringLiteral("日")},
                   {"𠮷野", QStringLiteral("𠮷")},
                   {"a", QStringLiteral("a")}};
    for (const auto& c : letters)
        EXPECT_EQ(DataChatListModel::avatarLetter(QString::fromUtf8(c.name)), c.letter) << c.name;
}

TEST_F(DataManagementScreenTest, StoreChangesReachTheRowsOneByOne) {
    writeMessages();
    loadList(threeGroups());
    runTask(manager.recount());
    // Resets caused by loading the list do not count. The insertion and removal spies are left as
    // they are, so the sizes checked below also show that loading added nothing to them.
    resets.clear();

    // A plain chat leaves alone; the last chat of a group takes its heading with it.
    runTask(store.deleteChat(0, 1, true));
    ASSERT_EQ(removed.size(), 1);
    // B was in row 2, after the heading "一" and chat A.
    EXPECT_EQ(removed[0].at(1).toInt(), 2);
    EXPECT_EQ(removed[0].at(2).toInt(), 2);
    // The rows are now "一", A, "二" and C. C is the only chat of its group, so its heading goes in
    // the same removal, from row 2 to row 3.
    runTask(store.deleteChat(2, 0, true));
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed[1].at(1).toInt(), 2);
    EXPECT_EQ(removed[1].at(2).toInt(), 3);
    EXPECT_EQ(rows(), (QStringList{"一", "  日 标题A 3 @0.0"}));

    // A chat moved into the empty group "空" brings that group's heading.
    runTask(store.moveChat(0, 0, 1));
    EXPECT_EQ(rows(), (QStringList{"空", "  日 标题A 3 @1.0"}));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(inserted[0].at(1).toInt(), 0);
    EXPECT_EQ(inserted[0].at(2).toInt(), 1);

    changed.clear();
    store.renameGroup(1, QStringLiteral("新名"));
    store.editChat(1, 0, QStringLiteral("新标题"), QStringLiteral("0"));
    EXPECT_EQ(rows(), (QStringList{"新名", "  日 新标题 3 @1.0"}));
    // One signal for each edit: row 0 is the renamed heading, row 1 the edited chat.
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0].at(0).toModelIndex().row(), 0);
    EXPECT_EQ(changed[1].at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(changed[1].at(2).value<QList<int>>().contains(Role::TitleRole));
    EXPECT_EQ(resets.size(), 0) << "no change above resets the model";
}

TEST_F(DataManagementScreenTest, RecountsRefreshOnlyTheCountsThatChanged) {
    writeMessages();
    loadList(threeGroups());
    runTask(manager.recount());
    changed.clear();
    // A goes from 3 to 5 messages while B and C stay the same, so a single row may report a
    // change, and for the count role alone.
    writeBytes(aiConversationFilePath(QStringLiteral("A")), messageList(5));
    runTask(manager.recount());
    EXPECT_EQ(rows().at(1), QStringLiteral("  日 标题A 5 @0.0"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0].at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed[0].at(2).value<QList<int>>(), QList<int>{Role::MessageCountRole});

    // Names come from the catalogue: a renamed student gets a new letter.
    addStudent(120, QStringLiteral("阿露"));
    // The catalogue gets its own contents back, so the new name is all that differs for the rows.
    // The title comes from the chat and stays.
    catalogue.replaceCatalogue(catalogue.catalogueStudents(), catalogue.upcomingBirthdays());
    EXPECT_EQ(rows().at(1), QStringLiteral("  阿 标题A 5 @0.0"));
}

TEST_F(DataManagementScreenTest, DeleteFromTheScreenUpdatesListAndStatistics) {
    writeMessages();
    loadList(threeGroups());
    open();
    // Opening the screen starts the count by itself, but it ends later, so the test waits for it.
    spinUntil([&] { return manager.counted(); });
    EXPECT_EQ(manager.chatCount(), 3);
    EXPECT_EQ(manager.messageCount(), 4);

    ui.queueConfirm(true);
    // Arguments are the group and chat index. A's 3 messages leave the total of 4, and B moves up
    // to chat index 0.
    runTask(manager.deleteChat(0, 0));
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("已删除")});
    EXPECT_EQ(rows(), (QStringList{"一", "  𠮷 标题B 1 @0.0", "二", "  ？ 标题C 0 @2.0"}));
    EXPECT_EQ(manager.chatCount(), 2);
    EXPECT_EQ(manager.messageCount(), 1);
    EXPECT_FALSE(QFileInfo::exists(aiConversationFilePath(QStringLiteral("A"))));
}

// Rescue mode opens the screen before the start-up loading has read the chat list: it shows what
// is there, works, and follows the list when it arrives.
TEST_F(DataManagementScreenTest, OpenedBeforeTheChatListLoadedShowsItOnceItArrives) {
    writeMessages();
    writeBytes(ChatListStore::listPath(), QByteArray::fromStdString(chatListJson(threeGroups()).dump()));
    ASSERT_FALSE(store.isLoaded());
    open();
    // Message files are on disk already, but without a loaded list there are no chats to count
    // them for.
    EXPECT_EQ(manager.chatCount(), 0);
    EXPECT_EQ(manager.dataSizeText(), QStringLiteral("0 B"));
    EXPECT_TRUE(rows().isEmpty());

    // Backing up already works.
    const QString target = TempHome::makeDir(QStringLiteral("rescue-export"));
    ui.queuePick({target});
    // The export works from the files on disk, so it needs no chat list in memory.
    runTask(manager.exportData());
    EXPECT_EQ(ui.toasts.back(), QStringLiteral("导出完成"));
    EXPECT_EQ(readBytes(target + QStringLiteral("/Quillo/AIChat/A.json")), messageList(3));
    EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/Quillo/ChatTiles/ChatTilesGroups.json")));

    ASSERT_FALSE(runTask(store.load()).has_value());
    EXPECT_EQ(rows().size(), 5);
    // The rows came with the load, but the statistics follow after it. Both numbers are awaited,
    // since either could be reached first.
    spinUntil([&] { return manager.chatCount() == 3 && manager.messageCount() == 4; });
    EXPECT_EQ(manager.chatCount(), 3);
    EXPECT_EQ(manager.messageCount(), 4);
    EXPECT_NE(manager.dataSizeText(), QStringLiteral("0 B"));

    // Closed, it stops counting behind the user's back.
    manager.screenClosed();
    // The screen is closed already, so TearDown must not close it again.
    --opened;
    // If the reload still started a count, C's two messages would raise the total from 4 to 6.
    writeBytes(aiConversationFilePath(QStringLiteral("C")), messageList(2));
    runTask(store.reload());
    // Gives a count that was started after all the chance to show before the check.
    spinEventLoop(20);
    EXPECT_EQ(manager.messageCount(), 4);
}

TEST_F(DataManagementScreenTest, ImportRecountsTheStatistics) {
    ASSERT_FALSE(runTask(store.load()).has_value());
    runTask(manager.recount());
    ASSERT_EQ(manager.chatCount(), 0);
    const QString old = TempHome::makeDir(QStringLiteral("old-edition"));
    // The list is empty, so the import makes a chat of each message file: M1 with 2 messages and
    // M2 with 3, both titled after sender 120.
    writeBytes(old + QStringLiteral("/ChatTiles/ChatTilesGroups.json"), "[]");
    writeBytes(old + QStringLiteral("/Messages/M1.json"), messageList(2));
    writeBytes(old + QStringLiteral("/Messages/M2.json"), messageList(3));
    ui.queuePick({old});
    // One answer for the overwrite warning and one for the result dialog.
    ui.queueConfirm(true);
    ui.queueConfirm(true);
    runTask(manager.importData());
    EXPECT_EQ(rows(), (QStringList{"默认分组", "  日 日奈 2 @0.0", "  日 日奈 3 @0.1"}));
    EXPECT_EQ(manager.chatCount(), 2);
    EXPECT_EQ(manager.messageCount(), 5);
}

}  // namespace
}  // namespace quillo::test
