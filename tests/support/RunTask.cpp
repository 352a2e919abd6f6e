/*
 * Waits for tests by running nested event loops in slices, so timers and posted events keep being
 * handled meanwhile.
 */
#include "support/RunTask.h"

#include "platform/AtomicFile.h"

#include <QTimer>

namespace quillo::test {

void spinEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int limitMs) {
    // The limit counts nominal 5 ms slices, not clock time, so slow event handlers stretch the
    // real wait.
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (done()) return true;
        spinEventLoop(5);
    }
    return done();
}

void waitForFileWrites() {
    spinEventLoop(10);  // saves started by posted events reach the queue
    for (int i = 0; i < 2000 && !fileWritesIdle(); ++i) spinEventLoop(5);
}

}  // namespace quillo::test
