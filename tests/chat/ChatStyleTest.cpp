/*
 * Checks the chat colours, box radius and sticker size together with the editor that changes them,
 * on a real preference file. The values travel from the file through PreferenceStore and
 * AppSettings into ChatStyle, and ChatStyleEditor is built on that style. Editor moves change the
 * style at once but leave the file alone; applying or restoring the defaults writes it. Calling
 * start() again with an object plays the part of a restart with that file.
 */
#include "ChatTestSupport.h"

#include "chat/ChatStyle.h"
#include "platform/PreferenceStore.h"
#include "store/AppSettings.h"

#include <QSignalSpy>

#include <memory>

namespace quillo::test {
namespace {

using Colour = ChatStyle::Colour;

// The style and the page's editor on a preference file of the test's own.
class ChatStyleTest : public ::testing::Test {
protected:
    void SetUp() override { start(Json::object()); }

    // Starts over from a preference file holding these values, as a new run would.
    void start(const Json& preferences) {
        // Taken down from the user to the used: the editor was built on the style, the style on
        // the settings and the settings on the store.
        editor.reset();
        style.reset();
        settings.reset();
        store.reset();
        storePath = TempHome::makeDir(QStringLiteral("prefs")) + QStringLiteral("/preferences.json");
        // The file has to be in place before the store and the settings below read it.
        writeBytes(storePath, QByteArray::fromStdString(preferences.dump()));
        store = std::make_unique<PreferenceStore>(storePath);
        settings = std::make_unique<AppSettings>(*store);
        // The style takes its starting values from the settings, so the load must have ended
        // before the style is built.
        runTask(settings->load());
        style = std::make_unique<ChatStyle>(*settings);
        editor = std::make_unique<ChatStyleEditor>(*style);
    }
    // The preference file as the next start reads it.
    Json stored() const { return Json::parse(readBytes(storePath).toStdString()); }
    static QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

    QString storePath;
    // Declared from the used to the user. Members are destroyed in reverse order, so the editor
    // goes first and the store last.
    std::unique_ptr<PreferenceStore> store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ChatStyle> style;
    std::unique_ptr<ChatStyleEditor> editor;
};

TEST_F(ChatStyleTest, StartsFromTheStoredValuesWithChannelsModulo256) {
    // SetUp wrote an empty object, so these are the defaults.
    EXPECT_EQ(style->boxRadius(), 6);
    EXPECT_EQ(style->emojiSize(), 130);
    EXPECT_EQ(style->normalBoxColor(), rgb(76, 91, 112));
    EXPECT_EQ(style->senseiBoxColor(), rgb(74, 138, 203));
    EXPECT_EQ(style->fontColor(), rgb(255, 255, 255));
    EXPECT_EQ(style->senseiFontColor(), rgb(255, 255, 255));
    EXPECT_EQ(editor->sizeText(), "130");
    EXPECT_EQ(editor->radiusSlider(), 6);

    // Channels wrap round at 256: "300" gives 300 - 256 = 44, "-1" gives 255 and "256" gives 0.
    // The list for fontColor has two entries instead of three, so the whole colour falls back to
    // its default.
    start({{"boxRadius", 2.5},
           {"emojiSize", 96.0},
           {"normalBoxColor", {"300", "-1", "256"}},
           {"fontColor", {"1", "2"}},
           {"senseiFontColor", {"10", "20", "30"}}});
    EXPECT_EQ(style->boxRadius(), 2.5);
    EXPECT_EQ(style->normalBoxColor(), rgb(44, 255, 0));
    EXPECT_EQ(style->fontColor(), rgb(255, 255, 255)) << "an unreadable list is the default";
    EXPECT_EQ(style->senseiFontColor(), rgb(10, 20, 30));
    // The sliders show the channels as drawn.
    EXPECT_EQ(editor->boxSliders(), (QList<double>{44, 255, 0}));
    EXPECT_EQ(editor->radiusSlider(), 2.5);
    EXPECT_EQ(editor->sizeText(), "96");
}

TEST_F(ChatStyleTest, SlidersEditTheChosenPairRoundedUpAndLiveOnly) {
    // Taken before the first move, so that the last check can show an unchanged file.
    const Json before = stored();
    QSignalSpy normalBox(style.get(), &ChatStyle::normalBoxColorChanged);
    QSignalSpy senseiBox(style.get(), &ChatStyle::senseiBoxColorChanged);
    QSignalSpy senseiFont(style.get(), &ChatStyle::senseiFontColorChanged);
    QSignalSpy demo(editor.get(), &ChatStyleEditor::demoChanged);

    EXPECT_FALSE(editor->teacherChosen());
    EXPECT_EQ(editor->speakerId(), 115);
    // 12.2 is rounded up to 13, and the two other channels keep their values.
    editor->moveBoxSlider(0, 12.2);
    EXPECT_EQ(style->normalBoxColor(), rgb(13, 91, 112));
    EXPECT_EQ(normalBox.count(), 1);

    // The choice decides which pair of colours the sliders write to. Switching also loads that
    // pair into the sliders, so the next move starts from the teacher's values.
    editor->choosePair(true);
    EXPECT_EQ(editor->speakerId(), 1);
    EXPECT_EQ(editor->demoMessage().value("senderId").toLongLong(), 1);
    EXPECT_EQ(editor->boxSliders(), (QList<double>{74, 138, 203})) << "the sliders load the teacher's pair";
    EXPECT_EQ(editor->fontSliders(), (QList<double>{255, 255, 255}));
    // Rounding up turns 0.01 into 1, 254.5 into 255 and 99.9 into 100. The two box moves and the
    // one font move account for the signal counts checked below.
    editor->moveBoxSlider(0, 0.01);
    editor->moveBoxSlider(2, 254.5);
    editor->moveFontSlider(1, 99.9);
    EXPECT_EQ(style->senseiBoxColor(), rgb(1, 138, 255));
    EXPECT_EQ(style->senseiFontColor(), rgb(255, 100, 255));
    EXPECT_EQ(style->normalBoxColor(), rgb(13, 91, 112)) << "the student's colour is not the one edited";
    EXPECT_EQ(style->fontColor(), rgb(255, 255, 255));
    EXPECT_EQ(senseiBox.count(), 2);
    EXPECT_EQ(senseiFont.count(), 1);
    EXPECT_EQ(normalBox.count(), 1);

    // Unlike a colour channel, the radius keeps its fraction.
    editor->moveRadius(3.7);
    EXPECT_EQ(style->boxRadius(), 3.7);
    EXPECT_EQ(editor->radiusSlider(), 3.7);

    editor->choosePair(false);
    // The slider comes back as 13, the channel in the style, and not as the 12.2 it was moved to.
    EXPECT_EQ(editor->boxSliders(), (QList<double>{13, 91, 112}));
    // Seven changes were made: one student move, two choices of pair, three teacher moves and one
    // radius move. The check allows more than one signal for a change.
    EXPECT_GE(demo.count(), 7) << "the demonstration is drawn again after every change";

    // A write still under way has to land first, or the comparison could miss it.
    waitForFileWrites();
    EXPECT_EQ(stored(), before) << "moves are not stored";
}

TEST_F(ChatStyleTest, TheDemonstrationMessage) {
    const QVariantMap demo = editor->demoMessage();
    EXPECT_EQ(demo.value("senderId").toLongLong(), 115);
    EXPECT_EQ(demo.value("senderSkinIndex").toInt(), 0);
    EXPECT_EQ(demo.value("messageType").toInt(), 0);
    EXPECT_EQ(demo.value("sendMessageName").toString(), "演示");
    EXPECT_EQ(demo.value("messageContentList").toStringList(), (QStringList{"你好", "这是一段消息演示"}));
    EXPECT_EQ(demo.value("boxAlign").toBool(), false);
    // A missing key would also read as false through toBool(), so its presence needs a check of
    // its own.
    EXPECT_TRUE(demo.contains("boxAlign"));
}

TEST_F(ChatStyleTest, StickerSizeFieldTakesOnlyPositiveIntegers) {
    struct Case {
        const char* text;
        double sizeAfter;  // starting from 130 each time
    };
    // Surrounding blanks, a plus sign, leading zeros and hexadecimal digits after 0x are accepted.
    // Zero, negative numbers, fractions, inner blanks, trailing letters, full-width digits and a
    // number too large for 64 bits leave the size at 130.
    const Case cases[] = {
        {"150", 150}, {" +42 ", 42},  {"\t77\n", 77}, {"0x20", 32},  {"0xfF", 255},
        {"007", 7},   {"0", 130},     {"-5", 130},    {"+0", 130},   {"abc", 130},
        {"", 130},    {"1.5", 130},   {"1 2", 130},   {"0x", 130},   {"0x0", 130},
        {"x10", 130}, {"-0x10", 130}, {"12px", 130},  {"１２", 130}, {"99999999999999999999", 130},
    };
    for (const Case& c : cases) {
        // Set back for each row; otherwise a refused text would show the size left by an earlier
        // accepted one.
        style->setEmojiSize(130);
        const QString text = QString::fromUtf8(c.text);
        editor->editSize(text);
        EXPECT_EQ(style->emojiSize(), c.sizeAfter) << c.text;
        EXPECT_EQ(editor->sizeText(), text) << "the field keeps what was typed";
    }
}

TEST_F(ChatStyleTest, ApplyStoresAllSixWithTheirKinds) {
    // The slider moves before choosePair(true) change the student's pair and those after it the
    // teacher's, so a single apply has to store changes to both.
    editor->moveRadius(4.25);
    editor->editSize(QStringLiteral("0x40"));
    editor->moveBoxSlider(1, 10);
    editor->moveFontSlider(2, 0);
    editor->choosePair(true);
    editor->moveBoxSlider(0, 200);
    editor->moveFontSlider(0, 1);

    runTask(editor->applyFlow());
    const Json saved = stored();
    EXPECT_EQ(saved["boxRadius"], 4.25);
    // 64 and 64.0 compare equal as JSON numbers, so the kind is checked apart from the value. The
    // field text "0x40" itself is not what gets stored.
    EXPECT_TRUE(saved["emojiSize"].is_number_float());
    EXPECT_EQ(saved["emojiSize"], 64.0);
    EXPECT_EQ(saved["normalBoxColor"], Json({"76", "10", "112"}));
    EXPECT_EQ(saved["fontColor"], Json({"255", "255", "0"}));
    EXPECT_EQ(saved["senseiBoxColor"], Json({"200", "138", "203"}));
    EXPECT_EQ(saved["senseiFontColor"], Json({"1", "255", "255"}));
    // The live values stay as they were set.
    EXPECT_EQ(style->senseiBoxColor(), rgb(200, 138, 203));
    EXPECT_EQ(style->normalBoxColor(), rgb(76, 10, 112));

    // The next run starts with them.
    start(saved);
    EXPECT_EQ(style->boxRadius(), 4.25);
    EXPECT_EQ(style->emojiSize(), 64);
    EXPECT_EQ(style->senseiFontColor(), rgb(1, 255, 255));
}

TEST_F(ChatStyleTest, RestoreSetsAndStoresTheDefaultsButKeepsTheSizeText) {
    // Starts away from the defaults, so that restoring them makes a visible difference.
    start({{"boxRadius", 1.0}, {"emojiSize", 50.0}, {"senseiBoxColor", {"1", "2", "3"}}});
    editor->choosePair(true);
    editor->editSize(QStringLiteral(" 77 "));
    editor->moveFontSlider(0, 3);
    EXPECT_EQ(editor->boxSliders(), (QList<double>{1, 2, 3}));

    runTask(editor->restoreDefaultsFlow());
    EXPECT_EQ(style->boxRadius(), 6);
    EXPECT_EQ(style->emojiSize(), 130);
    EXPECT_EQ(style->senseiBoxColor(), rgb(74, 138, 203));
    EXPECT_EQ(style->senseiFontColor(), rgb(255, 255, 255));
    EXPECT_EQ(style->normalBoxColor(), rgb(76, 91, 112));
    EXPECT_EQ(editor->radiusSlider(), 6);
    EXPECT_EQ(editor->boxSliders(), (QList<double>{74, 138, 203})) << "the sliders reload the chosen pair";
    EXPECT_EQ(editor->fontSliders(), (QList<double>{255, 255, 255}));
    // The field keeps the typed text, blanks included, although the live size is back at 130.
    EXPECT_EQ(editor->sizeText(), " 77 ");
    EXPECT_TRUE(editor->teacherChosen());

    // Restoring writes the file without a call to applyFlow(). The file holds all six values, also
    // those that it did not have at the start of this test.
    const Json saved = stored();
    EXPECT_EQ(saved["boxRadius"], 6.0);
    EXPECT_EQ(saved["emojiSize"], 130.0);
    EXPECT_EQ(saved["normalBoxColor"], Json({"76", "91", "112"}));
    EXPECT_EQ(saved["senseiBoxColor"], Json({"74", "138", "203"}));
    EXPECT_EQ(saved["fontColor"], Json({"255", "255", "255"}));
    EXPECT_EQ(saved["senseiFontColor"], Json({"255", "255", "255"}));
}

}  // namespace
}  // namespace quillo::test
