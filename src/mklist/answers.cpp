/*
 * Builds the text that answers mkmid's prompts, cleaning each title and name so that it stays on
 * one line. A stray line end would shift every later answer to the wrong prompt.
 */
#include "mklist/answers.h"

#include "mklist/summary.h"
#include "runtime/console_input.h"

namespace mkmid::mklist {
namespace {

void addLine(Answers& answers, std::string_view text) {
    bool changed = false;
    answers.text += answerText(text, changed);
    answers.text += '\n';
    answers.changedTexts += changed ? 1 : 0;
}

// A UTF-8 continuation byte: a cut before it would split a character.
bool continues(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string answerText(std::string_view text, bool& changed) {
    std::string out(text);
    changed = false;
    for (char& c : out) {
        auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127) {
            c = ' ';
            changed = true;
        }
    }
    // The cut moves back until out[cut] starts a character: when the limit falls on the second
    // byte of a two-byte character, one byte less is kept.
    if (out.size() > runtime::kConsoleLineMax) {
        std::size_t cut = runtime::kConsoleLineMax;
        while (cut > 0 && continues(out[cut])) {
            --cut;
        }
        out.resize(cut);
        changed = true;
    }
    return out;
}

Answers makeAnswers(const std::vector<std::string_view>& titles,
                    const std::vector<std::string_view>& names, int format) {
    Answers answers;
    for (std::string_view title : titles) {
        addLine(answers, title);
    }
    // A full set of titles gets no empty line, as the next prompt would take it for its own
    // answer.
    if (titles.size() < static_cast<std::size_t>(smf::kTitleLines)) {
        answers.text += '\n';  // an empty answer ends the titles
    }
    if (format == 1) {
        for (std::string_view name : names) {
            addLine(answers, name);
        }
    }
    return answers;
}

}  // namespace mkmid::mklist
