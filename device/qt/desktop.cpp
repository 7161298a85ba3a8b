// SPDX-License-Identifier: MIT
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "desktop_impl.h"
#include "nocturo/resources.h"
#include "widgets.h"

#ifndef NOCTURO_INSTALLED_DATA_DIR
#define NOCTURO_INSTALLED_DATA_DIR ""
#endif

namespace plat::qt {

namespace {

QColor StockColour(int which) {
    switch (which) {
    case 1:
        return QColor(0xc0, 0xc0, 0xc0);
    case 2:
        return QColor(0x80, 0x80, 0x80);
    case 3:
        return QColor(0x40, 0x40, 0x40);
    case 4:
        return Qt::black;
    default:
        return Qt::white;
    }
}

} // namespace

QtDesktop::Impl::Impl(DesktopOptions o) : options(std::move(o)) {
    if (options.endpointDirectory.empty())
        options.endpointDirectory = DefaultEndpointDirectory();
}

QtDesktop::Impl::~Impl() {
    StopServing();
    for (auto &[raw, drawn] : widgets) {
        if (drawn.owned && drawn.widget != nullptr)
            delete drawn.widget.data();
    }
}

void QtDesktop::Impl::Draw(Window handle, QWidget *widget, bool owned) {
    widget->setProperty("nocturo.window", QVariant::fromValue(Raw(handle)));
    widgets[Raw(handle)] = {widget, owned};
}

Window QtDesktop::Impl::HandleOf(const QWidget *widget) const {
    if (widget == nullptr)
        return Window::None;
    const QVariant value = widget->property("nocturo.window");
    return value.isValid() ? Window{value.value<std::uintptr_t>()} : Window::None;
}

// The program's icon in the desktop's icon theme, at every size the
// theme has, named as the program's desktop entry names it; the
// resource's own image where the theme has none (or the program no
// entry).
QIcon QtDesktop::Impl::WindowIcon(const QPixmap &resource) {
    const QString name = QGuiApplication::desktopFileName();
    if (!name.isEmpty()) {
        if (const QIcon themed = QIcon::fromTheme(name); !themed.isNull())
            return themed;
        // Not installed: the build tree's share/icons, beside the program.
        QIcon built;
        const QDir icons(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/icons/hicolor"));
        for (const QString &size : icons.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString file =
                icons.filePath(size + QStringLiteral("/apps/") + name + QStringLiteral(".png"));
            if (QFileInfo::exists(file))
                built.addFile(file);
        }
        if (!built.isNull())
            return built;
    }
    return QIcon(resource);
}

void QtDesktop::Impl::Wake() {
    if (waiting != nullptr)
        waiting->quit();
}

QtDesktop::QtDesktop(DesktopOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

QtDesktop::~QtDesktop() = default;

QWidget *QtDesktop::Widget(Window window) const {
    const auto it = impl_->widgets.find(Raw(window));
    return it == impl_->widgets.end() ? nullptr : it->second.widget.data();
}

QWidget *QtDesktop::MainWidget() const {
    return impl_->mainWidget.data();
}

// ---------------------------------------------------------------- resources --

int QtDesktop::LoadText(Instance instance, unsigned id, char16_t *buffer, int limit) {
    const StringResource *string = FindString(instance, id);
    if (string == nullptr || string->text == nullptr) {
        if (buffer != nullptr && limit > 0)
            buffer[0] = 0;
        return 0;
    }
    return CopyOut(ToQString(string->text), buffer, limit);
}

Icon QtDesktop::ResourceIcon(Instance instance, unsigned id, int size) {
    const IconResource *icon = FindIcon(instance, id);
    if (icon == nullptr)
        return Icon::None;
    const bool wantSmall = size > 0 && size <= 16;
    const char *const *xpm = wantSmall ? (icon->small ? icon->small : icon->large)
                                       : (icon->large ? icon->large : icon->small);
    if (xpm == nullptr)
        return Icon::None;
    QPixmap pixmap(xpm);
    if (pixmap.isNull())
        return Icon::None;
    if (size > 0 && pixmap.width() != size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation);
    const std::uintptr_t handle = impl_->nextIcon++;
    impl_->icons.emplace(handle, std::move(pixmap));
    return Icon{handle};
}

Brush QtDesktop::StockBrush(int which) {
    // Stock brushes are their index plus one, so that 0 stays "none".
    return which >= 0 && which <= 4 ? Brush{static_cast<std::uintptr_t>(which) + 1} : Brush::None;
}

// ---------------------------------------------------------------- windows --

void QtDesktop::InitCommonControls() {}

bool QtDesktop::Open(Window handle, const CreateRequest &request, const WindowClass &settings) {
    auto *window = new TopLevelWindow(
        [this, handle](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
            (void)CallProcedure(handle, message, wparam, lparam, nullptr);
        },
        [this, handle](std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
            (void)Post(handle, message, wparam, lparam);
        },
        [this, handle](const QStringList &paths) {
            for (const QString &path : paths)
                impl_->dropped.emplace_back(handle, ToU16(path));
            Wake();
        });
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(ToQString(request.title));
    auto *client = new QWidget(window);
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    const int brush = static_cast<int>(static_cast<std::uintptr_t>(settings.background)) - 1;
    palette.setColor(QPalette::Window, StockColour(brush < 0 ? 0 : brush));
    client->setPalette(palette);
    window->setCentralWidget(client);
    if (const auto icon = impl_->icons.find(static_cast<std::uintptr_t>(settings.icon));
        icon != impl_->icons.end())
        window->setWindowIcon(impl_->WindowIcon(icon->second));
    if (request.width > 0 && request.width != kDefaultPosition && request.height > 0 &&
        request.height != kDefaultPosition)
        window->resize(request.width, request.height);
    if (request.x != kDefaultPosition && request.y != kDefaultPosition) {
        window->move(request.x, request.y);
    } else if (QScreen *screen = QGuiApplication::primaryScreen(); screen != nullptr) {
        // The default place is the middle of the screen, known before the
        // window is shown, so that whatever opens over it at once (the
        // prompt of a container it was started with) opens there too.
        const QRect area = screen->availableGeometry();
        window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    impl_->Draw(handle, window, true);
    if (impl_->mainWidget == nullptr)
        impl_->mainWidget = window;
    return true;
}

void QtDesktop::Opened(Window handle, const CreateRequest &request) {
    if ((request.style & kWindowVisible) != 0)
        Widget(handle)->show();
    impl_->Serve(Entry(handle)->className);
}

void QtDesktop::Forget(Window handle) {
    const auto it = impl_->widgets.find(Raw(handle));
    if (it == impl_->widgets.end())
        return;
    if (it->second.owned)
        delete it->second.widget.data();
    impl_->widgets.erase(it);
    impl_->bars.erase(Raw(handle));
}

bool QtDesktop::ShowWindow(Window window, int show) {
    const WindowEntry *entry = Entry(window);
    if (entry == nullptr)
        return false;
    if (entry->kind == WindowKind::Foreign)
        return impl_
                   ->CallElsewhere(entry->className, RemoteOp::Show, 0,
                                   static_cast<std::uintptr_t>(show), nullptr)
                   .value_or(0) != 0;
    QWidget *widget = Widget(window);
    if (widget == nullptr)
        return false;
    const bool wasVisible = widget->isVisible();
    switch (show) {
    case 0: // hide
        widget->hide();
        break;
    case 2:
    case 6:
    case 7: // the minimised states
        widget->showMinimized();
        break;
    case 3: // maximised
        widget->showMaximized();
        break;
    default:
        if (widget->isMinimized())
            widget->showNormal();
        else
            widget->show();
        break;
    }
    return wasVisible;
}

bool QtDesktop::UpdateWindow(Window window) {
    QWidget *widget = Widget(window);
    if (widget == nullptr)
        return false;
    widget->repaint();
    return true;
}

bool QtDesktop::BringToForeground(Window window) {
    const WindowEntry *entry = Entry(window);
    if (entry == nullptr)
        return false;
    if (entry->kind == WindowKind::Foreign)
        return impl_->CallElsewhere(entry->className, RemoteOp::Foreground, 0, 0, nullptr)
                   .value_or(0) != 0;
    QWidget *widget = Widget(window);
    if (widget == nullptr)
        return false;
    widget = widget->window();
    if (widget->isMinimized())
        widget->showNormal();
    widget->raise();
    widget->activateWindow();
    return true;
}

std::intptr_t QtDesktop::DefaultProcedure(Window window, std::uint32_t message, std::uintptr_t,
                                          std::intptr_t lparam) {
    if (message == kMsgSetIcon) {
        QWidget *widget = Widget(window);
        const auto icon = impl_->icons.find(static_cast<std::uintptr_t>(lparam));
        if (widget != nullptr && icon != impl_->icons.end())
            widget->setWindowIcon(impl_->WindowIcon(icon->second));
    }
    // A close that reaches here leaves the window alone: it is never destroyed
    // before the process ends.
    return 0;
}

// ---------------------------------------------------------------- messages --

// Requests of a second start are carried out here only, never from inside a
// prompt, a box or a job, so one waits for the other.
bool QtDesktop::RunPendingRequest() {
    if (impl_->CarryOutNextRequest(*this))
        return true;
    if (impl_->dropped.empty())
        return false;
    const auto [window, path] = impl_->dropped.front();
    impl_->dropped.pop_front();
    (void)CallProcedure(window, kMsgDropFile, 0, 0, path.c_str());
    return true;
}

bool QtDesktop::WaitForInput() {
    if (QCoreApplication::instance() == nullptr)
        return false;
    QEventLoop loop;
    impl_->waiting = &loop;
    loop.exec();
    impl_->waiting = nullptr;
    return true;
}

void QtDesktop::Wake() {
    impl_->Wake();
}

bool QtDesktop::SetClientText(Window window, const char16_t *text) {
    auto *top = dynamic_cast<TopLevelWindow *>(Widget(window));
    if (top == nullptr)
        return false;
    top->SetClientText(ToQString(text));
    return true;
}

// ---------------------------------------------------------------- input panel --

bool QtDesktop::SipQuery(std::uint32_t, SipInfo *) {
    return false;
}

bool QtDesktop::SipShow(std::uint32_t) {
    return false;
}

// ---------------------------------------------------------------- processes --

bool QtDesktop::StartProgram(const char16_t *program, const char16_t *commandLine) {
    const QString name = ToQString(program);
    const QStringList arguments = QProcess::splitCommand(ToQString(commandLine));
    if (name == QLatin1String("peghelp")) {
        // The device's help viewer: the page is one of ours, a bare file name.
        if (arguments.size() != 1 || arguments[0].contains(QLatin1Char('/')) ||
            arguments[0].startsWith(QLatin1Char('.')))
            return false;
        QStringList places;
        if (!impl_->options.helpDirectory.empty())
            places << QString::fromStdString(impl_->options.helpDirectory);
        places << QCoreApplication::applicationDirPath() + QStringLiteral("/../share/nocturo");
        if (const QString installed = QStringLiteral(NOCTURO_INSTALLED_DATA_DIR);
            !installed.isEmpty())
            places << installed;
        for (const QString &place : places) {
            const QFileInfo page(QDir(place), arguments[0]);
            if (page.isFile())
                return QDesktopServices::openUrl(
                    QUrl::fromLocalFile(QDir::cleanPath(page.absoluteFilePath())));
        }
        return false;
    }
    if (name.isEmpty())
        return false;
    return QProcess::startDetached(name, arguments);
}

const char16_t *QtDesktop::CommandLine() {
    if (!impl_->commandLineBuilt) {
        QString line;
        const QStringList arguments = QCoreApplication::arguments();
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            const QString &token = arguments[i];
            if (i > 0)
                line += QLatin1Char(' ');
            if (token.isEmpty() || token.contains(QLatin1Char(' ')) ||
                token.contains(QLatin1Char('\t')))
                line += QLatin1Char('"') + token + QLatin1Char('"');
            else
                line += token;
        }
        impl_->commandLine = ToU16(line);
        impl_->commandLineBuilt = true;
    }
    return impl_->commandLine.c_str();
}

int QtDesktop::StartupShowState() {
    return kShowDefault;
}

} // namespace plat::qt
