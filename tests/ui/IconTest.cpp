// The application's one icon set: the Material Design icons font carried in the application's
// resources, its table of names, and the Icon control that every screen draws an icon with.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <memory>
#include <vector>

#include "chat/HomeActionModel.h"
#include "platform/DebugLog.h"
#include "shell/HomeTabModel.h"
#include "support/QmlSources.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"
#include "ui/AppTheme.h"
#include "ui/IconNames.h"

namespace {

using namespace quillo;

// Icons the screens and their models name, with the code point the font package gives each.
struct Known {
    const char* name;
    char32_t codePoint;
};
constexpr Known knownIcons[] = {
    {"settings", 0xe8b8},
    {"close", 0xe5cd},
    {"check", 0xe5ca},
    {"send", 0xe163},
    {"stop", 0xe047},
    {"refresh", 0xe5d5},
    {"cloud", 0xe2bd},
    {"more_vert", 0xe5d4},
    {"chevron_left", 0xe5cb},
    {"chevron_right", 0xe5cc},
    {"mail", 0xe158},
    {"fullscreen", 0xe5d0},
    {"fullscreen_exit", 0xe5d1},
    {"cake", 0xe7e9},
    {"add", 0xe145},
    {"image", 0xe3f4},
    {"expand_more", 0xe5cf},
    {"expand_less", 0xe5ce},
    {"remove", 0xe15b},
    {"celebration", 0xea65},
    {"person", 0xe7fd},
    {"chat", 0xe0b7},
    {"dns", 0xe875},
    {"devices", 0xe1b1},
    {"backup", 0xe864},
    {"upload", 0xf09b},
    {"download", 0xf090},
    {"schedule", 0xe8b5},
    {"edit", 0xe3c9},
    {"logout", 0xe9ba},
    {"visibility", 0xe8f4},
    {"visibility_off", 0xe8f5},
    {"smartphone", 0xe32c},
    {"computer", 0xe30a},
    {"device_unknown", 0xe339},
    {"smart_toy", 0xf06c},
    {"save", 0xe161},
    {"group_add", 0xe7f0},
};

QString glyphOf(char32_t codePoint) { return QString::fromUcs4(&codePoint, 1); }

// Icons made in their own engine, in an offscreen window, so a test can look at what they draw.
class IconScene {
public:
    explicit IconScene(const QByteArray& qml) {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        quillo::test::services().provideTo(m_engine);
        QQmlComponent component(&m_engine);
        component.setData("import QtQuick\nimport Quillo.Ui\n" + qml, QUrl(QStringLiteral("qrc:/icon-test.qml")));
        m_root.reset(qobject_cast<QQuickItem*>(component.create()));
        if (!m_root) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_root->setParentItem(m_window.contentItem());
        m_window.resize(400, 200);
        m_window.setColor(Qt::white);
        m_window.show();
    }
    ~IconScene() { m_root.reset(); }

    QQuickItem* root() const { return m_root.get(); }
    QQuickItem* icon(const QString& name) const { return m_root ? m_root->findChild<QQuickItem*>(name) : nullptr; }
    // The drawn window.
    QImage grab() { return m_window.grabWindow(); }

private:
    QQmlEngine m_engine;
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

// The pixels of one item's box that are not the window's white.
QImage boxOf(const QImage& window, const QQuickItem* item) {
    const QPointF at = item->mapToScene(QPointF(0, 0));
    return window.copy(QRect(at.toPoint(), QSize(int(item->width()), int(item->height()))));
}
int inkIn(const QImage& box) {
    int ink = 0;
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) ink += qGray(box.pixel(x, y)) < 160 ? 1 : 0;
    return ink;
}

// Collects the debug log's lines while it lives.
class CapturedLog {
public:
    CapturedLog() {
        setDebugLogSink([this](const QString& line) { lines << line; });
    }
    ~CapturedLog() { setDebugLogSink({}); }
    QStringList lines;
};

// The font is in the application's resources: it is read from there, not from the system.
TEST(IconSet, TheFontComesFromTheResourcesAndHoldsTheIcons) {
    QFile file(QString::fromLatin1(icons::fontResource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << icons::fontResource;
    const QRawFont font(file.readAll(), 24);
    ASSERT_TRUE(font.isValid());
    EXPECT_EQ(font.familyName(), QStringLiteral("Material Icons"));
    for (const Known& icon : knownIcons)
        EXPECT_TRUE(font.supportsCharacter(icon.codePoint)) << icon.name << " is not in the font";

    // Loaded into the application's fonts once, under the family the screens ask for.
    const QString family = icons::loadFont();
    EXPECT_EQ(family, QStringLiteral("Material Icons"));
    EXPECT_EQ(icons::loadFont(), family);
    EXPECT_EQ(IconNames::fontFamily(), family);
    EXPECT_TRUE(QFontDatabase::families().contains(family));
    const QFontMetricsF metrics{QFont(family)};
    for (const Known& icon : knownIcons) EXPECT_TRUE(metrics.inFontUcs4(icon.codePoint)) << icon.name;
}

// The names come from the font package's own table: every icon of the set, not only ours.
TEST(IconSet, NamesMapToTheirCodePoints) {
    EXPECT_GT(icons::count(), 2000U);
    for (const Known& icon : knownIcons) {
        const QString name = QString::fromLatin1(icon.name);
        ASSERT_TRUE(icons::codePoint(name).has_value()) << icon.name;
        EXPECT_EQ(*icons::codePoint(name), icon.codePoint) << icon.name;
        EXPECT_EQ(IconNames::codePoint(name), int(icon.codePoint)) << icon.name;
        EXPECT_EQ(IconNames::glyph(name), glyphOf(icon.codePoint)) << icon.name;
    }
    // The first and last of the table, and names that are no icon.
    EXPECT_EQ(icons::codePoint(u"10k"), char32_t(0xe951));
    EXPECT_EQ(icons::codePoint(u"zoom_out_map"), char32_t(0xe56b));
    for (const QString& name :
         {QString(), QStringLiteral("Settings"), QStringLiteral("settings "), QStringLiteral("setting"),
          QStringLiteral("settingsx"), QStringLiteral("设置"), QStringLiteral("⚙"), QString(200, QLatin1Char('a'))}) {
        EXPECT_FALSE(icons::codePoint(name).has_value()) << name.toStdString();
        EXPECT_EQ(IconNames::codePoint(name), -1) << name.toStdString();
    }
}

// The control, as a table: each known name draws its own glyph in the icon font, at the theme's
// size and colour unless told otherwise, and looks unlike the others.
TEST(IconControl, KnownNamesDrawTheirGlyphs) {
    QByteArray qml = "Grid {\n    columns: 10\n";
    for (const Known& icon : knownIcons)
        qml += QByteArray("    Icon { objectName: \"") + icon.name + "\"; name: \"" + icon.name + "\" }\n";
    qml += "    Icon { objectName: \"small\"; name: \"close\"; size: 18; color: \"red\" }\n}\n";
    IconScene scene(qml);
    ASSERT_TRUE(scene.root());
    const AppTheme& theme = quillo::test::services().theme();
    QSet<QByteArray> shapes;
    const QImage drawn = scene.grab();
    for (const Known& icon : knownIcons) {
        QQuickItem* item = scene.icon(QString::fromLatin1(icon.name));
        ASSERT_NE(item, nullptr) << icon.name;
        EXPECT_EQ(item->property("glyph").toString(), glyphOf(icon.codePoint)) << icon.name;
        auto* text = item->findChild<QQuickItem*>(QStringLiteral("iconGlyph"));
        ASSERT_NE(text, nullptr) << icon.name;
        EXPECT_EQ(text->property("text").toString(), glyphOf(icon.codePoint)) << icon.name;
        EXPECT_EQ(text->property("font").value<QFont>().family(), QStringLiteral("Material Icons")) << icon.name;
        EXPECT_EQ(text->property("color").value<QColor>(), theme.onSurface()) << icon.name;
        EXPECT_EQ(item->width(), theme.icon()->standard) << icon.name;
        EXPECT_EQ(item->height(), theme.icon()->standard) << icon.name;
        // Drawn, and drawn as its own shape: a missing glyph would draw the same box for all.
        const QImage box = boxOf(drawn, item);
        EXPECT_GT(inkIn(box), 10) << icon.name << " draws nothing";
        const QByteArray shape(
            reinterpret_cast<const char*>(box.convertToFormat(QImage::Format_Grayscale8).constBits()),
            box.width() * box.height());
        EXPECT_FALSE(shapes.contains(shape)) << icon.name << " looks like another icon";
        shapes.insert(shape);
    }
    QQuickItem* small = scene.icon(QStringLiteral("small"));
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->width(), 18);
    EXPECT_EQ(small->findChild<QQuickItem*>(QStringLiteral("iconGlyph"))->property("font").value<QFont>().pixelSize(),
              18);
    const QImage smallBox = boxOf(drawn, small);
    bool red = false;
    for (int y = 0; y < smallBox.height() && !red; ++y)
        for (int x = 0; x < smallBox.width() && !red; ++x) {
            const QColor c = smallBox.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red) << "the icon takes its colour";
}

// An unknown name keeps its place, the same box, with nothing in it, and the debug log names it
// once however many icons ask for it; an empty name is no icon and says nothing.
TEST(IconControl, AnUnknownNameIsAnEmptyBoxAndOneDebugLine) {
    CapturedLog log;
    IconScene scene(R"(Row {
        Icon { objectName: "first"; name: "no_such_icon_in_the_set" }
        Icon { objectName: "second"; name: "no_such_icon_in_the_set" }
        Icon { objectName: "other"; name: "another_missing_icon"; size: 18 }
        Icon { objectName: "none" }
        Icon { objectName: "known"; name: "settings" }
    })");
    ASSERT_TRUE(scene.root());
    const AppTheme& theme = quillo::test::services().theme();
    const QImage drawn = scene.grab();
    for (const char* name : {"first", "second", "other", "none"}) {
        QQuickItem* item = scene.icon(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        const int size = QByteArray(name) == "other" ? 18 : theme.icon()->standard;
        EXPECT_EQ(item->width(), size) << name;
        EXPECT_EQ(item->height(), size) << name;
        EXPECT_EQ(item->property("glyph").toString(), QString()) << name;
        EXPECT_EQ(item->findChild<QQuickItem*>(QStringLiteral("iconGlyph"))->property("text").toString(), QString())
            << name;
        EXPECT_EQ(inkIn(boxOf(drawn, item)), 0) << name << " draws something";
    }
    QStringList said = log.lines;
    said.sort();
    EXPECT_EQ(said, (QStringList{QStringLiteral("图标名未知: another_missing_icon"),
                                 QStringLiteral("图标名未知: no_such_icon_in_the_set")}));
    // Asked again (a binding that changes back), it stays said.
    scene.icon(QStringLiteral("known"))->setProperty("name", QStringLiteral("another_missing_icon"));
    EXPECT_EQ(scene.icon(QStringLiteral("known"))->property("glyph").toString(), QString());
    EXPECT_EQ(log.lines.size(), 2);
}

// The icon names the application's QML and models hand to the control: each one is in the set,
// or its icon would be an empty box. Read from the sources, so a new screen is covered.
TEST(IconSet, EveryNameTheApplicationUsesIsInTheSet) {
    QStringList used;
    // The string literals of the value of a binding, up to the end of its line or a ";".
    static const QRegularExpression literal(QStringLiteral(R"re("([^"\\]*)")re"));
    const auto literalsOf = [](const QString& value) {
        QStringList out;
        const QString upTo = value.section(QLatin1Char(';'), 0, 0);
        for (const auto& match : literal.globalMatch(upTo)) out << match.captured(1);
        return out;
    };
    // An Icon's own `name`, and the properties that hand one on (SettingsRow.iconName,
    // WindowButton.iconName, AppPicture.fallbackIcon).
    static const QRegularExpression iconElement(QStringLiteral(R"(\bIcon\s*\{)"));
    static const QRegularExpression iconNameBinding(
        QStringLiteral(R"((?<![\w.])(?:iconName|fallbackIcon)\s*:\s*(.*))"));
    static const QRegularExpression nameBinding(QStringLiteral(R"((?<![\w.])name\s*:\s*(.*))"));
    const std::vector<quillo::test::QmlSource> files =
        quillo::test::applicationQmlFiles(QStringLiteral(QUILLO_SOURCE_ROOT));
    for (const quillo::test::QmlSource& file : files) {
        ASSERT_TRUE(file.read) << file.relative.toStdString();
        const QString& text = file.text;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            const auto match = iconNameBinding.match(line);
            if (match.hasMatch()) used << literalsOf(match.captured(1));
        }
        // The body of each Icon element, to its closing brace: the `name` bindings in it that are
        // not inside a nested element.
        for (const auto& element : iconElement.globalMatch(text)) {
            int depth = 0;
            qsizetype end = element.capturedEnd() - 1;
            for (; end < text.size(); ++end) {
                if (text.at(end) == QLatin1Char('{')) ++depth;
                if (text.at(end) == QLatin1Char('}') && --depth == 0) break;
            }
            const QString body = text.mid(element.capturedEnd(), end - element.capturedEnd());
            for (const QString& piece : body.split(QRegularExpression(QStringLiteral("[\n;]")))) {
                const auto match = nameBinding.match(piece);
                if (match.hasMatch()) used << literalsOf(match.captured(1));
            }
        }
    }
    EXPECT_GT(files.size(), 50u);
    // The models the homes draw their tabs and actions from.
    HomeTabModel tabs;
    for (int row = 0; row < tabs.rowCount(); ++row) used << tabs.index(row).data(HomeTabModel::IconRole).toString();
    HomeActionModel actions;
    actions.setWideLayout(true);
    for (int row = 0; row < actions.rowCount(); ++row)
        used << actions.index(row).data(HomeActionModel::IconRole).toString();
    // The devices' icons (DeviceListModel), checked with its own tests.
    used << QStringLiteral("smartphone") << QStringLiteral("computer") << QStringLiteral("device_unknown");

    EXPECT_GT(used.size(), 40) << "the icon names were not found: " << used.join(QLatin1Char(' ')).toStdString();
    QFile file(QString::fromLatin1(icons::fontResource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QRawFont font(file.readAll(), 24);
    for (const QString& name : used) {
        const auto code = icons::codePoint(name);
        EXPECT_TRUE(code.has_value()) << name.toStdString() << " is no icon of the set";
        if (code) {
            EXPECT_TRUE(font.supportsCharacter(*code)) << name.toStdString() << " is not in the font";
        }
    }
}

}  // namespace
