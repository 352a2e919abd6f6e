#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// A message item such as "IMG:://" + path: at least 8 characters whose 4th to 7th are ":://".
// The system writes only "IMG:://" items; the other tags are only read.
namespace imageref {

inline constexpr auto localFileTag = "IMG";   // absolute path of a local image file
inline constexpr auto cachedFileTag = "DOC";  // file name in PictureCache/Messages
inline constexpr auto separator = ":://";

bool isImageReference(const QString& item);
// The first three characters.
QString tag(const QString& item);
// Everything after the 7th character.
QString target(const QString& item);
// "IMG:://" + path.
QString localFile(const QString& path);

// Drawn in a white frame without an arrow: the tags "IMG", "URL" and "DOC".
bool isFramed(const QString& item);

// Where the picture of an image reference is read from, as an address an Image can load:
// "IMG" the local file of the target, "DOC" the file of that name in PictureCache/Messages, any
// other tag the network address of the target ("//host/..." taken as https). The lost-image
// picture when the item is no reference or names nothing usable (an empty target, a "DOC" name
// that leads out of its folder).
QString resolve(const QString& item);

// Shown wherever a picture cannot be loaded.
QString lostImage();

// The picture of a picture message: its first item when that is an "IMG", "URL" or "DOC"
// reference, else the lost-image picture.
QString pictureMessageSource(const QStringList& items);

// The box of a sticker whose picture is width × height: the shorter side is emojiSize and the
// proportions are kept. Until the picture's size is known (a side of 0), emojiSize square.
QSizeF stickerSize(double width, double height, double emojiSize);

}  // namespace imageref

// What the message views ask about one item: its shape, its picture, how its text is drawn and
// whether a tapped link may open. The rules live here so that the views only draw.
class MessageItems : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString lostImage READ lostImage CONSTANT)
public:
    using QObject::QObject;

    static QString lostImage() { return imageref::lostImage(); }

    // "sticker" ("IMG" and network references), "document" ("DOC") or "text".
    Q_INVOKABLE static QString shapeOf(const QString& item);
    Q_INVOKABLE static bool isFramed(const QString& item) { return imageref::isFramed(item); }
    Q_INVOKABLE static QString source(const QString& item) { return imageref::resolve(item); }
    Q_INVOKABLE static QString pictureMessageSource(const QStringList& items) {
        return imageref::pictureMessageSource(items);
    }
    Q_INVOKABLE static QSizeF stickerSize(double width, double height, double emojiSize) {
        return imageref::stickerSize(width, height, emojiSize);
    }
    // Text is Markdown when the view asks for it or the model wrote it (messageType 100); an item
    // that only looks like the start of a picture ("IMG:://" and nothing after) stays plain.
    Q_INVOKABLE static bool isMarkdown(const QString& item, bool markdownView, int messageType);
    // One message object (as the conversation file holds it) described by the message list's
    // role names, names taken from the student catalogue: what a single message view draws.
    Q_INVOKABLE static QVariantMap describe(const QVariantMap& message);
    // Opens a tapped link through the interaction layer when it is http or https; false (and
    // nothing opened) otherwise.
    Q_INVOKABLE static bool openLink(const QString& url);
};

}  // namespace quillo
