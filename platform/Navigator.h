#pragma once

#include "platform/QmlSingletons.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace quillo {

// Knows the open routes: the pages on the application's page stack and the modal dialogs
// open above them. The Escape key goes back through it.
//
// The QML layer only reports: a dialog calls dialogOpened/dialogClosed from its
// opened/closed signals, and the page stack keeps pageDepth equal to its depth and pops when
// popPageRequested fires. Dialogs are dismissed through their own reject() (a Dialog, which
// then reports "no") or, lacking one, close().
class Navigator : public QObject, public ProvidedSingleton<Navigator> {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int pageDepth READ pageDepth WRITE setPageDepth NOTIFY routesChanged)
    Q_PROPERTY(int dialogCount READ dialogCount NOTIFY routesChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY routesChanged)
    // Which home frames the routes: the wide one has a right-hand pane for the routes the route
    // table places there. Set by the home that is shown.
    Q_PROPERTY(bool wideLayout READ wideLayout WRITE setWideLayout NOTIFY wideLayoutChanged)
    // What the wide home's right-hand pane shows: its route, and the chat a chat screen there
    // belongs to ("" for any other screen). Both "" while the pane is empty and in the narrow
    // layout, which has no pane. The chat list marks the chat in paneChat as the open one.
    Q_PROPERTY(QString paneRoute READ paneRoute NOTIFY paneChanged)
    Q_PROPERTY(QString paneChat READ paneChat NOTIFY paneChanged)

public:
    // No default argument: QML must take the shared instance from create(), not build its own.
    explicit Navigator(QObject* parent);

    int pageDepth() const { return m_pageDepth; }
    void setPageDepth(int depth);
    int dialogCount() const;
    bool canGoBack() const;
    bool wideLayout() const { return m_wideLayout; }
    void setWideLayout(bool wide);
    QString paneRoute() const { return m_paneRoute; }
    QString paneChat() const { return m_paneChat; }

    // The router has put this route in the pane, with the chat it belongs to (or "").
    void setPane(const QString& route, const QString& chatTileUID);
    // The chat is gone: a pane that shows it is emptied (paneCleared asks the home to).
    void closeChat(const QString& chatTileUID);

    // A dialog that is not closable (busy overlay, progress dialog) still counts as the
    // topmost route: back does nothing while it is shown.
    Q_INVOKABLE void dialogOpened(QObject* dialog, bool closable = true);
    Q_INVOKABLE void dialogClosed(QObject* dialog);

    // Closes the topmost route, a dialog before any page, and returns true. At the root, or
    // while the topmost dialog is not closable, does nothing and returns false.
    Q_INVOKABLE bool back();

    // For flows that close the page or dialog they run in: skips the busy overlay and the
    // progress dialog, which are not routes a flow runs in.
    Q_INVOKABLE bool closeTopRoute();

    // Asks the shell to show a named page.
    Q_INVOKABLE void navigate(const QString& route, const QVariantMap& args = {});

signals:
    void routesChanged();
    void wideLayoutChanged();
    void paneChanged();
    void paneCleared();
    void popPageRequested();
    void routeRequested(const QString& route, const QVariantMap& args);

private:
    struct OpenDialog {
        QPointer<QObject> dialog;
        bool closable = true;
    };

    void pruneDestroyed();
    bool dismiss(std::size_t index);
    bool popPage();

    std::vector<OpenDialog> m_dialogs;  // bottom to top
    int m_pageDepth = 1;
    bool m_wideLayout = false;
    QString m_paneRoute;
    QString m_paneChat;
};

}  // namespace quillo
