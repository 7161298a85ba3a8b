// SPDX-License-Identifier: MIT
// What a screen reader is told of the desktop's own controls, on every
// desktop: the names of those that show an image or a glyph, and what each
// does. The program's own controls are named by the program.
#pragma once

namespace plat {

inline constexpr char16_t kBarName[] = u"Commands";
inline constexpr char16_t kHelpName[] = u"Help";
inline constexpr char16_t kHelpDescription[] = u"Open the help page";
inline constexpr char16_t kCloseDescription[] = u"Close the window";
inline constexpr char16_t kMoreCommandsName[] = u"More commands";
inline constexpr char16_t kMoreCommandsDescription[] = u"The commands the bar has no room for";

// The password box's eye and its Caps Lock mark, beside their tips
// (desktop.h), which are their names and the mark's description.
inline constexpr char16_t kRevealDescription[] =
    u"Shows what was typed in the password box, or hides it again";
inline constexpr char16_t kCapsLockName[] = u"Caps Lock";

// A job's progress and the help window.
inline constexpr char16_t kProgressName[] = u"Progress";
inline constexpr char16_t kHelpPageName[] = u"Help page";
inline constexpr char16_t kCloseHelpDescription[] = u"Close the help window (Esc)";

} // namespace plat
