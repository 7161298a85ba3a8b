// SPDX-License-Identifier: MIT
// What the backend tests share: the application object and a way to drive a
// modal window from inside its own loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace qttest {

// Calls act with the modal window once one is up (and not yet seen by an
// earlier call). The timer stops after act has run or after timeoutMs, so a
// test whose modal window never comes up fails instead of hanging.
inline void WhenModal(std::function<void(QWidget *)> act, int timeoutMs = 5000) {
    // Owned by the application, so a timer still waiting when the test ends
    // is no leak; the wait is measured on the clock, not in ticks, which a
    // loaded machine delivers late.
    auto *timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act = std::move(act), timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace qttest
