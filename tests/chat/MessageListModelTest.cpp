#include "ChatTestSupport.h"

#include "chat/ChatListModel.h"
#include "chat/MessageListModel.h"
#include "support/services/TestServices.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

namespace quillo::test {
namespace {

using Role = MessageListModel::Role;

// Member order matters here: the model takes the addresses of the two services, and the tester and
// spies attach to the model. Destruction runs in reverse, so the observers go before the model
// they watch.
class MessageListModelTest : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        // The model member already exists when this runs, because fixture members are built before
        // SetUp. The student has to be in the catalogue before a test asks for the name or avatar
        // of sender 120.
        addStudent(120, QStringLiteral("日奈"));
    }
    // Opens the chat `uid` whose conversation file holds `text`.
    void openWith(const QString& uid, const QByteArray& text) {
        // The file has to be on disk first, since open() reads it and the tests look at the rows
        // straight afterwards.
        writeBytes(OpenConversation::conversationPath(uid), text);
        conversation.open(tile(uid));
    }
    QString kindAt(int row) const { return model.index(row).data(Role::KindRole).toString(); }

    OpenConversation& conversation = quillo::test::services().conversation();
    StudentCatalogue& catalogue = quillo::test::services().catalogue();
    MessageListModel model{&conversation, &catalogue};
    // In fatal mode an inconsistent signal or row count aborts the run, so every change made by
    // these tests also checks the model's contract with its views.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
    QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
};

TEST_F(MessageListModelTest, TheShapeOfEachMessageComesFromItsSender) {
    // Senders 1, 2, 3, 4 and 6 each have a shape of their own, and the other numeric ids here fall
    // back to "student". A wrongly typed field, or an element that is no object, gives
    // "unreadable". The arrow is expected on teacher and student rows alone, and even there not
    // when the item list is empty.
    const struct {
        const char* message;
        const char* kind;
        bool arrow;
        const char* name;
    } cases[] = {
        {R"({"senderId":1,"messageContentList":["好","的"]})", "teacher", true, ""},
        {R"({"senderId":1,"messageContentList":["IMG:://tmp/a.png","后"]})", "teacher", false, ""},
        {R"({"senderId":2,"messageContentList":["第一章","不显示"]})", "centreBoxed", false, ""},
        {R"({"senderId":3,"messageContentList":["旁白"]})", "centrePlain", false, ""},
        {R"({"senderId":4,"messageContentList":["好","不好"]})", "replyChoices", false, ""},
        {R"({"senderId":6,"messageContentList":["DOC:://a.png"]})", "picture", false, ""},
        {R"({"senderId":120,"messageContentList":["老师"]})", "student", true, "日奈"},
        {R"({"senderId":120,"sendMessageName":"演示","messageContentList":["NET:://x/y.png"]})", "student", true,
         "演示"},
        {R"({"senderId":120,"messageContentList":["URL:://x/y.png","二"]})", "student", false, "日奈"},
        {R"({"senderId":120,"messageContentList":["IMG:://"]})", "student", true, "日奈"},  // too short to be a picture
        {R"({"senderId":7,"messageContentList":[]})", "student", false, ""},
        {R"({"senderId":5})", "student", false, ""},
        {R"({})", "student", false, ""},
        {R"({"senderId":"120","messageContentList":["x"]})", "unreadable", false, ""},
        {R"({"boxAlign":"true"})", "unreadable", false, ""},
        {R"("不是消息")", "unreadable", false, ""},
    };
    // Each message is followed by a comma and the last comma is then overwritten, so "[a,b,"
    // becomes the valid array "[a,b]".
    QByteArray file = "[";
    for (const auto& c : cases) file += QByteArray(c.message) + ",";
    file.back() = ']';
    openWith(QStringLiteral("K"), file);

    // This has to stop the test on a mismatch: the loop uses the row number as an index into
    // cases. It also shows that unreadable messages keep their rows instead of being dropped.
    ASSERT_EQ(model.rowCount(), static_cast<int>(std::size(cases)));
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto& c = cases[row];
        const QModelIndex index = model.index(row);
        EXPECT_EQ(index.data(Role::KindRole), QString::fromLatin1(c.kind)) << c.message;
        EXPECT_EQ(index.data(Role::ArrowRole), c.arrow) << c.message;
        EXPECT_EQ(index.data(Role::MessageIndexRole), row);
        // Names of students without a name of their own come from the catalogue (the lost
        // placeholder for ids nobody has); other shapes show none.
        if (QByteArray(c.kind) == "student" && QByteArray(c.name).isEmpty())
            EXPECT_EQ(index.data(Role::NameRole), catalogue.displayName(index.data(Role::SenderIdRole).toLongLong(), 0))
                << c.message;
        else
            EXPECT_EQ(index.data(Role::NameRole), QString::fromUtf8(c.name)) << c.message;
    }
    const QModelIndex first = model.index(0);
    EXPECT_EQ(first.data(Role::ItemsRole).toStringList(), (QStringList{"好", "的"}));
    EXPECT_EQ(first.data(Role::AvatarRole), QString()) << "the teacher's bubbles have no avatar";
    // These fixed rows are positions in the cases table: 6 is the first message from student 120,
    // 12 is the empty object and 13 has its sender id as text. A case inserted above them shifts
    // the numbers.
    EXPECT_EQ(model.index(6).data(Role::AvatarRole), avatarAddress(catalogue, 120, 0));
    EXPECT_EQ(model.index(12).data(Role::SenderIdRole).toLongLong(), 100) << "{} reads with the defaults";
    // Row 13 does list "x", but the wrongly typed senderId makes the whole message unreadable, so
    // none of its items are shown.
    EXPECT_TRUE(model.index(13).data(Role::ItemsRole).toStringList().isEmpty());
}

TEST_F(MessageListModelTest, AnAppendedMessageIsOneInsertedRow) {
    openWith(QStringLiteral("A"),
             R"([{"senderId":1,"messageContentList":["在吗"]},{"senderId":120,"messageContentList":["在"]}])");
    // Opening has already signalled, so the counts start again from zero for append().
    inserted.clear();
    resets.clear();

    ChatMessage reply;
    reply.senderId = 120;
    reply.senderSkinIndex = 1;
    reply.messageType = ChatMessage::markdownType;
    reply.boxAlign = true;
    reply.messageContentList = {QStringLiteral("**好的**"), QStringLiteral("马上来")};
    conversation.append(reply);

    ASSERT_EQ(inserted.size(), 1);
    // The arguments of rowsInserted are parent, first and last. Two messages occupied rows 0 and
    // 1, so a single new one gives first = last = 2.
    EXPECT_EQ(inserted[0][1].toInt(), 2);
    EXPECT_EQ(inserted[0][2].toInt(), 2);
    EXPECT_EQ(resets.size(), 0);
    const QModelIndex row = model.index(2);
    EXPECT_EQ(row.data(Role::KindRole), QStringLiteral("student"));
    EXPECT_EQ(row.data(Role::BoxAlignRole), true);
    EXPECT_EQ(row.data(Role::SenderSkinIndexRole).toLongLong(), 1);
    // The literal pins the number behind markdownType, so a changed constant fails here even
    // though the message was built with it.
    EXPECT_EQ(row.data(Role::MessageTypeRole).toLongLong(), 100);
    EXPECT_EQ(row.data(Role::ItemsRole).toStringList(), reply.messageContentList);
    // The name depends on the skin as well as the student, so the row has to pass on the message's
    // skin index 1 and not 0.
    EXPECT_EQ(row.data(Role::NameRole), catalogue.displayName(120, 1));

    ChatMessage picture;
    picture.senderId = ChatMessage::pictureMessageId;
    picture.messageContentList = {QStringLiteral("IMG:://tmp/p.png")};
    conversation.append(picture);
    ASSERT_EQ(inserted.size(), 2);
    EXPECT_EQ(kindAt(3), QStringLiteral("picture"));
    EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(MessageListModelTest, RemovedMessagesAreRemovedRowsAndThinkingIsARole) {
    openWith(QStringLiteral("A"), R"([{"senderId":1,"messageContentList":["一"]},
        {"senderId":120,"messageContentList":["二"],"storageInfo":{"reasoning":"想了想"}},
        {"senderId":120,"messageContentList":["三"],"storageInfo":{"reasoning":5}},
        {"senderId":1,"messageContentList":["四"]}])");
    EXPECT_EQ(model.index(1).data(Role::ReasoningRole), QStringLiteral("想了想"));
    EXPECT_EQ(model.index(2).data(Role::ReasoningRole), QString());  // not a text: none
    // The fixture has no spy for removals, so this one starts counting after the file is open.
    QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
    resets.clear();

    // The arguments are first row and count: (1, 2) takes out rows 1 and 2 in one signal, and the
    // fourth message moves up to row 1.
    conversation.removeMessages(1, 2);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 1);
    EXPECT_EQ(removed[0][2].toInt(), 2);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_TRUE(conversation.isDirty());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(1).data(Role::ItemsRole).toStringList(), QStringList{QStringLiteral("四")});

    // A range outside the messages changes nothing.
    for (const auto& [first, count] : {std::pair{-1, 1}, {1, 2}, {0, 0}, {2, 1}})
        conversation.removeMessages(first, count);
    // With two messages left, the four ranges were a negative start, one reaching past the end (1
    // + 2 > 2), an empty one, and one starting at the end. The single signal is still the earlier
    // one.
    EXPECT_EQ(removed.size(), 1);
    EXPECT_EQ(model.rowCount(), 2);
}

// Copying takes the message's first item only; a row out of range or without items copies nothing.
TEST_F(MessageListModelTest, CopyTakesTheFirstItemWithItsToast) {
    openWith(QStringLiteral("A"),
             R"([{"senderId":120,"messageContentList":["第一句","第二句"]},{"senderId":3,"messageContentList":[]}])");
    model.copyMessage(0);
    EXPECT_EQ(ui.clipboard, QStringList{QStringLiteral("第一句")});
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("已复制")});
    // Row 1 exists but has no items, row 2 is one past the end and row -1 lies before the start.
    // None of them may add a clipboard entry or a toast.
    model.copyMessage(1);
    model.copyMessage(2);
    model.copyMessage(-1);
    EXPECT_EQ(ui.clipboard.size(), 1);
    EXPECT_EQ(ui.toasts.size(), 1);
}

TEST_F(MessageListModelTest, OpeningAnotherConversationOrClearingResets) {
    openWith(QStringLiteral("A"), R"([{"senderId":1},{"senderId":2},{"senderId":3}])");
    EXPECT_EQ(model.rowCount(), 3);
    resets.clear();

    // Going from three rows to one is a single reset, not removals and insertions.
    openWith(QStringLiteral("B"), R"([{"senderId":4}])");
    EXPECT_EQ(resets.size(), 1);
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_EQ(kindAt(0), QStringLiteral("replyChoices"));

    // Clearing is signalled as a reset as well, which makes it the second since the spy was
    // cleared.
    conversation.clearMessages();
    EXPECT_EQ(resets.size(), 2);
    EXPECT_EQ(model.rowCount(), 0);

    openWith(QStringLiteral("C"), "[{");  // unreadable file: an empty conversation
    EXPECT_EQ(model.rowCount(), 0);
    // An unreadable file leaves a conversation that can still be added to, so the model has to
    // follow appends from there.
    conversation.append(ChatMessage{});
    EXPECT_EQ(model.rowCount(), 1);
    conversation.reset();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(MessageListModelTest, ANicknameRenamesOnlyTheMessagesThatShowTheDisplayName) {
    openWith(QStringLiteral("N"),
             R"([{"senderId":120},{"senderId":120,"sendMessageName":"自称"},{"senderId":1},{"senderId":120}])");
    changed.clear();
    catalogue.setNickname(120, 0, QStringLiteral("小日奈"));
    waitForFileWrites();

    QList<int> rows;
    // Each signal has to cover one row and name just NameRole. Row 1 carries its own
    // sendMessageName and row 2 is the teacher's, which leaves rows 0 and 3.
    for (const auto& emission : changed) {
        EXPECT_EQ(emission[0].toModelIndex(), emission[1].toModelIndex());
        EXPECT_EQ(emission[2].value<QList<int>>(), QList<int>{Role::NameRole});
        rows << emission[0].toModelIndex().row();
    }
    EXPECT_EQ(rows, (QList<int>{0, 3}));
    EXPECT_EQ(model.index(0).data(Role::NameRole), QStringLiteral("小日奈"));
    EXPECT_EQ(model.index(1).data(Role::NameRole), QStringLiteral("自称"));
}

}  // namespace
}  // namespace quillo::test
