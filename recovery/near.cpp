// SPDX-License-Identifier: MIT
#include "nocturo/near.h"

#include <algorithm>
#include <cstring>

#include "keyboard.h"
#include "nocturo/codepage.h"
#include "text_form.h"

namespace noc::recovery {
namespace {

constexpr char16_t kNoCodePage[] = u"the code page cannot be converted here";

// Where slips are tried first: the last character, the first, then the
// rest in order.
std::vector<std::size_t> SlipOrder(std::size_t length) {
    std::vector<std::size_t> order;
    if (length == 0)
        return order;
    order.push_back(length - 1);
    for (std::size_t i = 0; i + 1 < length; ++i)
        order.push_back(i);
    return order;
}

// The code page's characters of one byte, in the order of their bytes.
std::u32string OneByteCharacters(CodePageForm &form) {
    char32_t ofByte[256] = {};
    for (char32_t c = 0x20; c < 0x10000; ++c) {
        if (c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0xD800 && c <= 0xDFFF))
            continue;
        char bytes[2];
        if (form.Encode(c, bytes) == 1 && ofByte[static_cast<unsigned char>(bytes[0])] == 0)
            ofByte[static_cast<unsigned char>(bytes[0])] = c;
    }
    std::u32string characters;
    for (const char32_t c : ofByte) {
        if (c != 0)
            characters.push_back(c);
    }
    return characters;
}

} // namespace

// Makes the variants in their order and hands each to the source, which
// keeps those of new keys. Every variant is made in one room of the
// builder's, wiped as it ends: a variant is as secret as the password.
class NearBuilder {
  public:
    NearBuilder(NearSource &source, CodePageForm &form, const Keyboard &keyboard)
        : source_(source), form_(form), keyboard_(keyboard) {
        variant_.reserve(kPasswordUnits + 4);
        base_.reserve(kPasswordUnits + 4);
    }
    ~NearBuilder() {
        SecureWipe(variant_.data(), variant_.capacity() * sizeof(char32_t));
        SecureWipe(base_.data(), base_.capacity() * sizeof(char32_t));
        WipeVector(slipped_);
    }

    void Build(const std::u32string &typed);

  private:
    std::u32string &From(const std::u32string &t) { return variant_.assign(t); }
    bool Offer(NearKind kind, bool firstSlip);
    void OtherCodePages(const std::u32string &typed);
    void CaseOf(const std::u32string &t, char32_t (*change)(char32_t), std::size_t from,
                std::size_t to, NearKind kind, bool firstSlip);
    void Cases(const std::u32string &t, bool firstSlip);
    void Slips(const std::u32string &t, bool firstSlip);
    void ShiftsAndKeys(const std::u32string &t, bool firstSlip);
    void Neighbours(const std::u32string &t, bool firstSlip);
    void AnyCharacter(const std::u32string &t);
    bool Typeable(char32_t c);

    NearSource &source_;
    CodePageForm &form_;
    const Keyboard &keyboard_;
    // Refuse while the typed password converts whole: a slip must not
    // bring in a character the handheld could not have typed.
    Missing missing_ = Missing::Refuse;
    bool second_ = false;           // the round of two slips
    std::u32string variant_;        // the variant being made
    std::u32string base_;           // a first slip, slipped again
    std::vector<char32_t> slipped_; // the first slips kept, one after another
    std::vector<std::size_t> ends_; // where each ends
};

bool NearBuilder::Typeable(char32_t c) {
    char bytes[2];
    return form_.Encode(c, bytes) > 0;
}

// The variant as the dialog would have converted it; on the first round the
// case variants and keyboard slips that were new are kept to slip again.
bool NearBuilder::Offer(NearKind kind, bool firstSlip) {
    if (source_.Full())
        return false;
    char bytes[kPasswordCopy];
    std::size_t length = 0;
    const FormResult result = form_.Convert(variant_, missing_, bytes, &length);
    const bool added = result == FormResult::Ok && length > 0 &&
                       source_.Add(bytes, length, second_ ? NearKind::TwoSlips : kind);
    SecureWipe(bytes, sizeof bytes);
    if (added && firstSlip) {
        AppendWiped(slipped_, variant_.data(), variant_.size());
        ends_.push_back(slipped_.size());
    }
    return added;
}

void NearBuilder::OtherCodePages(const std::u32string &typed) {
    bool beyondAscii = false;
    for (const char32_t c : typed)
        beyondAscii = beyondAscii || c >= 0x80;
    if (!beyondAscii)
        return;
    for (const unsigned codePage : plat::kCodePages) {
        if (codePage == form_.CodePage())
            continue;
        CodePageForm other(codePage);
        char bytes[kPasswordCopy];
        std::size_t length = 0;
        if (other.Supported() &&
            other.Convert(typed, Missing::Refuse, bytes, &length) == FormResult::Ok && length > 0)
            (void)source_.Add(bytes, length, NearKind::OtherCodePage);
        SecureWipe(bytes, sizeof bytes);
    }
}

void NearBuilder::CaseOf(const std::u32string &t, char32_t (*change)(char32_t), std::size_t from,
                         std::size_t to, NearKind kind, bool firstSlip) {
    std::u32string &v = From(t);
    for (std::size_t i = from; i < to; ++i)
        v[i] = change(v[i]);
    if (kind == NearKind::Capitalised && !v.empty())
        v[0] = UpperCase(v[0]);
    (void)Offer(kind, firstSlip);
}

void NearBuilder::Cases(const std::u32string &t, bool firstSlip) {
    const std::size_t n = t.size();
    CaseOf(t, OtherCase, 0, n, NearKind::CapsLock, firstSlip);
    for (const char32_t partner : n > 0 ? keyboard_.ShiftPartners(t[0]) : std::u32string()) {
        From(t)[0] = partner;
        if (Typeable(partner))
            (void)Offer(NearKind::FirstShift, firstSlip);
    }
    CaseOf(t, LowerCase, 0, n, NearKind::AllLower, firstSlip);
    CaseOf(t, UpperCase, 0, n, NearKind::AllUpper, firstSlip);
    CaseOf(t, LowerCase, 0, n, NearKind::Capitalised, firstSlip);
    for (std::size_t k = 1; k < n; ++k)
        CaseOf(t, OtherCase, k, n, NearKind::CapsLockFrom, firstSlip);
    for (std::size_t k = 1; k < n; ++k)
        CaseOf(t, OtherCase, 0, k, NearKind::CapsLockUntil, firstSlip);
}

void NearBuilder::ShiftsAndKeys(const std::u32string &t, bool firstSlip) {
    for (const std::size_t i : SlipOrder(t.size())) {
        for (const char32_t partner : keyboard_.ShiftPartners(t[i])) {
            From(t)[i] = partner;
            if (Typeable(partner))
                (void)Offer(NearKind::Shift, firstSlip);
        }
    }
    for (const std::size_t i : SlipOrder(t.size())) {
        From(t).erase(i, 1);
        (void)Offer(NearKind::Missed, firstSlip);
    }
    for (const std::size_t i : SlipOrder(t.size())) {
        From(t).insert(i, 1, t[i]);
        (void)Offer(NearKind::Doubled, firstSlip);
    }
}

void NearBuilder::Neighbours(const std::u32string &t, bool firstSlip) {
    for (const std::size_t i : SlipOrder(t.size())) {
        for (const char32_t key : keyboard_.Neighbours(t[i])) {
            From(t)[i] = key;
            if (Typeable(key))
                (void)Offer(NearKind::Neighbour, firstSlip);
        }
    }
    for (const std::size_t i : SlipOrder(t.size())) {
        for (const char32_t key : keyboard_.Neighbours(t[i])) {
            if (!Typeable(key))
                continue;
            From(t).insert(i + 1, 1, key);
            (void)Offer(NearKind::NeighbourToo, firstSlip);
            From(t).insert(i, 1, key);
            (void)Offer(NearKind::NeighbourToo, firstSlip);
        }
    }
    for (const std::size_t i : SlipOrder(t.size() > 0 ? t.size() - 1 : 0)) {
        std::u32string &v = From(t);
        std::swap(v[i], v[i + 1]);
        (void)Offer(NearKind::Swapped, firstSlip);
    }
}

void NearBuilder::Slips(const std::u32string &t, bool firstSlip) {
    ShiftsAndKeys(t, firstSlip);
    Neighbours(t, firstSlip);
}

void NearBuilder::AnyCharacter(const std::u32string &t) {
    const std::u32string characters = OneByteCharacters(form_);
    for (const std::size_t i : SlipOrder(t.size())) {
        for (const char32_t c : characters) {
            From(t)[i] = c;
            (void)Offer(NearKind::Substituted, false);
        }
    }
    // Added at the end first, then at the start, then within.
    std::vector<std::size_t> at{t.size()};
    for (std::size_t i = 0; i < t.size(); ++i)
        at.push_back(i);
    for (const std::size_t i : at) {
        for (const char32_t c : characters) {
            From(t).insert(i, 1, c);
            (void)Offer(NearKind::Inserted, false);
        }
    }
}

void NearBuilder::Build(const std::u32string &typed) {
    char bytes[kPasswordCopy];
    std::size_t length = 0;
    if (form_.Convert(typed, Missing::Refuse, bytes, &length) == FormResult::Missing)
        missing_ = Missing::QuestionMark;
    SecureWipe(bytes, sizeof bytes);
    From(typed);
    (void)Offer(NearKind::Typed, false);
    OtherCodePages(typed);
    Cases(typed, true);
    Slips(typed, true);
    AnyCharacter(typed);
    second_ = true;
    std::size_t begin = 0;
    for (const std::size_t end : ends_) {
        base_.assign(slipped_.begin() + static_cast<std::ptrdiff_t>(begin),
                     slipped_.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
        Cases(base_, false);
        Slips(base_, false);
        if (source_.Full())
            break;
    }
}

namespace {

// The box's text as the dialog reads it: at most kPasswordUnits units, a
// lone surrogate kept as the character it is, which becomes '?'.
std::u32string Characters(std::u16string_view typed) {
    std::u32string chars;
    chars.reserve(typed.size()); // grown, it would leave a copy behind
    const std::size_t units = typed.size() < kPasswordUnits ? typed.size() : kPasswordUnits;
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t c = typed[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && typed[i + 1] >= 0xDC00 &&
            typed[i + 1] <= 0xDFFF) {
            chars.push_back(0x10000 + ((c - 0xD800) << 10) + (typed[i + 1] - 0xDC00));
            ++i;
        } else {
            chars.push_back(c);
        }
    }
    return chars;
}

} // namespace

NearSource::NearSource(std::u16string_view typed, unsigned codePage, const NearOptions &options)
    : seen_(std::make_unique<KeySet>()), capacity_(options.capacity) {
    CodePageForm form(codePage);
    if (!form.Supported()) {
        failure_ = kNoCodePage;
        return;
    }
    const Keyboard keyboard(options.layouts);
    std::u32string chars = Characters(typed);
    NearBuilder(*this, form, keyboard).Build(chars);
    SecureWipe(chars.data(), chars.size() * sizeof(char32_t));
    seen_.reset(); // the list is built: what it holds is all that is needed
}

NearSource::~NearSource() {
    WipeVector(texts_);
}

bool NearSource::Add(const char *text, std::size_t length, NearKind kind) {
    if (full_ || !seen_->Insert(text, length))
        return false;
    if (texts_.size() + length > capacity_) {
        full_ = true;
        return false;
    }
    starts_.push_back(static_cast<std::uint32_t>(texts_.size()));
    AppendWiped(texts_, text, length);
    kinds_.push_back(kind);
    return true;
}

bool NearSource::Seek(std::uint64_t number) {
    next_ = number;
    return true;
}

SourceResult NearSource::Next(Candidate &out) {
    if (!failure_.empty())
        return SourceResult::Failed;
    if (next_ >= starts_.size())
        return SourceResult::End;
    const auto index = static_cast<std::size_t>(next_);
    const std::size_t begin = starts_[index];
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] : texts_.size();
    std::memcpy(out.text, texts_.data() + begin, end - begin);
    out.text[end - begin] = 0;
    out.length = end - begin;
    out.number = next_++;
    return SourceResult::Candidate;
}

} // namespace noc::recovery
