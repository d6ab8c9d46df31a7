/*
 * Runs a console dialogue that fills the event store's titles first and its track names after
 * them. Both loops count from 1 and use the number shown in the prompt as the store index, so
 * element 0 of either array stays untouched.
 */
#include "converter/prompts.h"

#include <string>

#include "runtime/runtime.h"
#include "runtime/text.h"

namespace mkmid::converter {
namespace {

// One whole line typed at the console.
std::string readAnswer(runtime::Runtime& rt) {
    std::string answer = runtime::readText(rt, rt.input, runtime::kTextCapacity);
    // Drops the rest of the line, so that an answer longer than kTextCapacity does not spill into
    // the next prompt.
    runtime::skipLine(rt, rt.input);
    return answer;
}

void askTitles(runtime::Runtime& rt, smf::EventStore& store) {
    runtime::writeConsoleLine(rt, "Enter up to 5 title lines.  Return if fewer.");
    for (int i = 1; i <= smf::kTitleLines; ++i) {
        runtime::writeInteger(rt, rt.output, i);
        runtime::writeText(rt, rt.output, ": ");
        runtime::endWrite(rt, rt.output);
        store.titleLines[i] = readAnswer(rt);
        // The empty answer is already stored; later entries keep what they held.
        if (store.titleLines[i].empty()) {
            return;
        }
    }
}

void askTrackNames(runtime::Runtime& rt, smf::EventStore& store) {
    runtime::writeConsoleLine(rt, "Enter track names for channels");
    for (int n = 1; n <= smf::kChannelStores; ++n) {
        if (!store.channelsInUse[n]) {
            continue;
        }
        runtime::writeText(rt, rt.output, "Ch.");
        runtime::writeInteger(rt, rt.output, n, 2);
        runtime::writeText(rt, rt.output, ": ");
        runtime::endWrite(rt, rt.output);
        // An empty name is stored as well and, unlike an empty title, does not end the questions.
        store.trackNames[n] = readAnswer(rt);
    }
}

}  // namespace

void askTitlesAndTrackNames(runtime::Runtime& rt, smf::EventStore& store, std::int16_t format) {
    askTitles(rt, store);
    if (format == 0) {
        return;
    }
    askTrackNames(rt, store);
}

}  // namespace mkmid::converter
