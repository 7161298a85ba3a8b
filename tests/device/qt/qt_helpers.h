// SPDX-License-Identifier: MIT
// What the backend tests share: the application object and a way to drive a
// modal window from inside its own loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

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

// A stand-in xdg-open at the front of PATH while it lives: a shell script
// with body, which has $1 and $HERE (the script's folder) to work with.
class FakeXdgOpen {
  public:
    explicit FakeXdgOpen(const std::string &body) {
        QFile script(here_.filePath(QStringLiteral("xdg-open")));
        if (script.open(QIODevice::WriteOnly)) {
            script.write(
                ("#!/bin/sh\nHERE='" + here_.path().toStdString() + "'\n" + body + "\n").c_str());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const char *path = std::getenv("PATH");
        saved_ = path != nullptr ? path : "/usr/bin:/bin";
        std::string front = here_.path().toStdString();
        front += ":";
        front += saved_;
        ::setenv("PATH", front.c_str(), 1);
    }
    ~FakeXdgOpen() { ::setenv("PATH", saved_.c_str(), 1); }
    FakeXdgOpen(const FakeXdgOpen &) = delete;
    FakeXdgOpen &operator=(const FakeXdgOpen &) = delete;

    QString Path(const QString &name) const { return here_.filePath(name); }

  private:
    QTemporaryDir here_;
    std::string saved_;
};

} // namespace qttest
