// SPDX-License-Identifier: MIT
// The command bar: a tool bar on the top-level window, its buttons' images
// from the shell's strip (and the strip drawn at twice the size), their
// tips and keys, and the adornments at its far end.
#include <QAction>
#include <QColor>
#include <QIcon>
#include <QKeySequence>
#include <QMainWindow>
#include <QPixmap>
#include <QSize>
#include <QSizePolicy>
#include <QToolBar>
#include <QToolButton>

#include "desktop_impl.h"
#include "nocturo/accessible_texts.h"
#include "nocturo/resources.h"

namespace plat::qt {

Window QtDesktop::CreateCommandBar(Instance, Window parent, int id) {
    auto *window = qobject_cast<QMainWindow *>(Widget(parent));
    if (window == nullptr)
        return Window::None;
    auto *bar = new QToolBar(window);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->toggleViewAction()->setVisible(false);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    window->addToolBar(Qt::TopToolBarArea, bar);
    bar->setAccessibleName(ToQString(kBarName));
    // The button that shows what does not fit is a check box to AT-SPI,
    // there even while it is hidden.
    if (auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
        more->setAccessibleName(ToQString(kMoreCommandsName));
        more->setAccessibleDescription(ToQString(kMoreCommandsDescription));
    }
    WindowEntry entry;
    entry.kind = WindowKind::Bar;
    entry.id = id;
    entry.parent = parent;
    const Window handle = AddEntry(std::move(entry));
    impl_->Draw(handle, bar, false);
    impl_->bars[Raw(handle)] = {};
    return handle;
}

int QtDesktop::AddBarBitmap(Window bar, Instance instance, unsigned bitmapId, int images, int width,
                            int height) {
    const auto it = impl_->bars.find(Raw(bar));
    const ImageResource *bitmap = FindBitmap(instance, bitmapId);
    if (it == impl_->bars.end() || bitmap == nullptr || bitmap->xpm == nullptr || images <= 0)
        return -1;
    // The device paints the images' light grey as the bar's own face.
    const auto load = [](const char *const *xpm) {
        QPixmap strip(xpm);
        if (!strip.isNull())
            strip.setMask(strip.createMaskFromColor(QColor(0xc6, 0xc6, 0xc6)));
        return strip;
    };
    const QPixmap strip = load(bitmap->xpm);
    if (strip.isNull())
        return -1;
    // The same images drawn at twice the size, for a screen that scales.
    const QPixmap doubled = bitmap->xpm2x != nullptr ? load(bitmap->xpm2x) : QPixmap();
    const int w = width > 0 ? width : 16;
    const int h = height > 0 ? height : 16;
    const int first = static_cast<int>(it->second.images.size());
    for (int i = 0; i < images; ++i) {
        QIcon icon(strip.copy(i * w, 0, w, h));
        if (doubled.width() >= 2 * w * images && doubled.height() >= 2 * h) {
            QPixmap sharp = doubled.copy(i * 2 * w, 0, 2 * w, 2 * h);
            sharp.setDevicePixelRatio(2.0);
            icon.addPixmap(sharp);
        }
        it->second.images.push_back(icon);
    }
    return first;
}

bool QtDesktop::AddBarButtons(Window bar, unsigned count, const BarButton *buttons) {
    const auto it = impl_->bars.find(Raw(bar));
    auto *toolBar = qobject_cast<QToolBar *>(Widget(bar));
    if (it == impl_->bars.end() || toolBar == nullptr || (count > 0 && buttons == nullptr))
        return false;
    const Window parent = Entry(bar)->parent;
    for (unsigned i = 0; i < count; ++i) {
        const BarButton &button = buttons[i];
        if ((button.style & 0x1) != 0) { // a separator
            toolBar->addSeparator();
            continue;
        }
        QIcon icon;
        if (button.image >= 0 && static_cast<std::size_t>(button.image) < it->second.images.size())
            icon = it->second.images[static_cast<std::size_t>(button.image)];
        QAction *action = toolBar->addAction(icon, QString());
        action->setEnabled((button.state & kButtonEnabled) != 0);
        // Tab reaches every button of the bar, as it does any other control.
        if (QWidget *drawn = toolBar->widgetForAction(action); drawn != nullptr)
            drawn->setFocusPolicy(Qt::TabFocus);
        const auto command = static_cast<std::uintptr_t>(button.command & 0xffff);
        QObject::connect(action, &QAction::triggered, [this, parent, bar, command] {
            (void)CallProcedure(parent, kMsgCommand, command, static_cast<std::intptr_t>(Raw(bar)),
                                nullptr);
        });
        it->second.buttons.push_back(action);
    }
    return true;
}

bool QtDesktop::AddBarToolTips(Window bar, unsigned count, const char16_t *const *tips) {
    const auto it = impl_->bars.find(Raw(bar));
    if (it == impl_->bars.end() || (count > 0 && tips == nullptr))
        return false;
    for (unsigned i = 0; i < count && i < it->second.buttons.size(); ++i) {
        QAction *action = it->second.buttons[i];
        const QString tip = ToQString(tips[i]);
        action->setToolTip(tip);
        // A button without a name is called by its tip.
        if (action->text().isEmpty())
            action->setText(tip);
    }
    return true;
}

// A name is the text of an image's button: a screen reader speaks it, the
// tip is its description.
bool QtDesktop::AddBarNames(Window bar, unsigned count, const char16_t *const *names) {
    const auto it = impl_->bars.find(Raw(bar));
    if (it == impl_->bars.end() || (count > 0 && names == nullptr))
        return false;
    for (unsigned i = 0; i < count && i < it->second.buttons.size(); ++i) {
        QAction *action = it->second.buttons[i];
        const QString tip = action->toolTip();
        action->setText(ToQString(names[i]));
        action->setToolTip(tip);
    }
    return count <= it->second.buttons.size();
}

bool QtDesktop::AddBarAdornments(Window bar, std::uint32_t flags, std::uint32_t) {
    auto *toolBar = qobject_cast<QToolBar *>(Widget(bar));
    if (toolBar == nullptr)
        return false;
    const Window parent = Entry(bar)->parent;
    // The adornments sit at the far end of the bar, as on the device.
    auto *spacer = new QWidget(toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar->addWidget(spacer);
    // The desktop's own keys for help and for leaving, named in the tips.
    const auto addAdornment = [&](const QString &text, const QString &name, std::uint32_t message,
                                  const QString &tip, const QKeySequence &key,
                                  const char16_t *spoken, const char16_t *description) {
        auto *button = new QToolButton(toolBar);
        button->setText(text);
        button->setObjectName(name);
        const QString keyText =
            QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')');
        button->setAccessibleName(spoken != nullptr ? ToQString(spoken) : text);
        button->setAccessibleDescription(ToQString(description) + keyText);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setShortcut(key);
        button->setToolTip(tip + keyText);
        QObject::connect(button, &QToolButton::clicked, [this, parent, message] {
            (void)CallProcedure(parent, message, 0, 0, nullptr);
        });
        toolBar->addWidget(button);
    };
    if ((flags & kAdornHelp) != 0)
        addAdornment(QStringLiteral("?"), QStringLiteral("nocturo.help"), kMsgHelp,
                     QStringLiteral("Help"), QKeySequence(Qt::Key_F1), kHelpName, kHelpDescription);
    if ((flags & kAdornOk) != 0)
        addAdornment(QStringLiteral("OK"), QStringLiteral("nocturo.ok"), kMsgClose,
                     QStringLiteral("Close"), QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr,
                     kCloseDescription);
    return true;
}

bool QtDesktop::AddBarShortcuts(Window bar, unsigned count, const char16_t *const *keys) {
    const auto it = impl_->bars.find(Raw(bar));
    if (it == impl_->bars.end() || (count > 0 && keys == nullptr))
        return false;
    for (unsigned i = 0; i < count && i < it->second.buttons.size(); ++i) {
        const QKeySequence key(ToQString(keys[i]), QKeySequence::PortableText);
        QAction *action = it->second.buttons[i];
        action->setShortcut(key);
        if (!key.isEmpty() && !action->toolTip().isEmpty())
            action->setToolTip(action->toolTip() + QStringLiteral(" (") +
                               key.toString(QKeySequence::NativeText) + QLatin1Char(')'));
    }
    return true;
}

} // namespace plat::qt
