#pragma once
// Hand edits of a listing, as a test makes them: the listing as its lines,
// edited by line number (counted from 1, as the reports count them), and
// written back with CR LF.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "listing_support.h"

namespace mkmid::test {

using Lines = std::vector<std::string>;

/// The lines of a listing, without their CR LF.
inline Lines linesOf(const std::string& text) {
    Lines lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

inline void writeListing(const std::filesystem::path& path, const Lines& lines) {
    std::ofstream(path, std::ios::binary) << joinedLines(lines);
}

inline std::string& line(Lines& lines, std::size_t number) {
    return lines.at(number - 1);
}

/// Replaces the first `from` on the line; fails the test where it has none.
inline void replaceIn(Lines& lines, std::size_t number, const std::string& from,
                      const std::string& to) {
    std::string& text = line(lines, number);
    std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "line " << number << ": " << text;
    text.replace(at, from.size(), to);
}

/// Takes line `from` out and puts it back so that it becomes line `to`.
inline void moveLine(Lines& lines, std::size_t from, std::size_t to) {
    std::string text = line(lines, from);
    lines.erase(lines.begin() + static_cast<long>(from - 1));
    lines.insert(lines.begin() + static_cast<long>(to - 1), text);
}

inline void eraseLine(Lines& lines, std::size_t number) {
    lines.erase(lines.begin() + static_cast<long>(number - 1));
}

inline void insertLine(Lines& lines, std::size_t number, const std::string& text) {
    lines.insert(lines.begin() + static_cast<long>(number - 1), text);
}

}  // namespace mkmid::test
