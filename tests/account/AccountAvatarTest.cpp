/*
 * Checks setting and deleting the account picture against a real file, with picks and answers
 * queued in a fake user interface before each run. Generated pictures with coloured margins show
 * whether the crop is centred, and the toasts, questions and busy counts show what the user would
 * have seen.
 */
#include "AccountFixture.h"

#include "account/AccountAvatar.h"
#include "ui/PictureRevisions.h"

#include <QImage>

namespace quillo::test {
namespace {

class AccountAvatarTest : public AccountFixture {
protected:
    // The margins differ in colour from the centre, so a misplaced crop shows red. At 301 x 200
    // the blue square covers x 50 to 249: the odd margin of 101 is split into 50 and 51.
    QString picture(const QString& name, int width, int height) {
        // Red margins around a blue centre square.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        const int side = qMin(width, height);
        for (int y = (height - side) / 2; y < (height - side) / 2 + side; ++y)
            for (int x = (width - side) / 2; x < (width - side) / 2 + side; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
        const QString path = TempHome::makeDir(QStringLiteral("pictures")) + QLatin1Char('/') + name;
        EXPECT_TRUE(image.save(path));
        return path;
    }
    PictureRevisions revisions{nullptr};
    AccountAvatar avatar{account, revisions};
};

TEST_F(AccountAvatarTest, SetStoresTheCentredSquareAsPng) {
    signIn();
    EXPECT_TRUE(avatar.source().isEmpty());
    // One wide and one tall picture, so that both directions of the crop are covered.
    for (const auto& [w, h] : {std::pair{301, 200}, std::pair{120, 333}}) {
        ui.queuePick({picture(QStringLiteral("p.png"), w, h)});
        const QString before = avatar.source();
        runTask(avatar.set());
        EXPECT_EQ(ui.lastToast(), QStringLiteral("头像已更新"));
        EXPECT_FALSE(ui.busyShown());
        QImage stored(AccountAvatar::filePath(), "PNG");
        ASSERT_FALSE(stored.isNull());
        EXPECT_EQ(stored.size(), QSize(qMin(w, h), qMin(w, h)));
        // Two opposite corners are enough: a square shifted either way brings red into one of
        // them.
        for (const QPoint corner : {QPoint(0, 0), QPoint(stored.width() - 1, stored.height() - 1)})
            EXPECT_EQ(stored.pixel(corner), qRgb(0, 0, 255)) << w << "x" << h;
        EXPECT_NE(avatar.source(), before);  // a new address: the view cannot show a cached old picture
    }
}

TEST_F(AccountAvatarTest, CancelledOrUnreadablePicksChangeNothing) {
    signIn();
    ui.queuePickCancel();
    runTask(avatar.set());
    const QString text = TempHome::makeDir(QStringLiteral("t")) + QStringLiteral("/not-a-picture.png");
    writeFile(text, "hello");
    ui.queuePick({text});
    runTask(avatar.set());
    EXPECT_TRUE(ui.toasts.isEmpty());
    // The cancelled pick counts as well as the unreadable one.
    EXPECT_EQ(ui.busyShows, 2);
    EXPECT_FALSE(QFile::exists(AccountAvatar::filePath()));

    // A picture that cannot be written says why.
    QDir().mkpath(AccountAvatar::filePath() + QStringLiteral("/blocker/inside"));
    ui.queuePick({picture(QStringLiteral("ok.png"), 10, 10)});
    runTask(avatar.set());
    EXPECT_TRUE(ui.lastToast().startsWith(QStringLiteral("设置头像失败："))) << ui.lastToast().toStdString();
}

TEST_F(AccountAvatarTest, DeleteAsksFirstAndOnlyWhenThereIsAPicture) {
    signIn();
    runTask(avatar.remove());
    // Without a file there is no question, let alone a deletion.
    EXPECT_TRUE(ui.questions.empty());

    // Not a real image: the question depends on the file being there, not on its content.
    writeFile(AccountAvatar::filePath(), "png");
    ui.queueConfirm(false);
    runTask(avatar.remove());
    EXPECT_TRUE(QFile::exists(AccountAvatar::filePath()));
    EXPECT_EQ(ui.questions.back().title, QStringLiteral("删除头像"));
    EXPECT_EQ(ui.questions.back().text, QStringLiteral("确定要删除当前头像吗？"));

    ui.queueConfirm(true);
    runTask(avatar.remove());
    EXPECT_FALSE(QFile::exists(AccountAvatar::filePath()));
    EXPECT_EQ(ui.lastToast(), QStringLiteral("头像已删除"));
    EXPECT_TRUE(avatar.source().isEmpty());
}

}  // namespace
}  // namespace quillo::test
