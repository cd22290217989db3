// Acting inside a modal loop once what the action needs is there.
//
// A fixed single-shot timer guesses how long a window takes to come up; on a
// loaded machine it fires too early, the action is skipped, and the modal
// loop it was meant to end runs until the test's time-out. These poll
// instead, and give up with a test failure after `limitMs`.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "Dialog.h"

// Runs `act` once, on the event loop, as soon as `ready()` holds.
inline void WhenReady(std::function<bool()> ready, std::function<void()> act, int limitMs = 20000) {
    constexpr int kPollMs = 10;
    auto* timer = new QTimer;
    int waited = 0;
    QObject::connect(timer, &QTimer::timeout,
                     [timer, waited, limitMs, ready = std::move(ready), act = std::move(act)]() mutable {
                         bool now = ready();
                         if (!now && (waited += kPollMs) < limitMs) return;
                         timer->stop();
                         // The action may run a loop of its own; the timer (and
                         // this lambda with it) goes only after it returns.
                         std::function<void()> run = now ? act : std::function<void()>();
                         timer->deleteLater();
                         if (run) run();
                         else ADD_FAILURE() << "still not ready after " << limitMs << " ms";
                     });
    timer->start(kPollMs);
}

// Runs `act` on the next modal dialog of the framework once it is up.
inline void WhenModalDialog(std::function<void(plat::Dialog&)> act, int limitMs = 20000) {
    WhenReady([] { return qobject_cast<plat::Dialog*>(QApplication::activeModalWidget()) != nullptr; },
              [act = std::move(act)] { act(*qobject_cast<plat::Dialog*>(QApplication::activeModalWidget())); },
              limitMs);
}
