#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <optional>

// The application's one icon set: the Material Design icons font, compiled into the application
// as a resource (ui/CMakeLists.txt), and its icon names ("settings", "close", "chevron_left"),
// a table generated at build time from the font package's own map of names to code points.
namespace quillo::icons {

// Where the font is in the application's resources.
inline constexpr auto fontResource = ":/quillo/fonts/MaterialIcons-Regular.ttf";

// Adds the font to the application's fonts (the first call; later ones only answer) and returns
// its family, "" when the resource could not be read as a font (said in the debug log). Before
// the QGuiApplication exists it loads nothing and returns "".
QString loadFont();

// The code point of an icon name; nothing for a name the set does not have.
std::optional<char32_t> codePoint(QStringView name);

// How many names the set has.
std::size_t count();

}  // namespace quillo::icons

namespace quillo {

// The icon set for QML: the Icon control (ui/qml/Icon.qml) draws `glyph(name)` in `fontFamily`.
class IconNames : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    using QObject::QObject;

    // The font's family; asking for it loads the font, should the start not have done so.
    static QString fontFamily() { return icons::loadFont(); }
    // The icon's character; "" for an empty name (no icon) and for an unknown one, which the debug
    // log names the first time it is asked for in the run.
    Q_INVOKABLE static QString glyph(const QString& name);
    // The icon's code point, -1 for an unknown name.
    Q_INVOKABLE static int codePoint(const QString& name);
};

}  // namespace quillo
