// SPDX-License-Identifier: MIT
#include "screen.h"

#include <map>

namespace plat::win32 {
namespace {

// A call of user32 or dwmapi that older systems lack, or null.
template <typename Function> Function Optional(const wchar_t *module, const char *name) {
    HMODULE loaded = GetModuleHandleW(module);
    if (loaded == nullptr)
        loaded = LoadLibraryW(module);
    if (loaded == nullptr)
        return nullptr;
    // Through the one function type every other converts to without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
}

using DpiForWindow = UINT(WINAPI *)(HWND);
using DpiForSystem = UINT(WINAPI *)();
using MetricsForDpi = int(WINAPI *)(int, UINT);
using ParametersForDpi = BOOL(WINAPI *)(UINT, UINT, PVOID, UINT, UINT);
using SetWindowAttribute = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);

const DpiForWindow kDpiForWindow = Optional<DpiForWindow>(L"user32.dll", "GetDpiForWindow");
const DpiForSystem kDpiForSystem = Optional<DpiForSystem>(L"user32.dll", "GetDpiForSystem");
const MetricsForDpi kMetricsForDpi =
    Optional<MetricsForDpi>(L"user32.dll", "GetSystemMetricsForDpi");
const ParametersForDpi kParametersForDpi =
    Optional<ParametersForDpi>(L"user32.dll", "SystemParametersInfoForDpi");

bool HighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) != FALSE &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

// Windows 10 and later keep the user's choice of dark applications here.
bool DarkApplications() {
    DWORD light = 1;
    DWORD size = sizeof light;
    return RegGetValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                        &size) == ERROR_SUCCESS &&
           light == 0;
}

Palette ReadPalette() {
    Palette palette;
    // High contrast is about legibility: its colours win over a dark choice.
    if (!HighContrast() && DarkApplications()) {
        palette.dark = true;
        palette.background = RGB(32, 32, 32);
        palette.text = RGB(255, 255, 255);
        palette.quiet = RGB(170, 170, 170);
        return palette;
    }
    palette.background = GetSysColor(COLOR_WINDOW);
    palette.text = GetSysColor(COLOR_WINDOWTEXT);
    palette.quiet = GetSysColor(COLOR_GRAYTEXT);
    return palette;
}

Palette &Held() {
    static Palette palette = ReadPalette();
    return palette;
}

} // namespace

UINT SystemDpi() {
    if (kDpiForSystem != nullptr)
        return kDpiForSystem();
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr)
        ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

UINT MonitorDpiOf(HWND window) {
    const UINT dpi = kDpiForWindow != nullptr && window != nullptr ? kDpiForWindow(window) : 0;
    return dpi != 0 ? dpi : SystemDpi();
}

int Scaled(int pixels, UINT dpi) {
    return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kBaseDpi));
}

int MetricAt(int index, UINT dpi) {
    if (kMetricsForDpi != nullptr)
        return kMetricsForDpi(index, dpi);
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

HFONT MessageFontAt(UINT dpi) {
    static std::map<UINT, HFONT> fonts;
    if (const auto found = fonts.find(dpi); found != fonts.end())
        return found->second;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (kParametersForDpi != nullptr) {
        (void)kParametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi);
    } else if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        metrics.lfMessageFont.lfHeight = MulDiv(
            metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    }
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    if (font == nullptr)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts[dpi] = font;
    return font;
}

const Palette &CurrentPalette() {
    return Held();
}

bool RefreshPalette() {
    const Palette now = ReadPalette();
    Palette &held = Held();
    const bool changed = now.dark != held.dark || now.background != held.background ||
                         now.text != held.text || now.quiet != held.quiet;
    held = now;
    return changed;
}

HBRUSH BrushOf(COLORREF colour) {
    static std::map<COLORREF, HBRUSH> brushes;
    HBRUSH &brush = brushes[colour];
    if (brush == nullptr)
        brush = CreateSolidBrush(colour);
    return brush;
}

void FollowPaletteInTitleBar(HWND window) {
    static const SetWindowAttribute set =
        Optional<SetWindowAttribute>(L"dwmapi.dll", "DwmSetWindowAttribute");
    if (set == nullptr)
        return;
    // The attribute's number before Windows 10's 20H1 was 19.
    constexpr DWORD kDarkTitleBar = 20;
    constexpr DWORD kDarkTitleBarBefore20H1 = 19;
    const BOOL dark = CurrentPalette().dark ? TRUE : FALSE;
    if (FAILED(set(window, kDarkTitleBar, &dark, sizeof dark)))
        (void)set(window, kDarkTitleBarBefore20H1, &dark, sizeof dark);
}

} // namespace plat::win32
