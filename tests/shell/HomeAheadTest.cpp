#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "platform/Navigator.h"
#include "shell/StartGate.h"
#include "store/AppSettings.h"
#include "support/RunTask.h"
#include "support/services/TestServices.h"

#include <memory>

// The root builds the home hidden once the start gate's first frame is out, so the move to
// the home after loading only has to put that very home on the page stack.

namespace {

using namespace quillo;
using quillo::test::runTask;
using quillo::test::spinEventLoop;
using quillo::test::spinUntil;

void setLandscape(AppServices& services, bool wide) {
    EXPECT_TRUE(runTask(services.settings().set(QString::fromLatin1(keys::applyLandscape), wide)));
}

// Every item of that name in the visual tree, shown or not (popups and the overlay included).
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
}

// The application root as main() loads it, before the window is shown, on services of its own:
// the start gate moves to the home once per run.
struct Root {
    std::unique_ptr<AppServices> services = quillo::test::freshServices();
    std::unique_ptr<QQmlApplicationEngine> engine = std::make_unique<QQmlApplicationEngine>();
    QQuickWindow* window = nullptr;

    explicit Root(bool wide) {
        services->startGate().setEntryDelay(0);
        services->navigator().setWideLayout(true);
        setLandscape(*services, wide);
        services->provideTo(*engine);
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->load(QUrl(QStringLiteral("qrc:/Quillo/Shell/qml/Main.qml")));
        window = engine->rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine->rootObjects().first());
        if (window) window->resize(1228, 648);
    }
    ~Root() { engine.reset(); }

    QList<QQuickItem*> named(const QString& name) const {
        QList<QQuickItem*> out;
        collect(window->contentItem(), name, out);
        return out;
    }
    QQuickItem* one(const QString& name) const {
        const QList<QQuickItem*> all = named(name);
        return all.size() == 1 ? all.first() : nullptr;
    }
    QQuickItem* currentPage() const {
        QQuickItem* stack = one(QStringLiteral("pageStack"));
        return stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
    }
    // The greeting card's title; empty while it has not greeted.
    QString greetingTitle() const {
        QQuickItem* card = one(QStringLiteral("notificationCard"));
        return card ? card->property("title").toString() : QStringLiteral("(no card)");
    }
};

TEST(HomeAhead, BuiltHiddenAfterTheFirstFrameAndShownByTheMove) {
    struct Case {
        bool landscape;
        const char* home;
    };
    for (const Case& c : {Case{true, "homeWide"}, Case{false, "homeNarrow"}}) {
        SCOPED_TRACE(c.home);
        const QString home = QString::fromLatin1(c.home);
        Root root(c.landscape);
        ASSERT_NE(root.window, nullptr);
        EXPECT_TRUE(root.named(home).isEmpty()) << "the gate's first frame does not wait for the home";

        root.window->show();
        ASSERT_TRUE(spinUntil([&] { return root.named(home).size() == 1; })) << "built once the gate has drawn";
        const QPointer<QQuickItem> ahead = root.one(home);
        EXPECT_FALSE(ahead->isVisible());
        EXPECT_EQ(root.currentPage()->objectName(), QStringLiteral("startGate"));
        // Hidden, the home neither takes over the layout nor greets.
        EXPECT_TRUE(root.services->navigator().wideLayout());
        if (!c.landscape) {
            EXPECT_EQ(root.greetingTitle(), QString());
        }

        root.services->startGate().moveToHome();
        ASSERT_TRUE(spinUntil([&] { return root.currentPage() == ahead.data(); })) << "the home built ahead is shown";
        EXPECT_TRUE(ahead->isVisible());
        EXPECT_EQ(root.named(home).size(), 1) << "the move built no second home";
        EXPECT_EQ(root.services->navigator().wideLayout(), c.landscape);
        if (!c.landscape) {
            EXPECT_TRUE(root.greetingTitle().startsWith(QStringLiteral("From "))) << root.greetingTitle().toStdString();
        }
        EXPECT_TRUE(spinUntil([&] { return ahead->y() == 0; })) << "it slides in";

        // Shown, it is sized by the page stack like any page and follows the window.
        root.window->resize(1100, 700);
        QQuickItem* stack = root.one(QStringLiteral("pageStack"));
        ASSERT_TRUE(spinUntil([&] { return stack->width() == 1100 && stack->height() == 700; }));
        EXPECT_EQ(ahead->width(), 1100);
        EXPECT_EQ(ahead->height(), 700);
    }
}

TEST(HomeAhead, AHomeOfTheOtherLayoutIsDroppedForTheOneAskedFor) {
    Root root(true);
    ASSERT_NE(root.window, nullptr);
    root.window->show();
    ASSERT_TRUE(spinUntil([&] { return root.named(QStringLiteral("homeWide")).size() == 1; }));
    const QPointer<QQuickItem> wide = root.one(QStringLiteral("homeWide"));

    setLandscape(*root.services, false);
    root.services->startGate().moveToHome();
    ASSERT_TRUE(spinUntil([&] { return root.currentPage() && root.currentPage()->objectName() == "homeNarrow"; }));
    EXPECT_TRUE(spinUntil([&] { return wide.isNull(); })) << "the wide home built ahead is gone";
    EXPECT_FALSE(root.services->navigator().wideLayout());
}

TEST(HomeAhead, AMoveBeforeTheFirstFrameBuildsTheHomeOnce) {
    Root root(true);
    ASSERT_NE(root.window, nullptr);
    root.services->startGate().moveToHome();
    ASSERT_NE(root.currentPage(), nullptr);
    EXPECT_EQ(root.currentPage()->objectName(), QStringLiteral("homeWide"));

    int frames = 0;
    QObject::connect(root.window, &QQuickWindow::frameSwapped, root.window, [&frames] { ++frames; });
    root.window->show();
    ASSERT_TRUE(spinUntil([&] { return root.window->isExposed(); }));
    // The first frame, which starts the build ahead once its listeners have run, is drawn; the
    // work it let start has run (a zero-interval timer started before this spin's own).
    ASSERT_TRUE(spinUntil([&] { return frames >= 1; }));
    spinEventLoop(0);
    EXPECT_EQ(root.named(QStringLiteral("homeWide")).size(), 1);
}

}  // namespace
