// SPDX-License-Identifier: MIT
// The window's Ui on Win32: message boxes, the common file dialogs, the
// shell's default handler, and a progress bar that keeps the window
// disabled while a job runs.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <optional>
#include <shellapi.h>

#include "busy.h"
#include "nocturo/counts.h"
#include "nocturo/window.h"

namespace plat::win32 {
namespace {

HWND Native(Window window) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

class WindowsUi final : public Ui {
  public:
    // The layer's style bits and answers are the system's own values.
    int ShowBox(Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override {
        const Busy busy;
        return MessageBoxW(Native(owner), reinterpret_cast<const wchar_t *>(text),
                           reinterpret_cast<const wchar_t *>(title), style);
    }

    bool PickFileToSave(PickerRequest &request) override { return Pick(request, true); }
    bool PickFileToOpen(PickerRequest &request) override { return Pick(request, false); }

    bool OpenWithDefaultHandler(const ShellOpenRequest &request) override {
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOASYNC;
        info.hwnd = Native(request.owner);
        // No verb: the type's default action, which need not be "open".
        info.lpVerb = nullptr;
        info.lpFile = reinterpret_cast<const wchar_t *>(request.file);
        info.nShow = request.show;
        // A type without a handler fails here; the job reports it.
        const Busy busy;
        return ShellExecuteExW(&info) != FALSE;
    }

    void Progress(Window owner, std::uint64_t done, std::uint64_t total) override {
        if (done >= total) {
            End();
            return;
        }
        if (bar_ == nullptr)
            Begin(Native(owner));
        if (bar_ == nullptr)
            return;
        const auto permille = static_cast<WPARAM>(total == 0 ? 0 : done * 1000 / total);
        SendMessageW(bar_, PBM_SETPOS, permille, 0);
        // Let the bar paint; input to the disabled window goes nowhere.
        MSG message;
        while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessageW(&message);
        UpdateWindow(frame_);
    }

  private:
    static bool Pick(PickerRequest &request, bool saving) {
        OPENFILENAMEW picker{};
        picker.lStructSize = sizeof picker;
        picker.hwndOwner = Native(request.owner);
        picker.lpstrFilter = reinterpret_cast<const wchar_t *>(request.filter);
        picker.nFilterIndex = 1;
        picker.lpstrFile = reinterpret_cast<wchar_t *>(request.file);
        picker.nMaxFile = noc::ClampedCount<DWORD>(request.capacity);
        picker.Flags = request.flags | OFN_EXPLORER | OFN_NOCHANGEDIR;
        const Busy busy;
        return (saving ? GetSaveFileNameW(&picker) : GetOpenFileNameW(&picker)) != FALSE;
    }

    void Begin(HWND owner) {
        busy_.emplace(); // the bar's paint lets sent messages in
        owner_ = owner;
        RECT area{0, 0, 300, 60};
        if (owner != nullptr)
            GetWindowRect(owner, &area);
        frame_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"Nocturo", WS_POPUP | WS_CAPTION,
                                 area.left + 10, area.top + 40, 280, 60, owner, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        if (frame_ == nullptr)
            return;
        bar_ = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE, 10, 8, 250, 16,
                               frame_, nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(bar_, PBM_SETRANGE32, 0, 1000);
        if (owner_ != nullptr)
            EnableWindow(owner_, FALSE); // nothing else starts meanwhile
        ::ShowWindow(frame_, SW_SHOWNOACTIVATE);
    }

    void End() {
        if (owner_ != nullptr)
            EnableWindow(owner_, TRUE);
        if (frame_ != nullptr)
            DestroyWindow(frame_);
        frame_ = bar_ = owner_ = nullptr;
        busy_.reset();
    }

    HWND owner_ = nullptr;
    HWND frame_ = nullptr;
    HWND bar_ = nullptr;
    std::optional<Busy> busy_;
};

} // namespace

Ui &WindowUi() {
    static WindowsUi ui;
    return ui;
}

} // namespace plat::win32
