// Draws the pictures of the shipped students: one avatar per student (and per extra skin) and
// the numbered expression pictures its gallery names, plus the placeholder icons.
// Every look comes from the table below; run it again after changing the table or the catalogue.

#include "DrawTool.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// drawHairBack has one case for each of these and no default, so a style added here draws nothing
// behind the head until it gets its own case there. The bangs do not depend on the style.
enum class Hair { Short, Long, Twin, Pony, Bob };
enum class Halo { Ring, Double, Star, Dots };

// One row of the table. The rows are filled by position, and the first four fields share a type,
// so swapping two colours in a row still compiles and only shows in the picture. Keep the field
// order and the rows in step.
struct Look {
    QColor hair;
    QColor eyes;
    QColor halo;
    QColor backdrop;
    Hair hairStyle;
    Halo haloStyle;
    QColor accent;  // ribbon / clip
};

// Keys are the part of an avatar's file name before its first underscore, which is how drawAll
// looks them up. The map is built on the first call and never changes, so iterators and references
// into it stay valid for the whole run.
const std::map<QString, Look>& looks() {
    static const std::map<QString, Look> table{
        {"aki",
         {QColor("#f2d27a"), QColor("#d9534f"), QColor("#ff9f43"), QColor("#fde8d0"), Hair::Long, Halo::Ring,
          QColor("#d9534f")}},
        {"mio",
         {QColor("#3b4a7a"), QColor("#4aa3df"), QColor("#6cc3ff"), QColor("#dcecff"), Hair::Bob, Halo::Double,
          QColor("#4aa3df")}},
        {"hina",
         {QColor("#f7a8b8"), QColor("#6ab04c"), QColor("#badc58"), QColor("#eaf7dd"), Hair::Twin, Halo::Dots,
          QColor("#6ab04c")}},
        {"nagi",
         {QColor("#2d7d9a"), QColor("#1e3799"), QColor("#48dbfb"), QColor("#d6f5ff"), Hair::Short, Halo::Ring,
          QColor("#f6e58d")}},
        {"koharu",
         {QColor("#e8e3da"), QColor("#f0932b"), QColor("#ffd32a"), QColor("#fff6d6"), Hair::Long, Halo::Star,
          QColor("#f0932b")}},
        {"ren",
         {QColor("#5a3e36"), QColor("#16a085"), QColor("#1dd1a1"), QColor("#d8f8ef"), Hair::Pony, Halo::Dots,
          QColor("#16a085")}},
        {"tsubaki",
         {QColor("#1e1e2a"), QColor("#c0392b"), QColor("#ff6b6b"), QColor("#ffe0e0"), Hair::Pony, Halo::Double,
          QColor("#c0392b")}},
        {"shiori",
         {QColor("#7d5fb2"), QColor("#8e44ad"), QColor("#c8a2ff"), QColor("#efe4ff"), Hair::Long, Halo::Ring,
          QColor("#f5f6fa")}},
        {"momo",
         {QColor("#ff9ff3"), QColor("#e84393"), QColor("#ffb8d9"), QColor("#ffe6f3"), Hair::Twin, Halo::Star,
          QColor("#fd79a8")}},
        {"yuki",
         {QColor("#dfe9f5"), QColor("#3867d6"), QColor("#a5b1c2"), QColor("#e3ebff"), Hair::Bob, Halo::Star,
          QColor("#3867d6")}},
        {"kaede",
         {QColor("#d35400"), QColor("#2d3436"), QColor("#fab1a0"), QColor("#ffeadb"), Hair::Short, Halo::Ring,
          QColor("#27ae60")}},
        {"sora",
         {QColor("#74b9ff"), QColor("#0984e3"), QColor("#dff9fb"), QColor("#e0f3ff"), Hair::Short, Halo::Dots,
          QColor("#ffffff")}},
        {"rin",
         {QColor("#2f3542"), QColor("#eccc68"), QColor("#ffa502"), QColor("#fff1d0"), Hair::Twin, Halo::Double,
          QColor("#ffa502")}},
        {"nanami",
         {QColor("#a29bfe"), QColor("#00b894"), QColor("#55efc4"), QColor("#e0fff6"), Hair::Pony, Halo::Ring,
          QColor("#fdcb6e")}},
    };
    return table;
}

const QColor skin("#ffe8d9");
const QColor outline("#4a3b3b");

// Expression numbers follow the emotion names the expression tools read from file names.
enum class Face { Default = 0, Playful, Relaxed, Happy, Surprised, Serious, Angry, Delighted };

// As in the other drawing functions, s is the side of the picture in pixels and every coordinate
// is a fraction of it, so 128 and 192 pixel pictures have the same composition. The save and
// restore pair keeps the brush and pen changes made for the star and the dots from reaching the
// next step.
void drawHalo(QPainter& p, const Look& look, double s) {
    p.save();
    QPen pen(look.halo, s * 0.035);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Centred on x = 0.5. At 128 pixels it starts at (38.4, 4.48) and is 51.2 wide and 15.36 high.
    const QRectF ring(s * 0.30, s * 0.035, s * 0.40, s * 0.12);
    switch (look.haloStyle) {
    case Halo::Ring:
        p.drawEllipse(ring);
        break;
    case Halo::Double:
        p.drawEllipse(ring);
        // Shrinking by the same amount on opposite sides keeps the centre: the inner ring is 0.40
        // - 0.12 = 0.28 wide and 0.12 - 0.04 = 0.08 high.
        p.drawEllipse(ring.adjusted(s * 0.06, s * 0.02, -s * 0.06, -s * 0.02));
        break;
    case Halo::Star: {
        p.drawEllipse(ring);
        p.setBrush(look.halo);
        // The thick halo pen must go before the fill, or its stroke would swell the small star by
        // half the pen width all round.
        p.setPen(Qt::NoPen);
        QPainterPath star;
        const QPointF c(s * 0.5, s * 0.035);
        for (int i = 0; i < 10; ++i) {
            // Ten points 36 degrees apart alternate between the outer radius (even i) and the
            // inner one (odd i), which makes five tips. Starting at -90 degrees puts the first tip
            // on top, because y grows downwards. With the 0.02 shift below, the star's centre is
            // at y = 0.055 and that tip at 0.055 - 0.045 = 0.01, still inside the picture.
            const double r = (i % 2 ? 0.018 : 0.045) * s, a = M_PI / 5 * i - M_PI / 2;
            const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a) + s * 0.02);
            // The first point opens the path and the other nine extend it; closeSubpath then joins
            // the tenth to the first.
            i ? star.lineTo(pt) : star.moveTo(pt);
        }
        star.closeSubpath();
        p.drawPath(star);
        break;
    }
    case Halo::Dots:
        p.drawEllipse(ring);
        p.setBrush(look.halo);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 5; ++i) {
            // Steps of 72 degrees along the ring's ellipse. The first dot sits at its right end, x
            // = 0.5 + 0.20 = 0.70, y = 0.095.
            const double a = M_PI * 2 * i / 5;
            p.drawEllipse(QPointF(ring.center().x() + ring.width() / 2 * std::cos(a),
                                  ring.center().y() + ring.height() / 2 * std::sin(a)),
                          s * 0.02, s * 0.02);
        }
        break;
    }
    p.restore();
}

// Has to run before the shoulders and the face, which cover its middle; what remains visible is
// the rim around the face and whatever hangs beside or below it. It leaves its pen and brush set,
// so the next step must choose its own.
void drawHairBack(QPainter& p, const Look& look, double s) {
    p.setPen(QPen(look.hair.darker(130), s * 0.012));
    p.setBrush(look.hair);
    switch (look.hairStyle) {
    case Hair::Long:
        // Reaches down to 0.22 + 0.74 = 0.96, past the shoulder line at 0.80, so the shoulders are
        // painted over its lower part.
        p.drawRoundedRect(QRectF(s * 0.20, s * 0.22, s * 0.60, s * 0.74), s * 0.25, s * 0.25);
        break;
    case Hair::Bob:
        p.drawRoundedRect(QRectF(s * 0.19, s * 0.22, s * 0.62, s * 0.52), s * 0.22, s * 0.22);
        break;
    case Hair::Twin:
        // The tails come before the head so that its ellipse hides where they join: the left tail
        // ends at x = 0.26 and the head begins at 0.21, an overlap of 0.05. The right side mirrors
        // this.
        p.drawEllipse(QRectF(s * 0.06, s * 0.34, s * 0.20, s * 0.50));
        p.drawEllipse(QRectF(s * 0.74, s * 0.34, s * 0.20, s * 0.50));
        p.drawEllipse(QRectF(s * 0.21, s * 0.22, s * 0.58, s * 0.50));
        break;
    case Hair::Pony:
        p.drawEllipse(QRectF(s * 0.66, s * 0.20, s * 0.26, s * 0.62));
        p.drawEllipse(QRectF(s * 0.21, s * 0.22, s * 0.58, s * 0.50));
        break;
    case Hair::Short:
        p.drawEllipse(QRectF(s * 0.21, s * 0.22, s * 0.58, s * 0.50));
        break;
    }
}

// Draws one eye around c. The left flag means left in the picture, not the student's own left, and
// matters only for Playful, where the other eye is closed as a wink.
void drawEye(QPainter& p, const Look& look, QPointF c, double s, Face face, bool left) {
    const double w = s * 0.075, h = s * 0.095;
    QPen line(outline, s * 0.014);
    line.setCapStyle(Qt::RoundCap);
    if (face == Face::Relaxed || face == Face::Delighted || (face == Face::Playful && !left)) {
        // Closed, smiling eye: an upward arc.
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock, so
        // 0 with a span of 180 * 16 is the upper half of the ellipse.
        p.drawArc(QRectF(c.x() - w, c.y() - h * 0.4, w * 2, h), 0, 180 * 16);
        return;
    }
    // Scales white, iris and pupil together. At 128 pixels the half width of the white is 9.6,
    // which becomes 11.04 when surprised and 8.16 when serious or angry.
    const double scale = face == Face::Surprised ? 1.15 : (face == Face::Serious || face == Face::Angry ? 0.85 : 1.0);
    p.setPen(QPen(outline, s * 0.01));
    p.setBrush(Qt::white);
    p.drawEllipse(c, w * scale, h * scale);
    p.setPen(Qt::NoPen);
    p.setBrush(look.eyes);
    // A surprised eye shows more white: its iris takes 0.55 * 1.15 = 0.63 of the normal half
    // width, against 0.78 for the default face, although the eye itself is larger.
    const double iris = face == Face::Surprised ? 0.55 : 0.78;
    // The iris sits slightly low but stays within the white: at scale 1 its lower edge is at 0.1h
    // + 0.78h = 0.88h.
    p.drawEllipse(c + QPointF(0, h * 0.1), w * iris * scale, h * iris * scale);
    p.setBrush(look.eyes.darker(180));
    p.drawEllipse(c + QPointF(0, h * 0.15), w * 0.35 * scale, h * 0.35 * scale);
    p.setBrush(Qt::white);
    // The highlight goes on last, over iris and pupil. It uses w for both radii to be round, and
    // ignores the scale, so it is the same size on every open eye.
    p.drawEllipse(c + QPointF(-w * 0.3, -h * 0.25), w * 0.22, w * 0.22);
}

void drawBrows(QPainter& p, double s, Face face) {
    QPen pen(outline, s * 0.014);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    double tilt = 0, lift = 0;
    if (face == Face::Angry || face == Face::Serious) tilt = face == Face::Angry ? 0.04 : 0.02;
    // y grows downwards, so a negative lift raises the brows, here from 0.43 to 0.40.
    if (face == Face::Surprised) lift = -0.03;
    for (int side : {-1, 1}) {
        // Gives 0.38 and 0.62, the same x values drawStudent passes for the eyes. Moving the eyes
        // means changing this offset too.
        const double x = 0.5 + side * 0.12;
        p.drawLine(QPointF(s * (x - 0.05), s * (0.43 + lift - (side < 0 ? 0 : tilt))),
                   QPointF(s * (x + 0.05), s * (0.43 + lift - (side < 0 ? tilt : 0))));
    }
}

// The shapes differ by expression but share one centre at (0.5, 0.64). There is no default case,
// so a new Face value has no mouth until it is added here.
void drawMouth(QPainter& p, double s, Face face) {
    QPen pen(outline, s * 0.014);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QPointF c(s * 0.5, s * 0.64);
    switch (face) {
    case Face::Default:
    case Face::Relaxed:
        p.setBrush(Qt::NoBrush);
        // Runs from 200 to 340 degrees, through 270 at the bottom of the ellipse, which gives a
        // smile.
        p.drawArc(QRectF(c.x() - s * 0.04, c.y() - s * 0.03, s * 0.08, s * 0.05), 200 * 16, 140 * 16);
        break;
    case Face::Playful:
        p.setBrush(Qt::NoBrush);
        // The same smile in a narrower box from -0.01 to +0.06, so its middle lies 0.025 right of
        // centre and the mouth looks lopsided.
        p.drawArc(QRectF(c.x() - s * 0.01, c.y() - s * 0.03, s * 0.07, s * 0.05), 200 * 16, 140 * 16);
        break;
    case Face::Happy:
    case Face::Delighted: {
        QPainterPath open;
        // Both control points hang 0.07 below the centre, which pulls the curve down to 0.05 below
        // it at its middle. Closing the path adds the straight upper edge.
        open.moveTo(c + QPointF(-s * 0.06, -s * 0.01));
        open.cubicTo(c + QPointF(-s * 0.05, s * 0.07), c + QPointF(s * 0.05, s * 0.07),
                     c + QPointF(s * 0.06, -s * 0.01));
        open.closeSubpath();
        p.setBrush(QColor("#e05a6d"));
        p.drawPath(open);
        break;
    }
    case Face::Surprised:
        p.setBrush(QColor("#e05a6d"));
        p.drawEllipse(c + QPointF(0, s * 0.01), s * 0.03, s * 0.04);
        break;
    case Face::Serious:
        p.drawLine(c + QPointF(-s * 0.04, 0), c + QPointF(s * 0.04, 0));
        break;
    case Face::Angry:
        p.setBrush(Qt::NoBrush);
        // From 20 to 160 degrees the arc passes through 90, the top of the ellipse, so the corners
        // of the mouth point down.
        p.drawArc(QRectF(c.x() - s * 0.05, c.y(), s * 0.10, s * 0.06), 20 * 16, 140 * 16);
        break;
    }
}

// Adds the marks that go with some expressions; Default, Playful and Serious get none. Drawn after
// all the features, so the marks lie on top.
void drawExtras(QPainter& p, const Look& look, double s, Face face) {
    if (face == Face::Happy || face == Face::Delighted || face == Face::Relaxed) {
        p.setPen(Qt::NoPen);
        // The last value is the opacity out of 255: the relaxed blush is fainter than the happy
        // one.
        p.setBrush(QColor(255, 120, 140, face == Face::Relaxed ? 70 : 120));
        p.drawEllipse(QPointF(s * 0.33, s * 0.59), s * 0.05, s * 0.028);
        p.drawEllipse(QPointF(s * 0.67, s * 0.59), s * 0.05, s * 0.028);
    }
    if (face == Face::Angry) {
        QPen pen(QColor("#e74c3c"), s * 0.02);
        p.setPen(pen);
        const QPointF c(s * 0.78, s * 0.3);
        // Four half circles of radius 0.03, centred 0.04 from the middle of the mark on its
        // diagonals. The loop works in radians for cos and sin, while drawArc wants sixteenths of
        // a degree, hence the conversion: the first arc starts at (45 + 90) * 16.
        for (int q = 0; q < 4; ++q) {
            const double a = M_PI / 2 * q + M_PI / 4;
            p.drawArc(QRectF(c.x() + std::cos(a) * s * 0.04 - s * 0.03, c.y() + std::sin(a) * s * 0.04 - s * 0.03,
                             s * 0.06, s * 0.06),
                      static_cast<int>((a * 180 / M_PI + 90) * 16), 180 * 16);
        }
    }
    if (face == Face::Surprised) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#74b9ff"));
        QPainterPath drop;
        const QPointF c(s * 0.78, s * 0.36);
        // A drop made of two mirrored curves, from the tip at y = 0.30 down the right side to 0.40
        // and back up the left.
        drop.moveTo(c + QPointF(0, -s * 0.06));
        drop.cubicTo(c + QPointF(s * 0.04, 0), c + QPointF(s * 0.03, s * 0.04), c + QPointF(0, s * 0.04));
        drop.cubicTo(c + QPointF(-s * 0.03, s * 0.04), c + QPointF(-s * 0.04, 0), c + QPointF(0, -s * 0.06));
        p.drawPath(drop);
    }
    if (face == Face::Happy || face == Face::Delighted) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.accent.lighter(120));
        for (QPointF c : {QPointF(s * 0.15, s * 0.3), QPointF(s * 0.86, s * 0.52)}) {
            QPainterPath spark;
            spark.moveTo(c + QPointF(0, -s * 0.05));
            // Using the centre as the control point bends each edge inwards, which turns four tips
            // into a sparkle. Halfway between the top and right tips the edge is only 0.0125 right
            // of and above the centre.
            spark.quadTo(c, c + QPointF(s * 0.05, 0));
            spark.quadTo(c, c + QPointF(0, s * 0.05));
            spark.quadTo(c, c + QPointF(-s * 0.05, 0));
            spark.quadTo(c, c + QPointF(0, -s * 0.05));
            p.drawPath(spark);
        }
    }
}

// Paints one picture from back to front: backdrop, halo, back hair, shoulders, face, bangs, clip,
// then the features and extras. Nothing is erased, so each layer relies on the later ones to cover
// its inner parts, and reordering the calls changes what is visible. The alternative skin differs
// only in the colours of the backdrop and the clothes.
QImage drawStudent(const Look& look, int size, Face face, bool altSkin) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Clearing it also leaves the corners outside the round
    // backdrop transparent.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    p.setPen(Qt::NoPen);
    p.setBrush(altSkin ? look.accent.lighter(170) : look.backdrop);
    p.drawEllipse(QRectF(0, 0, s, s));

    drawHalo(p, look, s);
    drawHairBack(p, look, s);
    // Shoulders and collar.
    p.setPen(QPen(outline, s * 0.01));
    p.setBrush(altSkin ? look.accent : QColor("#f5f6fa"));
    // The box reaches from 0.80 to 1.20, but only its upper half is drawn, so the flat edge of the
    // shoulders lies exactly on the bottom of the picture.
    p.drawChord(QRectF(s * 0.22, s * 0.80, s * 0.56, s * 0.40), 0, 180 * 16);
    p.setBrush(look.accent);
    p.drawPolygon(QPolygonF({QPointF(s * 0.46, s * 0.82), QPointF(s * 0.54, s * 0.82), QPointF(s * 0.5, s * 0.9)}));
    // Face.
    p.setPen(QPen(outline.lighter(150), s * 0.01));
    p.setBrush(skin);
    p.drawEllipse(QRectF(s * 0.27, s * 0.30, s * 0.46, s * 0.50));
    // Bangs.
    p.setPen(Qt::NoPen);
    p.setBrush(look.hair);
    QPainterPath bangs;
    // The curve rises to y = 0.285 in the middle, just above the top of the face at 0.30, so no
    // skin shows over the hairline. The lines then go back from right to left in a zigzag that
    // forms the strands.
    bangs.moveTo(s * 0.25, s * 0.48);
    bangs.cubicTo(s * 0.22, s * 0.22, s * 0.78, s * 0.22, s * 0.75, s * 0.48);
    bangs.lineTo(s * 0.66, s * 0.40);
    bangs.lineTo(s * 0.60, s * 0.45);
    bangs.lineTo(s * 0.52, s * 0.38);
    bangs.lineTo(s * 0.44, s * 0.45);
    bangs.lineTo(s * 0.36, s * 0.39);
    bangs.closeSubpath();
    p.drawPath(bangs);
    // Hair clip.
    p.setBrush(look.accent);
    p.drawRoundedRect(QRectF(s * 0.63, s * 0.33, s * 0.08, s * 0.03), s * 0.01, s * 0.01);

    // The features follow the bangs because the brows, at y = 0.43, would otherwise be hidden
    // where strands reach down to 0.45.
    drawBrows(p, s, face);
    drawEye(p, look, QPointF(s * 0.38, s * 0.52), s, face, true);
    drawEye(p, look, QPointF(s * 0.62, s * 0.52), s, face, false);
    drawMouth(p, s, face);
    drawExtras(p, look, s, face);
    // Ends painting while the image is still in place; left to its destructor, the painter would
    // close only after the return value was formed.
    p.end();
    return image;
}

// A small palette keeps the shipped pictures light.
bool save(const QImage& image, const QString& path) {
    // The flags pick the nearest palette colour instead of mixing dots, which keeps flat areas
    // even. The drawtool:: prefix is needed, since a bare save here would mean this function and
    // call itself without end.
    return drawtool::save(image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither), path);
}

// A white glyph centred on a coloured disc, with transparent corners like the student pictures.
QImage drawIcon(int size, QColor back, const QString& glyph) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawEllipse(QRectF(0, 0, size, size));
    p.setPen(Qt::white);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    // Set in pixels rather than points so that the glyph does not depend on the screen's
    // resolution: a 128 pixel icon gets a 64 pixel font.
    font.setPixelSize(size / 2);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph);
    p.end();
    return image;
}

// Where a "qrc:/assets/..." address lives below the assets folder.
QString fileFor(const QString& assets, const QString& address) {
    // For example, qrc:/assets/images/a.png becomes images/a.png below the assets folder. Any
    // other address gives a null string, which the callers hand on to save as the path.
    const QString prefix = QStringLiteral("qrc:/assets/");
    return address.startsWith(prefix) ? QDir(assets).filePath(address.mid(prefix.size())) : QString();
}

// Walks the catalogue and draws, for each student with a look, the avatar, the extra skins and the
// gallery, then the fixed icons. Only an unreadable catalogue stops it at once; other failures
// clear ok and the work goes on, so one run reports as many problems as it can.
bool drawAll(const QString& assets) {
    QFile catalogueFile(QDir(assets).filePath(QStringLiteral("students.json")));
    if (!catalogueFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read the catalogue\n");
        return false;
    }
    const QJsonArray students = QJsonDocument::fromJson(catalogueFile.readAll()).array();
    int written = 0;
    bool ok = true;
    for (const QJsonValue value : students) {
        const QJsonObject student = value.toObject();
        const QString avatar = student.value("avatar").toString();
        // An avatar named aki_x.png gives "aki". The underscore is required: without one the whole
        // name, extension included, becomes the key and no look matches.
        const QString stem = QFileInfo(avatar).fileName().section(QLatin1Char('_'), 0, 0);
        const auto look = looks().find(stem);
        if (look == looks().end()) {
            std::fprintf(stderr, "no look for %s\n", qPrintable(stem));
            ok = false;
            continue;
        }
        // The &= operator does not short-circuit, so save still runs after an earlier failure.
        // Writing ok = ok && save(...) would skip every later picture.
        ok &= save(drawStudent(look->second, 128, Face::Default, false), fileFor(assets, avatar));
        ++written;
        const QJsonArray skins = student.value("skinList").toArray();
        // Starts at 1 because entry 0 gets no picture of its own in the alternative colours; the
        // avatar above is the student's base picture. A missing list reads as an empty array and
        // draws nothing.
        for (int i = 1; i < skins.size(); ++i) {
            ok &= save(drawStudent(look->second, 128, Face::Happy, true),
                       fileFor(assets, skins[i].toObject().value("avatar").toString()));
            ++written;
        }
        for (const QJsonValue group : student.value("gallery").toArray())
            for (const QJsonValue image : group.toObject().value("images").toArray()) {
                const QString file = fileFor(assets, image.toString());
                // Takes the number after the last underscore, so a name ending in _10 gives 10 % 8
                // = 2, Relaxed. Text that is not a number reads as 0 and gives the default face.
                // The 8 must match the number of Face values.
                const int number = QFileInfo(file).completeBaseName().section(QLatin1Char('_'), -1).toInt();
                ok &= save(drawStudent(look->second, 192, static_cast<Face>(number % 8), false), file);
                ++written;
            }
    }

    const QString icons = QDir(assets).filePath(QStringLiteral("images/icon"));
    const QString tools = QDir(assets).filePath(QStringLiteral("images/students/_tools"));
    ok &= save(drawIcon(128, QColor("#95a5a6"), QStringLiteral("？")), icons + "/UNKNOWNSTUDENT.png");
    ok &= save(drawIcon(128, QColor("#b2bec3"), QStringLiteral("无")), icons + "/NOAVATAR.png");
    ok &= save(drawIcon(128, QColor("#dfe6e9"), QStringLiteral("✕")), icons + "/IMAGELOST.png");
    ok &= save(drawIcon(128, QColor("#4a90e2"), QStringLiteral("师")), tools + "/teacher.png");
    ok &= save(drawIcon(128, QColor("#636e72"), QStringLiteral("系")), tools + "/system.png");
    ok &= save(drawIcon(128, QColor("#a29bfe"), QStringLiteral("旁")), tools + "/narrator.png");
    ok &= save(drawIcon(128, QColor("#00b894"), QStringLiteral("选")), tools + "/choices.png");
    // Counts the seven icons saved just above; adjust it when adding or removing one.
    written += 7;
    std::printf("%d pictures written\n", written);
    return ok;
}

}  // namespace

int main(int argc, char** argv) { return drawtool::run(argc, argv, drawAll); }
