// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "nocturo/term.h"

namespace plat::term {
namespace {

// The narrowest bar worth drawing, and the shortest a name is cut to.
constexpr std::size_t kNarrowestBar = 10;
constexpr std::size_t kShortestSubject = 12;
constexpr char kCut[] = "...";

// The last columns of text, "..." first, cut between characters.
std::string LastColumns(std::string_view text, std::size_t columns) {
    std::size_t at = text.size();
    for (std::size_t kept = 0; at > 0 && kept + sizeof kCut - 1 < columns;) {
        --at;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            ++kept;
    }
    return kCut + std::string(text.substr(at));
}

// "812 kB", "12.3 MB", "1.2 GB": decimal units, as disks and links are sold.
// Of another unit: "812 k keys", "12.3 M keys".
std::string Amount(double amount, std::string_view unit) {
    static const char *const kPrefixes[] = {"", "k", "M", "G", "T", "P", "E"};
    std::size_t prefix = 0;
    while (amount >= 1000 && prefix + 1 < std::size(kPrefixes)) {
        amount /= 1000;
        ++prefix;
    }
    const bool bytes = unit == "B";
    const std::string name =
        bytes ? kPrefixes[prefix] + std::string(unit)
              : kPrefixes[prefix] + std::string(prefix == 0 ? "" : " ") + std::string(unit);
    char text[32];
    if (prefix == 0 || amount >= 100)
        std::snprintf(text, sizeof text, "%.0f ", amount);
    else
        std::snprintf(text, sizeof text, "%.1f ", amount);
    return text + name;
}

// "0:07", "12:30", "1:02:03".
std::string Duration(std::uint64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

// A part after the bar, and when it goes from a line too narrow for all:
// the time left first, then the bar (kBarGoes), the speed, the file count.
// The percentage or the amount stays.
struct Figure {
    std::string text;
    int goes; // 0: never
};
constexpr int kBarGoes = 2;
constexpr int kLastToGo = 4;

// Whole per cent, rounded down; a count too large to multiply by 100 is
// divided first, as a key space's is.
std::uint64_t Percent(std::uint64_t done, std::uint64_t total) {
    done = std::min(done, total);
    return total < (std::uint64_t{1} << 56) ? done * 100 / total : done / (total / 100);
}

std::vector<Figure> Figures(const ProgressView &view, bool known) {
    const double speed = view.seconds > 0 ? static_cast<double>(view.done) / view.seconds : 0;
    std::vector<Figure> figures;
    // The percentage as wide as "100%" always, so the bar keeps its width.
    std::string percent = known ? std::to_string(Percent(view.done, view.total)) : std::string();
    percent.insert(0, percent.size() < 3 ? 3 - percent.size() : 0, ' ');
    figures.push_back(
        {known ? percent + "%" : Amount(static_cast<double>(view.done), view.unit), 0});
    figures.push_back(
        {speed > 0 ? Amount(speed, view.unit) + "/s" : "-- " + std::string(view.unit) + "/s", 3});
    if (known) {
        const std::uint64_t left = view.total > view.done ? view.total - view.done : 0;
        figures.push_back({speed > 0 ? Duration(static_cast<std::uint64_t>(
                                           static_cast<double>(left) / speed + 0.5)) +
                                           " left"
                                     : "--:-- left",
                           1});
    }
    if (view.count > 1)
        figures.push_back(
            {"file " + std::to_string(view.number) + " of " + std::to_string(view.count),
             kLastToGo});
    return figures;
}

// The figures that stay once every one that goes at gone or before is gone.
std::string Joined(const std::vector<Figure> &figures, int gone) {
    std::string text;
    for (const Figure &figure : figures) {
        if (figure.goes == 0 || figure.goes > gone)
            text += (text.empty() ? " " : "  ") + figure.text;
    }
    return text;
}

} // namespace

std::size_t TextColumns(std::string_view text) {
    std::size_t columns = 0;
    for (const char c : text)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return columns;
}

std::string ProgressLine(const ProgressView &view, int columns) {
    const std::size_t width = static_cast<std::size_t>(columns > 1 ? columns : 80) - 1;
    const bool known = view.total != kUnknownTotal && view.total > 0;
    const std::vector<Figure> figures = Figures(view, known);
    const std::size_t barRoom = known ? kNarrowestBar + 3 : 0; // " [" and "]" around it
    // The name is cut first, to its shortest, to keep everything else.
    std::string subject(view.subject);
    const std::size_t rest = barRoom + TextColumns(Joined(figures, 0));
    const std::size_t room = std::max(width > rest ? width - rest : 0, kShortestSubject);
    if (TextColumns(subject) > room)
        subject = LastColumns(subject, room);
    int gone = 0;
    auto wide = [&] {
        const bool bar = known && gone < kBarGoes;
        return TextColumns(subject) + (bar ? barRoom : 0) + TextColumns(Joined(figures, gone));
    };
    while (wide() > width && gone < kLastToGo)
        ++gone;
    std::string line = subject;
    const std::string tail = Joined(figures, gone);
    if (known && gone < kBarGoes) {
        const std::size_t barWidth = width - TextColumns(subject) - 3 - TextColumns(tail);
        // In floating point: a key space's count times the width passes 2^64.
        const auto filled = static_cast<std::size_t>(
            static_cast<double>(std::min(view.done, view.total)) / static_cast<double>(view.total) *
            static_cast<double>(barWidth));
        line += " [" + std::string(filled, '#') + std::string(barWidth - filled, ' ') + "]";
    }
    line += tail;
    return TextColumns(line) > width ? LastColumns(line, width) : line;
}

} // namespace plat::term
