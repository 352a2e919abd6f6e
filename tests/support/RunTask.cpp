#include "support/RunTask.h"

#include "platform/AtomicFile.h"

#include <QTimer>

namespace quillo::test {

void spinEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void waitForFileWrites() {
    spinEventLoop(10);  // saves started by posted events reach the queue
    for (int i = 0; i < 2000 && !fileWritesIdle(); ++i) spinEventLoop(5);
}

}  // namespace quillo::test
