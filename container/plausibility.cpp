// SPDX-License-Identifier: MIT
#include "nocturo/plausibility.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "nocturo/container.h"
#include "nocturo/filejob.h"
#include "nocturo/filetypes.h"
#include "nocturo/heap.h"
#include "nocturo/services.h"
#include "nocturo/wipe.h"

namespace noc {
namespace {

constexpr char kNoType[] = "application/octet-stream";
constexpr char kText[] = "text/plain";

// What a short text is judged right on.
constexpr bool IsPlainTextByte(std::uint8_t byte) {
    return (byte >= 0x20 && byte < 0x7f) || (byte >= '\t' && byte <= '\r');
}

// The values of no text in any code page: the C0 controls other than white
// space, bell, backspace, escape and DOS's end-of-file mark (0x1a), and DEL.
// The upper half is every code page's, and the lead and trail bytes of the
// Asian ones.
constexpr bool IsNeverTextByte(std::uint8_t byte) {
    return byte < 0x07 || (byte >= 0x0e && byte < 0x20 && byte != 0x1a && byte != 0x1b) ||
           byte == 0x7f;
}

constexpr int CountPlainTextBytes() {
    int count = 0;
    for (int byte = 0; byte < 256; ++byte)
        count += IsPlainTextByte(static_cast<std::uint8_t>(byte)) ? 1 : 0;
    return count;
}
static_assert(CountPlainTextBytes() == 100);

// UTF-16 holds NULs: a byte-order mark, or a zero in every other place.
bool MaySixteenBitText(const std::uint8_t *bytes, std::size_t size) {
    if (size < 2)
        return false;
    if ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff))
        return true;
    const auto zeroFrom = [&](std::size_t first) {
        for (std::size_t i = first; i < size; i += 2) {
            if (bytes[i] != 0)
                return false;
        }
        return true;
    };
    return zeroFrom(0) || zeroFrom(1);
}

// The probability that size random bytes are judged right as text.
double ChanceOfPassingAsText(std::size_t size) {
    return std::pow(CountPlainTextBytes() / 256.0, static_cast<double>(size));
}

// Whether the types take the claim's bytes followed by random ones, size
// bytes in all, for type.
bool KnownByClaimAlone(plat::FileTypes &types, const ContentClaim &claim, std::size_t size,
                       const std::string &type) {
    std::vector<std::uint8_t> probe(size);
    std::uint32_t state = 0x9E3779B9u;
    for (std::uint8_t &byte : probe) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::copy(claim.magic.begin(), claim.magic.end(), probe.begin());
    plat::FileTypes::Content content;
    return types.TypeOfContent(probe.data(), probe.size(), &content) && content.type == type;
}

} // namespace

Verdict JudgeShortText(const std::uint8_t *sample, std::size_t size) {
    if (ChanceOfPassingAsText(size) >= kChanceBound)
        return Verdict::CannotTell;
    if (std::all_of(sample, sample + size, IsPlainTextByte))
        return Verdict::LooksRight;
    if (!MaySixteenBitText(sample, size) && std::any_of(sample, sample + size, IsNeverTextByte))
        return Verdict::LooksWrong;
    return Verdict::CannotTell;
}

const char16_t *StoredFileName(const char16_t *storedPath) {
    const char16_t *name = storedPath;
    for (const char16_t *p = storedPath; *p != 0; ++p) {
        if (*p == u'/' || *p == u'\\')
            name = p + 1;
    }
    return name;
}

bool LooksRandom(const std::uint8_t *bytes, std::size_t size) {
    if (size == 0)
        return false;
    std::uint32_t counts[256] = {};
    for (std::size_t i = 0; i < size; ++i)
        ++counts[bytes[i]];
    // Pearson's statistic against a flat histogram: chi-square with 255
    // degrees of freedom for random bytes, whatever their number, so mean
    // 255 and standard deviation about sqrt(510). Six deviations above the
    // mean a random sample practically never reaches; text, tables and
    // pictures are far above it.
    const double expected = static_cast<double>(size) / 256.0;
    double statistic = 0;
    for (const std::uint32_t count : counts) {
        const double difference = static_cast<double>(count) - expected;
        statistic += difference * difference / expected;
    }
    return statistic < 255.0 + 6.0 * 22.58;
}

std::u16string WithArticle(const std::u16string &description) {
    if (description.empty())
        return description;
    const char16_t first = description[0];
    bool vowel = std::u16string_view(u"AEIOUaeiou").find(first) != std::u16string_view::npos;
    // An initialism is read letter by letter: "an SVG", "an HTML", "a PDF".
    const std::u16string_view initial =
        std::u16string_view(description).substr(0, description.find(u' '));
    const bool initialism =
        initial.size() > 1 && std::none_of(initial.begin(), initial.end(),
                                           [](char16_t c) { return c >= u'a' && c <= u'z'; });
    if (initialism)
        vowel = std::u16string_view(u"AEFHILMNORSX").find(first) != std::u16string_view::npos;
    return (vowel ? u"an " : u"a ") + description;
}

Plausibility JudgeRestored(const std::uint8_t *sample, std::size_t size,
                           const char16_t *storedName) {
    Plausibility result;
    const char16_t *name = StoredFileName(storedName);
    // A container's body is random by design, whatever the password.
    if (name[0] == 0 || EndsWithContainerExtension(name))
        return result;
    plat::FileTypes &types = plat::FileTypesInForce();
    std::vector<std::string> expected;
    for (std::string &type : types.TypesOfName(name)) {
        if (type != kNoType)
            expected.push_back(std::move(type));
    }
    if (expected.empty())
        return result;
    result.expected = WithArticle(types.Describe(expected.front()));

    if (size < kLeastSample) {
        for (const std::string &type : expected) {
            if (types.IsA(type, kText)) {
                result.verdict = JudgeShortText(sample, size);
                break;
            }
        }
        return result;
    }
    if (size > kSampleSize)
        size = kSampleSize;

    // The quick answers first: the signature the name promises, or text
    // where it promises text. Nearly every right password ends here.
    bool textual = false;
    bool recognisable = false;
    for (const std::string &type : expected) {
        if (types.CarriesSignature(type, sample, size)) {
            result.verdict = Verdict::LooksRight;
            return result;
        }
        const bool text = types.IsA(type, kText);
        textual = textual || text;
        recognisable = recognisable || text || types.HasSignature(type);
    }
    if (textual && types.IsText(sample, size)) {
        result.verdict = Verdict::LooksRight;
        return result;
    }

    // Then the whole database on the bytes: they may be of the type by a
    // signature the name's database does not know, and they are only called
    // wrong when they are random and of no type whatever.
    const bool random = LooksRandom(sample, size);
    plat::FileTypes::Content content;
    if (!types.TypeOfContent(sample, size, &content))
        return result;
    if (content.type != kNoType) {
        for (const std::string &type : expected) {
            if (types.IsA(content.type, type) || types.IsA(type, content.type)) {
                result.verdict = Verdict::LooksRight;
                return result;
            }
        }
    }
    if (recognisable && random && content.type == kNoType && !content.text)
        result.verdict = Verdict::LooksWrong;
    return result;
}

Plausibility JudgeClaimed(const std::uint8_t *sample, std::size_t size, const ContentClaim &claim) {
    Plausibility result;
    result.expected = claim.text ? u"text" : u"a file of the signature given";
    if (size < kLeastSample)
        return result;
    size = std::min<std::size_t>(size, kSampleSize);
    plat::FileTypes &types = plat::FileTypesInForce();
    bool right = false;
    if (claim.text) {
        right = types.IsText(sample, size);
    } else if (claim.magic.size() <= size &&
               std::equal(claim.magic.begin(), claim.magic.end(), sample)) {
        // A compressed body behind its signature is as flat as random bytes;
        // some types know such formats by more than their first bytes. What
        // they know of the claim's bytes alone, with random ones behind,
        // says nothing: a machine that reads signatures only knows that much
        // of any sample.
        plat::FileTypes::Content content;
        const bool known = types.TypeOfContent(sample, size, &content) &&
                           (content.type != kNoType || content.text) &&
                           !KnownByClaimAlone(types, claim, size, content.type);
        right = known || !LooksRandom(sample, size);
    }
    result.verdict = right ? Verdict::LooksRight : Verdict::LooksWrong;
    return result;
}

std::uint32_t RestoreSample(plat::File *input, const SubkeyTable *table, CfbState &state,
                            std::uint8_t *sample, bool *failed) {
    *failed = false;
    std::uint8_t piece[1024];
    std::uint32_t filled = 0;
    while (filled < kSampleSize) {
        std::uint32_t read = 0;
        const std::uint32_t want = std::min<std::uint32_t>(sizeof piece, kSampleSize - filled);
        if (!plat::FilesInForce().Read(input, piece, want, &read)) {
            *failed = true;
            break;
        }
        if (read == 0)
            break;
        state.keystreamLeft = CfbCrypt(sample + filled, piece, read, state.feedbackRegister,
                                       state.keystreamLeft, table, 1);
        filled += read;
    }
    SecureWipe(piece, sizeof piece);
    return filled;
}

namespace {

// What verifying makes of the job's word on a container it opened.
VerifyResult OpenedResult(JobOutcome outcome) {
    switch (outcome) {
    case JobOutcome::Done:
        return VerifyResult::Judged;
    case JobOutcome::InputUnopened:
        return VerifyResult::InputUnopened;
    case JobOutcome::ReadFailed:
        return VerifyResult::InputUnread;
    default:
        return VerifyResult::NotAContainer;
    }
}

// The key of password, then the first bytes of the body of input, which
// stands at the body, restored under it into sample (taken from the heap
// here), *size of them. Judged when they could be had; reason as
// VerifyContainer gives it.
VerifyResult RestoreBeginning(plat::File *input, char *password, std::optional<HeapBlock> &sample,
                              std::uint32_t *size, char16_t *reason) {
    SubkeyTable *table = nullptr;
    std::uint8_t scratch[8] = {};
    (void)PrepareSessionKey(&table, scratch, password); // a weak key restores all the same
    SecureWipe(scratch, sizeof scratch);
    if (table == nullptr)
        return VerifyResult::NoMemory;
    sample.emplace(kSampleSize); // plaintext
    if (sample->Data() == nullptr) {
        FreeSubkeyTable(&table);
        return VerifyResult::NoMemory;
    }
    CfbState state{{0, 0, 0, 0, 0, 0, 0, 0}, 8};
    bool failed = false;
    *size = RestoreSample(input, table, state, sample->Data(), &failed);
    sample->Use(*size);
    // Asked before closing, which would answer for itself.
    if (failed)
        (void)plat::FilesInForce().Reason(reason, kReasonCapacity);
    FreeSubkeyTable(&table);
    SecureWipe(&state, sizeof state);
    return failed ? VerifyResult::InputUnread : VerifyResult::Judged;
}

} // namespace

VerifyResult VerifyContainer(const char16_t *path, char *password, char16_t *storedName,
                             Plausibility *plausibility, char16_t *reason) {
    *plausibility = Plausibility{};
    const OpenedContainer opened = OpenContainer(path, KeepOpen::Yes, storedName, reason);
    VerifyResult result = OpenedResult(opened.outcome);
    std::optional<HeapBlock> sample;
    std::uint32_t size = 0;
    if (result == VerifyResult::Judged)
        result = RestoreBeginning(opened.file, password, sample, &size, reason);
    if (opened.file != nullptr)
        (void)plat::FilesInForce().Close(opened.file);
    if (result == VerifyResult::Judged)
        *plausibility = JudgeRestored(sample->Data(), size, storedName);
    return result;
}

} // namespace noc
