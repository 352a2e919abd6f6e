/*
 * A single-shot timer holds the whole state: armed means it is running, so its timeout, a first
 * request and a confirming second one each emit armedChanged.
 */
#include "shell/BackToExit.h"

#include "platform/Interaction.h"

#include <QKeySequence>

namespace quillo {

BackToExit::BackToExit(int windowMs, QObject* parent) : QObject(parent) {
    m_window.setSingleShot(true);
    m_window.setInterval(windowMs);
    connect(&m_window, &QTimer::timeout, this, &BackToExit::armedChanged);
}

QVariantList BackToExit::keys() {
    QVariantList out;
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Back))
        out << key.toString(QKeySequence::PortableText);
    return out;
}

bool BackToExit::backRequested() {
    if (m_window.isActive()) {
        // Stopping the timer by hand gives no timeout signal, so armedChanged is emitted here,
        // before exitRequested.
        m_window.stop();
        emit armedChanged();
        emit exitRequested();
        return true;
    }
    interaction().toast(QStringLiteral("再按一次退出应用"));
    m_window.start();
    emit armedChanged();
    return false;
}

}  // namespace quillo
