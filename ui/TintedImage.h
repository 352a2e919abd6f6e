#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillo {

// A shipped picture whose shape is kept and whose colour is replaced by `color` (the alpha of
// the picture stays): white shapes such as the bubble arrows take the chat style's colours.
class TintedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // "qrc:/...", ":/..." or a local file.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // False when the picture could not be read.
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)
public:
    explicit TintedImage(QQuickItem* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    bool ready() const { return !m_tinted.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void colorChanged();

private:
    void retint();

    QString m_source;
    QColor m_color = Qt::black;
    QImage m_shape;
    QImage m_tinted;
};

}  // namespace quillo
