#pragma once

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QString>

namespace quillo {

// Serves the pictures shipped with the application as "image://shipped/<path below the
// pictures folder>", read in the format their suffix names. A picture given to an Image as a
// file makes Qt Quick ask every picture plug-in what it reads, which loads them all and the
// libraries behind them; the start gate's logo comes this way so the first frame does not wait
// for that.
class ShippedPictureProvider : public QQuickImageProvider {
public:
    static constexpr auto name = "shipped";

    explicit ShippedPictureProvider(QString folder = QStringLiteral(":/assets/images"));

    // Serves them to `engine`'s pictures under `name`.
    static void install(QQmlEngine& engine);

    // Scaled to fit within `requestedSize` (where one is given), keeping its shape. The picture
    // read is its "@2x" companion where one exists and the plain picture is smaller than asked;
    // `size` is the own size of the one read. A null picture for a path that is missing,
    // unreadable or leaves the folder.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QString m_folder;
};

}  // namespace quillo
