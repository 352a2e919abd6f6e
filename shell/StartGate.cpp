/*
 * Controls leaving the start gate. Each flow first passes mayLeave, which asks only while the
 * catalogue is not loaded, then emits replaceRequested for the page stack. Flows suspend while the
 * user decides, so loading can finish in between; m_homeShown records that the home has already
 * taken over.
 */
#include "shell/StartGate.h"

#include "platform/Interaction.h"
#include "store/AppSettings.h"
#include "students/StudentCatalogue.h"

#include <qcoro/qcorotimer.h>

namespace quillo {

StartGate::StartGate(StudentCatalogue& catalogue, AppSettings& settings, QObject* parent)
    : QObject(parent), m_catalogue(catalogue), m_settings(settings) {
    // The catalogue signals 300 ms after the loaded flag is set, also when the user has
    // meanwhile left the gate for the settings or rescue page.
    connect(&m_catalogue, &StudentCatalogue::startGateMayLeave, this, &StartGate::moveToHome);
}

// The warning is a reference held across the await, so callers keep the string alive as a local of
// their own coroutine.
QCoro::Task<bool> StartGate::mayLeave(const QString& warning) {
    if (m_catalogue.isLoaded()) co_return true;
    const bool yes = co_await interaction().confirm(QStringLiteral("警告"), warning);
    if (yes && !m_forcedEntry) {
        m_forcedEntry = true;
        emit changed();
    }
    co_return yes;
}

QCoro::Task<void> StartGate::rescueFlow() {
    const QString warning = QStringLiteral("急救模式下将进入消息备份界面，可进行备份消息");
    const bool leave = co_await mayLeave(warning);
    if (!leave) co_return;
    // The home may have appeared while the question was open; replacing it now would throw the
    // user out of it.
    if (!m_homeShown) emit replaceRequested(QString::fromLatin1(rescueRoute));
}

QCoro::Task<void> StartGate::settingsFlow() {
    const QString warning = QStringLiteral("进入设置页面可关闭部分配置导致的报错问题");
    const bool leave = co_await mayLeave(warning);
    if (!leave) co_return;
    if (!m_homeShown) emit replaceRequested(QString::fromLatin1(settingsRoute));
}

QCoro::Task<void> StartGate::forceEnterFlow() {
    const QString warning =
        QStringLiteral("当前所有数据暂未加载成功，是否继续进入？（可能会造成消息和自定义学生等文件的丢失）");
    const bool leave = co_await mayLeave(warning);
    if (!leave) co_return;
    QTimer delay;
    delay.setSingleShot(true);
    delay.start(m_entryDelay);
    co_await delay;
    moveToHome();
}

// Reached from both the catalogue's signal and forceEnterFlow; the first call wins. The flag is
// set before the signals, so a handler calling back in returns at once.
void StartGate::moveToHome() {
    if (m_homeShown) return;
    m_homeShown = true;
    emit changed();
    emit replaceRequested(homeRoute());
}

QString StartGate::homeRoute() const {
    return QString::fromLatin1(m_settings.applyLandscape() ? wideHomeRoute : narrowHomeRoute);
}

}  // namespace quillo
