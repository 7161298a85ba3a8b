// SPDX-License-Identifier: MIT
// Caps Lock as the X server tells it. Qt has no call for it; Wayland and the
// offscreen platform have no answer, and the edit box guesses instead.
#include <QGuiApplication>

#include <X11/XKBlib.h>

#include "password_edit.h"

namespace plat::qt {

bool CapsLockOn(bool *known) {
    *known = false;
    const auto *x11 = qGuiApp != nullptr
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    Display *display = x11 != nullptr ? x11->display() : nullptr;
    if (display == nullptr)
        return false;
    // By the indicator's name: which bit of the state it is depends on
    // the keyboard's map.
    const Atom capsLock = XInternAtom(display, "Caps Lock", True);
    Bool on = False;
    if (capsLock == None ||
        !XkbGetNamedIndicator(display, capsLock, nullptr, &on, nullptr, nullptr))
        return false;
    *known = true;
    return on != False;
}

} // namespace plat::qt
