// SPDX-License-Identifier: MIT
// The layer's handles and texts as the system's, for every file of the
// window's backend: a layer Window is the HWND itself.
#pragma once

#include <windows.h>

#include "nocturo/ui.h"

namespace plat::win32 {

inline HWND Native(Window window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}
inline Window Layer(HWND window) {
    return static_cast<Window>(reinterpret_cast<std::uintptr_t>(window));
}
inline const wchar_t *Wide(const char16_t *text) {
    return reinterpret_cast<const wchar_t *>(text);
}

} // namespace plat::win32
