/*
 * Checks how the chat list and its settings show up as rows: a flat list of group headers, with
 * the chats of an expanded group below their header. The tests change the chat list store or the
 * student catalogue and compare the rows, and above all the signals, with the smallest update that
 * would do. Expanding, moving and deleting must arrive as row inserts and removals, while loading
 * a file or clearing all chats resets the model. The spies record from construction on, so a test
 * clears them after its preparation. Avatar addresses and the birthday list, which draw on the
 * same catalogue, are checked here too.
 */
#include "ChatTestSupport.h"

#include "chat/BirthdayListModel.h"
#include "chat/ChatListFlows.h"
#include "chat/ChatListModel.h"
#include "store/FolderTree.h"
#include "students/CustomStudents.h"
#include "support/services/TestServices.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUrl>

namespace quillo::test {
namespace {

using Role = ChatListModel::Role;

class ChatListModelTest : public ChatFixture {
protected:
    // The base fixture is set up first. 120 and 130 are the senders of the tiles loaded below, so
    // both must be in the catalogue before the rows are read.
    void SetUp() override {
        ChatFixture::SetUp();
        addStudent(120);
        addStudent(130);
    }

    // Two groups: "一" with A (unread 0) and B (unread 150), "二" with C (unread 99).
    void loadFixture() {
        // B gets a sender of its own, while A and C keep the default of tile, 120. A change to
        // student 130 can therefore be traced to the row of B.
        ChatTile a = tile(QStringLiteral("A")), b = tile(QStringLiteral("B"), 130), c = tile(QStringLiteral("C"));
        a.unreadNum = 0;
        b.unreadNum = 150;
        c.unreadNum = 99;
        // With false as the last field both groups start collapsed, so a freshly loaded list shows
        // two headers and no chats.
        loadList({ChatTileGroup{QStringLiteral("一"), {a, b}, false}, ChatTileGroup{QStringLiteral("二"), {c}, false}});
    }

    // Each row as "group <name> <count>[ collapsed]" or "chat <uid> <group>.<chat>".
    QStringList rows() const {
        // Turns the rows into short texts so that a whole list can be compared at once. A header
        // carries its count even when collapsed, and a chat its group and its place in the group,
        // which are not its row number.
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) {
            const QModelIndex i = model.index(r);
            if (i.data(Role::RowTypeRole) == QStringLiteral("group"))
                out << QStringLiteral("group %1 %2%3")
                           .arg(i.data(Role::GroupNameRole).toString())
                           .arg(i.data(Role::ChatCountRole).toInt())
                           .arg(i.data(Role::CollapsedRole).toBool() ? QStringLiteral(" collapsed") : QString());
            else
                out << QStringLiteral("chat %1 %2.%3")
                           .arg(i.data(Role::ChatTileUIDRole).toString())
                           .arg(i.data(Role::GroupIndexRole).toInt())
                           .arg(i.data(Role::ChatIndexRole).toInt());
        }
        return out;
    }

    // Members are initialised in this order and before SetUp runs: the model needs the store and
    // the catalogue, the tester and the spies need the model. They are destroyed the other way
    // round, so nothing watches a model that is gone.
    ChatListStore& store = quillo::test::services().chatList();
    StudentCatalogue& catalogue = quillo::test::services().catalogue();
    ChatListModel model{&store, &catalogue};
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};

    void clearSpies() {
        // Drops the recorded emissions but keeps the spies connected, so the next step is counted
        // from zero.
        for (QSignalSpy* spy : {&inserted, &removed, &changed, &resets}) spy->clear();
    }
    // The rows of one rowsInserted/rowsRemoved emission as "first-last".
    static QString span(const QList<QVariant>& arguments) {
        // Argument 0 is the parent, which a flat list has no use for; 1 and 2 are the first and
        // the last row.
        return QStringLiteral("%1-%2").arg(arguments[1].toInt()).arg(arguments[2].toInt());
    }
};

TEST_F(ChatListModelTest, RowsShowTheExpandedGroupsChatsWithTheirTexts) {
    loadFixture();
    EXPECT_EQ(rows(), (QStringList{"group 一 2 collapsed", "group 二 1 collapsed"}));

    store.toggleGroup(0);
    ASSERT_EQ(rows(), (QStringList{"group 一 2", "chat A 0.0", "chat B 0.1", "group 二 1 collapsed"}));
    // These plain indexes are used again after the edits below. That works because editing a chat
    // changes data but moves no rows; after an insert or a removal they would have to be fetched
    // again.
    const QModelIndex header = model.index(0), a = model.index(1), b = model.index(2);
    EXPECT_EQ(header.data(Role::TitleRole), QStringLiteral("一"));
    // A header belongs to no chat, which the model answers with -1 since 0 would be the first
    // chat.
    EXPECT_EQ(header.data(Role::ChatIndexRole), -1);
    EXPECT_EQ(a.data(Role::RowTypeRole), QStringLiteral("chat"));
    EXPECT_EQ(a.data(Role::TitleRole), QStringLiteral("标题A"));
    EXPECT_EQ(a.data(Role::SubtitleRole), QStringLiteral("副标题"));
    EXPECT_EQ(a.data(Role::SenderIdRole).toLongLong(), 120);
    EXPECT_EQ(b.data(Role::SenderIdRole).toLongLong(), 130);
    EXPECT_EQ(a.data(Role::CollapsedRole), false);

    // The badge: nothing for 0, the number up to 99, "..." from 100, a negative number as it is.
    const struct {
        const char* unread;
        qint64 number;
        QString text;
    } badges[] = {{"0", 0, ""},        {"1", 1, "1"},       {"99", 99, "99"},
                  {"100", 100, "..."}, {"150", 150, "..."}, {"-3", -3, "-3"}};
    for (const auto& badge : badges) {
        // The unread number is handed over as text, as a user would type it. The title is repeated
        // unchanged because the call sets both.
        store.editChat(0, 0, QStringLiteral("标题A"), QString::fromLatin1(badge.unread));
        EXPECT_EQ(a.data(Role::UnreadRole).toLongLong(), badge.number) << badge.unread;
        EXPECT_EQ(a.data(Role::UnreadTextRole), badge.text) << badge.unread;
    }
    EXPECT_EQ(model.roleNames().value(Role::UnreadTextRole), "unreadText");
}

TEST_F(ChatListModelTest, AvatarAddressFollowsTheSender) {
    // Has a picture of its own and two skins, so the address can come from either source. One skin
    // uses an address without a scheme, the other a resource address.
    EStudent skinned = EStudent::custom(140, QString(), QStringLiteral("日奈"), QStringLiteral("//wiki/own.png"));
    skinned.skinList = Json::array({Json{{"kivoId", 1}, {"avatar", "//wiki/skin0.png"}, {"skin", ""}},
                                    Json{{"kivoId", 2}, {"avatar", "qrc:/assets/skin1.png"}, {"skin", "泳装"}}});
    catalogue.mutableCatalogue().put(skinned);
    const QString diyFile =
        dataPath(QStringList{QStringLiteral("PictureCache"), QStringLiteral("DIY"), QStringLiteral("me.png")});
    writeBytes(diyFile, "png");
    catalogue.mutableCustom().put(
        EStudent::custom(100001, QString(), QStringLiteral("自定义"), QStringLiteral("NIY://me.png")));
    catalogue.mutableCustom().put(
        EStudent::custom(100002, QString(), QStringLiteral("丢图"), QStringLiteral("NIY://gone.png")));

    // An address starting with "//" gets "https:" in front and a resource address stays as it is.
    // Student 140 has skins 0 and 1, so 2 falls back to the student's own picture. Id 1 is the
    // sensei, who has a built-in icon as long as there is no picture file.
    const struct {
        qint64 id;
        int skin;
        QString address;
    } cases[] = {
        {140, 0, "https://wiki/skin0.png"},
        {140, 1, "qrc:/assets/skin1.png"},
        {140, 2, "https://wiki/own.png"},  // past the skins: the student's own
        {100001, 0, QUrl::fromLocalFile(diyFile).toString()},
        {100002, 0, lostImageAsset()},
        {5000, 0, lostStudentAvatar()},  // nobody has this id
        {1, 0, "qrc:/assets/images/icon/SENSEI.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(avatarAddress(catalogue, c.id, c.skin), c.address) << c.id << "/" << c.skin;

    createFolderTree();
    writeBytes(senseiAvatarPath(), "png");
    // Now that the sensei's file exists, the same id gives that file instead of the icon. The skin
    // is left out here and takes its default.
    EXPECT_EQ(avatarAddress(catalogue, 1), QUrl::fromLocalFile(senseiAvatarPath()).toString());
}

TEST_F(ChatListModelTest, AnUnreadChangeUpdatesExactlyThatRow) {
    loadFixture();
    store.toggleGroup(0);
    clearSpies();

    // With group 一 expanded the rows are its header at 0, A at 1 and B at 2. The title passed is
    // the one B already has, so the title role must be missing from the changed roles.
    store.editChat(0, 1, QStringLiteral("标题B"), QStringLiteral("7"));
    ASSERT_EQ(changed.size(), 1);
    // The first two arguments are the corners of the changed area; both being row 2 means that no
    // neighbour is refreshed.
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2));
    EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2));
    const auto roles = changed[0][2].value<QList<int>>();
    EXPECT_TRUE(roles.contains(Role::UnreadRole));
    EXPECT_TRUE(roles.contains(Role::UnreadTextRole));
    EXPECT_FALSE(roles.contains(Role::TitleRole));
    EXPECT_EQ(model.index(2).data(Role::UnreadTextRole), QStringLiteral("7"));

    // Opening a chat clears its badge, found by its identifier.
    clearSpies();
    // Opening goes through the flows and not through the model, which must still notice that the
    // number went to 0 and empty the badge.
    runTask(quillo::test::services().chatListFlows().openChat(0, 1));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2));
    EXPECT_EQ(model.index(2).data(Role::UnreadTextRole), QString());

    // A chat in a collapsed group has no row to update; expanding it shows the new number.
    clearSpies();
    store.editChat(1, 0, QStringLiteral("标题C"), QStringLiteral("100"));
    EXPECT_EQ(changed.size(), 0);
    store.toggleGroup(1);
    EXPECT_EQ(rows(), (QStringList{"group 一 2 collapsed", "group 二 1", "chat C 1.0"}));
    EXPECT_EQ(model.index(2).data(Role::UnreadTextRole), QStringLiteral("..."));
    // Both come from the toggle: the rows of A and B leave in one removal and the row of C arrives
    // in one insert. The edit of the hidden chat added nothing.
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(inserted.size(), 1);
    EXPECT_EQ(resets.size(), 0);
}

// The open chat's row is marked; a change of the open chat updates only the rows it concerns.
TEST_F(ChatListModelTest, TheOpenChatsRowIsSelected) {
    loadFixture();
    store.toggleGroup(0);
    // Asks each row instead of trusting the signals, so a mark left on an old row would show.
    const auto selectedRows = [this] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.index(r).data(Role::SelectedRole).toBool()) out << QString::number(r);
        return out.join(u',');
    };
    // Lists the rows in the order they were announced, and checks on the way that a change of the
    // open chat refreshes nothing but the mark.
    const auto changedRows = [this] {
        QStringList out;
        for (const QList<QVariant>& change : changed) {
            EXPECT_EQ(change[2].value<QList<int>>(), QList<int>{Role::SelectedRole});
            out << QString::number(change[0].toModelIndex().row());
        }
        return out.join(u',');
    };
    // Each step starts from the one before, so the order counts. From A to B both rows change, the
    // old one at 1 and the new one at 2. From B to C just row 2 loses its mark, and from C to none
    // no row is touched, as C was not shown.
    const struct {
        const char* open;
        const char* selected;
        const char* changed;
    } steps[] = {
        {"A", "1", "1"}, {"B", "2", "1,2"},  {"C", "", "2"},  // in the collapsed group: no row shows it
        {"", "", ""},    {"nobody", "", ""}, {"A", "1", "1"},
    };
    for (const auto& step : steps) {
        clearSpies();
        model.setOpenChat(QString::fromLatin1(step.open));
        EXPECT_EQ(selectedRows(), QString::fromLatin1(step.selected)) << step.open;
        EXPECT_EQ(changedRows(), QString::fromLatin1(step.changed)) << step.open;
    }

    // Expanding the group of the open chat shows its row marked.
    model.setOpenChat(QStringLiteral("C"));
    // The chat was set while its group was collapsed. The model has to remember the uid, as there
    // was no row to mark at that time.
    store.toggleGroup(1);
    EXPECT_EQ(rows(), (QStringList{"group 一 2 collapsed", "group 二 1", "chat C 1.0"}));
    EXPECT_EQ(selectedRows(), QStringLiteral("2"));
    EXPECT_FALSE(model.index(1).data(Role::SelectedRole).toBool()) << "a group's row is never marked";
}

TEST_F(ChatListModelTest, AddingRemovingAndCollapsingAreRowInsertsAndRemovals) {
    loadFixture();
    store.toggleGroup(0);
    clearSpies();

    // Collapsing removes the chat rows; expanding another group inserts its rows.
    store.toggleGroup(1);
    // One toggle makes two changes, since expanding a group collapses the one expanded before. A
    // and B are removed first, which moves the header of 二 from row 3 to row 1, so C is inserted
    // at 2 and not at 4.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(span(removed[0]), "1-2");
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(span(inserted[0]), "2-2");
    EXPECT_EQ(rows(), (QStringList{"group 一 2 collapsed", "group 二 1", "chat C 1.0"}));

    clearSpies();
    store.addGroup(QStringLiteral("三"));
    ASSERT_EQ(inserted.size(), 1);
    // A new group goes to the end, after 一, 二 and C, and comes in collapsed, so it is a single
    // row.
    EXPECT_EQ(span(inserted[0]), "3-3");

    clearSpies();
    runTask(store.createAiChat(EStudent::custom(130, QString(), QStringLiteral("新"), QString())));
    ASSERT_EQ(inserted.size(), 1);
    // The chat joins the expanded group 二 behind C, which is row 3, and pushes the header of 三
    // down to row 4.
    EXPECT_EQ(span(inserted[0]), "3-3");
    EXPECT_EQ(model.index(3).data(Role::TitleRole), QStringLiteral("新 (AI)"));
    EXPECT_EQ(model.index(3).data(Role::UnreadTextRole), QStringLiteral("1"));
    EXPECT_EQ(model.index(1).data(Role::ChatCountRole), 2) << "the header counts the new chat";

    // Moving a shown chat into a collapsed group removes its row and adds none.
    clearSpies();
    runTask(store.moveChat(1, 0, 0));
    // C was at row 2. Its new group 一 is collapsed, so just the count in that header grows, from 2
    // to 3.
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(span(removed[0]), "2-2");
    EXPECT_EQ(inserted.size(), 0);
    // The uid of the created chat is not known beforehand and is read from the store. It has moved
    // up to place 0 in its group.
    EXPECT_EQ(rows().mid(0, 3),
              (QStringList{"group 一 3 collapsed", "group 二 1",
                           QStringLiteral("chat ") + store.groups()[1].chatTiles[0].chatTileUID + " 1.0"}));

    clearSpies();
    runTask(store.deleteChat(1, 0, true));
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(span(removed[0]), "2-2");
    // The group stays when its last chat is deleted, and stays expanded with a count of 0.
    EXPECT_EQ(rows(), (QStringList{"group 一 3 collapsed", "group 二 0", "group 三 0 collapsed"}));

    // Deleting the expanded group leaves the selection on the group that moves into its place.
    store.toggleGroup(0);
    clearSpies();
    runTask(store.deleteGroup(0));
    QStringList spans;
    for (const auto& removal : removed) spans << span(removal);
    // Group 一 now holds A, B and C at rows 1 to 3 below its header. Removing from the end keeps
    // the numbers of the rows still to be removed valid.
    EXPECT_EQ(spans, (QStringList{"3-3", "2-2", "1-1", "0-0"})) << "its chats from the last, then its header";
    // Index 0 was expanded and remains so, which is why 二, now first, is shown without
    // "collapsed".
    EXPECT_EQ(rows(), (QStringList{"group 二 0", "group 三 0 collapsed"}));
    EXPECT_EQ(resets.size(), 0);
}

TEST_F(ChatListModelTest, ReloadAndClearingResetAndTheRowsFollowTheFile) {
    loadFixture();
    store.toggleGroup(0);
    clearSpies();
    // Replaces the file behind the store, so the rows can only change through the reload that
    // follows.
    writeBytes(ChatListStore::listPath(),
               QByteArray::fromStdString(chatListJson({ChatTileGroup{"只有", {tile("Z")}, false}}).dump()));
    runTask(store.reload());
    EXPECT_EQ(resets.size(), 1);
    // Group 0 was expanded before the reload and is collapsed after it: the expansion is not
    // carried over to the new list.
    EXPECT_EQ(rows(), (QStringList{"group 只有 1 collapsed"}));

    store.toggleGroup(0);
    clearSpies();
    store.clearAllChats();
    EXPECT_EQ(resets.size(), 1);
    // Clearing takes the chats but keeps the group, and unlike a reload it leaves the group
    // expanded.
    EXPECT_EQ(rows(), (QStringList{"group 只有 0"}));

    // Chats rebuilt from conversation files join the first group as inserted rows.
    clearSpies();
    // Arrives as an inserted row because the first group is still expanded; its first chat comes
    // right below the header, at row 1.
    store.appendToFirstGroup(tile("R"));
    ASSERT_EQ(inserted.size(), 1);
    EXPECT_EQ(span(inserted[0]), "1-1");
    EXPECT_EQ(rows(), (QStringList{"group 只有 1", "chat R 0.0"}));
}

TEST_F(ChatListModelTest, ANewCatalogueUpdatesTheAvatarsInPlace) {
    loadFixture();
    store.toggleGroup(0);
    clearSpies();
    StudentMap students;
    for (const EStudent& s : catalogue.catalogueStudents()) students.put(s);
    // Works on a copy, so the catalogue in use stays as it is until the replacement. Putting the
    // student after the loop lets it take the place of the entry with id 130 copied there.
    EStudent changedStudent = *catalogue.catalogueStudents().find(130);
    changedStudent.avatar = QStringLiteral("//wiki/130.png");
    students.put(changedStudent);
    catalogue.replaceCatalogue(std::move(students), {});

    // The whole catalogue is new, but the picture of 120 is the same as before. So the row of A is
    // left alone and just B at row 2 is refreshed, for its avatar only.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2));
    EXPECT_EQ(changed[0][2].value<QList<int>>(), QList<int>{Role::AvatarRole});
    EXPECT_EQ(model.index(2).data(Role::AvatarRole), QStringLiteral("https://wiki/130.png"));
    EXPECT_EQ(resets.size() + inserted.size() + removed.size(), 0);
}

// The birthday panel follows each new catalogue, with the days texts of the day itself and of later days.
TEST_F(ChatListModelTest, BirthdayRowsFollowTheCatalogue) {
    BirthdayListModel birthdays;
    QAbstractItemModelTester birthdayTester{&birthdays, QAbstractItemModelTester::FailureReportingMode::Fatal};
    birthdays.setCatalogue(&catalogue);
    // The catalogue is connected but has announced no birthdays yet, so the list is empty.
    EXPECT_EQ(birthdays.count(), 0);

    StudentMap students;
    for (const EStudent& s : catalogue.catalogueStudents()) students.put(s);
    QSignalSpy count(&birthdays, &BirthdayListModel::countChanged);
    // The pairs are a student id and the days left. Student 130 with 3 days stays ahead of 120
    // with 0, so the rows keep the order given and are not sorted by days.
    catalogue.replaceCatalogue(std::move(students), {{130, 3}, {120, 0}});
    ASSERT_EQ(birthdays.count(), 2);
    // Both rows arrive with one change of the count.
    EXPECT_EQ(count.size(), 1);
    using B = BirthdayListModel::Role;
    const QModelIndex first = birthdays.index(0), second = birthdays.index(1);
    EXPECT_EQ(first.data(B::StudentIdRole), 130);
    EXPECT_EQ(first.data(B::NameRole), catalogue.displayName(130));
    EXPECT_EQ(first.data(B::DaysTextRole), QStringLiteral("距离她的生日还有3天"));
    EXPECT_EQ(second.data(B::DaysTextRole), QStringLiteral("今天是她的生日哦！"));
    EXPECT_EQ(second.data(B::AvatarRole), avatarAddress(catalogue, 120));
}

}  // namespace
}  // namespace quillo::test
