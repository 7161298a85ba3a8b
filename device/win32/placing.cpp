// SPDX-License-Identifier: MIT
#include "placing.h"

#include <algorithm>
#include <string_view>

namespace plat::win32 {
namespace {

// The owner of the boxes of this thread, while a CentredBoxes lives.
thread_local HWND boxOwner = nullptr;

bool IsBox(HWND window) {
    wchar_t kind[16] = {};
    return GetClassNameW(window, kind, 16) > 0 && std::wstring_view(kind) == L"#32770";
}

LRESULT CALLBACK CentreBox(int code, WPARAM wparam, LPARAM lparam) {
    const auto window = reinterpret_cast<HWND>(wparam);
    if (code == HCBT_ACTIVATE && boxOwner != nullptr && IsBox(window))
        CentreOver(window, boxOwner);
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

} // namespace

void CentreOver(HWND window, HWND owner) {
    RECT box{};
    RECT over{};
    if (window == nullptr || owner == nullptr || !IsWindowVisible(owner) || IsIconic(owner) ||
        !GetWindowRect(window, &box) || !GetWindowRect(owner, &over))
        return;
    const LONG width = box.right - box.left;
    const LONG height = box.bottom - box.top;
    LONG x = over.left + (over.right - over.left - width) / 2;
    LONG y = over.top + (over.bottom - over.top - height) / 2;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT &work = monitor.rcWork;
        x = std::clamp(x, work.left, std::max(work.left, work.right - width));
        y = std::clamp(y, work.top, std::max(work.top, work.bottom - height));
    }
    (void)SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CentredBoxes::CentredBoxes(HWND owner)
    : hook_(SetWindowsHookExW(WH_CBT, CentreBox, nullptr, GetCurrentThreadId())),
      previous_(boxOwner) {
    boxOwner = owner;
}

CentredBoxes::~CentredBoxes() {
    boxOwner = previous_;
    if (hook_ != nullptr)
        UnhookWindowsHookEx(hook_);
}

} // namespace plat::win32
