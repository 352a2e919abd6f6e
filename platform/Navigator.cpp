#include "platform/Navigator.h"

#include <QMetaObject>

#include <algorithm>

namespace quillo {

Navigator::Navigator(QObject* parent) : QObject(parent) {}

void Navigator::setPageDepth(int depth) {
    // Zero or less counts as 1, the root page, which popPage refuses to leave.
    depth = std::max(depth, 1);
    if (depth == m_pageDepth) return;
    m_pageDepth = depth;
    emit routesChanged();
}

int Navigator::dialogCount() const {
    return static_cast<int>(
        std::count_if(m_dialogs.begin(), m_dialogs.end(), [](const OpenDialog& d) { return !d.dialog.isNull(); }));
}

bool Navigator::canGoBack() const {
    // Destroyed dialogs are skipped rather than erased in this const method, so the topmost live
    // one decides, as in back().
    for (auto it = m_dialogs.rbegin(); it != m_dialogs.rend(); ++it) {
        if (it->dialog) return it->closable;
    }
    return m_pageDepth > 1;
}

void Navigator::dialogOpened(QObject* dialog, bool closable) {
    if (!dialog) return;
    // Opening again moves it to the top: it is drawn above the others now.
    std::erase_if(m_dialogs, [dialog](const OpenDialog& d) { return d.dialog == dialog; });
    m_dialogs.push_back({dialog, closable});
    // A dialog destroyed while open (its page went away) must not block back.
    connect(dialog, &QObject::destroyed, this, &Navigator::pruneDestroyed, Qt::UniqueConnection);
    emit routesChanged();
}

void Navigator::dialogClosed(QObject* dialog) {
    const auto removed =
        std::erase_if(m_dialogs, [dialog](const OpenDialog& d) { return d.dialog == dialog || d.dialog.isNull(); });
    if (removed > 0) emit routesChanged();
}

void Navigator::pruneDestroyed() {
    const auto removed = std::erase_if(m_dialogs, [](const OpenDialog& d) { return d.dialog.isNull(); });
    if (removed > 0) emit routesChanged();
}

bool Navigator::back() {
    pruneDestroyed();
    if (!m_dialogs.empty()) {
        // A topmost dialog that is not closable blocks back entirely, even with closable ones
        // beneath it.
        if (!m_dialogs.back().closable) return false;
        return dismiss(m_dialogs.size() - 1);
    }
    return popPage();
}

bool Navigator::closeTopRoute() {
    pruneDestroyed();
    // Unlike back(), this passes over dialogs that are not closable: with a closable one at index
    // 0 and a non-closable one at 1, index 0 is dismissed.
    for (std::size_t i = m_dialogs.size(); i-- > 0;) {
        if (m_dialogs[i].closable) return dismiss(i);
    }
    return popPage();
}

void Navigator::navigate(const QString& route, const QVariantMap& args) { emit routeRequested(route, args); }

bool Navigator::dismiss(std::size_t index) {
    QPointer<QObject> dialog = m_dialogs[index].dialog;
    // Forgotten before it is asked to close, so a second Escape during its exit animation
    // goes to the route below instead of dismissing it twice.
    m_dialogs.erase(m_dialogs.begin() + static_cast<std::ptrdiff_t>(index));
    emit routesChanged();
    const QMetaObject* meta = dialog->metaObject();
    // reject() is preferred; close() serves objects without it.
    const char* method = meta->indexOfMethod("reject()") >= 0 ? "reject" : "close";
    if (!QMetaObject::invokeMethod(dialog, method)) {
        qWarning("Navigator: %s has neither reject() nor close()", meta->className());
    }
    return true;
}

bool Navigator::popPage() {
    if (m_pageDepth <= 1) return false;
    // m_pageDepth stays unchanged here until setPageDepth reports the result.
    emit popPageRequested();
    return true;
}

void Navigator::setWideLayout(bool wide) {
    if (m_wideLayout == wide) return;
    m_wideLayout = wide;
    // The narrow home has no pane; a wide home made later starts with an empty one.
    if (!wide) setPane(QString(), QString());
    emit wideLayoutChanged();
}

void Navigator::setPane(const QString& route, const QString& chatTileUID) {
    if (m_paneRoute == route && m_paneChat == chatTileUID) return;
    m_paneRoute = route;
    m_paneChat = chatTileUID;
    emit paneChanged();
}

void Navigator::closeChat(const QString& chatTileUID) {
    if (chatTileUID.isEmpty() || m_paneChat != chatTileUID) return;
    setPane(QString(), QString());
    emit paneCleared();
}

}  // namespace quillo
