#pragma once

#include <QApplication>
#include <QPointer>

#include <thread>
#include <utility>

namespace tarnel {

// Runs work on a thread of its own and hands its result to done on the main
// thread, but only while receiver still exists: a late answer for a view that
// went away is dropped.
template <typename Work, typename Done>
void runOffMain(QObject* receiver, Work work, Done done)
{
    QPointer<QObject> guard(receiver);
    std::thread([guard, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            qApp,
            [guard, done = std::move(done), result = std::move(result)]() mutable {
                if (guard)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    }).detach();
}

} // namespace tarnel
