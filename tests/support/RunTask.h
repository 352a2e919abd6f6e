#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace quillo::test {

// Runs a coroutine to completion on the test's event loop and returns its value.
// QCoro::waitFor never returns when the task throws, so the wrapper catches inside the
// coroutine and rethrows here.
template <typename T>
T runTask(QCoro::Task<T> task) {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&](QCoro::Task<T> inner) -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(inner));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<void> task) {
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    auto wrapper = [&](QCoro::Task<void> inner) -> QCoro::Task<void> {
        try {
            co_await std::move(inner);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper(std::move(task));
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
}

// Spins the event loop for `ms` milliseconds (lets detached work run).
void spinEventLoop(int ms);

// Spins the event loop until `done` holds (at most `limitMs`); returns whether it held.
bool spinUntil(const std::function<bool()>& done, int limitMs = 10000);

// Lets saves that a flow started without awaiting reach the disk: spins the event loop until
// the file-write queue is empty (at most 10 s).
void waitForFileWrites();

}  // namespace quillo::test
