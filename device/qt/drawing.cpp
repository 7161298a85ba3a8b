// SPDX-License-Identifier: MIT
// The window table's windows drawn as Qt widgets: which widget a handle
// has, the top-level window (opened in the middle of the screen, with the
// desktop's icon for it, shown and raised as asked) and the resources it is
// drawn with.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include "desktop_impl.h"
#include "nocturo/resources.h"
#include "widgets.h"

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

// The program's icon in the desktop's icon theme, at every size the
// theme has, named as the program's desktop entry names it; the
// resource's own image where the theme has none (or the program no
// entry).
QIcon WindowIcon(const QPixmap &resource) {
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

} // namespace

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

QWidget *QtDesktop::Widget(Window window) const {
    const auto it = impl_->widgets.find(Raw(window));
    return it == impl_->widgets.end() ? nullptr : it->second.widget.data();
}

QWidget *QtDesktop::MainWidget() const {
    return impl_->mainWidget.data();
}

// ---------------------------------------------------------------- resources --

std::size_t QtDesktop::LoadText(Instance instance, unsigned id, char16_t *buffer,
                                std::size_t capacity) {
    const StringResource *string = FindString(instance, id);
    if (string == nullptr || string->text == nullptr) {
        if (buffer != nullptr && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    return CopyOut(ToQString(string->text), buffer, capacity);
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
            for (qsizetype i = 0; i < paths.size(); ++i)
                impl_->dropped.push_back(
                    {handle, ToU16(paths[i]), static_cast<std::uintptr_t>(paths.size() - 1 - i)});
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
        window->setWindowIcon(WindowIcon(icon->second));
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
    if (entry->kind == WindowKind::Foreign) {
        const std::optional<std::int64_t> shown = impl_->CallElsewhere(
            entry->className, RemoteOp::Show, 0, static_cast<std::uintptr_t>(show), nullptr);
        return shown.value_or(0) != 0;
    }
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
            widget->setWindowIcon(WindowIcon(icon->second));
    }
    // A close that reaches here leaves the window alone: it is never destroyed
    // before the process ends.
    return 0;
}

bool QtDesktop::SetClientText(Window window, const char16_t *text) {
    auto *top = dynamic_cast<TopLevelWindow *>(Widget(window));
    if (top == nullptr)
        return false;
    top->SetClientText(ToQString(text));
    return true;
}

} // namespace plat::qt
