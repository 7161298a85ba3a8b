// SPDX-License-Identifier: MIT
// Dialogs drawn from the shell's templates, laid out in the dialog font's
// base units as the device lays them out, and the texts and focus of their
// controls.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>

#include <functional>
#include <vector>

#include "desktop_impl.h"
#include "nocturo/resources.h"
#include "password_edit.h"
#include "widgets.h"

namespace plat::qt {

namespace {

// The dialog font's base units, as the device computes them: the average
// width of the alphabet and the full line height.
struct BaseUnits {
    int x, y;
};

BaseUnits UnitsOf(const QFont &font) {
    const QFontMetrics metrics(font);
    const int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(alphabet / 26 + 1) / 2, metrics.height()};
}

// MulDiv rounding, as the device's MapDialogRect does.
int Scale(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

QRect ToPixels(const BaseUnits &units, int x, int y, int width, int height) {
    return {Scale(x, units.x, 4), Scale(y, units.y, 8), Scale(width, units.x, 4),
            Scale(height, units.y, 8)};
}

// Templates name the device's dialog fonts; on the desktop they are its
// default sans at the template's size.
QFont DialogFont(const DialogTemplate &dialog) {
    QFont font = QApplication::font();
    const QString family = ToQString(dialog.font);
    if (!family.isEmpty() && family != QLatin1String("System") &&
        family != QLatin1String("MS Shell Dlg") && family != QLatin1String("MS Sans Serif"))
        font.setFamily(family);
    if (dialog.pointSize > 0)
        font.setPointSize(dialog.pointSize);
    return font;
}

Qt::WindowFlags FlagsOf(const DialogTemplate &dialog) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if ((dialog.style & kStyleCaption) == kStyleCaption)
        flags |= Qt::WindowTitleHint;
    if ((dialog.style & kStyleSysMenu) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

bool IsGroupBox(const DialogItemTemplate &item) {
    return item.kind == ItemKind::GroupBox ||
           (item.kind == ItemKind::Button && (item.style & 0xf) == kButtonGroupBox);
}

// The widget of one template item, in dialog; pressed is called when a
// button of it is.
QWidget *ItemWidget(const DialogItemTemplate &item, QWidget *dialog,
                    const std::function<void(int id, QPushButton *button)> &pressed) {
    if (IsGroupBox(item)) {
        auto *box = new QGroupBox(ToQString(item.text), dialog);
        // Drawn beneath its neighbours, never in their way.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
    }
    if (item.kind == ItemKind::Edit) {
        auto *edit = new QLineEdit(ToQString(item.text), dialog);
        if ((item.style & kEditPassword) != 0) {
            edit->setEchoMode(QLineEdit::Password);
            DressPasswordEdit(edit);
        }
        edit->setFrame((item.style & kStyleBorder) != 0);
        return edit;
    }
    if (item.kind == ItemKind::Button) {
        auto *button = new QPushButton(ToQString(item.text), dialog);
        // No button is the default one: Enter is a command of its own.
        button->setAutoDefault(false);
        button->setDefault(false);
        const int id = item.id;
        QObject::connect(button, &QPushButton::clicked,
                         [pressed, id, button] { pressed(id, button); });
        return button;
    }
    if (item.kind == ItemKind::DropList)
        return new QComboBox(dialog);
    return new QLabel(ToQString(item.text), dialog);
}

// A template gives a drop-down list the height of its open list; the box
// itself takes the height its font asks for.
QRect ItemGeometry(const DialogItemTemplate &item, const QWidget *widget, const QRect &given) {
    if (item.kind != ItemKind::DropList)
        return given;
    return {given.topLeft(), QSize(given.width(), widget->sizeHint().height())};
}

// A control a user types in or chooses from, which has no text of its own
// to be named by.
bool TakesLabel(const QWidget *widget) {
    return qobject_cast<const QLineEdit *>(widget) != nullptr ||
           qobject_cast<const QComboBox *>(widget) != nullptr;
}

// A drop-down list's name on Linux is its choice, the label being a
// relation; the open list is named too.
void Name(QWidget *widget, const QString &name) {
    widget->setAccessibleName(name);
    if (auto *list = qobject_cast<QComboBox *>(widget))
        list->view()->setAccessibleName(name);
}

// A screen reader names such a control by its label, as Windows' does: the
// group box it lies in, whose caption the program sets as it shows.
void NameByGroup(const QGroupBox *box) {
    for (QWidget *widget :
         box->parentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (TakesLabel(widget) && box->geometry().contains(widget->geometry()))
            Name(widget, box->title());
    }
}

// Or the static just before it, as its buddy.
void NameByStatic(QLabel *label, QWidget *next) {
    if (next == nullptr || !TakesLabel(next))
        return;
    label->setBuddy(next);
    Name(next, label->text());
}

void Describe(const DialogItemTemplate &item, QWidget *widget) {
    if (item.description != nullptr)
        widget->setAccessibleDescription(ToQString(item.description));
}

// Names each control by its label, once every control of the template is made.
void NameByLabels(const std::vector<QWidget *> &widgets) {
    for (std::size_t i = 0; i < widgets.size(); ++i) {
        if (auto *box = qobject_cast<QGroupBox *>(widgets[i]))
            NameByGroup(box);
        else if (auto *label = qobject_cast<QLabel *>(widgets[i]))
            NameByStatic(label, i + 1 < widgets.size() ? widgets[i + 1] : nullptr);
    }
}

} // namespace

std::intptr_t QtDesktop::RunDialog(Instance instance, unsigned templateId, Window owner,
                                   DialogProc procedure, std::intptr_t parameter) {
    const DialogTemplate *dialogTemplate = FindDialog(instance, templateId);
    if (dialogTemplate == nullptr || procedure == nullptr)
        return -1;
    QWidget *ownerWidget = Widget(owner);
    if (ownerWidget == nullptr)
        ownerWidget = MainWidget();

    WindowEntry entry;
    entry.kind = WindowKind::Dialog;
    entry.procedure = procedure;
    entry.parent = owner;
    const Window handle = AddEntry(std::move(entry));
    TemplateDialog dialog(ownerWidget, [this, handle](int id) {
        (void)CallProcedure(handle, kMsgCommand, static_cast<std::uintptr_t>(id), 0, nullptr);
    });
    dialog.setWindowFlags(FlagsOf(*dialogTemplate));
    dialog.setWindowTitle(ToQString(dialogTemplate->caption));
    dialog.setFont(DialogFont(*dialogTemplate));
    const BaseUnits units = UnitsOf(dialog.font());

    impl_->Draw(handle, &dialog, false);

    const auto pressed = [this, handle](int id, QPushButton *button) {
        (void)CallProcedure(handle, kMsgCommand, static_cast<std::uintptr_t>(id & 0xffff),
                            static_cast<std::intptr_t>(Raw(impl_->HandleOf(button))), nullptr);
    };
    std::vector<QWidget *> tabStops;
    std::vector<QWidget *> made;
    for (std::size_t i = 0; i < dialogTemplate->itemCount; ++i) {
        const DialogItemTemplate &item = dialogTemplate->items[i];
        QWidget *widget = ItemWidget(item, &dialog, pressed);
        widget->setGeometry(
            ItemGeometry(item, widget, ToPixels(units, item.x, item.y, item.width, item.height)));
        Describe(item, widget);
        made.push_back(widget);
        if (!IsGroupBox(item))
            widget->setFocusPolicy((item.style & kStyleTabStop) != 0 ? Qt::StrongFocus
                                                                     : Qt::ClickFocus);
        if ((item.style & kStyleTabStop) != 0)
            tabStops.push_back(widget);
        if ((item.style & kStyleVisible) == 0)
            widget->hide();
        // The first item of a template lies on top.
        widget->lower();
        WindowEntry child;
        child.kind = WindowKind::Control;
        child.id = item.id;
        child.parent = handle;
        impl_->Draw(AddEntry(std::move(child)), widget, false);
    }
    NameByLabels(made);
    for (std::size_t i = 1; i < tabStops.size(); ++i)
        QWidget::setTabOrder(tabStops[i - 1], tabStops[i]);
    const QRect frame = ToPixels(units, dialogTemplate->x, dialogTemplate->y, dialogTemplate->width,
                                 dialogTemplate->height);
    dialog.setFixedSize(frame.size());
    PlaceOver(&dialog, ownerWidget);

    const std::intptr_t focusFirst = CallProcedure(
        handle, kMsgInitDialog,
        tabStops.empty() ? 0 : static_cast<std::uintptr_t>(Raw(impl_->HandleOf(tabStops[0]))),
        parameter, nullptr);
    if (focusFirst != 0 && !tabStops.empty())
        dialog.FocusWhenShown(tabStops[0]);
    if (!dialog.Ended())
        dialog.exec();
    const std::intptr_t result = dialog.Result();
    for (QLineEdit *edit : dialog.findChildren<QLineEdit *>())
        WipePasswordEdit(edit);

    RemoveEntry(handle);
    return result;
}

bool QtDesktop::SetText(Window window, const char16_t *text) {
    QWidget *widget = Widget(window);
    if (widget == nullptr)
        return false;
    const QString value = ToQString(text);
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setText(value);
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        button->setText(value);
    else if (auto *box = qobject_cast<QGroupBox *>(widget)) {
        box->setTitle(value);
        NameByGroup(box);
    } else if (auto *label = qobject_cast<QLabel *>(widget)) {
        label->setText(value);
        NameByStatic(label, label->buddy());
    } else if (widget->isWindow()) {
        widget->setWindowTitle(value);
    } else {
        return false;
    }
    return true;
}

std::size_t QtDesktop::GetText(Window window, char16_t *buffer, std::size_t capacity) {
    QWidget *widget = Widget(window);
    if (widget == nullptr) {
        if (buffer != nullptr && capacity > 0)
            buffer[0] = 0;
        return 0;
    }
    QString value;
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        value = edit->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        value = button->text();
    else if (auto *box = qobject_cast<QGroupBox *>(widget))
        value = box->title();
    else if (auto *label = qobject_cast<QLabel *>(widget))
        value = label->text();
    else if (widget->isWindow())
        value = widget->windowTitle();
    return CopyOut(value, buffer, capacity);
}

Window QtDesktop::SetFocus(Window window) {
    const Window previous = impl_->HandleOf(QApplication::focusWidget());
    QWidget *widget = Widget(window);
    if (widget == nullptr)
        return Window::None;
    if (auto *dialog = dynamic_cast<TemplateDialog *>(widget->window());
        dialog != nullptr && !dialog->isVisible())
        dialog->FocusWhenShown(widget);
    else
        widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

bool QtDesktop::AddChoice(Window list, const char16_t *text) {
    auto *box = qobject_cast<QComboBox *>(Widget(list));
    if (box == nullptr)
        return false;
    box->addItem(ToQString(text));
    return true;
}

bool QtDesktop::Choose(Window list, int index) {
    auto *box = qobject_cast<QComboBox *>(Widget(list));
    if (box == nullptr || index < -1 || index >= box->count())
        return false;
    box->setCurrentIndex(index);
    return true;
}

int QtDesktop::Chosen(Window list) {
    auto *box = qobject_cast<QComboBox *>(Widget(list));
    return box == nullptr ? -1 : box->currentIndex();
}

bool QtDesktop::EndDialog(Window dialog, std::intptr_t result) {
    const WindowEntry *entry = Entry(dialog);
    QWidget *widget = Widget(dialog);
    if (entry == nullptr || entry->kind != WindowKind::Dialog || widget == nullptr)
        return false;
    static_cast<TemplateDialog *>(widget)->End(result);
    return true;
}

} // namespace plat::qt
