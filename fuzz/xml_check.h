/*
 * Reads a document in two passes and returns a message for the first rule broken, or an empty
 * string. xmlFault first runs the whole text through xmlEncoding, so the later steps can go byte
 * by byte: in well-formed UTF-8 an ASCII byte such as '<' is never part of a longer character. It
 * then walks the text once, handing markup to xmlTag and the text between tags to xmlCharacters.
 * Both move the position in one shared XmlReader, and xmlTag keeps its stack of open element
 * names.
 */
#pragma once
// A strict reader of the XML that the piano roll writes: one root element,
// every tag closed in order, attribute values quoted, only the five named
// entities, no "]]>" in character data, and the whole text UTF-8 without
// control characters other than the line end. Gives what broke the rule
// first, empty for a well-formed document.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::fuzz {

// The names in `open` are views into `text`, so the bytes behind it must outlive the reader. `at`
// never passes the size of `text`, which keeps substr(at, n) from throwing; at the very end it
// gives an empty view that matches nothing.
struct XmlReader {
    std::string_view text;
    std::size_t at = 0;
    std::vector<std::string_view> open;
};

inline bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == ':' || c == '_' || c == '.';
}

// Gives an empty view, with the position unmoved, when no name stands here; xmlTag relies on that
// to refuse the tag or attribute.
inline std::string_view xmlName(XmlReader& r) {
    std::size_t start = r.at;
    while (r.at < r.text.size() && isNameChar(r.text[r.at])) {
        ++r.at;
    }
    return r.text.substr(start, r.at - start);
}

// Character data up to `stop`: entities named, no '<', and between tags
// no "]]>" (the end of a section that was never opened).
inline std::string xmlCharacters(XmlReader& r, char stop) {
    // Ends on `stop` without consuming it, or at the end of the text; both return "", so a caller
    // that needs `stop` must check the position itself.
    while (r.at < r.text.size() && r.text[r.at] != stop) {
        char c = r.text[r.at];
        if (c == '<') {
            return "a '<' in character data at " + std::to_string(r.at);
        }
        if (stop == '<' && r.text.substr(r.at, 3) == "]]>") {
            return "a \"]]>\" in character data at " + std::to_string(r.at);
        }
        if (c == '&') {
            // For "&lt;" at 10 the ';' is found at 13; `at` moves there and the step below goes on
            // to 14. Without a ';' the entity stays empty and is refused, as is a numeric one such
            // as "&#10;".
            std::size_t end = r.text.find(';', r.at);
            std::string_view entity =
                end == std::string_view::npos ? "" : r.text.substr(r.at, end - r.at + 1);
            if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" && entity != "&quot;" &&
                entity != "&apos;") {
                return "a bare '&' at " + std::to_string(r.at);
            }
            r.at = end;
        }
        ++r.at;
    }
    return "";
}

// Expects `at` on a '<'. Comments, CDATA sections and processing instructions are refused here,
// since '!' and '?' are not name characters.
inline std::string xmlTag(XmlReader& r) {
    ++r.at;  // '<'
    bool closing = r.at < r.text.size() && r.text[r.at] == '/';
    r.at += closing ? 1 : 0;
    std::string_view name = xmlName(r);
    if (name.empty()) {
        return "a tag without a name at " + std::to_string(r.at);
    }
    if (closing) {
        if (r.open.empty() || r.open.back() != name || r.text.substr(r.at, 1) != ">") {
            return "a closing tag out of order at " + std::to_string(r.at);
        }
        r.open.pop_back();
        ++r.at;
        return "";
    }
    while (r.at < r.text.size()) {
        while (r.at < r.text.size() && (r.text[r.at] == ' ' || r.text[r.at] == '\n')) {
            ++r.at;
        }
        if (r.text.substr(r.at, 2) == "/>" || r.text.substr(r.at, 1) == ">") {
            // An element closed by "/>" never goes on the stack, as no closing tag will come to
            // take it off.
            bool empty = r.text[r.at] == '/';
            r.at += empty ? 2 : 1;
            if (!empty) {
                r.open.push_back(name);
            }
            return "";
        }
        if (xmlName(r).empty() || r.text.substr(r.at, 2) != "=\"") {
            return "an attribute without a quoted value at " + std::to_string(r.at);
        }
        r.at += 2;
        std::string broken = xmlCharacters(r, '"');
        if (!broken.empty() || r.at >= r.text.size()) {
            return broken.empty() ? "an attribute value without its end" : broken;
        }
        ++r.at;
    }
    return "a tag without its end";
}

// Well-formed UTF-8 of characters XML allows: no control characters but
// the line end, no surrogates, nothing above U+10FFFF, no U+FFFE, U+FFFF.
inline std::string xmlEncoding(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        // The lead byte gives the length. 0 marks a byte that cannot start a character:
        // continuation bytes, C0 and C1 (overlong forms only), and F5 upwards (beyond U+10FFFF).
        std::size_t length = byte < 0x80   ? 1
                             : byte < 0xC2 ? 0
                             : byte < 0xE0 ? 2
                             : byte < 0xF0 ? 3
                             : byte < 0xF5 ? 4
                                           : 0;
        if (length == 0 || i + length > text.size() || (byte < 0x20 && byte != '\n') ||
            byte == 0x7F) {
            return "a byte that is no character at " + std::to_string(i);
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2 82 AC
        // gives 2, then 0x82, then 0x20AC.
        std::uint32_t code = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return "a cut UTF-8 sequence at " + std::to_string(i);
            }
            code = code << 6 | (next & 0x3F);
        }
        // Refuses a character coded in more bytes than it needs: E0 80 80 decodes to 0, below the
        // 0x800 where three bytes begin.
        bool shortest = length == 1 || code >= (length == 2   ? 0x80u
                                                : length == 3 ? 0x800u
                                                              : 0x10000u);
        if (!shortest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF || code == 0xFFFE ||
            code == 0xFFFF) {
            return "a character XML does not allow at " + std::to_string(i);
        }
        i += length;
    }
    return "";
}

inline std::string xmlFault(std::string_view text) {
    std::string broken = xmlEncoding(text);
    if (!broken.empty()) {
        return broken;
    }
    XmlReader r{text, 0, {}};
    if (text.substr(0, 5) == "<?xml") {
        r.at = text.find("?>");
        if (r.at == std::string_view::npos) {
            return "a declaration without its end";
        }
        r.at += 2;
    }
    bool rooted = false;
    while (r.at < text.size()) {
        if (text[r.at] != '<') {
            std::size_t start = r.at;
            broken = xmlCharacters(r, '<');
            // Outside the root only spaces and line ends may stand, before it or after it.
            bool outside =
                r.open.empty() &&
                text.substr(start, r.at - start).find_first_not_of(" \n") != std::string_view::npos;
            if (!broken.empty() || outside) {
                return broken.empty() ? "text outside the root" : broken;
            }
            continue;
        }
        // An empty stack after the first tag means the root has closed, so any further tag is
        // refused: "<a/><b/>" fails at its second '<'.
        if (r.open.empty() && rooted) {
            return "a second root element";
        }
        rooted = true;
        broken = xmlTag(r);
        if (!broken.empty()) {
            return broken;
        }
    }
    return !rooted ? "no root element" : r.open.empty() ? "" : "an element left open";
}

}  // namespace mkmid::fuzz
