// What the backend tests share: the application object and a way to drive a
// modal window from inside its own loop.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qttest {

// Calls act with the modal window once one is up (and not yet seen by an
// earlier call). The timer stops after act has run or after timeoutMs, so a
// test whose modal window never comes up fails instead of hanging.
inline void WhenModal(std::function<void(QWidget *)> act, int timeoutMs = 5000) {
    auto *timer = new QTimer;
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act = std::move(act), timeoutMs] {
        *waited += 10;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (*waited > timeoutMs) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

} // namespace qttest
