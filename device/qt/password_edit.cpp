// SPDX-License-Identifier: MIT
#include "password_edit.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include "nocturo/accessible_texts.h"
#include "nocturo/desktop.h"
#include "nocturo/wipe.h"
#include "widgets.h"

namespace plat::qt {
namespace {

// Overwrites a string's characters where they are, shared or not.
void WipeInPlace(const QString &text) {
    auto &data = const_cast<QString &>(text).data_ptr();
    if (data.isMutable() && data.size > 0)
        noc::SecureWipe(data.data(), static_cast<std::size_t>(data.size) * sizeof(char16_t));
}

// An eye, open or struck through, in the edit box's text colour.
QIcon EyeIcon(const QWidget *edit, bool struck) {
    const qreal ratio = edit->devicePixelRatioF();
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(edit->palette().color(QPalette::Text), 1.4));
    QPainterPath lids;
    lids.moveTo(1.5, 8);
    lids.quadTo(8, 1.5, 14.5, 8);
    lids.quadTo(8, 14.5, 1.5, 8);
    painter.drawPath(lids);
    painter.setBrush(edit->palette().color(QPalette::Text));
    painter.drawEllipse(QPointF(8, 8), 2.2, 2.2);
    if (struck)
        painter.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    return QIcon(pixmap);
}

// The eye and the mark of one edit box, and what it showed of the password.
class PasswordHabits final : public QObject {
  public:
    explicit PasswordHabits(QLineEdit *edit) : QObject(edit), edit_(edit) {
        caps_ = edit->addAction(edit->style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                QLineEdit::TrailingPosition);
        caps_->setObjectName(QStringLiteral("nocturo.capslock"));
        // The action's text names its button for a screen reader; the
        // button shows the icon alone.
        caps_->setText(ToQString(kCapsLockName));
        caps_->setToolTip(ToQString(kCapsLockTip));
        caps_->setVisible(false);
        eye_ = edit->addAction(EyeIcon(edit, false), QLineEdit::TrailingPosition);
        eye_->setObjectName(QStringLiteral("nocturo.reveal"));
        eye_->setCheckable(true);
        eye_->setText(ToQString(kShowPasswordTip));
        if (QWidget *button = EyeButton(); button != nullptr)
            button->setAccessibleDescription(ToQString(kRevealDescription));
        Reveal(false);
        QObject::connect(eye_, &QAction::toggled, this, [this](bool shown) { Reveal(shown); });
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { LetGoOfShown(false); });
        edit->installEventFilter(this);
        ShowCapsLock(CapsLockOn(&capsKnown_));
    }
    ~PasswordHabits() override { LetGoOfShown(true); }
    PasswordHabits(const PasswordHabits &) = delete;
    PasswordHabits &operator=(const PasswordHabits &) = delete;

    void Wipe() {
        if (eye_->isChecked())
            eye_->setChecked(false);
        LetGoOfShown(true);
        WipeInPlace(edit_->text());
    }

  protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::FocusIn)
            ShowCapsLock(CapsLockOn(&capsKnown_));
        // The eye is drawn in the text's colour: a high-contrast palette or
        // a style sheet set later draws it anew, so that it stays visible.
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            eye_->setIcon(EyeIcon(edit_, eye_->isChecked()));
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            OnKey(*static_cast<QKeyEvent *>(event));
        return false;
    }

  private:
    // The button the edit box made for the eye.
    QWidget *EyeButton() const {
        const QList<QObject *> users = eye_->associatedObjects();
        for (QObject *user : users) {
            if (auto *button = qobject_cast<QWidget *>(user); button != nullptr && button != edit_)
                return button;
        }
        return nullptr;
    }

    // Shown, the box draws a copy of the text that Qt replaces at each
    // change and frees unwiped: each is held here until it is replaced,
    // then overwritten; hidden again, the last one too.
    void Reveal(bool shown) {
        edit_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        eye_->setIcon(EyeIcon(edit_, shown));
        eye_->setToolTip(ToQString(shown ? kHidePasswordTip : kShowPasswordTip));
        LetGoOfShown(!shown);
    }
    // All asks nothing of the box: the destructor runs once the box is
    // only a QObject being taken apart.
    void LetGoOfShown(bool all) {
        if (all) {
            WipeInPlace(shown_);
            shown_ = QString();
            return;
        }
        const QString now =
            edit_->echoMode() == QLineEdit::Normal ? edit_->displayText() : QString();
        if (shown_.constData() == now.constData())
            return;
        WipeInPlace(shown_);
        shown_ = now;
    }

    // The server's word when it gives one; else a letter's case against
    // Shift tells, and the Caps Lock key turns what was told.
    void OnKey(const QKeyEvent &key) {
        if (key.key() == Qt::Key_CapsLock) {
            bool known = false;
            const bool on = CapsLockOn(&known);
            if (known || capsKnown_)
                ShowCapsLock(known ? on : (key.type() == QEvent::KeyPress ? !capsOn_ : capsOn_));
            capsKnown_ = capsKnown_ || known;
            return;
        }
        if (key.type() != QEvent::KeyPress || key.text().size() != 1)
            return;
        const QChar typed = key.text().at(0);
        if (!typed.isLetter() || typed.toUpper() == typed.toLower())
            return;
        const bool shift = key.modifiers().testFlag(Qt::ShiftModifier);
        capsKnown_ = true;
        ShowCapsLock(typed.isUpper() != shift);
    }
    void ShowCapsLock(bool on) {
        capsOn_ = on;
        caps_->setVisible(on);
    }

    QLineEdit *edit_;
    QAction *caps_ = nullptr;
    QAction *eye_ = nullptr;
    QString shown_;
    bool capsKnown_ = false;
    bool capsOn_ = false;
};

} // namespace

void DressPasswordEdit(QLineEdit *edit) {
    (void)new PasswordHabits(edit);
}

void WipePasswordEdit(QLineEdit *edit) {
    // Not a Q_OBJECT, which findChild would need.
    for (QObject *child : edit->children()) {
        if (auto *habits = dynamic_cast<PasswordHabits *>(child)) {
            habits->Wipe();
            return;
        }
    }
    WipeInPlace(edit->text());
}

} // namespace plat::qt
