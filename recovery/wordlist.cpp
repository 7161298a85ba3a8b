// SPDX-License-Identifier: MIT
#include "nocturo/wordlist.h"

#include <cstring>

#include "text_form.h"

namespace noc::recovery {
namespace {

constexpr std::size_t kPiece = 64 * 1024;
// The longest line that may still be a password: kPasswordUnits characters
// of three UTF-8 bytes, a byte-order mark and a carriage return. A longer
// one is read on to its end and counted too long.
constexpr std::size_t kLongestLine = 3 * kPasswordUnits + 3 + 1;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

constexpr char16_t kCannotGoBack[] = u"a stream cannot go back to an earlier line";
constexpr char16_t kUnreadable[] = u"the word list could not be read";
constexpr char16_t kNoCodePage[] = u"the code page cannot be converted here";

} // namespace

WordListSource::WordListSource(std::unique_ptr<TextInput> input, unsigned codePage,
                               std::shared_ptr<const RuleSet> rules)
    : input_(std::move(input)), form_(std::make_unique<CodePageForm>(codePage)),
      rules_(std::move(rules)), block_(rules_ ? rules_->Count() : 1),
      seen_(std::make_unique<KeySet>()) {
    buffer_.resize(kPiece);
    line_.reserve(kLongestLine);
    if (!form_->Supported())
        (void)Fail(kNoCodePage);
}

WordListSource::~WordListSource() {
    SecureWipe(buffer_.data(), buffer_.size());
    SecureWipe(line_.data(), line_.size());
    SecureWipe(word_, sizeof word_);
    SecureWipe(chars_.data(), chars_.size() * sizeof(char32_t));
}

bool WordListSource::Fail(std::u16string reason) {
    failed_ = true;
    failure_ = reason.empty() ? kUnreadable : std::move(reason);
    return false;
}

bool WordListSource::Fill() {
    if (at_ < end_)
        return true;
    if (inputEnded_)
        return false;
    std::size_t got = 0;
    if (!input_->Read(buffer_.data(), buffer_.size(), &got))
        return Fail(input_->Reason());
    at_ = 0;
    end_ = got;
    inputEnded_ = got == 0;
    return got != 0;
}

// A line ends at '\n' or at the input's end, where an unfinished line
// still counts and an empty one does not.
WordListSource::LineResult WordListSource::ReadLine() {
    SecureWipe(line_.data(), line_.size());
    line_.clear();
    lineTooLong_ = false;
    bool any = false;
    while (Fill()) {
        any = true;
        const char *begin = buffer_.data() + at_;
        const void *newline = std::memchr(begin, '\n', end_ - at_);
        const std::size_t count =
            newline != nullptr
                ? static_cast<std::size_t>(static_cast<const char *>(newline) - begin)
                : end_ - at_;
        const std::size_t room = kLongestLine - line_.size();
        line_.insert(line_.end(), begin, begin + (count < room ? count : room));
        lineTooLong_ = lineTooLong_ || count > room;
        SecureWipe(buffer_.data() + at_, count);
        at_ += count;
        if (newline != nullptr) {
            ++at_;
            ++nextLine_;
            return LineResult::Line;
        }
    }
    if (failed_)
        return LineResult::Failed;
    if (!any)
        return LineResult::End;
    ++nextLine_;
    return LineResult::Line;
}

// The same without keeping the line: a seek counts lines at the speed of
// the disk.
WordListSource::LineResult WordListSource::SkipLine() {
    bool any = false;
    while (Fill()) {
        any = true;
        const char *begin = buffer_.data() + at_;
        const void *newline = std::memchr(begin, '\n', end_ - at_);
        if (newline != nullptr) {
            const auto count = static_cast<std::size_t>(static_cast<const char *>(newline) - begin);
            SecureWipe(buffer_.data() + at_, count);
            at_ += count + 1;
            ++nextLine_;
            return LineResult::Line;
        }
        SecureWipe(buffer_.data() + at_, end_ - at_);
        at_ = end_;
    }
    if (failed_)
        return LineResult::Failed;
    if (!any)
        return LineResult::End;
    ++nextLine_;
    return LineResult::Line;
}

bool WordListSource::Restart() {
    if (!input_->CanRestart())
        return Fail(kCannotGoBack);
    if (!input_->Restart())
        return Fail(input_->Reason());
    at_ = end_ = 0;
    inputEnded_ = false;
    nextLine_ = 0;
    haveWord_ = false;
    return true;
}

// The line just read as the dialog would have keyed it; false, and
// counted, when it is no password.
bool WordListSource::TakeWord() {
    ++tally_.lines;
    std::string_view line(line_.data(), line_.size());
    if (nextLine_ == 1 && line.substr(0, 3) == kByteOrderMark)
        line.remove_prefix(3);
    if (!line.empty() && line.back() == '\r' && !lineTooLong_)
        line.remove_suffix(1);
    if (lineTooLong_) {
        ++tally_.tooLong;
        return false;
    }
    if (line.empty()) {
        ++tally_.empty;
        return false;
    }
    const bool text = DecodeUtf8(line, &chars_) && chars_.find(U'\0') == std::u32string::npos;
    const FormResult form =
        text ? form_->Convert(chars_, Missing::Refuse, word_, &wordLength_) : FormResult::Ok;
    if (!chars_.empty())
        SecureWipe(chars_.data(), chars_.size() * sizeof(char32_t));
    if (!text)
        ++tally_.notText;
    else if (form == FormResult::Missing)
        ++tally_.notInCodePage;
    else if (form == FormResult::TooLong)
        ++tally_.tooLong;
    return text && form == FormResult::Ok;
}

// A seek into a word's rules: what the rules passed over gave must be known
// to tell which later outputs are new.
void WordListSource::ReplayRules(std::uint64_t from, std::uint64_t to) {
    char output[kPasswordCopy];
    std::size_t length = 0;
    for (std::uint64_t r = from; r < to; ++r) {
        if (rules_->Apply(static_cast<std::size_t>(r), word_, wordLength_, output, &length))
            (void)seen_->Insert(output, length);
    }
    SecureWipe(output, sizeof output);
}

std::uint64_t WordListSource::Position() const {
    return haveWord_ ? wordLine_ * block_ + nextRule_ : nextLine_ * block_;
}

std::optional<std::uint64_t> WordListSource::Count() {
    if (lines_)
        return *lines_ * block_;
    if (failed_ || !input_->CanRestart())
        return std::nullopt;
    const std::uint64_t resumeAt = Position();
    if (!Restart())
        return std::nullopt;
    LineResult result = LineResult::Line;
    while ((result = SkipLine()) == LineResult::Line) {
    }
    if (result == LineResult::Failed)
        return std::nullopt;
    lines_ = nextLine_;
    if (!Seek(resumeAt))
        return std::nullopt;
    return *lines_ * block_;
}

bool WordListSource::Seek(std::uint64_t number) {
    if (failed_)
        return false;
    const std::uint64_t line = number / block_;
    const std::uint64_t rule = number % block_;
    if (haveWord_ && line == wordLine_ && rule >= nextRule_) {
        if (rules_)
            ReplayRules(nextRule_, rule);
        nextRule_ = rule;
        return true;
    }
    if (line < nextLine_ && !Restart())
        return false;
    haveWord_ = false;
    seen_->Clear();
    while (nextLine_ < line) {
        const LineResult result = SkipLine();
        if (result == LineResult::Failed)
            return false;
        if (result == LineResult::End)
            return true;
    }
    if (rule == 0)
        return true;
    // Inside a word: take it now, with what its earlier rules gave.
    const LineResult result = ReadLine();
    if (result != LineResult::Line)
        return result != LineResult::Failed;
    wordLine_ = line;
    nextRule_ = rule;
    haveWord_ = TakeWord();
    if (haveWord_ && rules_)
        ReplayRules(0, rule);
    return true;
}

SourceResult WordListSource::Next(Candidate &out) {
    if (failed_)
        return SourceResult::Failed;
    for (;;) {
        if (haveWord_ && nextRule_ < block_) {
            const std::uint64_t rule = nextRule_++;
            out.number = wordLine_ * block_ + rule;
            if (!rules_) {
                std::memcpy(out.text, word_, wordLength_ + 1);
                out.length = wordLength_;
                return SourceResult::Candidate;
            }
            if (!rules_->Apply(static_cast<std::size_t>(rule), word_, wordLength_, out.text,
                               &out.length)) {
                ++tally_.rejected;
                continue;
            }
            if (seen_->Insert(out.text, out.length))
                return SourceResult::Candidate;
            ++tally_.sameKey;
            continue;
        }
        haveWord_ = false;
        seen_->Clear();
        SecureWipe(word_, sizeof word_);
        const LineResult result = ReadLine();
        if (result == LineResult::Failed)
            return SourceResult::Failed;
        if (result == LineResult::End) {
            lines_ = nextLine_;
            return SourceResult::End;
        }
        wordLine_ = nextLine_ - 1;
        nextRule_ = 0;
        haveWord_ = TakeWord();
    }
}

} // namespace noc::recovery
