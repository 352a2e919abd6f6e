#pragma once

// What the picture generators share: the command line, and writing a picture by its suffix.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QString>

#include <cstdio>
#include <functional>
#include <initializer_list>

namespace drawtool {

// Writes `image` to `path`, making its folder: lossless WebP, JPEG at quality 88 (without
// alpha) or PNG at the highest compression, as the suffix says.
inline bool save(const QImage& image, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg");
    QImageWriter writer(path, suffix == QLatin1String("webp") ? "webp" : jpeg ? "jpeg" : "png");
    writer.setQuality(suffix == QLatin1String("webp") ? 100 : jpeg ? 88 : 9);
    const bool ok = writer.write(jpeg ? image.convertToFormat(QImage::Format_RGB32) : image);
    if (!ok) std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return ok;
}

// A picture of a table and where it goes below the "images" folder of the assets.
struct Picture {
    const char* file;
    QImage image;
};

// Writes the table below `assets`/images and says how many were written; false when one failed.
inline bool saveAll(const QString& assets, std::initializer_list<Picture> pictures) {
    const QDir images(QDir(assets).filePath(QStringLiteral("images")));
    bool ok = true;
    for (const Picture& picture : pictures)
        ok &= save(picture.image, images.filePath(QString::fromLatin1(picture.file)));
    std::printf("%zu pictures written\n", pictures.size());
    return ok;
}

// The generators' main: `draw` gets the assets folder named by the only argument and answers
// whether every picture was written. Drawn offscreen unless a platform is set.
inline int run(int argc, char** argv, const std::function<bool(const QString& assets)>& draw) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <assets folder>\n", argv[0]);
        return 2;
    }
    return draw(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

}  // namespace drawtool
