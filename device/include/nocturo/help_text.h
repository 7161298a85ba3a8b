// SPDX-License-Identifier: MIT
// The help page as plain text, for a window that draws no HTML: a desktop
// whose own viewer of pages failed shows the page in a text box instead.
#pragma once

#include <string>
#include <string_view>

namespace plat {

struct HelpText {
    std::u16string title; // the page's <title>, spaces collapsed
    // Paragraphs and headings apart by one empty line, list items on lines
    // of their own ("• ", or "1. " in an ordered list), lines ended by '\n'.
    std::u16string body;
};

// The text a reader of page (HTML) sees, without its markup: the head, a
// style and a script say nothing to a reader; entities become their
// characters; runs of white space become one space outside <pre>.
[[nodiscard]] HelpText HelpPageText(std::u16string_view page);

} // namespace plat
