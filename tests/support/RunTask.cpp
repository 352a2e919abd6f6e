#include "support/RunTask.h"

#include <QTimer>

namespace quillo::test {

void spinEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace quillo::test
