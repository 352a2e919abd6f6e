// Draws the pictures of the application's frame: the product icon, the start logo, the
// settings banner, the rail and chat tool buttons, the empty-avatar preview and the default
// teacher picture. Same language as the students' pictures: pastel fills, halo rings, round
// shapes, the brown outline; pink and sky blue are the two theme seeds.
//   quillo_draw_shell <repo>/assets

#include "DrawTool.h"

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <functional>

namespace {

// These are built before main runs, which works because parsing a hex colour needs no
// QGuiApplication, unlike the fonts further down. A change reaches several pictures at once: pink,
// for one, colours a typing dot of the mark, a glint and the word in the start logo, the chat rail
// figure and the AI tile.
const QColor pink("#ff89a1");
const QColor pinkSoft("#ffd1dc");
const QColor blue("#5ab4f0");
const QColor blueSoft("#d6efff");
const QColor gold("#ffc83d");
const QColor lilac("#b9a4ff");
const QColor mint("#5fd0b0");
const QColor outline("#4a3b3b");
const QColor skin("#ffe8d9");

// A picture drawn by `draw` (painter, width, height) on a canvas of `fill`.
QImage paint(int width, int height, const std::function<void(QPainter&, double, double)>& draw,
             QColor fill = Qt::transparent) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so the fill must come before any drawing. Pictures
    // saved as JPEG lose their alpha and their clear pixels would turn black, so those pass an
    // opaque `fill`.
    image.fill(fill);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(p, width, height);
    // Painting ends before the image is handed out, so no painter is still active on it when the
    // caller gets it.
    p.end();
    return image;
}

// The halo every student wears: a flat ring seen from the side, with small beads on it.
void halo(QPainter& p, QPointF centre, double width, QColor colour, bool beads = true) {
    // The ring is centred on `centre` and 0.3 times as high as it is wide, which gives the side
    // view. A width of 100 makes a ring of 100 by 30 with a stroke of 8.5, which reaches 4.25
    // beyond the ring on each side.
    const QRectF ring(centre.x() - width / 2, centre.y() - width * 0.15, width, width * 0.3);
    QPen pen(colour, width * 0.085);
    pen.setCapStyle(Qt::RoundCap);
    // Saved and restored so that callers keep their own pen and brush; the banner goes on filling
    // shapes without an outline after its halos.
    p.save();
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    if (beads) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour.lighter(112));
        for (int i = 0; i < 5; ++i) {
            // Five beads 72 degrees apart, starting at 18: 18, 90, 162, 234 and 306. As y grows
            // downwards, the one at 90 sits at the front, lowest point of the ring. Their radius
            // of 0.055 widths exceeds half the stroke, 0.0425, so they stand out from it.
            const double a = M_PI * 2 * i / 5 + M_PI / 10;
            p.drawEllipse(QPointF(ring.center().x() + ring.width() / 2 * std::cos(a),
                                  ring.center().y() + ring.height() / 2 * std::sin(a)),
                          width * 0.055, width * 0.055);
        }
    }
    p.restore();
}

// A four-pointed glint, as around the happy expressions.
void sparkle(QPainter& p, QPointF c, double r, QColor colour) {
    QPainterPath path;
    path.moveTo(c + QPointF(0, -r));
    // Each side runs from one tip to the next with the centre as its control point, which pulls it
    // inwards and leaves the tips sharp. The order is top, right, bottom, left.
    path.quadTo(c, c + QPointF(r, 0));
    path.quadTo(c, c + QPointF(0, r));
    path.quadTo(c, c + QPointF(-r, 0));
    path.quadTo(c, c + QPointF(0, -r));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(path);
    p.restore();
}

// A rounded speech bubble whose tail leaves the lower left (or right) corner.
QPainterPath bubble(const QRectF& body, bool tailLeft = true) {
    // A little under half the height, so the short sides keep a small straight piece instead of
    // becoming half circles.
    const double r = body.height() * 0.42;
    QPainterPath path;
    path.addRoundedRect(body, r, r);
    QPainterPath tail;
    // The tail hangs below `body`, so callers must leave room for a further 0.26 of its height.
    // For a body of 100 by 50 at the origin with the tail left, x is 22, the base runs from 14 to
    // 32 and the tip lies at (10, 63); with the tail right, x is 78 and the tip is at (90, 63).
    const double x = tailLeft ? body.left() + body.width() * 0.22 : body.right() - body.width() * 0.22;
    const double dir = tailLeft ? -1 : 1;
    // The base starts 2 units inside the body so that the two shapes overlap; merely touching,
    // they might not fuse cleanly in the union below.
    tail.moveTo(x - body.width() * 0.08, body.bottom() - 2);
    tail.quadTo(x, body.bottom() + body.height() * 0.12, x + dir * body.width() * 0.12,
                body.bottom() + body.height() * 0.26);
    tail.quadTo(x + body.width() * 0.02, body.bottom() + body.height() * 0.10, x + body.width() * 0.10,
                body.bottom() - 2);
    tail.closeSubpath();
    // The union gives one outline, so a pen stroke runs round body and tail without a line across
    // the joint, and a translucent fill does not darken where they overlap.
    return path.united(tail);
}

// The chat bubble under a halo: the product's mark, drawn into `box`.
void mark(QPainter& p, const QRectF& box, QColor bubbleFill) {
    // Everything is scaled by the width of `box` alone, so it should be square. Within it the body
    // spans 0.34 to 0.78 of the height and the tail reaches down to about 0.89.
    const double s = box.width();
    const QRectF body(box.left() + s * 0.16, box.top() + s * 0.34, s * 0.68, s * 0.44);
    p.save();
    p.setPen(Qt::NoPen);
    // The shadow is the same shape moved down by 0.025 and has to be drawn first, so that only its
    // lower rim shows under the bubble.
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawPath(bubble(body.translated(0, s * 0.025)));
    p.setBrush(bubbleFill);
    p.drawPath(bubble(body));
    // Three typing dots in the theme colours.
    const QColor dots[] = {pink, lilac, blue};
    // The comma makes setting the brush and drawing the dot one statement, so the loop repeats
    // both without braces. The factor i - 1 places the dots left of, on and right of the centre.
    for (int i = 0; i < 3; ++i)
        p.setBrush(dots[i]),
            p.drawEllipse(QPointF(body.center().x() + (i - 1) * s * 0.17, body.center().y()), s * 0.055, s * 0.055);
    p.restore();
    // The ring with its front bead ends at about 0.29 of the box, which keeps it clear of the
    // bubble's top at 0.34.
    halo(p, QPointF(box.center().x(), box.top() + s * 0.2), s * 0.46, gold);
}

// The tile is inset by 0.02 on each side. The mark's box sits 0.02 lower than the tile, which
// balances the halo at its top against the tail below.
QImage productIcon(int size) {
    return paint(size, size, [&](QPainter& p, double s, double) {
        QLinearGradient back(0, 0, s, s);
        back.setColorAt(0, QColor("#ffb3c6"));
        back.setColorAt(1, QColor("#9fd6ff"));
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(s * 0.02, s * 0.02, s * 0.96, s * 0.96), s * 0.24, s * 0.24);
        mark(p, QRectF(s * 0.02, s * 0.04, s * 0.96, s * 0.96), Qt::white);
        sparkle(p, QPointF(s * 0.83, s * 0.22), s * 0.06, Qt::white);
        sparkle(p, QPointF(s * 0.17, s * 0.84), s * 0.04, QColor(255, 255, 255, 200));
    });
}

// All measures are fractions of `size`, so the 300 and 600 pixel versions share one layout. The
// text needs a running QGuiApplication, which drawtool::run creates before it calls the drawing
// code.
QImage startLogo(int size) {
    return paint(size, size, [&](QPainter& p, double s, double) {
        // The gradient's radius of 0.42 is larger than the disc's 0.36, so the rim falls at 0.36 /
        // 0.42, about 0.86. It shows roughly an even mix of the last two colours, never the pure
        // blue.
        QRadialGradient glow(QPointF(s * 0.5, s * 0.42), s * 0.42);
        glow.setColorAt(0, QColor("#fff0f5"));
        glow.setColorAt(0.7, QColor("#ffe1ea"));
        glow.setColorAt(1, QColor("#dcefff"));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(s * 0.5, s * 0.42), s * 0.36, s * 0.36);
        mark(p, QRectF(s * 0.2, s * 0.1, s * 0.6, s * 0.6), Qt::white);
        sparkle(p, QPointF(s * 0.8, s * 0.2), s * 0.035, gold);
        sparkle(p, QPointF(s * 0.18, s * 0.6), s * 0.025, blue);
        sparkle(p, QPointF(s * 0.86, s * 0.56), s * 0.02, pink);

        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(qRound(s * 0.12));
        font.setWeight(QFont::Black);
        p.setFont(font);
        const QRectF line(0, s * 0.8, s, s * 0.16);
        const QString word = QStringLiteral("Quillo"), tag = QStringLiteral("-AI");
        const QFontMetricsF metrics(font);
        // Both parts are measured together to centre them as one line, then the tag starts where
        // the word's advance ends. If the whole were 120 wide on a 300 picture and the word 80,
        // the word would start at 90 and the tag at 170. As it is measured, a substituted font
        // stays centred too.
        const double left = (s - metrics.horizontalAdvance(word + tag)) / 2;
        p.setPen(pink);
        p.drawText(QRectF(left, line.top(), s, line.height()), Qt::AlignLeft | Qt::AlignVCenter, word);
        p.setPen(blue);
        p.drawText(QRectF(left + metrics.horizontalAdvance(word), line.top(), s, line.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, tag);
    });
}

// Wide and shallow: the page crops it to a band about a sixth as high as it is wide, so what
// matters sits around the middle line. The left third stays plain and deep enough for the
// white account text laid over it.
QImage banner(int width, int height) {
    return paint(
        width, height,
        [&](QPainter& p, double w, double h) {
            // The gradient runs mostly sideways with a slight slope, since its end lies at the
            // full width but only 0.4 of the height.
            QLinearGradient sky(0, 0, w, h * 0.4);
            sky.setColorAt(0, QColor("#ec6f93"));
            sky.setColorAt(0.45, QColor("#f59ab5"));
            sky.setColorAt(1, QColor("#7cc2f2"));
            p.fillRect(QRectF(0, 0, w, h), sky);
            // Clouds drift on the right; each is one shape, so its puffs do not show through each other.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 90));
            QPainterPath cloud;
            // The default odd-even rule would punch holes where two puffs overlap; winding fill
            // keeps those areas solid. The last puff reaches 1.04 of the width and is cut off by
            // the picture's edge.
            cloud.setFillRule(Qt::WindingFill);
            for (const QRectF& puff :
                 {QRectF(w * 0.62, h * 0.58, w * 0.22, h * 0.26), QRectF(w * 0.7, h * 0.46, w * 0.14, h * 0.3),
                  QRectF(w * 0.78, h * 0.5, w * 0.14, h * 0.26), QRectF(w * 0.84, h * 0.6, w * 0.2, h * 0.24)})
                cloud.addEllipse(puff);
            p.drawPath(cloud.simplified());
            QPainterPath wisp;
            wisp.setFillRule(Qt::WindingFill);
            wisp.addEllipse(QRectF(w * 0.48, h * 0.2, w * 0.12, h * 0.12));
            wisp.addEllipse(QRectF(w * 0.53, h * 0.16, w * 0.08, h * 0.12));
            p.drawPath(wisp.simplified());
            // Big faint halos behind, a bright one in front.
            halo(p, QPointF(w * 0.9, h * 0.32), w * 0.16, QColor(255, 255, 255, 70), false);
            halo(p, QPointF(w * 0.55, h * 0.72), w * 0.1, QColor(255, 255, 255, 60), false);
            halo(p, QPointF(w * 0.76, h * 0.42), w * 0.07, gold);
            // Chat bubbles floating up the middle.
            const struct {
                // x and y give the body's top left corner as fractions of width and height, but
                // size is a fraction of the width alone. On 1600 by 480 the first bubble starts at
                // (960, 211.2) and measures 112 by 61.6.
                double x, y, size;
                QColor fill;
                bool left;
            } bubbles[] = {{0.6, 0.44, 0.07, Qt::white, true},
                           {0.68, 0.52, 0.05, QColor("#fff4c2"), false},
                           {0.84, 0.44, 0.06, QColor("#e3f3ff"), true}};
            for (const auto& b : bubbles) {
                const QRectF body(w * b.x, h * b.y, w * b.size, w * b.size * 0.55);
                // Shadow, bubble and dots are painted in this order for each bubble in turn, so a
                // later bubble would cover an earlier one completely where they met. No pen is
                // set, as the halos above put the painter's state back.
                p.setBrush(QColor(0, 0, 0, 25));
                p.drawPath(bubble(body.translated(0, h * 0.012), b.left));
                p.setBrush(b.fill);
                p.drawPath(bubble(body, b.left));
                p.setBrush(QColor(0, 0, 0, 40));
                for (int i = 0; i < 3; ++i)
                    p.drawEllipse(QPointF(body.center().x() + (i - 1) * body.width() * 0.22, body.center().y()),
                                  body.height() * 0.09, body.height() * 0.09);
            }
            for (const QPointF& c : {QPointF(w * 0.52, h * 0.38), QPointF(w * 0.95, h * 0.62),
                                     QPointF(w * 0.72, h * 0.3), QPointF(w * 0.64, h * 0.66)})
                sparkle(p, c, h * 0.045, QColor(255, 255, 255, 220));
        },
        Qt::white);
}

// Rail button for the chat list: a student with her halo and a speech bubble.
QImage railChats(int size) {
    return paint(size, size, [&](QPainter& p, double s, double) {
        p.setPen(Qt::NoPen);
        p.setBrush(pink);
        p.drawEllipse(QRectF(s * 0.2, s * 0.26, s * 0.42, s * 0.42));
        // Angles count in sixteenths of a degree, so this is the upper half of the ellipse, closed
        // by a flat edge. The rectangle runs past the picture's bottom, but the half drawn ends at
        // 0.7 + 0.28 = 0.98.
        p.drawChord(QRectF(s * 0.08, s * 0.7, s * 0.66, s * 0.56), 0, 180 * 16);
        halo(p, QPointF(s * 0.41, s * 0.16), s * 0.36, gold, false);
        const QRectF body(s * 0.56, s * 0.5, s * 0.38, s * 0.26);
        // The bubble overlaps the figure, and the white rim separates the two. It must therefore
        // be drawn after the figure.
        p.setPen(QPen(Qt::white, s * 0.04));
        p.setBrush(blue);
        p.drawPath(bubble(body, false));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(body.center().x() + (i - 1) * s * 0.09, body.center().y()), s * 0.028, s * 0.028);
    });
}

// Rail button for the settings: a gear wearing a halo.
QImage railSettings(int size) {
    return paint(size, size, [&](QPainter& p, double s, double) {
        const QPointF c(s * 0.5, s * 0.58);
        QPainterPath gear;
        const int teeth = 8;
        // Sixteen steps of 22.5 degrees alternate between tooth (even i, radius 0.36) and gap (odd
        // i, radius 0.28). Step 0 draws the outer edge from 0 to 22.5 degrees; step 1 first drops
        // to 0.28 at 22.5, which makes the tooth's side, then goes on to 45.
        for (int i = 0; i < teeth * 2; ++i) {
            const double a0 = M_PI * i / teeth, a1 = M_PI * (i + 1) / teeth;
            const double r = (i % 2 ? 0.28 : 0.36) * s;
            const QPointF from(c.x() + r * std::cos(a0), c.y() + r * std::sin(a0));
            // Only the first point may start the path; a moveTo at a later step would split the
            // gear into separate pieces.
            i ? gear.lineTo(from) : gear.moveTo(from);
            gear.lineTo(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1));
        }
        // Joins the last gap at 360 degrees to the first tooth, which draws the one side the loop
        // leaves out.
        gear.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(c, s * 0.12, s * 0.12);
        p.setPen(QPen(blue.darker(115), s * 0.03, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(blue);
        // Subtracting the hole leaves it transparent and lets the pen outline its edge as well.
        p.drawPath(gear.subtracted(hole));
        halo(p, QPointF(s * 0.5, s * 0.12), s * 0.42, gold, false);
    });
}

// The chat tools share one tile: a rounded square in a soft colour with a white sign on it.
QImage toolTile(int size, QColor fill, const std::function<void(QPainter&, double)>& sign) {
    return paint(size, size, [&](QPainter& p, double s, double) {
        QLinearGradient back(0, 0, 0, s);
        back.setColorAt(0, fill.lighter(112));
        back.setColorAt(1, fill);
        p.setPen(Qt::NoPen);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.26, s * 0.26);
        // `sign` starts with a thick white pen and no brush, so its paths come out as outlines; a
        // sign that wants filled shapes must set its own brush.
        p.setPen(QPen(Qt::white, s * 0.075, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        sign(p, s);
    });
}

// The letters take the pen's colour. Their box runs from 0.08 to 0.94, so they sit just below the
// middle, leaving room for the halo that is drawn over them last.
QImage aiButton(int size) {
    return toolTile(size, pink, [](QPainter& p, double s) {
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(qRound(s * 0.4));
        font.setWeight(QFont::Black);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, s * 0.08, s, s * 0.86), Qt::AlignCenter, QStringLiteral("AI"));
        sparkle(p, QPointF(s * 0.78, s * 0.24), s * 0.1, Qt::white);
        halo(p, QPointF(s * 0.5, s * 0.2), s * 0.34, QColor("#fff3b0"), false);
    });
}

// Uses the tile's pen as it is. The arrow's tip at 0.62 is level with the tray's rims and stays
// clear of its floor at 0.76, even with strokes 0.075 thick.
QImage saveButton(int size) {
    return toolTile(size, blue, [](QPainter& p, double s) {
        // An arrow down into a tray.
        p.drawLine(QPointF(s * 0.5, s * 0.22), QPointF(s * 0.5, s * 0.6));
        p.drawPolyline(
            QPolygonF({QPointF(s * 0.34, s * 0.46), QPointF(s * 0.5, s * 0.62), QPointF(s * 0.66, s * 0.46)}));
        p.drawPolyline(QPolygonF({QPointF(s * 0.24, s * 0.62), QPointF(s * 0.24, s * 0.76), QPointF(s * 0.76, s * 0.76),
                                  QPointF(s * 0.76, s * 0.62)}));
    });
}

// The folder stays an outline because the tile has switched the brush off. The plus is centred at
// (0.5, 0.55), near the middle of the folder's body, which spans 0.37 to 0.72.
QImage groupAddButton(int size) {
    return toolTile(size, mint, [](QPainter& p, double s) {
        // A folder with a plus.
        QPainterPath folder;
        folder.moveTo(s * 0.2, s * 0.72);
        folder.lineTo(s * 0.2, s * 0.3);
        folder.lineTo(s * 0.4, s * 0.3);
        folder.lineTo(s * 0.46, s * 0.37);
        folder.lineTo(s * 0.8, s * 0.37);
        folder.lineTo(s * 0.8, s * 0.72);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(s * 0.5, s * 0.45), QPointF(s * 0.5, s * 0.65));
        p.drawLine(QPointF(s * 0.4, s * 0.55), QPointF(s * 0.6, s * 0.55));
    });
}

// The preview shown while no avatar is chosen: a dashed circle with an upload arrow.
QImage noUpload(int size) {
    return paint(
        size, size,
        [&](QPainter& p, double s, double) {
            // Dashes are measured in pen widths, so the pattern scales with the picture.
            QPen dashed(QColor("#c9bfd0"), s * 0.025, Qt::DashLine, Qt::RoundCap);
            p.setPen(dashed);
            p.setBrush(QColor("#fdfbff"));
            p.drawEllipse(QPointF(s * 0.5, s * 0.52), s * 0.36, s * 0.36);
            halo(p, QPointF(s * 0.5, s * 0.12), s * 0.3, QColor("#e6dcef"), false);
            QPen arrow(QColor("#a99bb5"), s * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(arrow);
            p.drawLine(QPointF(s * 0.5, s * 0.66), QPointF(s * 0.5, s * 0.38));
            p.drawPolyline(
                QPolygonF({QPointF(s * 0.38, s * 0.49), QPointF(s * 0.5, s * 0.37), QPointF(s * 0.62, s * 0.49)}));
            p.drawLine(QPointF(s * 0.36, s * 0.72), QPointF(s * 0.64, s * 0.72));
        },
        QColor("#f6f3f7"));
}

// The teacher has no halo: dark hair, a shirt and a blue tie, a calm smile.
QImage teacher(int size) {
    return paint(size, size, [&](QPainter& p, double s, double) {
        p.setPen(Qt::NoPen);
        p.setBrush(blueSoft);
        p.drawEllipse(QRectF(0, 0, s, s));
        // Everything from here on is clipped to the disc; otherwise the lower corners of the suit,
        // whose flat edge lies on the picture's bottom, would stick out of it. The lambda is
        // called on the spot to build the path.
        p.setClipPath([&] {
            QPainterPath round;
            round.addEllipse(QRectF(0, 0, s, s));
            return round;
        }());
        // Suit, shirt and tie.
        p.setPen(QPen(outline, s * 0.01));
        p.setBrush(QColor("#3d4f6e"));
        p.drawChord(QRectF(s * 0.14, s * 0.74, s * 0.72, s * 0.52), 0, 180 * 16);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(s * 0.4, s * 0.76), QPointF(s * 0.6, s * 0.76), QPointF(s * 0.5, s * 0.96)}));
        p.setBrush(blue);
        p.drawPolygon(QPolygonF({QPointF(s * 0.47, s * 0.78), QPointF(s * 0.53, s * 0.78), QPointF(s * 0.55, s * 0.93),
                                 QPointF(s * 0.5, s * 0.98), QPointF(s * 0.45, s * 0.93)}));
        // Face and hair.
        p.setPen(QPen(outline.lighter(150), s * 0.01));
        p.setBrush(skin);
        p.drawEllipse(QRectF(s * 0.29, s * 0.26, s * 0.42, s * 0.48));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#3b3440"));
        QPainterPath hair;
        // Runs from the left temple over the crown to the right one, then back along the fringe.
        // It is drawn after the face so that it covers the forehead.
        hair.moveTo(s * 0.27, s * 0.46);
        hair.cubicTo(s * 0.22, s * 0.14, s * 0.78, s * 0.14, s * 0.73, s * 0.46);
        hair.lineTo(s * 0.68, s * 0.36);
        hair.quadTo(s * 0.5, s * 0.4, s * 0.38, s * 0.32);
        hair.lineTo(s * 0.32, s * 0.42);
        hair.closeSubpath();
        p.drawPath(hair);
        QPen line(outline, s * 0.016);
        line.setCapStyle(Qt::RoundCap);
        p.setPen(line);
        p.setBrush(Qt::NoBrush);
        // Arcs run anticlockwise in sixteenths of a degree: 20 to 160 degrees is the upper part of
        // the ellipse, giving eyes closed in a smile.
        for (double x : {0.4, 0.6}) p.drawArc(QRectF(s * (x - 0.05), s * 0.48, s * 0.1, s * 0.06), 20 * 16, 140 * 16);
        // From 200 to 340 degrees is the lower part, so the mouth curves upwards at its ends.
        p.drawArc(QRectF(s * 0.45, s * 0.58, s * 0.1, s * 0.06), 200 * 16, 140 * 16);
    });
}

}  // namespace

// Exits with 0 when every picture was written, 1 when one failed and 2 when no folder is given.
int main(int argc, char** argv) {
    return drawtool::run(argc, argv, [](const QString& assets) {
        // The whole table is drawn before the first file is written, and a failed write does not
        // stop the ones after it. The suffix chooses the format, so a picture changed to .jpg also
        // needs an opaque canvas from paint.
        return drawtool::saveAll(assets, {
                                             {"icon/quillo.png", productIcon(256)},
                                             // Shown at 300 × 300; the companion at twice that is read on
                                             // high-density screens.
                                             {"icon/start_logo.png", startLogo(300)},
                                             {"icon/start_logo@2x.png", startLogo(600)},
                                             {"icon/banner.jpg", banner(1600, 480)},
                                             {"icon/home_person.png", railChats(128)},
                                             {"icon/home_mes.png", railSettings(128)},
                                             {"icon/DISUPLOAD.jpg", noUpload(160)},
                                             {"icon/SENSEI.png", teacher(256)},
                                             {"chattools/ai_btn.png", aiButton(128)},
                                             {"chattools/save_btn.png", saveButton(128)},
                                             {"chattools/group_add_btn.png", groupAddButton(128)},
                                         });
    });
}
