// The message screen and the chat list against yardsticks drawn in the same run, so the
// machine's speed cancels out of the ratios:
//   BM_OpenConversation  a conversation of 10,000 mixed messages opened to the first frame of
//                        the message list showing its end, against reading the file and
//                        building the rows alone (goal: at most 2×)
//   BM_ScrollConversation that conversation scrolled from its end to its start by a fixed step
//                        per frame: the 95th-percentile frame time against a plain ListView of
//                        as many one-line Texts (goal: at most 1.5×) and the resident memory the
//                        scroll adds (goal: under 60 MB)
//   BM_ChatListFirstFrame the chat list page with 1,000 chats in 20 groups to its first frame,
//                        against the same model in a plain ListView of one Text a row (goal:
//                        under 1.5×)
//   BM_DataManagementFirstFrame the data management screen over those 1,000 chats with 25 MB of
//                        message files: its first frame, the time until its figures arrive, one
//                        count alone, and the longest frame while the files are counted against
//                        the idle screen's frames (goal: the first frame does not wait for the
//                        count, and the count leaves the frames as they are idle)
//   BM_CustomStudentList  the custom student list with 500 students to its first frame, against
//                        the same model in a plain ListView (goal: under 1.5×)
//   BM_NicknamePage       the nickname page with 500 students that have a nickname, against the
//                        same model in a plain ListView (goal: under 1.5×)
//   BM_StudentPicker      the student picker's grid of those 500 students (custom tab, 12 columns)
//                        to its first frame, against the same model in a plain GridView
// Figures only, never pass/fail. The window exists and has drawn before anything is measured,
// as it has in the application when a conversation opens. Runs on whatever QT_QPA_PLATFORM
// says (offscreen by default); see the README for the run lines.

#include <benchmark/benchmark.h>

#include "chat/ChatListStore.h"
#include "chat/ChatMessage.h"
#include "chat/ChatTile.h"
#include "chat/DataManagement.h"
#include "chat/MessageListModel.h"
#include "chat/OpenConversation.h"
#include "platform/Navigator.h"
#include "store/DataPaths.h"
#include "store/JsonStore.h"
#include "students/CatalogueLoading.h"
#include "students/EStudent.h"
#include "students/StudentCatalogue.h"
#include "support/RunTask.h"
#include "support/TempHome.h"
#include "support/services/TestServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using quillo::OpenConversation;

constexpr int kMessages = 10000;
constexpr int kGroups = 20;
constexpr int kChatsPerGroup = 50;
constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 1000;
// 12,000 px/s at 60 frames a second: a quick flick, about one message a frame.
constexpr double kScrollStep = 200;
constexpr int kFrameLimitMs = 20000;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at =
        std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5));
    return values[at];
}

// --- the data

// Every file the benchmarks write goes below the process's temporary home. An unset data root
// would put "ChatTiles/…" and "AIChat/…" in the current folder (the data files are named
// relative to it), so each writer asks for this first instead of relying on the Stage having
// been made by an earlier benchmark: a filter can run the chat list's alone.
void useTempDataRoot() {
    static const bool set = [] {
        quillo::DataRoot::set(quillo::test::TempHome::makeDir(QStringLiteral("bench-screens")) +
                              QStringLiteral("/Quillo-AI"));
        return true;
    }();
    (void)set;
    const QString root = quillo::DataRoot::path();
    const QString home = quillo::test::TempHome::path();
    if (home.isEmpty() || !root.startsWith(home + QLatin1Char('/')))
        qFatal("the data root %s is not below the temporary home", qPrintable(root));
}

// Photos of a phone's size, so decoding and scaling cost what they cost for a user.
QImage photo(int seed) {
    QImage image(1280, 960, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1280, 960);
    gradient.setColorAt(0, QColor::fromHsv(seed * 37 % 360, 120, 230));
    gradient.setColorAt(1, QColor::fromHsv(seed * 71 % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    std::mt19937 random(static_cast<unsigned>(seed));
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv(static_cast<int>(random() % 360), 160, 200));
        painter.drawEllipse(QPoint(static_cast<int>(random() % 1280), static_cast<int>(random() % 960)),
                            static_cast<int>(20 + random() % 120), static_cast<int>(20 + random() % 120));
    }
    return image;
}

struct Pictures {
    QStringList local;   // absolute paths, for "IMG:://" items
    QStringList cached;  // names in the message pictures folder, for "DOC:://" items
};

const Pictures& pictures() {
    static const Pictures made = [] {
        useTempDataRoot();
        Pictures p;
        const QString local = quillo::test::TempHome::makeDir(QStringLiteral("bench-pictures"));
        const QString cached = quillo::DataFiles::messagePictures();
        QDir().mkpath(cached);
        for (int i = 0; i < 8; ++i) {
            p.local << local + QStringLiteral("/photo%1.png").arg(i);
            photo(i).save(p.local.last());
        }
        for (int i = 0; i < 4; ++i) {
            p.cached << QStringLiteral("doc%1.png").arg(i);
            photo(100 + i).save(cached + QLatin1Char('/') + p.cached.last());
        }
        return p;
    }();
    return made;
}

const char* const kPhrases[] = {
    "老师，今天的作业我已经做完了，要不要检查一下？",
    "下午的训练先推迟半个小时吧，天气太热了。",
    "我在社团活动室等你，顺便带一杯草莓牛奶过来好吗？",
    "嗯嗯，收到啦～",
    "明天早上八点集合，别迟到哦！",
    "刚才的考试好难啊……老师能不能再讲一遍第三题？我还是不太明白为什么要先求导再代入。",
};

// A model reply of the usual length with a heading, a list and code; `salt` keeps each text
// its own, so no run is helped by a cache an earlier one filled.
QString markdownReply(const QString& salt) {
    return QStringLiteral("## 复习计划 %1\n\n老师好！我把**下周考试**要复习的内容整理了一下：\n\n"
                          "1. 二次函数的图像与性质\n2. 三角函数的诱导公式\n   - 先背 `sin(π - x) = sin x`\n"
                          "   - 再做 *练习册* 第 42 页\n\n```cpp\nint sum(const std::vector<int>& v) {\n"
                          "    int total = 0;\n    for (int x : v) total += x;\n    return total;\n}\n```\n\n"
                          "> 注意：循环变量不要写成 `unsigned`，否则倒序遍历会出问题。\n\n"
                          "有不懂的地方请告诉我～ 参考资料：[课程表](https://example.com/timetable)")
        .arg(salt);
}

// The conversation: teacher and students (some on the right), several items a message, Markdown
// replies, stickers and framed pictures, boxed and plain centre lines and picture messages.
QByteArray conversationText(int salt) {
    const Pictures& pics = pictures();
    std::mt19937 random(7);
    Json list = Json::array();
    for (int i = 0; i < kMessages; ++i) {
        const QString tag = QStringLiteral("%1-%2").arg(salt).arg(i);
        const auto phrase = [&] {
            return QString::fromUtf8(kPhrases[random() % std::size(kPhrases)]) + QStringLiteral("（%1）").arg(tag);
        };
        quillo::ChatMessage m;
        const unsigned kind = random() % 100;
        if (kind < 45) {  // a student, the model's reply
            m.senderId = 100 + static_cast<qint64>(random() % 14);
            m.messageType = quillo::ChatMessage::markdownType;
            m.boxAlign = random() % 10 == 0;
            const int items = 1 + static_cast<int>(random() % 3);
            for (int b = 0; b < items; ++b) {
                const unsigned what = random() % 100;
                if (what < 25)
                    m.messageContentList << markdownReply(tag);
                else if (what < 33)
                    m.messageContentList << QStringLiteral("IMG:://") + pics.local[random() % pics.local.size()];
                else if (what < 37)
                    m.messageContentList << QStringLiteral("DOC:://") + pics.cached[random() % pics.cached.size()];
                else
                    m.messageContentList << phrase();
            }
        } else if (kind < 82) {  // the teacher
            m.senderId = quillo::ChatMessage::teacherId;
            m.boxAlign = true;
            const int items = 1 + static_cast<int>(random() % 2);
            for (int b = 0; b < items; ++b)
                m.messageContentList << (random() % 12 == 0
                                             ? QStringLiteral("IMG:://") + pics.local[random() % pics.local.size()]
                                             : phrase());
        } else if (kind < 89) {
            m.senderId = quillo::ChatMessage::boxedCentreLineId;
            m.messageContentList << QStringLiteral("—— 第 %1 天 ——").arg(tag);
        } else if (kind < 95) {
            m.senderId = quillo::ChatMessage::plainCentreLineId;
            m.messageContentList << QStringLiteral("对方已经离开了聊天（%1）").arg(tag);
        } else {
            m.senderId = quillo::ChatMessage::pictureMessageId;
            m.messageContentList << (random() % 2
                                         ? QStringLiteral("IMG:://") + pics.local[random() % pics.local.size()]
                                         : QStringLiteral("DOC:://") + pics.cached[random() % pics.cached.size()]);
        }
        list.push_back(m.toJson());
    }
    return quillo::encodeJson(list);
}

quillo::ChatTile aiTile(int i) {
    quillo::ChatTile t;
    t.senderId = 100 + i % 14;
    t.chatTileUID = QStringLiteral("QUILLOD%1HKM7S3S45ML%2").arg(i % 28 + 1).arg(i);
    t.chatTileName = QStringLiteral("学生%1").arg(i);
    t.tileTitle = t.chatTileName + QStringLiteral(" (AI)");
    t.tileSubtitle = QStringLiteral("老师好，今天也要加油哦");
    t.unreadNum = i % 5;
    t.storageInfo = Json{{"isAI", true}, {"usualStudents", Json::array({"101||0", "102||0"})}};
    return t;
}

// One conversation file per salt, each under its own chat.
quillo::ChatTile writeConversation(int salt) {
    useTempDataRoot();
    quillo::ChatTile tile = aiTile(salt);
    const QString path = OpenConversation::conversationPath(tile.chatTileUID);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!quillo::writeFileAtomically(path, conversationText(salt)).ok) std::abort();
    return tile;
}

// --- the screen

// The data root, the shipped students and a shown window in the application's style, once.
struct Stage {
    QQmlEngine engine;
    QQuickWindow window;
    std::atomic<bool> armed{false};
    std::atomic<bool> swapped{false};
    std::atomic<double> swappedAt{0};
    QEventLoop* waiting = nullptr;

    Stage() {
        useTempDataRoot();
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
        quillo::loadShippedCatalogue(catalogue, QStringLiteral(":/assets/students.json"));
        quillo::loadFunctionalStudents(catalogue, QStringLiteral(":/assets/datas/chatTools.json"));
        quillo::ensureUnknownStudent(catalogue);
        quillo::installStickerStudent(catalogue);

        QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
        engine.addImportPath(QStringLiteral("qrc:/"));
        quillo::test::services().provideTo(engine);
        window.resize(kWindowWidth, kWindowHeight);
        window.setColor(Qt::white);
        // Under the threaded render loop frames are swapped on the render thread: note the time
        // there and wake the event loop.
        QObject::connect(
            &window, &QQuickWindow::frameSwapped, &window,
            [this] {
                if (!armed.exchange(false)) return;
                swappedAt = nowMs();
                swapped = true;
                QMetaObject::invokeMethod(
                    &window,
                    [this] {
                        if (waiting && swapped) waiting->quit();
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        window.show();
        nextFrame();
    }

    static Stage& instance() {
        // Before the first engine: the controls take their style once.
        static const bool styled = [] {
            QQuickStyle::setStyle(QStringLiteral("Material"));
            return true;
        }();
        (void)styled;
        // Kept to the end of the process: a window must not outlive the application object,
        // which main() destroys before static objects.
        static Stage* stage = new Stage;
        return *stage;
    }

    // Asks for a frame and returns when it is swapped: its time, or 0 when none came. Waits in
    // an event loop of its own, so the views' deferred deletions run as they do in the
    // application (a bare processEvents() would keep every released delegate alive).
    double nextFrame() {
        swapped = false;
        armed = true;
        window.update();
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(kFrameLimitMs, &loop, &QEventLoop::quit);
        if (!swapped) loop.exec();
        waiting = nullptr;
        armed = false;
        return swapped ? swappedAt.load() : 0;
    }

    // An item of this QML text on the window, filling it, with these properties set before it
    // completes (as a page's bindings are).
    QQuickItem* create(const QByteArray& qml, QVariantMap properties) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/BenchScreen.qml")));
        if (component.isError()) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        QObject* object = component.beginCreate(engine.rootContext());
        auto* item = qobject_cast<QQuickItem*>(object);
        if (!item) qFatal("not an item: %s", qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        properties.insert(QStringLiteral("width"), kWindowWidth);
        properties.insert(QStringLiteral("height"), kWindowHeight);
        component.setInitialProperties(object, properties);
        component.completeCreate();
        return item;
    }

    // Takes the item off the window and lets the frame without it be drawn.
    void remove(QQuickItem* item) {
        item->setParentItem(nullptr);
        delete item;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nextFrame();
    }

    // Lets asynchronous pictures arrive and be drawn.
    void settle(int ms) {
        const double until = nowMs() + ms;
        while (nowMs() < until) nextFrame();
    }
};

// The conversation as the AI chat page shows it.
const QByteArray kMessageList = R"(
import QtQuick
import Quillo.Chat
MessageList { markdown: true }
)";

// The yardstick for scrolling: as many rows, one line of text each.
const QByteArray kPlainMessages = R"(
import QtQuick
ListView {
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: 10000
    delegate: Text { required property int index; text: "老师，今天的作业我已经做完了（" + index + "）"; font.pixelSize: 15 }
    Component.onCompleted: positionViewAtEnd()
}
)";

const QByteArray kChatListPage = R"(
import QtQuick
import Quillo.Chat
ChatListPage {}
)";

// The yardstick for the chat list: its model in a plain view.
const QByteArray kPlainChatList = R"(
import QtQuick
import Quillo.Chat
import Quillo.Students
ListView {
    clip: true
    model: ChatListModel { store: ChatListStore; catalogue: StudentCatalogue }
    delegate: Text { required property string title; text: title; height: 30 }
}
)";

int nextSalt() {
    static int salt = 0;
    return ++salt;
}

// The file read and the rows built, without a view: what opening does before anything is drawn.
double parseMs(const quillo::ChatTile& tile) {
    OpenConversation& conversation = quillo::test::services().conversation();
    const double start = nowMs();
    conversation.open(tile);
    quillo::MessageListModel model(&conversation, &quillo::test::services().catalogue());
    benchmark::DoNotOptimize(model.rowCount());
    return nowMs() - start;
}

struct ShownList {
    std::unique_ptr<quillo::MessageListModel> model;
    QQuickItem* view = nullptr;
    double firstFrameMs = 0;
};

// Opens the chat and shows its message list at the end, until its first frame is swapped.
ShownList showConversation(Stage& stage, const quillo::ChatTile& tile) {
    ShownList shown;
    OpenConversation& conversation = quillo::test::services().conversation();
    const double start = nowMs();
    conversation.open(tile);
    shown.model = std::make_unique<quillo::MessageListModel>(&conversation, &quillo::test::services().catalogue());
    shown.view =
        stage.create(kMessageList, {{QStringLiteral("model"), QVariant::fromValue<QObject*>(shown.model.get())}});
    const double swapped = stage.nextFrame();
    shown.firstFrameMs = swapped > 0 ? swapped - start : 0;
    return shown;
}

// The newest message is on screen (pictures arriving meanwhile may have moved it a little).
bool showsLastMessage(QQuickItem* view) {
    int row = -1;
    const double y = view->property("contentY").toDouble() + view->height() - 2;
    QMetaObject::invokeMethod(view, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, view->width() / 2),
                              Q_ARG(qreal, y));
    return row == kMessages - 1 && view->property("count").toInt() == kMessages;
}

void BM_OpenConversation(benchmark::State& state) {
    Stage& stage = Stage::instance();
    // The first view compiles the message components; the application pays that once a run.
    {
        ShownList warm = showConversation(stage, writeConversation(nextSalt()));
        stage.remove(warm.view);
    }
    double parseTotal = 0, frameTotal = 0;
    bool atEnd = true;
    for (auto _ : state) {
        state.PauseTiming();
        const quillo::ChatTile tile = writeConversation(nextSalt());
        state.ResumeTiming();
        const double parse = parseMs(tile);
        quillo::test::services().conversation().clearMessages();
        ShownList shown = showConversation(stage, tile);
        if (shown.firstFrameMs <= 0) {
            state.SkipWithError("no frame was drawn");
            break;
        }
        // Pictures that arrived around the first frame move the rows; the view settles at the
        // end within a few frames.
        bool settled = showsLastMessage(shown.view);
        for (int frame = 0; frame < 5 && !settled; ++frame) {
            stage.nextFrame();
            settled = showsLastMessage(shown.view);
        }
        atEnd = atEnd && settled;
        parseTotal += parse;
        frameTotal += shown.firstFrameMs;
        state.SetIterationTime(shown.firstFrameMs / 1e3);
        stage.remove(shown.view);
    }
    if (!atEnd) state.SkipWithError("the list did not show the end of the conversation");
    const double n = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parseTotal / n;
    state.counters["first_frame_ms"] = frameTotal / n;
    state.counters["ratio"] = parseTotal > 0 ? frameTotal / parseTotal : 0;
    state.counters["ratio_goal"] = 2.0;
}
BENCHMARK(BM_OpenConversation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

struct Scroll {
    std::vector<double> frameMs;
    bool reachedStart = false;
};

// Moves the view's content up by the step each frame until it shows the start.
Scroll scrollToStart(Stage& stage, QQuickItem* view) {
    Scroll scroll;
    for (int frame = 0; frame < 200000; ++frame) {
        if (view->property("atYBeginning").toBool()) {
            scroll.reachedStart = true;
            break;
        }
        const double start = nowMs();
        view->setProperty("contentY", view->property("contentY").toDouble() - kScrollStep);
        const double swapped = stage.nextFrame();
        if (swapped <= 0) break;
        scroll.frameMs.push_back(swapped - start);
    }
    return scroll;
}

void BM_ScrollConversation(benchmark::State& state) {
    Stage& stage = Stage::instance();
    std::vector<double> real, plain;
    double growth = 0;
    bool complete = true;
    for (auto _ : state) {
        ShownList shown = showConversation(stage, writeConversation(nextSalt()));
        stage.settle(500);
        const double before = residentMb();
        const Scroll messages = scrollToStart(stage, shown.view);
        growth += residentMb() - before;
        stage.remove(shown.view);
        shown.model.reset();

        QQuickItem* yardstick = stage.create(kPlainMessages, {});
        stage.nextFrame();
        const Scroll lines = scrollToStart(stage, yardstick);
        stage.remove(yardstick);

        complete = complete && messages.reachedStart && lines.reachedStart;
        real.insert(real.end(), messages.frameMs.begin(), messages.frameMs.end());
        plain.insert(plain.end(), lines.frameMs.begin(), lines.frameMs.end());
        state.SetIterationTime(percentile(messages.frameMs, 0.95) / 1e3);
    }
    if (!complete) state.SkipWithError("a view did not reach its start");
    const double realP95 = percentile(real, 0.95), plainP95 = percentile(plain, 0.95);
    state.counters["frames"] = static_cast<double>(real.size());
    state.counters["p50_ms"] = percentile(real, 0.5);
    state.counters["p95_ms"] = realP95;
    state.counters["plain_p95_ms"] = plainP95;
    state.counters["p95_ratio"] = plainP95 > 0 ? realP95 / plainP95 : 0;
    state.counters["p95_ratio_goal"] = 1.5;
    state.counters["rss_growth_MB"] = growth / static_cast<double>(state.iterations());
    state.counters["rss_growth_goal_MB"] = 60;
}
BENCHMARK(BM_ScrollConversation)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// 1,000 chats in 20 groups, the first one expanded (the list opens one group at a time).
void seedChatList() {
    static const bool seeded = [] {
        useTempDataRoot();
        std::vector<quillo::ChatTileGroup> groups;
        for (int g = 0; g < kGroups; ++g) {
            groups.push_back(quillo::ChatTileGroup{QStringLiteral("分组%1").arg(g + 1), {}, false});
            for (int c = 0; c < kChatsPerGroup; ++c) groups.back().chatTiles.push_back(aiTile(g * kChatsPerGroup + c));
        }
        const QString path = quillo::ChatListStore::listPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!quillo::writeFileAtomically(path, quillo::encodeJson(quillo::chatListJson(groups))).ok) std::abort();
        quillo::ChatListStore& store = quillo::test::services().chatList();
        if (quillo::test::runTask(store.load())) std::abort();
        store.setSelectedGroup(0);
        return true;
    }();
    (void)seeded;
}

double firstFrameMs(Stage& stage, const QByteArray& qml) {
    const double start = nowMs();
    QQuickItem* item = stage.create(qml, {});
    const double swapped = stage.nextFrame();
    stage.remove(item);
    return swapped > 0 ? swapped - start : 0;
}

// The page against its plain yardstick, both to their first frame, after one of each compiled.
void pageAgainstPlain(benchmark::State& state, const QByteArray& page, const QByteArray& plain) {
    Stage& stage = Stage::instance();
    firstFrameMs(stage, page);
    firstFrameMs(stage, plain);
    double pageTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        const double pageMs = firstFrameMs(stage, page);
        const double plainMs = firstFrameMs(stage, plain);
        if (pageMs <= 0 || plainMs <= 0) {
            state.SkipWithError("no frame was drawn");
            break;
        }
        pageTotal += pageMs;
        plainTotal += plainMs;
        state.SetIterationTime(pageMs / 1e3);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["page_ms"] = pageTotal / n;
    state.counters["plain_ms"] = plainTotal / n;
    state.counters["ratio"] = plainTotal > 0 ? pageTotal / plainTotal : 0;
    state.counters["ratio_goal"] = 1.5;
}

void BM_ChatListFirstFrame(benchmark::State& state) {
    seedChatList();
    if (quillo::test::services().chatList().chatCount() != kGroups * kChatsPerGroup) {
        state.SkipWithError("the chat list did not load");
        return;
    }
    pageAgainstPlain(state, kChatListPage, kPlainChatList);
}
BENCHMARK(BM_ChatListFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// --- the data management screen

constexpr qint64 kMessageFileBytes = 25LL * 1024 * 1024;
constexpr int kIdleFrames = 30;

const QByteArray kDataManagementPage = R"(
import QtQuick
import Quillo.Chat
DataManagementPage {}
)";

// A text message as chats hold them: the teacher's lines, students' short lines and Markdown
// replies (one to three items), centre lines between them.
quillo::ChatMessage textMessage(std::mt19937& random, const QString& tag) {
    const auto phrase = [&] {
        return QString::fromUtf8(kPhrases[random() % std::size(kPhrases)]) + QStringLiteral("（%1）").arg(tag);
    };
    quillo::ChatMessage m;
    const unsigned kind = random() % 100;
    if (kind < 40) {
        m.senderId = 100 + static_cast<qint64>(random() % 14);
        m.messageType = quillo::ChatMessage::markdownType;
        const int items = 1 + static_cast<int>(random() % 3);
        for (int b = 0; b < items; ++b) m.messageContentList << (random() % 4 == 0 ? markdownReply(tag) : phrase());
    } else if (kind < 85) {
        m.senderId = quillo::ChatMessage::teacherId;
        m.boxAlign = true;
        const int items = 1 + static_cast<int>(random() % 2);
        for (int b = 0; b < items; ++b) m.messageContentList << phrase();
    } else if (kind < 93) {
        m.senderId = quillo::ChatMessage::boxedCentreLineId;
        m.messageContentList << QStringLiteral("—— 第 %1 天 ——").arg(tag);
    } else {
        m.senderId = quillo::ChatMessage::plainCentreLineId;
        m.messageContentList << QStringLiteral("对方已经离开了聊天（%1）").arg(tag);
    }
    return m;
}

struct MessageFiles {
    int messages = 0;
    qint64 bytes = 0;
};

// The chat list of seedChatList, each chat with an AI conversation of its own share of 25 MB.
// Written at the first use; later benchmarks of this program write no conversations, so the
// files stay as counted here.
const MessageFiles& seedMessageFiles() {
    static const MessageFiles seeded = [] {
        seedChatList();
        useTempDataRoot();
        MessageFiles files;
        const int chats = kGroups * kChatsPerGroup;
        const qint64 share = kMessageFileBytes / chats;
        std::mt19937 random(11);
        for (int c = 0; c < chats; ++c) {
            Json list = Json::array();
            for (qint64 size = 2; size < share;) {
                const Json message = textMessage(random, QStringLiteral("%1-%2").arg(c).arg(list.size())).toJson();
                size += quillo::encodeJson(message).size() + 1;
                list.push_back(message);
            }
            const QString path = OpenConversation::conversationPath(aiTile(c).chatTileUID);
            QDir().mkpath(QFileInfo(path).absolutePath());
            if (!quillo::writeFileAtomically(path, quillo::encodeJson(list)).ok) std::abort();
            files.messages += static_cast<int>(list.size());
            files.bytes += QFileInfo(path).size();
        }
        return files;
    }();
    return seeded;
}

// The data management screen over 1,000 chats in 20 groups whose message files hold 25 MB.
// Each iteration starts from a fresh DataManagement (reset(): nothing counted, no count on its
// way) and creates the page on the shown window:
//   page_first_frame_ms  creation to the first swapped frame
//   page_create_ms       of that, the page's creation alone (before any event is processed)
//   count_start_ms       creation to the count's start (its first statisticsChanged: the
//                        number of chats, set before the files are read on the file pool)
//   statistics_ms        creation to the moment DataManagement reports `counted` with the
//                        expected message total (noted in its statisticsChanged, not at a frame)
//   max_frame_ms         frames are asked for one after another from the first frame until the
//                        figures have arrived; the longest interval between two swaps in that
//                        time, the worst of all iterations. A count on the UI thread would show
//                        here as one interval about as long as recount_ms
//   settle_frame_ms      of those, the first interval after the first frame: the page's own
//                        settling after it is shown; it is about as long with empty message
//                        files, whose count ends before the first frame
//   max_later_frame_ms   the longest of the intervals after that one: what the count running
//                        beside the UI thread costs it (later_frame_ratio: against idle_frame_ms)
//   figures_frame_ms     the interval of the frame that draws the arrived figures
//   idle_frame_ms        the median interval of as many frames asked for on the same page once
//                        the figures are shown (idle_max_frame_ms their longest)
//   recount_ms           one DataManagement::recount() run to its end with no page open
// The files were just written, so they are read from the page cache: the figures are the work
// of counting, not of the disk. The first page, compiled and counted before the iterations,
// is left out, as in the comparisons above.
void BM_DataManagementFirstFrame(benchmark::State& state) {
    Stage& stage = Stage::instance();
    const MessageFiles& files = seedMessageFiles();
    if (quillo::test::services().chatList().chatCount() != kGroups * kChatsPerGroup) {
        state.SkipWithError("the chat list did not load");
        return;
    }
    quillo::DataManagement& manager = quillo::test::services().dataManagement();
    double startedAt = 0, arrivedAt = 0;
    const QMetaObject::Connection watch =
        QObject::connect(&manager, &quillo::DataManagement::statisticsChanged, &manager, [&] {
            // The count's first change is the number of chats, set as it starts.
            if (startedAt == 0) startedAt = nowMs();
            if (arrivedAt == 0 && manager.counted() && manager.messageCount() == files.messages) arrivedAt = nowMs();
        });

    // Shows the page and asks for frames until the figures have arrived and one more has drawn
    // them; false when a frame or the figures did not come.
    struct Shown {
        double created = 0, countStarted = 0, firstFrame = 0, statistics = 0, maxCounting = 0, settleFrame = 0,
               maxLater = 0, figuresFrame = 0;
        int countingFrames = 0;
        bool figuresInFirstFrame = false;
        std::vector<double> idle;
        QQuickItem* page = nullptr;
    };
    const auto show = [&](Shown& shown) {
        manager.dropStatistics();
        startedAt = arrivedAt = 0;
        const double start = nowMs();
        shown.page = stage.create(kDataManagementPage, {});
        shown.created = nowMs() - start;
        shown.countStarted = startedAt - start;
        double last = stage.nextFrame();
        if (last <= 0) return false;
        shown.firstFrame = last - start;
        shown.figuresInFirstFrame = arrivedAt > 0;
        while (!shown.figuresInFirstFrame) {
            const double swapped = stage.nextFrame();
            if (swapped <= 0 || swapped - start > kFrameLimitMs) return false;
            const double interval = swapped - last;
            last = swapped;
            if (arrivedAt > 0) {
                shown.figuresFrame = interval;
                break;
            }
            shown.maxCounting = std::max(shown.maxCounting, interval);
            if (shown.countingFrames == 0)
                shown.settleFrame = interval;
            else
                shown.maxLater = std::max(shown.maxLater, interval);
            ++shown.countingFrames;
        }
        shown.statistics = arrivedAt - start;
        for (int i = 0; i < kIdleFrames; ++i) {
            const double swapped = stage.nextFrame();
            if (swapped <= 0) return false;
            shown.idle.push_back(swapped - last);
            last = swapped;
        }
        return true;
    };

    {
        Shown warm;
        const bool ok = show(warm);
        if (warm.page) stage.remove(warm.page);
        if (!ok) {
            QObject::disconnect(watch);
            state.SkipWithError("the page drew no frame or its figures did not arrive");
            return;
        }
    }
    double createdTotal = 0, countStartTotal = 0, firstTotal = 0, statisticsTotal = 0, recountTotal = 0,
           figuresTotal = 0, maxCounting = 0, settleTotal = 0, maxLater = 0;
    int countingFrames = 0, figuresInFirstFrame = 0;
    std::vector<double> idle;
    for (auto _ : state) {
        Shown shown;
        const bool ok = show(shown);
        if (shown.page) stage.remove(shown.page);
        if (!ok) {
            state.SkipWithError("the page drew no frame or its figures did not arrive");
            break;
        }
        manager.dropStatistics();
        const double start = nowMs();
        quillo::test::runTask(manager.recount());
        const double recount = nowMs() - start;
        if (!manager.counted() || manager.messageCount() != files.messages) {
            state.SkipWithError("the count did not find the messages written");
            break;
        }
        createdTotal += shown.created;
        countStartTotal += shown.countStarted;
        firstTotal += shown.firstFrame;
        statisticsTotal += shown.statistics;
        recountTotal += recount;
        figuresTotal += shown.figuresFrame;
        maxCounting = std::max(maxCounting, shown.maxCounting);
        settleTotal += shown.settleFrame;
        maxLater = std::max(maxLater, shown.maxLater);
        countingFrames += shown.countingFrames;
        figuresInFirstFrame += shown.figuresInFirstFrame ? 1 : 0;
        idle.insert(idle.end(), shown.idle.begin(), shown.idle.end());
        state.SetIterationTime(shown.firstFrame / 1e3);
    }
    QObject::disconnect(watch);
    manager.dropStatistics();
    const double n = static_cast<double>(state.iterations());
    const double idleMedian = percentile(idle, 0.5);
    state.counters["chats"] = kGroups * kChatsPerGroup;
    state.counters["messages"] = files.messages;
    state.counters["data_MB"] = static_cast<double>(files.bytes) / (1024.0 * 1024.0);
    state.counters["page_create_ms"] = createdTotal / n;
    state.counters["count_start_ms"] = countStartTotal / n;
    state.counters["page_first_frame_ms"] = firstTotal / n;
    state.counters["statistics_ms"] = statisticsTotal / n;
    state.counters["recount_ms"] = recountTotal / n;
    state.counters["counting_frames"] = countingFrames / n;
    state.counters["max_frame_ms"] = maxCounting;
    state.counters["settle_frame_ms"] = settleTotal / n;
    state.counters["max_later_frame_ms"] = maxLater;
    state.counters["later_frame_ratio"] = idleMedian > 0 ? maxLater / idleMedian : 0;
    state.counters["figures_frame_ms"] = figuresTotal / n;
    state.counters["idle_frame_ms"] = idleMedian;
    state.counters["idle_max_frame_ms"] = idle.empty() ? 0 : *std::max_element(idle.begin(), idle.end());
    state.counters["max_frame_ratio"] = idleMedian > 0 ? maxCounting / idleMedian : 0;
    // Iterations whose figures were there before the first frame: the count was quicker than
    // the page, so the first frame may have drawn them (it never waits for them).
    state.counters["figures_in_first_frame"] = figuresInFirstFrame;
}
BENCHMARK(BM_DataManagementFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

// --- the student screens

constexpr int kStudentEntries = 500;

const QByteArray kCustomStudentListPage = R"(
import QtQuick
import Quillo.Students
CustomStudentListPage {}
)";

const QByteArray kPlainCustomStudentList = R"(
import QtQuick
import Quillo.Students
ListView {
    clip: true
    model: CustomStudentListModel { catalogue: StudentCatalogue }
    delegate: Text { required property string name; text: name; height: 30 }
}
)";

const QByteArray kNicknamePage = R"(
import QtQuick
import Quillo.Students
NicknamePage {}
)";

const QByteArray kPlainNicknameList = R"(
import QtQuick
import Quillo.Students
ListView {
    clip: true
    model: NicknameModel { catalogue: StudentCatalogue }
    delegate: Text { required property string label; text: label; height: 30 }
}
)";

// 500 custom students, each with a nickname, set straight into the catalogue (no saves).
void seedStudents() {
    static const bool seeded = [] {
        quillo::StudentCatalogue& catalogue = quillo::test::services().catalogue();
        Json nicknames = Json::object();
        for (int i = 0; i < kStudentEntries; ++i) {
            const qint64 id = 200001 + i;
            catalogue.mutableCustom().put(
                quillo::EStudent::custom(id, QStringLiteral("自定"), QStringLiteral("学生%1").arg(i), QString()));
            nicknames[std::to_string(id)] = Json{{"0", QStringLiteral("备注%1").arg(i).toStdString()}};
        }
        catalogue.setNicknames(nicknames);
        emit catalogue.customStudentsChanged();
        emit catalogue.nicknamesChanged();
        return true;
    }();
    (void)seeded;
}

void BM_CustomStudentList(benchmark::State& state) {
    seedStudents();
    pageAgainstPlain(state, kCustomStudentListPage, kPlainCustomStudentList);
}
BENCHMARK(BM_CustomStudentList)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_NicknamePage(benchmark::State& state) {
    seedStudents();
    pageAgainstPlain(state, kNicknamePage, kPlainNicknameList);
}
BENCHMARK(BM_NicknamePage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

// --- the student picker

// The picker's grid of the 500 custom students in the wide layout's 12 columns, where the most
// avatars show at once.
const QByteArray kStudentPickerGrid = R"(
import QtQuick
import Quillo.Students
StudentGrid {
    model: StudentPickerModel { catalogue: StudentCatalogue; custom: true }
}
)";

const QByteArray kPlainStudentGrid = R"(
import QtQuick
import Quillo.Students
GridView {
    clip: true
    cellWidth: Math.floor(width / 12)
    cellHeight: cellWidth
    model: StudentPickerModel { catalogue: StudentCatalogue; custom: true }
    delegate: Text { required property string name; text: name; width: 60; height: 30 }
}
)";

void BM_StudentPicker(benchmark::State& state) {
    seedStudents();
    quillo::Navigator& navigator = quillo::test::services().navigator();
    const bool wide = navigator.wideLayout();
    navigator.setWideLayout(true);
    pageAgainstPlain(state, kStudentPickerGrid, kPlainStudentGrid);
    navigator.setWideLayout(wide);
}
BENCHMARK(BM_StudentPicker)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
