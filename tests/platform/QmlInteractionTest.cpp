/*
 * Plays both sides of the interaction layer without any screen. A test starts a question as a
 * coroutine, pumps the event loop so that the request is shown, answers it by id as a dialog
 * would, and then runs the task to get the flow's result. The guards are checked for closing their
 * overlay on normal exit and on exceptions. The ScriptedInteraction tests cover the double that
 * replaces the global interaction() while it lives: it replays queued answers, records calls, and
 * turns unexpected requests or leftovers into test failures.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QUrl>

#include <stdexcept>

#include "platform/Navigator.h"
#include "platform/QmlInteraction.h"
#include "support/RunTask.h"
#include "support/ScriptedInteraction.h"

namespace {

using quillo::BusyGuard;
using quillo::Navigator;
using quillo::ProgressGuard;
using quillo::QmlInteraction;
using quillo::test::runTask;
using quillo::test::ScriptedInteraction;

// Delivers the queued calls that show the next request and resume answered flows.
void settle() {
    // Several passes leave room for a delivered call that queues another one, such as a resumed
    // flow that asks its next question.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

struct QmlInteractionFixture : ::testing::Test {
    // Declared before ui, which is built from it. Members are destroyed in reverse order, so the
    // navigator outlives the object that was given it.
    Navigator navigator{nullptr};
    QmlInteraction ui{navigator};
};

using QmlInteractionTest = QmlInteractionFixture;

TEST_F(QmlInteractionTest, ConfirmShowsTheQuestionAndResolvesOnlyFromItsOwnId) {
    auto answer = ui.confirm(QStringLiteral("备份"), QStringLiteral("是否继续？"));
    settle();
    ASSERT_TRUE(ui.confirmVisible());
    EXPECT_EQ(ui.confirmTitle(), QStringLiteral("备份"));
    EXPECT_EQ(ui.confirmText(), QStringLiteral("是否继续？"));
    const int id = ui.confirmId();

    std::vector<std::pair<int, bool>> answered;
    QObject::connect(&ui, &QmlInteraction::confirmAnswered, [&](int i, bool yes) { answered.emplace_back(i, yes); });
    // An id that belongs to no request is ignored: the dialog stays and no signal is sent. The
    // offset of 1000 keeps it clear of the ids in use.
    ui.answerConfirm(id + 1000, false);
    EXPECT_TRUE(ui.confirmVisible());
    EXPECT_TRUE(answered.empty());

    ui.answerConfirm(id, true);
    // The dialog reports once more while it closes; that must not change the answer.
    ui.answerConfirm(id, false);
    // Holds without another settle(), since answering the shown request hides it at once. Showing
    // the next one is what goes through the event queue.
    EXPECT_FALSE(ui.confirmVisible());
    EXPECT_TRUE(runTask(std::move(answer)));
    // The repeated answer must not send a second signal either, so listeners see one result for
    // the request.
    ASSERT_EQ(answered.size(), 1u);
    EXPECT_EQ(answered[0], std::make_pair(id, true));
}

TEST_F(QmlInteractionTest, ConcurrentConfirmsAreShownOneAtATimeAndResolveIndependently) {
    auto first = ui.confirm(QStringLiteral("一"), QStringLiteral("first"));
    auto second = ui.confirm(QStringLiteral("二"), QStringLiteral("second"));
    auto third = ui.confirm(QStringLiteral("三"), QStringLiteral("third"));
    settle();
    ASSERT_TRUE(ui.confirmVisible());
    EXPECT_EQ(ui.confirmTitle(), QStringLiteral("一"));
    // Ids are consecutive in the order of asking. If the first is 1, the second is 2 and the third
    // is 3, which is why firstId + 2 below addresses the third while it still waits.
    const int firstId = ui.confirmId();

    // Answering a waiting one resolves it without touching the one on screen.
    ui.answerConfirm(firstId + 2, true);
    EXPECT_TRUE(runTask(std::move(third)));
    EXPECT_EQ(ui.confirmTitle(), QStringLiteral("一"));
    EXPECT_TRUE(ui.confirmVisible());

    ui.answerConfirm(firstId, false);
    EXPECT_FALSE(runTask(std::move(first)));
    // The next request appears through a queued call, so the second question is not checked before
    // the events have run.
    settle();
    ASSERT_TRUE(ui.confirmVisible());
    EXPECT_EQ(ui.confirmTitle(), QStringLiteral("二"));
    ui.answerConfirm(ui.confirmId(), true);
    EXPECT_TRUE(runTask(std::move(second)));
    settle();
    // The third was answered while waiting and must have left the queue. Otherwise it would come
    // up here after the second.
    EXPECT_FALSE(ui.confirmVisible());
}

TEST_F(QmlInteractionTest, PickersAskForTheRightDialogAndCapSeveralImages) {
    struct Case {
        const char* name;
        int maxCount;
        QVariantList picked;
        QStringList expected;
    };
    // The same kind of answer in three forms: a QUrl, a file URL as text and a plain path. All
    // must come out as local paths, the non-ASCII name included.
    const QVariantList three{QUrl::fromLocalFile(QStringLiteral("/p/一.png")), QStringLiteral("file:///p/b.jpg"),
                             QStringLiteral("/p/c.webp")};
    const QStringList threePaths{QStringLiteral("/p/一.png"), QStringLiteral("/p/b.jpg"), QStringLiteral("/p/c.webp")};
    // The cap is applied to the answer: with a limit of 2, three picked files become the first
    // two. A limit of 0 means unlimited and not "no pictures", and cancelling gives an empty list.
    const Case cases[] = {
        {"more than allowed keeps the first", 2, three, threePaths.first(2)},
        {"exactly allowed", 3, three, threePaths},
        {"fewer than allowed", 20, three, threePaths},
        {"no limit", 0, three, threePaths},
        {"cancelled", 20, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto picked = ui.pickImages(QStringLiteral("选择差分"), c.maxCount);
        settle();
        ASSERT_TRUE(ui.filePickerVisible());
        EXPECT_FALSE(ui.folderPickerVisible());
        EXPECT_TRUE(ui.pickerMultiple());
        EXPECT_EQ(ui.pickerTitle(), QStringLiteral("选择差分"));
        EXPECT_EQ(ui.pickerNameFilters(), QmlInteraction::imageNameFilters());
        ui.answerPick(ui.pickerId(), c.picked);
        EXPECT_EQ(runTask(std::move(picked)), c.expected);
        settle();
    }
}

TEST_F(QmlInteractionTest, SinglePickersAnswerOnePathOrNothing) {
    auto file = ui.pickFile(QStringLiteral("字体"), {QStringLiteral("字体 (*.ttf)")});
    // Asked while the file picker is still unanswered. File and folder requests wait in line
    // together, so this one shows up only after the first has its answer.
    auto folder = ui.pickFolder(QStringLiteral("选择导出目录"));
    settle();
    ASSERT_TRUE(ui.filePickerVisible());
    EXPECT_FALSE(ui.pickerMultiple());
    EXPECT_EQ(ui.pickerNameFilters(), QStringList{QStringLiteral("字体 (*.ttf)")});
    // A single picker that receives two paths takes the first and drops the rest.
    ui.answerPick(ui.pickerId(), {QStringLiteral("/fonts/a.ttf"), QStringLiteral("/fonts/b.ttf")});
    EXPECT_EQ(runTask(std::move(file)), std::optional<QString>(QStringLiteral("/fonts/a.ttf")));

    settle();
    ASSERT_TRUE(ui.folderPickerVisible());
    EXPECT_FALSE(ui.filePickerVisible());
    EXPECT_EQ(ui.pickerTitle(), QStringLiteral("选择导出目录"));
    // An empty answer stands for cancelling, which a single picker reports as nullopt and not as
    // an empty path.
    ui.answerPick(ui.pickerId(), {});
    EXPECT_EQ(runTask(std::move(folder)), std::nullopt);

    auto image = ui.pickImage(QStringLiteral("头像"));
    settle();
    ASSERT_TRUE(ui.filePickerVisible());
    EXPECT_FALSE(ui.pickerMultiple());
    ui.answerPick(ui.pickerId(), {QUrl::fromLocalFile(QStringLiteral("/home/我/头像.png"))});
    EXPECT_EQ(runTask(std::move(image)), std::optional<QString>(QStringLiteral("/home/我/头像.png")));
}

QCoro::Task<void> busyFlowThatFails(QmlInteraction& ui) {
    // The guard lives in the coroutine's frame, so the overlay stays up across the co_await and is
    // taken down when the exception unwinds the frame. The ui reference must stay valid for as
    // long as the flow is unfinished.
    BusyGuard busy(ui);
    const QString title = QStringLiteral("删除");
    const QString text = QStringLiteral("确定删除？");
    const bool yes = co_await ui.confirm(title, text);
    if (yes) throw std::runtime_error("disk full");
}

TEST_F(QmlInteractionTest, BusyGuardHidesWhenTheFlowThrows) {
    std::vector<bool> busyStates;
    QObject::connect(&ui, &QmlInteraction::busyChanged, [&] { busyStates.push_back(ui.busy()); });
    // A QCoro task starts running at the call. The flow has taken its guard and stopped at the
    // question before settle() is reached.
    auto flow = busyFlowThatFails(ui);
    settle();
    EXPECT_TRUE(ui.busy());
    ui.answerConfirm(ui.confirmId(), true);
    // The exception is thrown while the flow resumes, kept in the task and rethrown when the task
    // is run here.
    EXPECT_THROW(runTask(std::move(flow)), std::runtime_error);
    EXPECT_FALSE(ui.busy());
    // One change to busy and one back. A repeated or missing signal would alter this list.
    EXPECT_EQ(busyStates, (std::vector<bool>{true, false}));
}

TEST_F(QmlInteractionTest, BusyShowsNestAndAStrayHideCannotEndAnother) {
    {
        BusyGuard outer(ui);
        {
            BusyGuard inner(ui);
            // Two guards make a depth of 2. The first release lowers it to 1, and the second
            // release and the inner destructor must do nothing, or the outer guard's overlay would
            // vanish early.
            inner.release();
            inner.release();
            EXPECT_TRUE(ui.busy());
        }
        EXPECT_TRUE(ui.busy());
    }
    EXPECT_FALSE(ui.busy());
    // A hide at depth 0 must leave the depth at 0. If it dropped to -1, the next guard would only
    // bring it back to 0 and no overlay would show.
    ui.hideBusy();
    BusyGuard later(ui);
    EXPECT_TRUE(ui.busy());
}

TEST_F(QmlInteractionTest, ProgressShowsTitleStatusAndRoundedPercentage) {
    struct Case {
        double value;
        const char* percent;
    };
    // Percentages are rounded, with halves going up: 0.424 gives 42 and 0.425 gives 43. Values
    // outside 0 to 1 are clamped first, so 1.7 shows 100% and -0.2 shows 0%.
    const Case cases[] = {{0, "0%"},   {0.424, "42%"}, {0.425, "43%"}, {0.3 + 0.7 * 0.5, "65%"},
                          {1, "100%"}, {1.7, "100%"},  {-0.2, "0%"}};
    {
        ProgressGuard progress(QStringLiteral("备份"), ui);
        EXPECT_TRUE(ui.progressVisible());
        EXPECT_EQ(ui.progressTitle(), QStringLiteral("备份"));
        EXPECT_EQ(ui.progressPercentText(), QStringLiteral("0%"));
        for (const Case& c : cases) {
            progress.update(QStringLiteral("正在上传数据..."), c.value);
            EXPECT_EQ(ui.progressPercentText(), QString::fromLatin1(c.percent)) << c.value;
            EXPECT_GE(ui.progressValue(), 0.0);
            EXPECT_LE(ui.progressValue(), 1.0);
        }
        EXPECT_EQ(ui.progressStatus(), QStringLiteral("正在上传数据..."));
    }
    EXPECT_FALSE(ui.progressVisible());

    // Reopening starts from an empty status at 0.
    ui.showProgress(QStringLiteral("恢复备份"));
    EXPECT_EQ(ui.progressStatus(), QString());
    EXPECT_EQ(ui.progressValue(), 0.0);
    // This show was made without a guard, so it has to be balanced by hand.
    ui.hideProgress();
}

QCoro::Task<void> progressFlowThatFails(QmlInteraction& ui) {
    ProgressGuard progress(QStringLiteral("恢复备份"), ui);
    progress.update(QStringLiteral("正在下载备份..."), 0.3);
    throw std::runtime_error("truncated");
    // Never reached, but its presence makes the function a coroutine. Without it the exception
    // would leave the call directly and would not travel through the task.
    co_return;
}

TEST_F(QmlInteractionTest, ProgressGuardClosesTheDialogWhenTheFlowThrows) {
    EXPECT_THROW(runTask(progressFlowThatFails(ui)), std::runtime_error);
    EXPECT_FALSE(ui.progressVisible());
}

TEST_F(QmlInteractionTest, ToastSignalCarriesTheTextAndANewOneReplacesIt) {
    QStringList shown;
    // Listens to the signal because it must fire for a repeated text too. A plain change
    // notification would swallow the second of two equal toasts.
    QObject::connect(&ui, &QmlInteraction::toastRequested, [&](const QString& text) { shown.append(text); });
    ui.toast(QStringLiteral("已复制"));
    ui.toast(QStringLiteral("已复制"));
    ui.toast(QStringLiteral("导出目录不能位于数据目录内"));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("已复制"), QStringLiteral("已复制"),
                                  QStringLiteral("导出目录不能位于数据目录内")}));
    EXPECT_EQ(ui.toastText(), QStringLiteral("导出目录不能位于数据目录内"));
}

TEST_F(QmlInteractionTest, NavigationGoesThroughTheNavigator) {
    QString route;
    QObject::connect(&navigator, &Navigator::routeRequested, [&](const QString& r, const QVariantMap&) { route = r; });
    int pops = 0;
    QObject::connect(&navigator, &Navigator::popPageRequested, [&] { ++pops; });
    ui.navigate(QStringLiteral("/settings"));
    EXPECT_EQ(route, QStringLiteral("/settings"));
    navigator.setPageDepth(2);
    // Closing is passed on as a single pop request. The navigator announces it by signal, and the
    // listener does the actual popping.
    ui.closeCurrentRoute();
    EXPECT_EQ(pops, 1);
}

TEST_F(QmlInteractionTest, StudentPickOpensThePickerAndTakesOnlyItsOwnFirstAnswer) {
    std::vector<std::pair<QString, QVariantMap>> routes;
    QObject::connect(&navigator, &Navigator::routeRequested,
                     [&](const QString& r, const QVariantMap& args) { routes.emplace_back(r, args); });
    // 0 means that no pick is pending, so a real request must have some other id.
    EXPECT_EQ(ui.studentPickId(), 0);

    // Unlike the dialogs, this needs no settle(): the id and the route request are there as soon
    // as the call returns.
    auto picked = ui.pickStudent();
    const int id = ui.studentPickId();
    ASSERT_NE(id, 0);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].first, QmlInteraction::studentPickerRoute());
    // The id travels in the route arguments, which lets the opened page answer exactly the request
    // it was opened for.
    EXPECT_EQ(routes[0].second.value(QStringLiteral("requestId")).toInt(), id);

    ui.answerStudentPick(id + 1000, 101);
    EXPECT_EQ(ui.studentPickId(), id) << "an unknown id answers nothing";
    // The first valid answer closes the request and resets the id to 0. The result stays 100
    // although the task is run only after the later cancel and answer.
    ui.answerStudentPick(id, 100);
    EXPECT_EQ(ui.studentPickId(), 0);
    // The page answers nothing when it goes away after the tap; that must not change the answer.
    ui.cancelStudentPick(id);
    ui.answerStudentPick(id, 102);
    EXPECT_EQ(runTask(std::move(picked)), std::optional<qint64>(100));
    // Late, after the flow has its answer.
    ui.answerStudentPick(id, 103);
    // Runs whatever the late answer might have queued, so that a second resume of the finished
    // flow would surface inside this test.
    settle();
}

TEST_F(QmlInteractionTest, StudentPickLeftOrOvertakenAnswersNothing) {
    auto left = ui.pickStudent();
    ui.cancelStudentPick(ui.studentPickId());
    EXPECT_EQ(runTask(std::move(left)), std::nullopt);

    // A second pick while the first waits: the first ends with nothing, a late answer to it is
    // ignored and the second gets its own.
    auto first = ui.pickStudent();
    const int firstId = ui.studentPickId();
    // Student picks do not queue as confirmations do: a new one ends the pending one with nullopt
    // and takes its place.
    auto second = ui.pickStudent();
    const int secondId = ui.studentPickId();
    EXPECT_NE(firstId, secondId);
    // The stale answer must reach neither flow: the first still gets nullopt and the second keeps
    // waiting for its own 101.
    ui.answerStudentPick(firstId, 100);
    EXPECT_EQ(ui.studentPickId(), secondId);
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    ui.answerStudentPick(secondId, 101);
    EXPECT_EQ(runTask(std::move(second)), std::optional<qint64>(101));
}

TEST(ScriptedInteraction, StudentPicksComeFromTheirQueueAndAreCounted) {
    ScriptedInteraction ui;
    ui.queueStudentPick(100);
    ui.queueStudentPick(std::nullopt);
    // Goes through the global accessor to show that code under test reaches the double without
    // being handed it.
    EXPECT_EQ(runTask(quillo::interaction().pickStudent()), std::optional<qint64>(100));
    EXPECT_EQ(runTask(quillo::interaction().pickStudent()), std::nullopt);
    // Starts with a value, so the nullopt checked below must have come from the call.
    std::optional<qint64> unexpected = 1;
    EXPECT_NONFATAL_FAILURE(unexpected = runTask(ui.pickStudent()), "unexpected student picker");
    EXPECT_EQ(unexpected, std::nullopt);
    // The unexpected pick counts as well: two from the queue and one without an answer.
    EXPECT_EQ(ui.studentPicks, 3);
    // The inner block destroys the double inside the macro. The leftover answer is reported by the
    // destructor, so the failure has to happen where it is still captured.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction unused;
            unused.queueStudentPick(5);
        },
        "never asked for");
}

TEST_F(QmlInteractionTest, ClipboardReceivesTheText) {
    ui.setClipboardText(QStringLiteral("错误：磁盘已满"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("错误：磁盘已满"));
}

// The double that flow tests rely on.

TEST(ScriptedInteraction, AnswersFromItsQueuesAndRecordsWhatWasAsked) {
    ScriptedInteraction ui;
    EXPECT_EQ(&quillo::interaction(), &ui);
    ui.queueConfirm(true);
    // The picker kinds draw from one queue in the order of asking: pickImages takes these three
    // paths and caps them to two, and pickFolder then takes the cancel.
    ui.queuePick({QStringLiteral("/a.png"), QStringLiteral("/b.png"), QStringLiteral("/c.png")});
    ui.queuePickCancel();

    EXPECT_TRUE(runTask(quillo::interaction().confirm(QStringLiteral("备份"), QStringLiteral("是否继续？"))));
    EXPECT_EQ(runTask(ui.pickImages(QStringLiteral("差分"), 2)),
              (QStringList{QStringLiteral("/a.png"), QStringLiteral("/b.png")}));
    EXPECT_EQ(runTask(ui.pickFolder(QStringLiteral("选择导出目录"))), std::nullopt);
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].title, QStringLiteral("备份"));
    EXPECT_EQ(ui.questions[0].text, QStringLiteral("是否继续？"));
    ASSERT_EQ(ui.picks.size(), 2u);
    EXPECT_EQ(ui.picks[0].kind, ScriptedInteraction::PickKind::Images);
    EXPECT_EQ(ui.picks[0].maxCount, 2);
    EXPECT_EQ(ui.picks[1].kind, ScriptedInteraction::PickKind::Folder);
}

TEST(ScriptedInteraction, RestoresThePreviousPortWhenDestroyed) {
    ScriptedInteraction outer;
    {
        // Installing nests like a stack, so doubles must be destroyed in the reverse order of
        // their creation, as scopes do by themselves.
        ScriptedInteraction inner;
        EXPECT_EQ(&quillo::interaction(), &inner);
    }
    EXPECT_EQ(&quillo::interaction(), &outer);
}

TEST(ScriptedInteraction, UnexpectedQuestionsFailTheTestAndAnswerNo) {
    ScriptedInteraction ui;
    // Starts as true so that the false checked below proves an answer was given. A flow with an
    // unscripted question goes on with "no" and does not hang.
    bool yes = true;
    EXPECT_NONFATAL_FAILURE(yes = runTask(ui.confirm(QStringLiteral("删除"), QStringLiteral("确定？"))),
                            "unexpected confirmation");
    EXPECT_FALSE(yes);
    std::optional<QString> picked = QStringLiteral("x");
    EXPECT_NONFATAL_FAILURE(picked = runTask(ui.pickImage(QStringLiteral("头像"))), "unexpected picker");
    EXPECT_EQ(picked, std::nullopt);
}

TEST(ScriptedInteraction, UnusedAnswersAndUnbalancedOverlaysFailTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction ui;
            ui.queueConfirm(true);
        },
        "never asked for");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction ui;
            ui.showBusy();
        },
        "busy overlay still shown");
    // The double is stricter than QmlInteraction, which ignores a stray hide. Here it is a
    // failure, which exposes unbalanced calls in the flows under test.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction ui;
            ui.hideBusy();
        },
        "hideBusy without showBusy");
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedInteraction ui;
            ui.showProgress(QStringLiteral("备份"));
        },
        "still shown");
}

TEST(ScriptedInteraction, RecordsProgressHistoryToastsAndPlatformCalls) {
    ScriptedInteraction ui;
    {
        // Without a ui argument the guard uses the global interaction(), which is the double here,
        // as the recorded steps below show.
        ProgressGuard progress(QStringLiteral("备份"));
        progress.update(QStringLiteral("正在打包数据... (1/4)"), 0.075);
    }
    { BusyGuard busy; }
    quillo::interaction().toast(QStringLiteral("备份失败"));
    // Makes openUrl report failure. The URL is still recorded, so a test can check both the
    // attempt and how the flow reacts.
    ui.openUrlSucceeds = false;
    EXPECT_FALSE(ui.openUrl(QUrl(QStringLiteral("https://example.org"))));
    ui.navigate(QStringLiteral("/account"), {{QStringLiteral("tab"), 1}});

    using Step = ScriptedInteraction::ProgressStep;
    // The guard's constructor, the update and the guard's destructor give one step each, in that
    // order.
    ASSERT_EQ(ui.progress.size(), 3u);
    EXPECT_EQ(ui.progress[0].kind, Step::Show);
    EXPECT_EQ(ui.progress[1].kind, Step::Update);
    // An update passes just a status and a value. The recorded step also carries the title from
    // the show before it.
    EXPECT_EQ(ui.progress[1].title, QStringLiteral("备份"));
    EXPECT_EQ(ui.progress[1].status, QStringLiteral("正在打包数据... (1/4)"));
    EXPECT_DOUBLE_EQ(ui.progress[1].value, 0.075);
    EXPECT_EQ(ui.progress[2].kind, Step::Hide);
    EXPECT_FALSE(ui.progressShown);
    // busyShows counts the shows so far and does not go down, while busyShown() tells whether the
    // overlay is up now.
    EXPECT_EQ(ui.busyShows, 1);
    EXPECT_FALSE(ui.busyShown());
    EXPECT_EQ(ui.toasts, QStringList{QStringLiteral("备份失败")});
    ASSERT_EQ(ui.openedUrls.size(), 1u);
    ASSERT_EQ(ui.navigations.size(), 1u);
    EXPECT_EQ(ui.navigations[0].route, QStringLiteral("/account"));
    EXPECT_EQ(ui.navigations[0].args.value(QStringLiteral("tab")).toInt(), 1);
}

}  // namespace
