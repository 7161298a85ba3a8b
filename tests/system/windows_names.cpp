// SPDX-License-Identifier: MIT
// The layer's headers after <windows.h>, as a Windows backend includes them.
//
// <windows.h> turns many Win32 names into macros: MessageBox becomes
// MessageBoxW, CreateWindow an eleven-argument call of CreateWindowExW. A
// layer member under such a name would not parse in that file, or would be
// renamed there and nowhere else. This file holds no test case: it is built
// with the renames below as part of the suite, and against the real header
// by the Windows cross compiler when one is installed.
#ifdef _WIN32
#include <windows.h>
#else
// As <windows.h> defines them for a Unicode build.
#define CreateWindow CreateWindowW
#define CreateWindowW(className, windowName, style, x, y, width, height, parent, menu, instance,   \
                      parameter)                                                                   \
    CreateWindowExW(0L, className, windowName, style, x, y, width, height, parent, menu, instance, \
                    parameter)
#define MessageBox MessageBoxW
#define LoadIcon LoadIconW
#define RegisterClass RegisterClassW
#define FindWindow FindWindowW
#define GetMessage GetMessageW
#define DispatchMessage DispatchMessageW
#endif

#include "nocturo/codepage.h"
#include "nocturo/desktop.h"
#include "nocturo/files.h"
#include "nocturo/resources.h"

namespace {

// A member declared under one of those names carries its renamed form here.
template <typename T>
concept RenamedByWindowsHeader = requires {
    &T::MessageBoxW;
}
|| requires {
    &T::LoadIconW;
}
|| requires {
    &T::RegisterClassW;
}
|| requires {
    &T::FindWindowW;
}
|| requires {
    &T::GetMessageW;
}
|| requires {
    &T::DispatchMessageW;
};

static_assert(!RenamedByWindowsHeader<plat::Files>);
static_assert(!RenamedByWindowsHeader<plat::Ui>);
static_assert(!RenamedByWindowsHeader<plat::Desktop>);

} // namespace
