#pragma once
// The answers file: the lines that mkmid's prompts read, in their order —
// the title lines, an empty line when there are fewer than five, and in
// format 1 one track name per channel in use.

#include <string>
#include <string_view>
#include <vector>

namespace mkmid::mklist {

/// A text as an answer line carries it: every control character (a line
/// end, a NUL, a tab; the console drops them) becomes a blank, and only the
/// characters the console keeps of a line are kept. `changed` tells whether
/// it had to change.
std::string answerText(std::string_view text, bool& changed);

struct Answers {
    std::string text;  // the file's bytes, LF line ends
    int changedTexts = 0;
};

Answers makeAnswers(const std::vector<std::string_view>& titles,
                    const std::vector<std::string_view>& names, int format);

}  // namespace mkmid::mklist
