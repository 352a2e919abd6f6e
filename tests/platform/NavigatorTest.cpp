#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "platform/Navigator.h"

namespace {

using quillo::Navigator;

// Stands in for a QML Dialog (has reject) or a plain Popup (close only).
class FakeDialog : public QObject {
    Q_OBJECT
public:
    // Kept in the base class so both kinds can be checked alike; on a plain FakeDialog it stays 0.
    int rejects = 0;
    int closes = 0;
    // Q_INVOKABLE puts the method into the meta-object, so it can be called by name on a QObject
    // whose class is known only here.
    Q_INVOKABLE void close() { ++closes; }
};

// Offers both methods, close() being inherited, so a test can tell which one is preferred.
class FakeRejectableDialog : public FakeDialog {
    Q_OBJECT
public:
    Q_INVOKABLE void reject() { ++rejects; }
};

// The page stack as the shell wires it: pageDepth follows the stack, pops on request.
struct Pages {
    // The lambda keeps `this` while the connection lives as long as the navigator, so a Pages must
    // stay alive and in place while pops can be requested.
    explicit Pages(Navigator& navigator, int depth) : navigator(navigator) {
        navigator.setPageDepth(depth);
        // Runs directly inside the emit, so the depth is already lowered when the emitting call
        // goes on.
        QObject::connect(&navigator, &Navigator::popPageRequested, &navigator, [this] {
            ++pops;
            this->navigator.setPageDepth(this->navigator.pageDepth() - 1);
        });
    }
    Navigator& navigator;
    int pops = 0;
};

TEST(Navigator, BackAtRootDoesNothing) {
    Navigator navigator{nullptr};
    Pages pages(navigator, 1);
    EXPECT_FALSE(navigator.canGoBack());
    EXPECT_FALSE(navigator.back());
    EXPECT_EQ(pages.pops, 0);
    EXPECT_EQ(navigator.pageDepth(), 1);
}

// The depth goes 3, 2, 1; the third call finds the root and must not request a pop.
TEST(Navigator, BackPopsPagesDownToTheRoot) {
    Navigator navigator{nullptr};
    Pages pages(navigator, 3);
    EXPECT_TRUE(navigator.canGoBack());
    EXPECT_TRUE(navigator.back());
    EXPECT_TRUE(navigator.back());
    EXPECT_FALSE(navigator.canGoBack());
    EXPECT_FALSE(navigator.back());
    EXPECT_EQ(pages.pops, 2);
    EXPECT_EQ(navigator.pageDepth(), 1);
}

TEST(Navigator, BackClosesTheTopmostDialogBeforeAnyPage) {
    Navigator navigator{nullptr};
    Pages pages(navigator, 2);
    FakeRejectableDialog lower;
    FakeRejectableDialog upper;
    navigator.dialogOpened(&lower);
    navigator.dialogOpened(&upper);
    EXPECT_EQ(navigator.dialogCount(), 2);

    // The fake counts the reject but reports nothing, so back() itself has to drop the dialog from
    // the routes.
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(upper.rejects, 1);
    EXPECT_EQ(lower.rejects, 0);
    EXPECT_EQ(pages.pops, 0);
    // The dialog reports its close later, after its exit animation; that changes nothing now.
    navigator.dialogClosed(&upper);

    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(lower.rejects, 1);
    EXPECT_EQ(pages.pops, 0);

    // No close was ever reported for `lower`, yet it must not catch this call.
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(pages.pops, 1);
    EXPECT_FALSE(navigator.back());
    EXPECT_EQ(upper.rejects + lower.rejects, 2);
}

TEST(Navigator, DismissesThroughRejectWhenThereIsOneElseClose) {
    // reject() is what makes a Dialog answer "no"; a plain popup only closes.
    Navigator navigator{nullptr};
    FakeRejectableDialog dialog;
    FakeDialog popup;
    navigator.dialogOpened(&popup);
    navigator.dialogOpened(&dialog);
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(dialog.rejects, 1);
    EXPECT_EQ(dialog.closes, 0);
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(popup.closes, 1);
    EXPECT_FALSE(navigator.back());
}

// A second report for an open dialog moves it instead of adding it: first, second becomes second,
// first, and the count stays 2.
TEST(Navigator, ReopeningADialogBringsItToTheTop) {
    Navigator navigator{nullptr};
    FakeDialog first;
    FakeDialog second;
    navigator.dialogOpened(&first);
    navigator.dialogOpened(&second);
    navigator.dialogOpened(&first);
    EXPECT_EQ(navigator.dialogCount(), 2);
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(first.closes, 1);
    EXPECT_EQ(second.closes, 0);
}

TEST(Navigator, DialogClosedByItselfIsNoLongerARoute) {
    Navigator navigator{nullptr};
    Pages pages(navigator, 2);
    FakeDialog dialog;
    navigator.dialogOpened(&dialog);
    navigator.dialogClosed(&dialog);
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(dialog.closes, 0);
    EXPECT_EQ(pages.pops, 1);
}

TEST(Navigator, NonClosableDialogOnTopBlocksBackUntilItCloses) {
    Navigator navigator{nullptr};
    Pages pages(navigator, 2);
    FakeRejectableDialog confirm;
    FakeRejectableDialog progress;
    navigator.dialogOpened(&confirm);
    // The false marks the dialog as one that back() may not dismiss.
    navigator.dialogOpened(&progress, false);

    EXPECT_FALSE(navigator.canGoBack());
    EXPECT_FALSE(navigator.back());
    EXPECT_FALSE(navigator.back());
    EXPECT_EQ(progress.rejects + progress.closes, 0);
    EXPECT_EQ(confirm.rejects, 0);
    EXPECT_EQ(pages.pops, 0);

    navigator.dialogClosed(&progress);
    EXPECT_TRUE(navigator.canGoBack());
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(confirm.rejects, 1);
    EXPECT_EQ(progress.rejects + progress.closes, 0);
}

// No dialogClosed is sent here, so the navigator has to notice the destruction itself or back
// would stay blocked.
TEST(Navigator, DestroyedDialogNeverBlocksBack) {
    Navigator navigator{nullptr};
    Pages pages(navigator, 2);
    auto progress = std::make_unique<FakeDialog>();
    navigator.dialogOpened(progress.get(), false);
    EXPECT_FALSE(navigator.canGoBack());
    progress.reset();
    EXPECT_EQ(navigator.dialogCount(), 0);
    EXPECT_TRUE(navigator.canGoBack());
    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(pages.pops, 1);
}

TEST(Navigator, CloseTopRouteSkipsBusyAndProgressOverlays) {
    // A flow closing its own dialog while its busy overlay is up.
    Navigator navigator{nullptr};
    Pages pages(navigator, 2);
    FakeRejectableDialog picker;
    FakeDialog busy;
    navigator.dialogOpened(&picker);
    navigator.dialogOpened(&busy, false);

    EXPECT_TRUE(navigator.closeTopRoute());
    EXPECT_EQ(picker.rejects, 1);
    EXPECT_EQ(busy.closes, 0);
    EXPECT_EQ(navigator.dialogCount(), 1);

    // With the picker gone only `busy` is left above the pages, and it is passed over again: the
    // depth drops from 2 to 1.
    EXPECT_TRUE(navigator.closeTopRoute());
    EXPECT_EQ(pages.pops, 1);
    EXPECT_FALSE(navigator.closeTopRoute());
    EXPECT_EQ(busy.closes, 0);
}

TEST(Navigator, RouteChangesAreAnnounced) {
    Navigator navigator{nullptr};
    int changes = 0;
    QObject::connect(&navigator, &Navigator::routesChanged, [&] { ++changes; });
    FakeDialog dialog;
    navigator.setPageDepth(2);
    navigator.setPageDepth(2);
    EXPECT_EQ(changes, 1);
    navigator.dialogOpened(&dialog);
    navigator.dialogClosed(&dialog);
    navigator.dialogClosed(&dialog);
    // One change for the depth, one for opening, one for closing; the repeated depth and the
    // repeated close add none.
    EXPECT_EQ(changes, 3);
    // A depth below the root route is clamped to it.
    navigator.setPageDepth(0);
    EXPECT_EQ(navigator.pageDepth(), 1);
}

TEST(Navigator, NavigateAsksTheShellForTheRoute) {
    Navigator navigator{nullptr};
    QString route;
    QVariantMap args;
    // The values are copied out during the emit, so they can be checked as soon as navigate()
    // returns.
    QObject::connect(&navigator, &Navigator::routeRequested, [&](const QString& r, const QVariantMap& a) {
        route = r;
        args = a;
    });
    navigator.navigate(QStringLiteral("/chat"), {{QStringLiteral("chatTileUID"), QStringLiteral("2024")}});
    EXPECT_EQ(route, QStringLiteral("/chat"));
    EXPECT_EQ(args.value(QStringLiteral("chatTileUID")).toString(), QStringLiteral("2024"));
}

}  // namespace

#include "NavigatorTest.moc"
