// SPDX-License-Identifier: MIT
#include "command_bar.h"

#include <algorithm>
#include <string_view>

#include "images.h"
#include "native.h"
#include "screen.h"

namespace plat::win32 {
namespace {

// The device's bar is light grey, and its images' grey is the bar itself.
constexpr std::uint32_t kBarGrey = 0xC6C6C6;

// "Ctrl+E", "Shift+F1", "Ctrl+,": modifiers, then a letter, a digit, a
// comma (the desktops' key for settings) or F1 to F24.
bool ParseKey(std::u16string_view text, UINT *vk, bool *ctrl, bool *shift, bool *alt) {
    for (std::size_t plus = text.find(u'+'); plus != std::u16string_view::npos && plus > 0;
         plus = text.find(u'+')) {
        const std::u16string_view modifier = text.substr(0, plus);
        if (modifier == u"Ctrl")
            *ctrl = true;
        else if (modifier == u"Shift")
            *shift = true;
        else if (modifier == u"Alt")
            *alt = true;
        else
            return false;
        text.remove_prefix(plus + 1);
    }
    if (text.size() == 1 &&
        ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'0' && text[0] <= u'9'))) {
        *vk = text[0];
        return true;
    }
    if (text == u",") {
        *vk = VK_OEM_COMMA;
        return true;
    }
    if (text.size() < 2 || text.size() > 3 || text[0] != u'F')
        return false;
    UINT number = 0;
    for (const char16_t digit : text.substr(1)) {
        if (digit < u'0' || digit > u'9')
            return false;
        number = number * 10 + (digit - u'0');
    }
    if (number < 1 || number > 24)
        return false;
    *vk = VK_F1 + number - 1;
    return true;
}

bool Held(int key) {
    return GetKeyState(key) < 0;
}

TBBUTTON ButtonAt(HWND bar, int index) {
    TBBUTTON button{};
    (void)SendMessageW(bar, TB_GETBUTTON, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(&button));
    return button;
}

// What the keyboard can reach: enabled buttons, no separators.
bool Reachable(const TBBUTTON &button) {
    return (button.fsStyle & BTNS_SEP) == 0 && (button.fsState & TBSTATE_ENABLED) != 0;
}

} // namespace

HWND CommandBars::Create(HWND parent, int id, UINT dpi) {
    HWND bar = CreateWindowExW(
        0, TOOLBARCLASSNAMEW, nullptr,
        WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | TBSTYLE_LIST | CCS_TOP, 0, 0, 0,
        0, parent, reinterpret_cast<HMENU>(static_cast<std::intptr_t>(id)),
        GetModuleHandleW(nullptr), nullptr);
    if (bar == nullptr)
        return nullptr;
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // A label beside its image, not under it: the text-only help button
    // stands level with the others.
    SendMessageW(bar, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_MIXEDBUTTONS);
    SendMessageW(bar, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFontAt(dpi)), FALSE);
    Bar &record = bars_[bar];
    record.parent = parent;
    record.dpi = dpi;
    return bar;
}

CommandBars::Bar *CommandBars::Find(HWND bar) {
    const auto found = bars_.find(bar);
    return found == bars_.end() ? nullptr : &found->second;
}

HWND CommandBars::BarOf(HWND parent) const {
    for (const auto &[window, bar] : bars_) {
        if (bar.parent == parent && IsWindow(window))
            return window;
    }
    return nullptr;
}

// Every strip of the bar, cut into images of the size the DPI asks for,
// each from the drawing nearest that size.
void CommandBars::DrawImages(HWND window, Bar &bar) {
    if (bar.strips.empty())
        return;
    const int width = Scaled(bar.strips.front().width, bar.dpi);
    const int height = Scaled(bar.strips.front().height, bar.dpi);
    HIMAGELIST images = ImageList_Create(width, height, ILC_COLOR32, 4, 4);
    for (const Strip &strip : bar.strips) {
        const bool doubled = strip.resource->xpm2x != nullptr && width > strip.width;
        Pixels source = Decode(doubled ? strip.resource->xpm2x : strip.resource->xpm);
        Clear(source, kBarGrey);
        const int cell = source.width / strip.images;
        for (int i = 0; i < strip.images; ++i)
            (void)AddTo(images,
                        Resized(Cut(source, i * cell, 0, cell, source.height), width, height));
    }
    SendMessageW(window, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    if (bar.images != nullptr)
        ImageList_Destroy(bar.images);
    bar.images = images;
    SendMessageW(window, TB_AUTOSIZE, 0, 0);
}

int CommandBars::AddBitmap(HWND window, const ImageResource &strip, int images, int width,
                           int height) {
    Bar *bar = Find(window);
    const Pixels decoded = Decode(strip.xpm);
    if (bar == nullptr || images <= 0 || decoded.argb.empty())
        return -1;
    int first = 0;
    for (const Strip &earlier : bar->strips)
        first += earlier.images;
    bar->strips.push_back({&strip, images, width > 0 ? width : 16, height > 0 ? height : 16});
    DrawImages(window, *bar);
    return first;
}

bool CommandBars::AddButtons(HWND window, unsigned count, const BarButton *buttons) {
    Bar *bar = Find(window);
    if (bar == nullptr || (count > 0 && buttons == nullptr))
        return false;
    std::vector<TBBUTTON> native(count);
    for (unsigned i = 0; i < count; ++i) {
        native[i].iBitmap = buttons[i].image;
        native[i].idCommand = buttons[i].command;
        native[i].fsState = buttons[i].state;
        // Each as wide as its own image: a label of another leaves it alone.
        native[i].fsStyle = static_cast<BYTE>(
            buttons[i].style | ((buttons[i].style & BTNS_SEP) == 0 ? BTNS_AUTOSIZE : 0));
        native[i].dwData = buttons[i].data;
        // No text of their own: the images say it (and index 0 is the help
        // button's label).
        native[i].iString = buttons[i].string != 0 ? buttons[i].string : -1;
        if ((buttons[i].style & BTNS_SEP) == 0)
            bar->commands.push_back(buttons[i].command);
    }
    return SendMessageW(window, TB_ADDBUTTONSW, count, reinterpret_cast<LPARAM>(native.data())) !=
           FALSE;
}

bool CommandBars::AddTips(HWND window, unsigned count, const char16_t *const *tips) {
    Bar *bar = Find(window);
    if (bar == nullptr || (count > 0 && tips == nullptr))
        return false;
    for (unsigned i = 0; i < count && i < bar->commands.size(); ++i)
        bar->tips[bar->commands[i]] = tips[i];
    return count <= bar->commands.size();
}

// A name is a button's text, which a screen reader reads through MSAA and
// UI Automation. The mixed buttons' style shows no text on a button without
// BTNS_SHOWTEXT, so each still shows its image alone.
bool CommandBars::AddNames(HWND window, unsigned count, const char16_t *const *names) {
    Bar *bar = Find(window);
    if (bar == nullptr || (count > 0 && names == nullptr))
        return false;
    bool all = count <= bar->commands.size();
    for (unsigned i = 0; i < count && i < bar->commands.size(); ++i) {
        TBBUTTONINFOW info{};
        info.cbSize = sizeof info;
        info.dwMask = TBIF_TEXT;
        info.pszText = const_cast<wchar_t *>(Wide(names[i]));
        all = SendMessageW(window, TB_SETBUTTONINFOW, static_cast<WPARAM>(bar->commands[i]),
                           reinterpret_cast<LPARAM>(&info)) != FALSE &&
              all;
    }
    SendMessageW(window, TB_AUTOSIZE, 0, 0);
    return all;
}

// Help becomes a "?" button beside the others, and F1 its key; the window's
// own close box stands for the OK adornment, and Ctrl+Q for its key.
bool CommandBars::AddAdornments(HWND window, std::uint32_t flags) {
    Bar *bar = Find(window);
    if (bar == nullptr)
        return false;
    if ((flags & kAdornOk) != 0)
        bar->keys.push_back({'Q', true, false, false, Action::Close, 0});
    if ((flags & kAdornHelp) == 0)
        return true;
    const LRESULT label = SendMessageW(window, TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(L"?\0"));
    TBBUTTON buttons[2] = {};
    buttons[0].fsStyle = BTNS_SEP;
    buttons[1].iBitmap = I_IMAGENONE;
    buttons[1].idCommand = kHelpCommand;
    buttons[1].fsState = TBSTATE_ENABLED;
    buttons[1].fsStyle = BTNS_AUTOSIZE | BTNS_SHOWTEXT;
    buttons[1].iString = label;
    bar->tips[kHelpCommand] = u"Help (F1)";
    bar->keys.push_back({VK_F1, false, false, false, Action::Command, kHelpCommand});
    return SendMessageW(window, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons)) != FALSE;
}

// Each key is named in its button's tip, as the desktop names keys.
bool CommandBars::AddShortcuts(HWND window, unsigned count, const char16_t *const *keys) {
    Bar *bar = Find(window);
    if (bar == nullptr || (count > 0 && keys == nullptr))
        return false;
    bool all = count <= bar->commands.size();
    for (unsigned i = 0; i < count && i < bar->commands.size(); ++i) {
        Key key;
        if (!ParseKey(keys[i], &key.vk, &key.ctrl, &key.shift, &key.alt)) {
            all = false;
            continue;
        }
        key.command = bar->commands[i];
        bar->keys.push_back(key);
        std::u16string &tip = bar->tips[key.command];
        tip += (tip.empty() ? u"(" : u" (") + std::u16string(keys[i]) + u")";
    }
    return all;
}

void CommandBars::Act(HWND window, const Key &key) {
    HWND parent = GetParent(window);
    if (key.action == Action::Close) {
        SendMessageW(parent, WM_CLOSE, 0, 0);
        return;
    }
    // As a click on the button sends it: from the bar.
    if (SendMessageW(window, TB_ISBUTTONENABLED, static_cast<WPARAM>(key.command), 0) != FALSE)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(key.command, BN_CLICKED),
                     reinterpret_cast<LPARAM>(window));
}

// The keyboard's place on the bar is its hot item, drawn as a mouse over it.
void CommandBars::MoveItem(HWND window, int step) const {
    const auto count = static_cast<int>(SendMessageW(window, TB_BUTTONCOUNT, 0, 0));
    int item = static_cast<int>(SendMessageW(window, TB_GETHOTITEM, 0, 0));
    if (item < 0)
        item = step > 0 ? -1 : count;
    for (int tried = 0; tried < count; ++tried) {
        item = ((item + step) % count + count) % count;
        if (Reachable(ButtonAt(window, item))) {
            SendMessageW(window, TB_SETHOTITEM, static_cast<WPARAM>(item), 0);
            (void)SetFocus(window);
            return;
        }
    }
}

bool CommandBars::PressItem(HWND window) const {
    const auto item = static_cast<int>(SendMessageW(window, TB_GETHOTITEM, 0, 0));
    if (item < 0 || GetFocus() != window)
        return false;
    const TBBUTTON button = ButtonAt(window, item);
    if (!Reachable(button))
        return false;
    Act(window, {0, false, false, false, Action::Command, button.idCommand});
    return true;
}

bool CommandBars::TakeKey(const MSG &message) {
    if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN)
        return false;
    HWND window = BarOf(GetAncestor(message.hwnd, GA_ROOT));
    Bar *bar = Find(window);
    // While a job runs the bar is disabled, and with it every key of its.
    if (bar == nullptr || !IsWindowEnabled(window) || !IsWindowEnabled(bar->parent))
        return false;
    const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT), alt = Held(VK_MENU);
    const auto vk = static_cast<UINT>(message.wParam);
    if (vk == VK_TAB && !ctrl && !alt) {
        MoveItem(window, shift ? -1 : 1);
        return true;
    }
    if ((vk == VK_SPACE || vk == VK_RETURN) && !ctrl && !alt && !shift && PressItem(window))
        return true;
    for (const Key &key : bar->keys) {
        if (key.vk == vk && key.ctrl == ctrl && key.shift == shift && key.alt == alt) {
            Act(window, key);
            return true;
        }
    }
    return false;
}

// A button with a text it does not show would take that text for its tip:
// the bar asks for the tip first.
std::optional<LRESULT> CommandBars::InfoTip(NMTBGETINFOTIPW *request) {
    Bar *bar = Find(request->hdr.hwndFrom);
    if (bar == nullptr)
        return std::nullopt;
    const auto tip = bar->tips.find(request->iItem);
    if (tip != bar->tips.end() && request->pszText != nullptr && request->cchTextMax > 0) {
        const std::size_t room = static_cast<std::size_t>(request->cchTextMax) - 1;
        const std::size_t length = std::min(tip->second.size(), room);
        tip->second.copy(reinterpret_cast<char16_t *>(request->pszText), length);
        request->pszText[length] = 0;
    }
    return 0;
}

std::optional<LRESULT> CommandBars::Notify(NMHDR *header) {
    if (header == nullptr)
        return std::nullopt;
    if (header->code == TBN_GETINFOTIPW)
        return InfoTip(reinterpret_cast<NMTBGETINFOTIPW *>(header));
    if (header->code == TTN_GETDISPINFOW) {
        for (auto &[window, bar] : bars_) {
            if (reinterpret_cast<HWND>(SendMessageW(window, TB_GETTOOLTIPS, 0, 0)) !=
                header->hwndFrom)
                continue;
            const auto tip = bar.tips.find(static_cast<int>(header->idFrom));
            if (tip != bar.tips.end())
                reinterpret_cast<NMTTDISPINFOW *>(header)->lpszText =
                    const_cast<wchar_t *>(Wide(tip->second.c_str()));
            return 0;
        }
        return std::nullopt;
    }
    if (header->code != static_cast<UINT>(NM_CUSTOMDRAW) || Find(header->hwndFrom) == nullptr)
        return std::nullopt;
    // The bar is of the client area's colour, its label of the text's.
    auto *draw = reinterpret_cast<NMTBCUSTOMDRAW *>(header);
    const Palette &palette = CurrentPalette();
    switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREERASE: {
        RECT area;
        GetClientRect(header->hwndFrom, &area);
        FillRect(draw->nmcd.hdc, &area, BrushOf(palette.background));
        return CDRF_SKIPDEFAULT;
    }
    case CDDS_PREPAINT:
        return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
        draw->clrText = palette.text;
        return TBCDRF_USECDCOLORS;
    default:
        return CDRF_DODEFAULT;
    }
}

void CommandBars::FollowDpi(HWND parent, UINT dpi) {
    HWND window = BarOf(parent);
    Bar *bar = Find(window);
    if (bar == nullptr || bar->dpi == dpi)
        return;
    bar->dpi = dpi;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(MessageFontAt(dpi)), FALSE);
    DrawImages(window, *bar);
}

void CommandBars::Forget(HWND parent) {
    for (auto it = bars_.begin(); it != bars_.end();) {
        if (it->second.parent == parent) {
            if (it->second.images != nullptr)
                ImageList_Destroy(it->second.images);
            it = bars_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace plat::win32
