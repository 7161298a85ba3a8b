// SPDX-License-Identifier: MIT
// The window's Ui on Win32: message boxes, the common file dialogs, the
// shell's default handler, and a job's progress in its window.
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <string>
#include <string_view>
#include <vector>

#include "busy.h"
#include "frame.h"
#include "native.h"
#include "nocturo/counts.h"
#include "nocturo/system.h"
#include "nocturo/window.h"
#include "placing.h"
#include "progress.h"

namespace plat::win32 {
namespace {

// Room for any path the system takes, so that what the user types into a
// picker never outgrows it; a caller's smaller buffer is checked after.
constexpr std::size_t kPickerCapacity = 32768;

// A path typed into a picker that outgrows MAX_PATH makes wine's picker
// crash the program: the picker's box for the name takes no more. What is
// longer than the caller's buffer is refused once chosen. The system's
// newer picker has no such box, and no such failure.
constexpr WPARAM kNameBoxLimit = MAX_PATH - 1;

// The edit box of the picker's name: in its combo box (an extended one in
// the explorer's style), or alone in the older style.
HWND NameBox(HWND picker) {
    HWND names = GetDlgItem(picker, cmb13);
    if (names == nullptr)
        return GetDlgItem(picker, edt1);
    wchar_t kind[32] = {};
    (void)GetClassNameW(names, kind, 32);
    if (std::wstring_view(kind) == WC_COMBOBOXEXW)
        return reinterpret_cast<HWND>(SendMessageW(names, CBEM_GETEDITCONTROL, 0, 0));
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    return GetComboBoxInfo(names, &info) ? info.hwndItem : nullptr;
}

LRESULT CALLBACK CapNameBox(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HCBT_ACTIVATE) {
        if (HWND box = NameBox(reinterpret_cast<HWND>(wparam)); box != nullptr)
            SendMessageW(box, EM_LIMITTEXT, kNameBoxLimit, 0);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The cap, for as long as a picker of this thread is up.
class NameBoxCap {
  public:
    NameBoxCap() : hook_(SetWindowsHookExW(WH_CBT, CapNameBox, nullptr, GetCurrentThreadId())) {}
    ~NameBoxCap() {
        if (hook_ != nullptr)
            UnhookWindowsHookEx(hook_);
    }
    NameBoxCap(const NameBoxCap &) = delete;
    NameBoxCap &operator=(const NameBoxCap &) = delete;

  private:
    HHOOK hook_;
};

class WindowsUi final : public Ui {
  public:
    // The layer's style bits and answers are the system's own values.
    int ShowBox(Window owner, const char16_t *text, const char16_t *title,
                std::uint32_t style) override {
        const Busy busy;
        const CentredBoxes centred(owner != Window::None ? Native(owner) : FirstMainWindow());
        return MessageBoxW(Native(owner), Wide(text), Wide(title), style);
    }

    bool PickFileToSave(PickerRequest &request) override { return Pick(request, true); }
    bool PickFileToOpen(PickerRequest &request) override { return Pick(request, false); }

    // The system says nothing of its own when no program takes the file:
    // the job's box says it, and only once.
    bool OpenWithDefaultHandler(const ShellOpenRequest &request) override {
        const Busy busy;
        return request.file != nullptr && OpenWithViewer(request.file);
    }

    void ProgressFile(Window, const char16_t *path) override { NameNextJob(path); }
    void Progress(Window owner, std::uint64_t done, std::uint64_t total) override {
        ShowJobProgress(Native(owner), done, total);
    }
    bool CancelRequested() override { return JobCancelRequested(); }

  private:
    // A picker without an owner belongs to the window all the same: while
    // it is up, nothing in the window starts another command.
    bool Pick(PickerRequest &request, bool saving) {
        if (request.file == nullptr || request.capacity == 0)
            return false;
        std::vector<wchar_t> chosen(kPickerCapacity, L'\0');
        for (std::size_t i = 0; i + 1 < request.capacity && request.file[i] != 0; ++i)
            chosen[i] = static_cast<wchar_t>(request.file[i]);
        OPENFILENAMEW picker{};
        picker.lStructSize = sizeof picker;
        picker.hwndOwner =
            request.owner != Window::None ? Native(request.owner) : FirstMainWindow();
        picker.lpstrFilter = Wide(request.filter);
        picker.nFilterIndex = 1;
        picker.lpstrFile = chosen.data();
        picker.nMaxFile = noc::ClampedCount<DWORD>(chosen.size());
        picker.Flags = request.flags | OFN_EXPLORER | OFN_NOCHANGEDIR;
        picker.lpstrTitle =
            request.title != nullptr && request.title[0] != 0 ? Wide(request.title) : nullptr;
        // A proposed full path says where the file goes; anything less
        // starts where the user last chose a file. Before the first choice
        // the system's own memory of this program's folder serves.
        if (!lastFolder_.empty())
            picker.lpstrInitialDir = lastFolder_.c_str();
        const Busy busy;
        const NameBoxCap cap;
        if ((saving ? GetSaveFileNameW(&picker) : GetOpenFileNameW(&picker)) == FALSE)
            return false;
        // Too long for the caller's buffer: nothing is chosen, as on the device.
        std::size_t length = 0;
        while (length < chosen.size() && chosen[length] != 0)
            ++length;
        if (length >= request.capacity)
            return false;
        for (std::size_t i = 0; i <= length; ++i)
            request.file[i] = static_cast<char16_t>(chosen[i]);
        if (picker.nFileOffset > 0 && picker.nFileOffset <= length)
            lastFolder_.assign(chosen.data(), picker.nFileOffset);
        return true;
    }

    // The folder of the last file chosen, for as long as the window lives.
    std::wstring lastFolder_;
};

} // namespace

Ui &WindowUi() {
    static WindowsUi ui;
    return ui;
}

} // namespace plat::win32
