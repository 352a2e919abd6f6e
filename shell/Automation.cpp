#include "shell/Automation.h"

#include "platform/DebugLog.h"
#include "platform/FlowRunner.h"

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quillo {
namespace {

constexpr int defaultTimeoutMs = 20000;

// The first item of that name in the visual tree (popups included, they hang below the
// window's root item); only a visible one unless `hiddenToo`.
// A dialog or other popup is no item: the item that draws it (its content's parent) stands for
// it, visible exactly while the popup is.
// A name ending in "*" stands for every name that begins with the rest (items named after data
// a script cannot know, such as a new chat's identifier).
bool nameMatches(const QString& objectName, const QString& name) {
    if (name.endsWith(QLatin1Char('*'))) return objectName.startsWith(QStringView(name).chopped(1));
    return objectName == name;
}

QQuickItem* popupNamed(QQuickItem* owner, const QString& name, bool hiddenToo) {
    for (QObject* child : owner->children()) {
        if (!nameMatches(child->objectName(), name) || !child->inherits("QQuickPopup")) continue;
        const auto* content = child->property("contentItem").value<QQuickItem*>();
        QQuickItem* drawn = content ? content->parentItem() : nullptr;
        if (drawn && (hiddenToo || drawn->isVisible())) return drawn;
    }
    return nullptr;
}

QQuickItem* findItem(QQuickItem* item, const QString& name, bool hiddenToo) {
    if (!item || (!hiddenToo && !item->isVisible())) return nullptr;
    if (nameMatches(item->objectName(), name)) return item;
    if (QQuickItem* popup = popupNamed(item, name, hiddenToo)) return popup;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name, hiddenToo)) return found;
    return nullptr;
}

// Every visible item of that name: a message list draws many bubbles of one name.
void findVisible(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (!item || !item->isVisible()) return;
    if (nameMatches(item->objectName(), name)) found.append(item);
    if (QQuickItem* popup = popupNamed(item, name, false)) found.append(popup);
    for (QQuickItem* child : item->childItems()) findVisible(child, name, found);
}

// The text an item shows: an editor's plain text (a rich text's `text` is its markup), else the
// `text` property.
QString shownText(QQuickItem* item) {
    const QVariant length = item->property("length");
    QString plain;
    if (length.isValid() && QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, plain), Q_ARG(int, 0),
                                                      Q_ARG(int, length.toInt())))
        return plain;
    return item->property("text").toString();
}

// The rest of the line after its first `words` words, its blanks kept as written.
QString restOfLine(const QString& line, int words) {
    static const QRegularExpression word(QStringLiteral("^\\S+\\s?"));
    QString rest = line;
    for (int i = 0; i < words; ++i) {
        rest.remove(word);
        if (i + 1 < words) rest = rest.trimmed();
    }
    return rest;
}

// A key as written in a script: Qt's portable names ("Return", "Shift+Return", "Back"), plus
// "Escape" for the key Qt calls "Esc".
std::optional<QKeyCombination> parseKey(QString text) {
    text.replace(QStringLiteral("Escape"), QStringLiteral("Esc"));
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown) return std::nullopt;
    return sequence[0];
}

// A press and release as the platform delivers them: through the window, which offers them to
// the shortcuts before the item with the focus. An item that cannot take the active focus (a
// window the system has not activated) gets the keys itself.
void pressKey(QQuickWindow* window, QQuickItem* item, QKeyCombination key) {
    item->forceActiveFocus(Qt::OtherFocusReason);
    QObject* target = item->hasActiveFocus() ? static_cast<QObject*>(window) : item;
    QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers());
    QGuiApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers());
    QGuiApplication::sendEvent(target, &release);
}

// Text typed as a keyboard does, one key a character, in place of what the field held, so that
// the field reports it as the user's edit.
void typeKeys(QQuickWindow* window, QQuickItem* item, const QString& text) {
    // As the Tab key does: an editable combo box hands the focus to its text field then.
    item->forceActiveFocus(Qt::TabFocusReason);
    // What the field holds is replaced, as after Ctrl+A.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QGuiApplication::sendEvent(window, &selectAll);
    for (const QChar character : text) {
        // Printable ASCII has its key code; other characters come as text alone, as from an
        // input method.
        const ushort code = character.toUpper().unicode();
        const int key = code >= 0x20 && code < 0x7f ? int(code) : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QGuiApplication::sendEvent(window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QGuiApplication::sendEvent(window, &release);
    }
}

// Steps that act need a visible item; checks may look at a hidden one (whether it is visible
// is often what they check), preferring a visible one of the same name.
QQuickItem* findForCheck(QQuickItem* root, const QString& name) {
    QQuickItem* visible = findItem(root, name, false);
    return visible ? visible : findItem(root, name, true);
}

std::optional<QString> mismatch(QQuickItem* item, const QString& property, const QString& wanted) {
    const QVariant value = item->property(property.toUtf8().constData());
    if (!value.isValid()) return QStringLiteral("no property ") + property;
    if (value.metaType().id() == QMetaType::QColor) {
        const QColor colour = value.value<QColor>();
        if (colour == QColor(wanted)) return std::nullopt;
        return property + QStringLiteral(" is ") + colour.name(QColor::HexArgb);
    }
    const QString text = value.toString();
    if (text == wanted) return std::nullopt;
    // An enumeration matches by its number too (Image.Ready is 1).
    if ((value.metaType().flags() & QMetaType::IsEnumeration) && QString::number(value.toInt()) == wanted)
        return std::nullopt;
    return property + QStringLiteral(" is ") + text;
}

void click(QQuickWindow* window, QQuickItem* item, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window->mapToGlobal(local);
    // Pressed and released at once, at the time of the pointer's last real event: without a time
    // the press would keep the one of the first press, and after a real pointer move a tap
    // handler would take the click for a long press.
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, button, button, Qt::NoModifier);
    const ulong time = press.points().isEmpty() ? 0 : press.points().first().timestamp();
    press.setTimestamp(time);
    QGuiApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, button, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(time);
    QGuiApplication::sendEvent(window, &release);
}

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// When each frame was swapped (steady clock, ms). Recorded on the thread that swaps, which is
// the render thread under the threaded render loop. The times live as long as the connection
// that writes them, not only as long as this object: a frame may be swapped while a script that
// is done is being replaced.
class FrameTimes {
public:
    explicit FrameTimes(QQuickWindow* window) : m_state(std::make_shared<State>()) {
        m_connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [state = m_state] {
                const std::lock_guard lock(state->mutex);
                state->times.push_back(steadyMs());
            },
            Qt::DirectConnection);
    }
    ~FrameTimes() { QObject::disconnect(m_connection); }
    FrameTimes(const FrameTimes&) = delete;
    FrameTimes& operator=(const FrameTimes&) = delete;

    size_t count() const {
        const std::lock_guard lock(m_state->mutex);
        return m_state->times.size();
    }
    std::vector<double> from(size_t first) const {
        const std::lock_guard lock(m_state->mutex);
        const std::vector<double>& times = m_state->times;
        return {times.begin() + static_cast<std::ptrdiff_t>(std::min(first, times.size())), times.end()};
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<double> times;
    };
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
};

class Script {
public:
    Script(QQuickWindow* window, QString folder) : m_window(window), m_folder(std::move(folder)), m_frames(window) {}

    QCoro::Task<void> run(QStringList lines) {
        for (const QString& raw : lines) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            debugLog(QStringLiteral("automation: ") + line);
            auto step = perform(line);
            const std::optional<QString> failure = co_await std::move(step);
            if (failure) {
                debugLog(QStringLiteral("automation failed: ") + line + QStringLiteral(": ") + *failure);
                QCoreApplication::exit(3);
                co_return;
            }
            if (m_quit) {
                QCoreApplication::exit(0);
                co_return;
            }
        }
    }

private:
    QCoro::Task<void> pause(int ms) {
        auto sleep = QCoro::sleepFor(std::chrono::milliseconds(ms));
        co_await std::move(sleep);
    }

    // A page sliding in or out, or a dialog fading in or out with its dimmed backdrop, still
    // covers what a step acts on, as it would for a user: acting steps wait (at most two
    // seconds) until no page stack and no popup is in a transition.
    QCoro::Task<void> pagesSettled() {
        QElapsedTimer clock;
        clock.start();
        while (m_window && clock.elapsed() < 2000) {
            bool busy = false;
            for (QObject* object : m_window->findChildren<QObject*>()) {
                if (object->inherits("QQuickStackView") && object->property("busy").toBool()) busy = true;
                if (object->inherits("QQuickPopup") && object->property("visible").toBool() &&
                    !object->property("opened").toBool())
                    busy = true;
            }
            if (!busy) co_return;
            auto wait = pause(25);
            co_await std::move(wait);
        }
    }

    // Polls until the item is there (and, when given, its property holds the value).
    QCoro::Task<std::optional<QString>> waitFor(QString name, QString property, QString value, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        std::optional<QString> last = QStringLiteral("not found");
        while (true) {
            if (!m_window) co_return QStringLiteral("the window is gone");
            QQuickItem* item = property.isEmpty() ? findItem(m_window->contentItem(), name, false)
                                                  : findForCheck(m_window->contentItem(), name);
            if (item) {
                last = property.isEmpty() ? std::nullopt : mismatch(item, property, value);
                if (!last) co_return std::nullopt;
            }
            if (clock.elapsed() > timeoutMs) co_return *last + QStringLiteral(" after %1 ms").arg(timeoutMs);
            auto wait = pause(25);
            co_await std::move(wait);
        }
    }

    // Polls until some visible item of that name shows a text containing `part`.
    QCoro::Task<std::optional<QString>> waitText(QString name, QString part, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            if (!m_window) co_return QStringLiteral("the window is gone");
            QList<QQuickItem*> items;
            findVisible(m_window->contentItem(), name, items);
            for (QQuickItem* item : items)
                if (shownText(item).contains(part)) co_return std::nullopt;
            if (clock.elapsed() > timeoutMs) {
                if (items.isEmpty()) co_return QStringLiteral("not found after %1 ms").arg(timeoutMs);
                co_return QStringLiteral("none of the %1 shown has the text; last: %2")
                    .arg(items.size())
                    .arg(shownText(items.back()).left(200));
            }
            auto wait = pause(25);
            co_await std::move(wait);
        }
    }

    // Polls until the list of that name holds at least `rows` rows.
    QCoro::Task<std::optional<QString>> waitCount(QString name, int rows, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (true) {
            if (!m_window) co_return QStringLiteral("the window is gone");
            QQuickItem* list = findItem(m_window->contentItem(), name, false);
            const QVariant count = list ? list->property("count") : QVariant();
            if (list && !count.isValid()) co_return QStringLiteral("no property count");
            if (count.isValid() && count.toInt() >= rows) co_return std::nullopt;
            if (clock.elapsed() > timeoutMs) {
                if (!list) co_return QStringLiteral("not found after %1 ms").arg(timeoutMs);
                co_return QStringLiteral("count is %1 after %2 ms").arg(count.toInt()).arg(timeoutMs);
            }
            auto wait = pause(25);
            co_await std::move(wait);
        }
    }

    // Waits for the first frame drawn with a visible item of that name and reports when it was
    // swapped, on the steady clock a launching benchmark shares.
    QCoro::Task<std::optional<QString>> frameWith(QString name, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        // Checked after each animation step: what is there then goes into the next frame.
        while (!findItem(m_window->contentItem(), name, false)) {
            const auto left = std::chrono::milliseconds(std::max<qint64>(1, timeoutMs - clock.elapsed()));
            auto step = qCoro(m_window.data(), &QQuickWindow::afterAnimating, left);
            const auto stepped = co_await std::move(step);
            if (!m_window) co_return QStringLiteral("the window is gone");
            if (!stepped && !findItem(m_window->contentItem(), name, false))
                co_return QStringLiteral("not found after %1 ms").arg(timeoutMs);
        }
        const size_t before = m_frames.count();
        m_window->update();
        while (m_frames.count() <= before) {
            if (clock.elapsed() > timeoutMs) co_return QStringLiteral("no frame after %1 ms").arg(timeoutMs);
            auto wait = pause(1);
            co_await std::move(wait);
        }
        debugLog(QStringLiteral("automation frame %1: %2 ms, resident %3 MB")
                     .arg(name)
                     .arg(m_frames.from(before).front(), 0, 'f', 1)
                     .arg(residentMegabytes(), 0, 'f', 1));
        co_return std::nullopt;
    }

    // The frames swapped during the next `ms`: how many, and the mean and longest interval.
    QCoro::Task<std::optional<QString>> frames(int ms) {
        const size_t first = m_frames.count();
        auto wait = pause(ms);
        co_await std::move(wait);
        const std::vector<double> times = m_frames.from(first);
        double longest = 0;
        for (size_t i = 1; i < times.size(); ++i) longest = std::max(longest, times[i] - times[i - 1]);
        const double mean =
            times.size() > 1 ? (times.back() - times.front()) / static_cast<double>(times.size() - 1) : 0;
        debugLog(QStringLiteral("automation frames: %1 frames, mean %2 ms, longest %3 ms, resident %4 MB")
                     .arg(times.size())
                     .arg(mean, 0, 'f', 1)
                     .arg(longest, 0, 'f', 1)
                     .arg(residentMegabytes(), 0, 'f', 1));
        co_return std::nullopt;
    }

    using Outcome = QCoro::Task<std::optional<QString>>;

    // One step's line, split: `item` is the item its first argument names, when there is one.
    struct Args {
        QString line;
        QStringList words;
        QPointer<QQuickItem> item;

        int number(int i, int fallback) const {
            bool ok = false;
            const int n = words.value(i).toInt(&ok);
            return ok ? n : fallback;
        }
        QString rest(int from) const { return restOfLine(line, from); }
    };

    // A step of the script language: its name, how many words its line may have (the name
    // counted; -1 for any), whether it acts on the screen (and so waits for pages to settle),
    // whether it needs its item to exist, and what it does.
    struct Step {
        const char* name;
        int minWords;
        int maxWords;
        bool acts;
        bool needsItem;
        Outcome (Script::*run)(Args);
    };
    static constexpr int any = -1;
    static const std::vector<Step>& steps() {
        static const std::vector<Step> table = {
            {"wait", 1, any, false, false, &Script::stepWait},
            {"waitFor", 2, any, false, false, &Script::stepWaitFor},
            {"waitUntil", 4, any, false, false, &Script::stepWaitUntil},
            {"frameWith", 2, any, false, false, &Script::stepFrameWith},
            {"frames", 2, 2, false, false, &Script::stepFrames},
            {"waitMessages", 3, 4, false, false, &Script::stepWaitMessages},
            {"waitText", 3, any, false, false, &Script::stepWaitText},
            {"expectText", 3, any, false, false, &Script::stepExpectText},
            {"expectNoText", 3, any, false, false, &Script::stepExpectNoText},
            {"key", 3, 3, true, true, &Script::stepKey},
            {"expect", 4, 4, false, true, &Script::stepExpect},
            {"click", 2, 2, true, true, &Script::stepClick},
            {"rightClick", 2, 2, true, true, &Script::stepRightClick},
            {"rightClickText", 3, any, true, false, &Script::stepRightClickText},
            {"type", 2, any, true, true, &Script::stepType},
            {"typeKeys", 3, any, true, true, &Script::stepTypeKeys},
            {"choose", 3, 3, true, true, &Script::stepChoose},
            {"resize", 3, 3, false, false, &Script::stepResize},
            {"grab", 2, 2, false, false, &Script::stepGrab},
            {"log", 1, any, false, false, &Script::stepNothing},
            {"quit", 1, any, false, false, &Script::stepQuit},
        };
        return table;
    }

    Outcome perform(QString line) {
        Args args{line, line.split(QLatin1Char(' '), Qt::SkipEmptyParts), {}};
        const QString command = args.words.value(0);
        const auto size = static_cast<int>(args.words.size());
        const auto& table = steps();
        const auto step = std::find_if(table.begin(), table.end(), [&](const Step& s) {
            return command == QLatin1String(s.name) && size >= s.minWords && (s.maxWords == any || size <= s.maxWords);
        });
        if (step == table.end()) co_return QStringLiteral("unknown step");
        if (!m_window) co_return QStringLiteral("the window is gone");
        if (step->acts) {
            auto settling = pagesSettled();
            co_await std::move(settling);
            if (!m_window) co_return QStringLiteral("the window is gone");
        }
        // `expect` checks hidden items too.
        args.item = command == QLatin1String("expect") ? findForCheck(m_window->contentItem(), args.words.value(1))
                                                       : findItem(m_window->contentItem(), args.words.value(1), false);
        if (step->needsItem && !args.item) co_return QStringLiteral("not found");
        auto outcome = (this->*step->run)(std::move(args));
        co_return co_await std::move(outcome);
    }

    Outcome stepWait(Args args) {
        auto wait = pause(args.number(1, 0));
        co_await std::move(wait);
        co_return std::nullopt;
    }
    Outcome stepWaitFor(Args args) { return waitFor(args.words[1], {}, {}, args.number(2, defaultTimeoutMs)); }
    Outcome stepWaitUntil(Args args) {
        return waitFor(args.words[1], args.words[2], args.words[3], args.number(4, defaultTimeoutMs));
    }
    Outcome stepFrameWith(Args args) { return frameWith(args.words[1], args.number(2, defaultTimeoutMs)); }
    Outcome stepFrames(Args args) { return frames(args.number(1, 0)); }
    Outcome stepWaitMessages(Args args) {
        bool ok = false;
        const int rows = args.words[2].toInt(&ok);
        if (!ok || rows < 0) co_return QStringLiteral("not a number of rows: ") + args.words[2];
        auto wait = waitCount(args.words[1], rows, args.number(3, defaultTimeoutMs));
        co_return co_await std::move(wait);
    }
    Outcome stepWaitText(Args args) { return waitText(args.words[1], args.rest(2), defaultTimeoutMs); }
    Outcome stepExpectText(Args args) { return waitText(args.words[1], args.rest(2), 0); }
    Outcome stepExpectNoText(Args args) {
        const QString part = args.rest(2);
        QList<QQuickItem*> items;
        findVisible(m_window->contentItem(), args.words[1], items);
        for (QQuickItem* shown : items)
            if (shownText(shown).contains(part)) co_return QStringLiteral("shown: ") + shownText(shown).left(200);
        co_return std::nullopt;
    }
    Outcome stepKey(Args args) {
        const auto key = parseKey(args.words[2]);
        if (!key) co_return QStringLiteral("no such key: ") + args.words[2];
        pressKey(m_window, args.item, *key);
        co_return std::nullopt;
    }
    Outcome stepExpect(Args args) { co_return mismatch(args.item, args.words[2], args.words[3]); }
    Outcome stepClick(Args args) {
        if (!args.item->isEnabled()) co_return QStringLiteral("disabled");
        click(m_window, args.item);
        co_return std::nullopt;
    }
    Outcome stepRightClick(Args args) {
        click(m_window, args.item, Qt::RightButton);
        co_return std::nullopt;
    }
    Outcome stepRightClickText(Args args) {
        const QString part = args.rest(2);
        QList<QQuickItem*> items;
        findVisible(m_window->contentItem(), args.words[1], items);
        for (QQuickItem* shown : items) {
            if (!shownText(shown).contains(part)) continue;
            // A menu opens where the pointer is, as it would under a real click.
            const QPointF centre = shown->mapToScene(QPointF(shown->width() / 2, shown->height() / 2));
            QCursor::setPos(m_window->screen(), m_window->mapToGlobal(centre).toPoint());
            click(m_window, shown, Qt::RightButton);
            co_return std::nullopt;
        }
        co_return QStringLiteral("none of the %1 shown has the text").arg(items.size());
    }
    Outcome stepType(Args args) {
        // The rest of the line, blanks included, replaces the field's text.
        const QString text = args.words.mid(2).join(QLatin1Char(' '));
        if (!args.item->setProperty("text", text)) co_return QStringLiteral("no text to set");
        // The caret after the text, where typing leaves it.
        if (args.item->property("cursorPosition").isValid()) args.item->setProperty("cursorPosition", text.size());
        co_return std::nullopt;
    }
    Outcome stepTypeKeys(Args args) {
        typeKeys(m_window, args.item, args.words.mid(2).join(QLatin1Char(' ')));
        co_return std::nullopt;
    }
    Outcome stepChoose(Args args) {
        const int index = args.number(2, -1);
        const int count = args.item->property("count").toInt();
        if (index < 0 || index >= count) co_return QStringLiteral("no choice %1 of %2").arg(index).arg(count);
        args.item->setProperty("currentIndex", index);
        if (!QMetaObject::invokeMethod(args.item, "activated", Q_ARG(int, index)))
            co_return QStringLiteral("not a combo box");
        co_return std::nullopt;
    }
    Outcome stepResize(Args args) {
        m_window->resize(args.number(1, m_window->width()), args.number(2, m_window->height()));
        co_return std::nullopt;
    }
    Outcome stepGrab(Args args) {
        const QString path = QDir(m_folder).absoluteFilePath(args.words[1]);
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QImage image = m_window->grabWindow();
        if (image.isNull()) co_return QStringLiteral("nothing grabbed");
        if (!image.save(path, "PNG")) co_return QStringLiteral("cannot write ") + path;
        co_return std::nullopt;
    }
    Outcome stepNothing(Args) { co_return std::nullopt; }
    Outcome stepQuit(Args) {
        m_quit = true;
        co_return std::nullopt;
    }

    QPointer<QQuickWindow> m_window;
    QString m_folder;
    FrameTimes m_frames;
    bool m_quit = false;
};

}  // namespace

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void startAutomationIfRequested(QQuickWindow* window) {
    const QString path = qEnvironmentVariable("QUILLO_AUTOMATION");
    if (path.isEmpty() || !window) return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        debugLog(QStringLiteral("automation failed: cannot read ") + path);
        QCoreApplication::exit(3);
        return;
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Lives as long as the application. The steps start once the start-up has handed the
    // event loop back, so the window is sized and shown by then.
    static std::unique_ptr<Script> script;
    script = std::make_unique<Script>(window, QFileInfo(path).absolutePath());
    QTimer::singleShot(0, window, [lines] { startFlow(script->run(lines), QStringLiteral("自动化脚本")); });
}

}  // namespace quillo
