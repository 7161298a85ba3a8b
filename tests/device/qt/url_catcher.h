// SPDX-License-Identifier: MIT
// Takes the place of the desktop's handler for file URLs, so a test sees
// what would have been opened and opens nothing.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include <vector>

namespace qttest {

class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<QUrl> opened;

  public slots:
    void open(const QUrl &url) { opened.push_back(url); }
};

} // namespace qttest
