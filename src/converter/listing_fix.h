#pragma once
// Mends the lines of a listing that have one right reading: a line shifted
// away from its columns is moved back (blanks added or removed where the
// shift arises: at its one tab, which becomes blanks, or at its start when
// no other place for the lost or added blanks reads the time and channel
// otherwise), a tempo word shifted within a tempo line is moved back, a
// blank right after the velocity's "v" is moved behind the digits, and a
// tempo's hex digits or a pedal's "p" written in capitals are written
// small. Everything else on a line, and every other line, stays byte for
// byte; a line with more than one reading is left to the check's report.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/output_file.h"
#include "runtime/runtime.h"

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
    bool interrupted = false;  // Ctrl-C came: `bytes` and `mends` are not whole
};

/// The text of a line (without its line end) mended, when it has one right
/// reading; `mends` gets what was done, with `line` as its line number.
/// Gives the text unchanged when there is nothing to mend.
std::string mendLine(std::string_view text, std::uint32_t line, std::vector<Mend>& mends);

/// A listing's mended bytes written whole as its replacement, beside it
/// (or kept, for a listing written in place), waiting to take its place.
/// Until then, any end of the program drops them, the listing as it was.
struct Replacement {
    files::OutputFile file;
    runtime::Runtime* rt = nullptr;  // set while the replacement waits
    runtime::ExitHook previous;      // the exit hook before the one that drops it
    bool hooked = false;
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();
};

/// Writes the bytes as the replacement of the file at `path`, as every
/// output is written, not yet in its place. Gives 0, or the errno value of
/// the call that failed (ENOMEM when memory ran out, EIO when no call's is
/// known), nothing left behind.
[[nodiscard]] int prepareReplacement(runtime::Runtime& rt, Replacement& replacement,
                                     const std::string& path, std::string_view bytes);

/// The replacement into the file's place, unless Ctrl-C has come. Gives 0,
/// or the errno value of the call that failed (EINTR for Ctrl-C, the
/// replacement dropped); the file is then as it was.
[[nodiscard]] int commitReplacement(runtime::Runtime& rt, Replacement& replacement);

/// The replacement removed, the file as it was.
void dropReplacement(runtime::Runtime& rt, Replacement& replacement);

/// Every line of a listing mended that has one right reading. Lines end in
/// CR LF, CR or LF, as the listing's reader takes them, and keep their own
/// ends; everything from a Ctrl-Z on stays as it is. Ctrl-C ends the mending
/// within a few thousand lines, `interrupted` set.
MendedListing mendListing(std::string_view bytes);

}  // namespace mkmid::converter
