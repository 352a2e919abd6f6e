/*
 * Pins how a message item, a tagged string such as DOC:://a.png, turns into a picture source, a
 * shape on screen, a sticker box, an opened link or a described row. The tests feed tables or
 * hand-built messages to imageref and MessageItems and compare exact results. Which local files
 * may be shown depends on the data root of the fixture, so expected file URLs are built from that
 * root instead of being written out. References that are refused or malformed are expected to end
 * in one shared value, the lost image.
 */
#include "ChatTestSupport.h"

#include "chat/ImageReference.h"
#include "chat/MessageItems.h"
#include "support/services/TestServices.h"

#include <QUrl>

namespace quillo::test {
namespace {

class ImageResolutionTest : public ChatFixture {
protected:
    // The default form of toString() leaves a blank readable, so "a b.png" keeps its space. The
    // comparison is between strings, so resolve() has to return this same spelling and not %20.
    QString fileUrl(const QString& path) const { return QUrl::fromLocalFile(path).toString(); }
    QString cached(const QString& name) const {
        // The name is appended as it stands, so a subfolder survives: K1/贴图.png is expected under
        // PictureCache/Messages/K1.
        return fileUrl(root + QStringLiteral("/PictureCache/Messages/") + name);
    }
};

TEST_F(ImageResolutionTest, EachTagReadsFromItsOwnPlace) {
    // Asked from the code under test, so the tables check that a reference is refused, not which
    // picture stands in for it.
    const QString lost = imageref::lostImage();
    const struct {
        const char* item;
        QString source;
    } cases[] = {
        {"IMG:://tmp/a b.png", lost},  // not an absolute path
        // A file is shown only from inside the data root: a stored or imported message cannot
        // make a private file of this machine its picture.
        {"IMG::///tmp/a b.png", lost},
        {"URL:://file:///etc/passwd?x=_01.png", lost},
        {"DOC:://a.png", cached(QStringLiteral("a.png"))},
        {"DOC:://K1/贴图.png", cached(QStringLiteral("K1/贴图.png"))},
        // A name that climbs out of the folder, or is a path of its own, names nothing.
        {"DOC:://../../Users/Sensei.png", lost},
        {"DOC:://K1/../../x.png", lost},
        {"DOC::///etc/hosts", lost},
        {"DOC:://  ", lost},
        {"URL:://https://h.example/x.png", QStringLiteral("https://h.example/x.png")},
        {"NET:://http://h.example/x.png", QStringLiteral("http://h.example/x.png")},
        // Plain http to a device of the local network (a router, a cloud machine's metadata
        // service) is not asked for by outside data; loopback (a mirror on this machine) is.
        {"URL:://http://192.168.1.1/cgi-bin/x.png", lost},
        {"URL:://http://10.0.0.7:8080/x.png", lost},
        {"URL:://http://169.254.169.254/latest/meta-data/x.png", lost},
        {"URL:://http://[fd00::1]/x.png", lost},
        {"URL:://http://[::ffff:192.168.0.2]/x.png", lost},
        {"URL:://https://192.168.1.1/x.png", QStringLiteral("https://192.168.1.1/x.png")},
        {"URL:://http://127.0.0.1:8000/x.png", QStringLiteral("http://127.0.0.1:8000/x.png")},
        {"NET::////static.example/images/gallery/16/a.png",
         QStringLiteral("https://static.example/images/gallery/16/a.png")},
        {"ABC:://qrc:/assets/images/icon/quillo.png", QStringLiteral("qrc:/assets/images/icon/quillo.png")},
        {"IMG:://", lost},  // too short to be a reference
        {"你好", lost},
    };
    // The items hold Chinese text, so they are read as UTF-8; Latin-1 would garble the names
    // before they reach resolve().
    for (const auto& c : cases) EXPECT_EQ(imageref::resolve(QString::fromUtf8(c.item)), c.source) << c.item;
    // The wiki's picture host may be on the local network when the user points it there.
    qputenv("QUILLO_WIKI_IMAGES", "http://192.168.1.20:8080");
    // The table above has already called resolve(), so this holds only if the variable is read
    // after that first call. The address would otherwise be refused like the other 192.168 rows.
    EXPECT_EQ(imageref::resolve(QStringLiteral("URL:://http://192.168.1.20:8080/a.png")),
              QStringLiteral("http://192.168.1.20:8080/a.png"));
    EXPECT_EQ(imageref::resolve(QStringLiteral("URL:://http://192.168.1.20:9000/a.png")), lost);
    // The environment belongs to the process, so a value left set would leak into later tests. The
    // checks above are EXPECT and not ASSERT, so this line is reached even when one fails.
    qunsetenv("QUILLO_WIKI_IMAGES");
    const QString inside = root + QStringLiteral("/PictureCache/a b.png");
    // Inside the root, a plain path under IMG and a file URL under URL lead to the same source;
    // the blank in the name checks that both spellings agree.
    EXPECT_EQ(imageref::resolve(QStringLiteral("IMG:://") + inside), fileUrl(inside));
    EXPECT_EQ(imageref::resolve(QStringLiteral("URL:://") + fileUrl(inside)), fileUrl(inside));
}

// Stricter than resolve(): a NET reference to a web picture resolves on its own but is lost here,
// because NET is not a framed tag. Later items are not searched, so a text followed by a picture
// is lost too.
TEST_F(ImageResolutionTest, APictureMessageShowsOnlyFramedReferencesInItsFirstItem) {
    const QString lost = imageref::lostImage();
    const struct {
        QStringList items;
        QString source;
    } cases[] = {
        {{QStringLiteral("DOC:://p.png"), QStringLiteral("IMG::///tmp/other.png")}, cached(QStringLiteral("p.png"))},
        {{QStringLiteral("IMG:://") + root + QStringLiteral("/PictureCache/p.png")},
         fileUrl(root + QStringLiteral("/PictureCache/p.png"))},
        {{QStringLiteral("IMG::///tmp/p.png")}, lost},
        {{QStringLiteral("URL:://https://h.example/p.png")}, QStringLiteral("https://h.example/p.png")},
        {{QStringLiteral("NET:://https://h.example/p.png")}, lost},
        {{QStringLiteral("看图"), QStringLiteral("IMG::///tmp/p.png")}, lost},
        {{}, lost},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageref::pictureMessageSource(c.items), c.source) << c.items.join(QLatin1Char('|')).toStdString();
}

// Both sides are scaled by emoji / shorter side: 400x200 at 130 gives 130 / 200 = 0.65, hence
// 260x130. Small pictures grow by the same rule, 90x30 at 100 becoming 300x100. If a side is zero
// there is no ratio to keep, and the box is a square of the emoji size.
TEST(StickerSizeTest, TheShorterSideIsTheStickerSize) {
    const struct {
        double width, height, emoji;
        QSizeF box;
    } cases[] = {
        {400, 200, 130, {260, 130}}, {200, 400, 130, {130, 260}}, {300, 300, 130, {130, 130}},
        {90, 30, 100, {300, 100}},   {0, 0, 130, {130, 130}},     {200, 0, 80, {80, 80}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(imageref::stickerSize(c.width, c.height, c.emoji), c.box) << c.width << "x" << c.height;
}

// Shape and frame are separate answers: NET and the unknown tag XYZ are drawn as stickers yet are
// not framed. A bare tag counts as text, but only the bare URL tag may still be Markdown.
TEST(MessageItemsTest, ShapeFrameAndTextFormOfAnItem) {
    const struct {
        const char* item;
        const char* shape;
        bool framed;
        bool markdownInMarkdownView;
    } cases[] = {
        {"IMG::///tmp/a.png", "sticker", true, false},
        {"URL:://https://h/a.png", "sticker", true, false},
        {"DOC:://a.png", "document", true, false},
        {"NET:://https://h/a.png", "sticker", false, false},
        {"XYZ:://https://h/a.png", "sticker", false, false},
        {"**粗体**", "text", false, true},
        {"IMG:://", "text", false, false},  // looks like a picture, too short: plain text
        {"DOC:://", "text", false, false},
        {"URL:://", "text", false, true},
    };
    for (const auto& c : cases) {
        const QString item = QString::fromUtf8(c.item);
        EXPECT_EQ(MessageItems::shapeOf(item), QString::fromLatin1(c.shape)) << c.item;
        EXPECT_EQ(MessageItems::isFramed(item), c.framed) << c.item;
        // One expected column serves this call and the next, since a Markdown view and the value
        // 100 must each be enough alone.
        EXPECT_EQ(MessageItems::isMarkdown(item, true, 0), c.markdownInMarkdownView) << c.item;
        // The model's own texts are Markdown wherever they are shown; others only in a Markdown view.
        EXPECT_EQ(MessageItems::isMarkdown(item, false, 100), c.markdownInMarkdownView) << c.item;
        // With neither condition met, even **粗体** stays plain text.
        EXPECT_FALSE(MessageItems::isMarkdown(item, false, 0)) << c.item;
    }
}

TEST_F(ImageResolutionTest, OnlyWebLinksAreOpened) {
    // Has to exist before the first openLink() call, as its openedUrls collects the links that are
    // passed on.
    ScriptedInteraction ui;
    const struct {
        const char* url;
        bool opens;
    } cases[] = {
        {"https://example.com/a?b=1", true}, {"http://127.0.0.1/x", true},    {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},       {"mailto:a@example.com", false}, {"", false},
    };
    std::vector<QUrl> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(MessageItems::openLink(QString::fromLatin1(c.url)), c.opens) << c.url;
        if (c.opens) expected.push_back(QUrl(QString::fromLatin1(c.url)));
    }
    // Comparing the whole list also catches a link opened twice, out of order, or opened although
    // openLink() returned false.
    EXPECT_EQ(ui.openedUrls, expected);
}

TEST_F(ImageResolutionTest, ASingleMessageIsDescribedLikeARowOfTheList) {
    // Needed before the message with an empty name is described, which takes its name from the
    // catalogue.
    addStudent(115, QStringLiteral("星野"));
    // Builds a well-formed row, with boxAlign as a real bool; the last case below spoils just that
    // field.
    const auto message = [](qint64 sender, const QVariantList& items, const QString& name) {
        return QVariantMap{{QStringLiteral("senderId"), sender},
                           {QStringLiteral("senderSkinIndex"), 0},
                           {QStringLiteral("messageType"), 0},
                           {QStringLiteral("sendMessageName"), name},
                           {QStringLiteral("messageContentList"), items},
                           {QStringLiteral("boxAlign"), false}};
    };
    const QVariantList texts{QStringLiteral("你好"), QStringLiteral("这是一段消息演示")};
    const MessageItems& items = quillo::test::services().messageItems();

    // The name carried by the message wins over the catalogue's 星野.
    const QVariantMap demo = items.describe(message(115, texts, QStringLiteral("演示")));
    EXPECT_EQ(demo.value(QStringLiteral("kind")), QStringLiteral("student"));
    EXPECT_EQ(demo.value(QStringLiteral("name")), QStringLiteral("演示"));
    EXPECT_EQ(demo.value(QStringLiteral("items")).toStringList(), QVariant(texts).toStringList());
    EXPECT_TRUE(demo.value(QStringLiteral("arrow")).toBool());

    EXPECT_EQ(items.describe(message(115, texts, QString())).value(QStringLiteral("name")), QStringLiteral("星野"));
    // Sender 1 makes the row the teacher's, and the framed item takes away the arrow that the text
    // message had.
    const QVariantMap framed = items.describe(message(1, {QStringLiteral("DOC:://a.png")}, QString()));
    EXPECT_EQ(framed.value(QStringLiteral("kind")), QStringLiteral("teacher"));
    EXPECT_FALSE(framed.value(QStringLiteral("arrow")).toBool());
    QVariantMap wrong = message(115, texts, QString());
    // QVariant would convert this string to a bool without complaint, so the case demands a check
    // of the stored type: a wrong type makes the whole row unreadable.
    wrong[QStringLiteral("boxAlign")] = QStringLiteral("true");
    EXPECT_EQ(items.describe(wrong).value(QStringLiteral("kind")), QStringLiteral("unreadable"));
}

}  // namespace
}  // namespace quillo::test
