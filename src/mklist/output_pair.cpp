/*
 * Puts a listing and its answers on disk as a pair, and words whatever stopped that.
 * distinctOutputs compares the names without opening an output here, and writePair does not repeat
 * that check, so it has to come first. writePair then opens both outputs, writes them, closes them
 * and commits them in one joint call. Each stage hands on a PairResult, and the earliest fault is
 * the one that reaches pairMessage.
 */
#include "mklist/output_pair.h"

#include <array>
#include <cstring>
#include <memory>

#include "files/output_file.h"
#include "platform/os_calls.h"
#include "runtime/runtime.h"
#include "runtime/shown_text.h"

namespace mkmid::mklist {
namespace {

PairResult faultOf(PairFault fault, const files::OutputFile& file, int error) {
    return {fault, file.fileName, error, {}};
}

// Both outputs open, or the fault of the first that is not.
PairResult openBoth(runtime::Runtime& rt, std::array<files::OutputFile, 2>& files) {
    // Stops at the first failure, which may leave the other file open; closeBoth must still run
    // afterwards.
    for (files::OutputFile& file : files) {
        if (!files::openOutput(rt, file)) {
            return faultOf(PairFault::cannotCreate, file, file.error);
        }
    }
    return {};
}

// The close of those open, after the writes; the first fault of either.
PairResult closeBoth(runtime::Runtime& rt, std::array<files::OutputFile, 2>& files,
                     const std::array<int, 2>& writeErrors) {
    PairResult result;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // After a failed openBoth one file or both may not be open, and these have nothing to
        // close.
        if (!files[i].fileOpen) {
            continue;
        }
        int closed = files::closeOutputFile(rt, files[i]);
        // A write error outranks the close's own, being the earlier cause. The file is closed in
        // either case, and a fault in the listing hides one in the answers.
        int error = writeErrors[i] != 0 ? writeErrors[i] : closed;
        if (error != 0 && result.fault == PairFault::none) {
            result = faultOf(PairFault::cannotWrite, files[i], error);
        }
    }
    return result;
}

PairResult commitBoth(runtime::Runtime& rt, std::array<files::OutputFile, 2>& files, bool whole) {
    std::array<files::OutputFile*, 2> both = {&files[0], &files[1]};
    files::JointCommit commit = files::commitOutputs(rt, both, whole);
    // With `whole` false no fault comes from here: writePair either holds an earlier one already
    // or was told by `keep` not to let the files stand.
    if (commit.committed || !whole || commit.failed >= files.size()) {
        return {};
    }
    const files::OutputFile& failed = files[commit.failed];
    PairFault fault = failed.way == files::OutputWay::inPlace ? PairFault::cannotWriteThere
                                                              : PairFault::cannotName;
    PairResult result = faultOf(fault, failed, failed.error);
    // Both files are searched, not just the failed one, since the commit is joint and either may
    // have earlier bytes left under another name.
    for (const files::OutputFile& file : files) {
        if (!file.earlierKeptIn.empty()) {
            result.earlierKeptIn.push_back({file.fileName, file.earlierKeptIn});
        }
    }
    return result;
}

}  // namespace

PairResult distinctOutputs(platform::OsCalls& os, const Paths& p) {
    for (const std::string* out : {&p.listing, &p.answers}) {
        if (files::namesOneFile(os, *out, p.song)) {
            return {PairFault::isTheMidiFile, *out, 0, {}};
        }
    }
    if (files::namesOneFile(os, p.listing, p.answers)) {
        return {PairFault::isTheListing, p.answers, 0, {}};
    }
    return {};
}

PairResult writePair(platform::OsCalls& os, const Paths& paths,
                     const std::function<void(Sink&)>& listing, std::string_view answers,
                     const std::function<bool()>& keep) {
    runtime::Runtime rt;
    rt.os = &os;
    std::array<files::OutputFile, 2> files;
    files[0].fileName = paths.listing;
    files[1].fileName = paths.answers;
    PairResult result = openBoth(rt, files);
    std::array<int, 2> writeErrors = {0, 0};
    if (result.fault == PairFault::none) {
        // The flush has to come before sink->error is read, or an error in the last buffered bytes
        // would be missed. The sink also goes out of scope before closeBoth closes the file it
        // writes to.
        std::unique_ptr<Sink> sink = sinkInto(rt, files[0]);
        listing(*sink);
        flushSink(*sink);
        writeErrors = {sink->error, files::writeAllOutput(rt, files[1], answers)};
    }
    PairResult closed = closeBoth(rt, files, writeErrors);
    result = result.fault == PairFault::none ? closed : result;
    // `keep` is asked only when opening, writing and closing all succeeded. If it declines, the
    // result still has fault none, so the caller must remember that refusal itself.
    bool whole = result.fault == PairFault::none && keep();
    PairResult committed = commitBoth(rt, files, whole);
    return result.fault == PairFault::none ? committed : result;
}

// Where the earlier bytes are of a file that could not get them back.
std::string keptElsewhere(const PairResult& result) {
    std::string text;
    for (const auto& [name, keptIn] : result.earlierKeptIn) {
        text += "; the earlier " + runtime::shownName(name) +
                " could not be put back: its bytes are in " + runtime::shownName(keptIn);
    }
    return text;
}

std::string pairMessage(const PairResult& result) {
    // PairResult holds the errno negated, so it is negated again for strerror; 0 leaves the reason
    // empty.
    std::string reason = result.error != 0 ? std::strerror(-result.error) : "";
    switch (result.fault) {
        case PairFault::isTheMidiFile:
            return "is the MIDI file itself: nothing written";
        case PairFault::isTheListing:
            return "is the listing itself: nothing written";
        case PairFault::cannotCreate:
            return "cannot write: cannot create it: " + reason;
        case PairFault::cannotName:
            return "cannot write: cannot give the new file its name: " + reason +
                   keptElsewhere(result);
        case PairFault::cannotWriteThere:
            return "cannot write: cannot write it in place: " + reason + keptElsewhere(result);
        default:
            return "cannot write: " + reason;
    }
}

}  // namespace mkmid::mklist
