// SPDX-License-Identifier: MIT
// The help page's text, read the way a browser lays it out, with as little
// of HTML as the page itself uses: headings, paragraphs, lists, a table's
// rows, line breaks and preformatted text.
#include "nocturo/help_text.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {
namespace {

bool IsSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

void AppendCodePoint(std::u16string &out, std::uint32_t code) {
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
        out.push_back(u'\uFFFD');
    } else if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
    } else {
        code -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    }
}

struct NamedEntity {
    std::u16string_view name;
    char16_t character;
};

constexpr NamedEntity kEntities[] = {
    {u"amp", u'&'},         {u"lt", u'<'},        {u"gt", u'>'},         {u"quot", u'"'},
    {u"apos", u'\''},       {u"nbsp", u'\u00A0'}, {u"ndash", u'\u2013'}, {u"mdash", u'\u2014'},
    {u"hellip", u'\u2026'}, {u"rarr", u'\u2192'}, {u"copy", u'\u00A9'},
};

// The entity at text's start ('&' included), decoded onto out; how much of
// text it took, 0 when it is none this reader knows.
std::size_t DecodeEntity(std::u16string_view text, std::u16string &out) {
    const std::size_t end = text.find(u';');
    if (end == std::u16string_view::npos || end < 2 || end > 10)
        return 0;
    const std::u16string_view name = text.substr(1, end - 1);
    if (name[0] == u'#') {
        const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
        std::uint32_t code = 0;
        const std::u16string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return 0;
        for (const char16_t c : digits) {
            std::uint32_t digit = 0;
            if (c >= u'0' && c <= u'9')
                digit = c - u'0';
            else if (hex && Lower(c) >= u'a' && Lower(c) <= u'f')
                digit = Lower(c) - u'a' + 10;
            else
                return 0;
            code = code * (hex ? 16 : 10) + digit;
        }
        AppendCodePoint(out, code);
        return end + 1;
    }
    for (const NamedEntity &entity : kEntities) {
        if (entity.name == name) {
            out.push_back(entity.character);
            return end + 1;
        }
    }
    return 0;
}

struct List {
    bool ordered = false;
    int items = 0;
};

// The reader's place in the page, and what it has written of the text.
class Layout {
  public:
    void Text(std::u16string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::u16string decoded;
            std::size_t taken = text[i] == u'&' ? DecodeEntity(text.substr(i), decoded) : 0;
            if (taken == 0) {
                decoded.assign(1, text[i]);
                taken = 1;
            }
            i += taken - 1;
            for (const char16_t c : decoded)
                Character(c);
        }
    }

    void Tag(std::u16string_view name, bool closing) {
        if (name == u"head" || name == u"style" || name == u"script") {
            hidden_ += closing ? -1 : 1;
            hidden_ = std::max(hidden_, 0);
        } else if (name == u"title") {
            inTitle_ = !closing;
        } else if (name == u"pre") {
            Break(2);
            inPre_ = !closing;
        } else if (name == u"ul" || name == u"ol") {
            OnList(name == u"ol", closing);
        } else if (name == u"li") {
            if (!closing)
                OnItem();
        } else if (name == u"br") {
            Break(1);
        } else if (name == u"td" || name == u"th") {
            if (!closing && cellsInRow_++ > 0)
                prefix_ = u"\t";
        } else if (name == u"tr") {
            Break(1);
            cellsInRow_ = 0;
        } else if (name == u"dd") {
            Break(1);
            if (!closing)
                prefix_ = u"    ";
        } else if (name == u"div" || name == u"dt") {
            Break(1);
        } else if (IsParagraph(name)) {
            Break(2);
        }
    }

    HelpText Result() {
        HelpText text;
        text.title = Collapsed(title_);
        if (!body_.empty())
            body_.push_back(u'\n');
        text.body = std::move(body_);
        return text;
    }

  private:
    static bool IsParagraph(std::u16string_view name) {
        return name == u"p" || name == u"table" || name == u"dl" || name == u"blockquote" ||
               (name.size() == 2 && name[0] == u'h' && name[1] >= u'1' && name[1] <= u'6');
    }

    static std::u16string Collapsed(const std::u16string &text) {
        std::u16string out;
        for (const char16_t c : text) {
            if (!IsSpace(c))
                out.push_back(c);
            else if (!out.empty() && out.back() != u' ')
                out.push_back(u' ');
        }
        if (!out.empty() && out.back() == u' ')
            out.pop_back();
        return out;
    }

    void Break(int lines) {
        breaks_ = std::max(breaks_, lines);
        space_ = false;
    }

    void OnList(bool ordered, bool closing) {
        if (closing) {
            if (!lists_.empty())
                lists_.pop_back();
        } else {
            lists_.push_back({ordered, 0});
        }
        // A list inside an item goes on from its line; one of its own stands apart.
        Break(lists_.empty() ? 2 : 1);
    }

    void OnItem() {
        Break(1);
        if (lists_.empty()) {
            prefix_ = u"\u2022 ";
            return;
        }
        List &list = lists_.back();
        prefix_.assign(2 * (lists_.size() - 1), u' ');
        if (list.ordered) {
            for (const char c : std::to_string(++list.items))
                prefix_.push_back(static_cast<char16_t>(c));
            prefix_ += u". ";
        } else {
            prefix_ += u"\u2022 ";
        }
    }

    void Character(char16_t c) {
        if (hidden_ > 0 && !inTitle_)
            return;
        if (inTitle_) {
            title_.push_back(c);
            return;
        }
        if (c == u'\r')
            return;
        if (!inPre_ && IsSpace(c)) {
            space_ = true;
            return;
        }
        if (inPre_ && c == u'\n') {
            body_.push_back(u'\n');
            return;
        }
        StartWriting();
        body_.push_back(c);
    }

    // What is owed before the next character: the lines between blocks, the
    // item's mark, one space.
    void StartWriting() {
        if (!body_.empty() && breaks_ > 0) {
            int ended = 0;
            for (auto it = body_.rbegin(); it != body_.rend() && *it == u'\n'; ++it)
                ++ended;
            for (int i = ended; i < breaks_; ++i)
                body_.push_back(u'\n');
            space_ = false;
        }
        breaks_ = 0;
        if (!prefix_.empty()) {
            body_ += prefix_;
            prefix_.clear();
            space_ = false;
        }
        if (space_ && !body_.empty() && body_.back() != u'\n')
            body_.push_back(u' ');
        space_ = false;
    }

    std::u16string body_;
    std::u16string title_;
    std::u16string prefix_;
    std::vector<List> lists_;
    int hidden_ = 0;
    int breaks_ = 0;
    int cellsInRow_ = 0;
    bool inTitle_ = false;
    bool inPre_ = false;
    bool space_ = false;
};

// The tag that starts at page[at] ('<'), its name in lower case into name;
// where it ends, just after its '>'. Quoted attribute values may hold '>'.
std::size_t ReadTag(std::u16string_view page, std::size_t at, std::u16string *name, bool *closing) {
    std::size_t i = at + 1;
    *closing = i < page.size() && page[i] == u'/';
    if (*closing)
        ++i;
    name->clear();
    while (i < page.size() &&
           ((page[i] >= u'a' && page[i] <= u'z') || (page[i] >= u'A' && page[i] <= u'Z') ||
            (page[i] >= u'0' && page[i] <= u'9')))
        name->push_back(Lower(page[i++]));
    char16_t quote = 0;
    for (; i < page.size(); ++i) {
        if (quote != 0) {
            if (page[i] == quote)
                quote = 0;
        } else if (page[i] == u'"' || page[i] == u'\'') {
            quote = page[i];
        } else if (page[i] == u'>') {
            return i + 1;
        }
    }
    return page.size();
}

} // namespace

HelpText HelpPageText(std::u16string_view page) {
    Layout layout;
    std::size_t i = 0;
    while (i < page.size()) {
        const std::size_t open = page.find(u'<', i);
        layout.Text(page.substr(i, open == std::u16string_view::npos ? page.size() - i : open - i));
        if (open == std::u16string_view::npos)
            break;
        if (page.substr(open, 4) == u"<!--") {
            const std::size_t end = page.find(u"-->", open + 4);
            i = end == std::u16string_view::npos ? page.size() : end + 3;
            continue;
        }
        std::u16string name;
        bool closing = false;
        i = ReadTag(page, open, &name, &closing);
        layout.Tag(name, closing);
    }
    return layout.Result();
}

} // namespace plat
