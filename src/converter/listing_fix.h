#pragma once
// Mends the lines of a listing that have one right reading: a line shifted
// away from its columns is moved back (blanks added or removed where the
// shift arises: at its one tab, which becomes blanks, or at its start), a
// tempo word shifted within a tempo line is moved back, a blank right after
// the velocity's "v" is moved behind the digits, and a tempo's hex digits or
// a pedal's "p" written in capitals are written small. Everything else on a
// line, and every other line, stays byte for byte.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkmid::runtime {
struct Runtime;
}

namespace mkmid::converter {

/// One mend: the line (counted from 1) and column where the check reported
/// it, and what was done, for the report "mended: <text>".
struct Mend {
    std::uint32_t line = 0;
    std::size_t column = 0;
    std::string text;
};

struct MendedListing {
    std::string bytes;  // the whole listing, mended
    std::vector<Mend> mends;
};

/// The text of a line (without its line end) mended, when it has one right
/// reading; `mends` gets what was done, with `line` as its line number.
/// Gives the text unchanged when there is nothing to mend.
std::string mendLine(std::string_view text, std::uint32_t line, std::vector<Mend>& mends);

/// The whole of a file as bytes; `error` is the errno value of a failed
/// open or read, 0 when the bytes are whole.
struct FileBytes {
    std::string bytes;
    int error = 0;
};

[[nodiscard]] FileBytes readWholeFile(runtime::Runtime& rt, const std::string& path);

/// Replaces the file with the bytes, whole or not at all, as every output
/// is written. Gives 0, or the errno value of what failed (EIO when none is
/// known); the file is then as it was.
[[nodiscard]] int replaceFile(runtime::Runtime& rt, const std::string& path,
                              std::string_view bytes);

/// Every line of a listing mended that has one right reading. Lines end in
/// CR LF, CR or LF, as the listing's reader takes them, and keep their own
/// ends; everything from a Ctrl-Z on stays as it is.
MendedListing mendListing(std::string_view bytes);

}  // namespace mkmid::converter
