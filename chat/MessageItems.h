#pragma once

#include "chat/ImageReference.h"
#include "platform/QmlSingletons.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// What the message views ask about one item: its shape, its picture, how its text is drawn and
// whether a tapped link may open. The rules live here so that the views only draw.
class StudentCatalogue;

class MessageItems : public QObject, public ProvidedSingleton<MessageItems> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString lostImage READ lostImage CONSTANT)
public:
    explicit MessageItems(const StudentCatalogue& catalogue, QObject* parent = nullptr)
        : QObject(parent), m_catalogue(catalogue) {}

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
    Q_INVOKABLE QVariantMap describe(const QVariantMap& message) const;
    // Opens a tapped link through the interaction layer when it is http or https; false (and
    // nothing opened) otherwise.
    Q_INVOKABLE static bool openLink(const QString& url);

private:
    const StudentCatalogue& m_catalogue;
};

}  // namespace quillo
