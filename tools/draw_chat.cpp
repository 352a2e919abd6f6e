// Draws the pictures of the message views: the bubble arrows (white, tinted by the views with the
// bubble colour of the chat style, so one shape serves every colour) and the head and tail of
// the reply-choice block.
//   quillo_draw_chat <repo>/assets

#include "DrawTool.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// The strip colour of the reply choices; head and tail continue it.
const QColor replyStrip(226, 237, 239);
const QColor replyAccent(74, 138, 203);

QImage paint(int width, int height, const std::function<void(QPainter&, double, double)>& draw) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, width, height);
    p.end();
    return image;
}

// A bubble's tail: a soft triangle whose base stands against the bubble and whose tip points
// away from it, slightly downwards like a speech tail. The views draw it 20 wide at the height
// of the first line, so the picture is drawn at twice that and its base fills the full edge.
QImage arrow(int size, bool pointsLeft) {
    return paint(size, size, [&](QPainter& p, double w, double h) {
        QPainterPath path;
        const double base = pointsLeft ? w : 0, tip = pointsLeft ? w * 0.08 : w * 0.92;
        path.moveTo(base, h * 0.12);
        path.cubicTo(base + (tip - base) * 0.45, h * 0.22, tip, h * 0.38, tip, h * 0.5);
        path.cubicTo(base + (tip - base) * 0.55, h * 0.56, base + (tip - base) * 0.3, h * 0.7, base, h * 0.84);
        path.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(path);
    });
}

// Head of the reply-choice block: a title band with a rounded top, a pencil mark and two dots;
// it ends in the strip colour so the strips below continue it without a seam.
QImage replyHead(int width, int height) {
    return paint(width, height, [&](QPainter& p, double w, double h) {
        const double r = h * 0.32;
        QPainterPath band;
        band.moveTo(0, h);
        band.lineTo(0, r);
        band.quadTo(0, 0, r, 0);
        band.lineTo(w - r, 0);
        band.quadTo(w, 0, w, r);
        band.lineTo(w, h);
        band.closeSubpath();
        QLinearGradient fill(0, 0, 0, h);
        fill.setColorAt(0, replyAccent.lighter(125));
        fill.setColorAt(0.55, replyAccent.lighter(150));
        fill.setColorAt(1, replyStrip);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPath(band);
        // The thin side lines the strips carry start here.
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(0.5, h * 0.55), QPointF(0.5, h));
        p.drawLine(QPointF(w - 0.5, h * 0.55), QPointF(w - 0.5, h));
        // A pencil on the left: the teacher writes the answer.
        p.save();
        p.translate(h * 0.55, h * 0.36);
        p.rotate(-40);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(-h * 0.05, -h * 0.2, h * 0.1, h * 0.34), h * 0.02, h * 0.02);
        QPainterPath point;
        point.moveTo(-h * 0.05, h * 0.14);
        point.lineTo(h * 0.05, h * 0.14);
        point.lineTo(0, h * 0.24);
        point.closeSubpath();
        p.drawPath(point);
        p.restore();
        // A line that stands for the title, and two dots at the right.
        p.setPen(QPen(QColor(255, 255, 255, 220), h * 0.07, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(h * 0.95, h * 0.36), QPointF(w * 0.55, h * 0.36));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        for (int i = 0; i < 2; ++i) p.drawEllipse(QPointF(w - h * (0.5 + 0.3 * i), h * 0.36), h * 0.06, h * 0.06);
    });
}

// Tail of the block: the strip colour closing in a rounded bottom with a thin accent line.
QImage replyTail(int width, int height) {
    return paint(width, height, [&](QPainter& p, double w, double h) {
        const double r = h * 0.6;
        QPainterPath body;
        body.moveTo(0, 0);
        body.lineTo(w, 0);
        body.lineTo(w, h - r);
        body.quadTo(w, h, w - r, h);
        body.lineTo(r, h);
        body.quadTo(0, h, 0, h - r);
        body.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(replyStrip);
        p.drawPath(body);
        // The strips' thin side lines run on round the bottom; the top stays open towards them.
        QPainterPath outline;
        outline.moveTo(0.5, 0);
        outline.lineTo(0.5, h - r);
        outline.quadTo(0.5, h - 0.5, r, h - 0.5);
        outline.lineTo(w - r, h - 0.5);
        outline.quadTo(w - 0.5, h - 0.5, w - 0.5, h - r);
        outline.lineTo(w - 0.5, 0);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(outline);
        p.setPen(QPen(replyAccent.lighter(130), h * 0.14, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(w * 0.38, h * 0.45), QPointF(w * 0.62, h * 0.45));
    });
}

}  // namespace

int main(int argc, char** argv) {
    return drawtool::run(argc, argv, [](const QString& assets) {
        return drawtool::saveAll(assets, {
                                             {"chatres/arrow_left.webp", arrow(40, true)},
                                             {"chatres/arrow_right.webp", arrow(40, false)},
                                             {"chatres/arrow_teacher.webp", arrow(40, false)},
                                             // Shown 280 wide; drawn at twice that for sharp high-density screens.
                                             {"chattools/reply_head.png", replyHead(560, 96)},
                                             {"chattools/reply_tail.png", replyTail(560, 32)},
                                         });
    });
}
