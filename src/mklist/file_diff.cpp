#include "mklist/file_diff.h"

#include <memory>

#include "converter/listing_diff.h"
#include "converter/listing_music.h"
#include "platform/console_device.h"
#include "roll/roll_file.h"
#include "runtime/runtime.h"
#include "runtime/shown_text.h"
#include "smf/event_store.h"

namespace mkmid::mklist {
namespace {

namespace cv = converter;

// The listings are mklist's own full form, read as mkmid --full reads
// them, with no jitter.
cv::ConverterSettings fullReading() {
    cv::ConverterSettings settings;
    settings.full = true;
    settings.velocityJitter = 0;
    settings.timeJitter = 0;
    return settings;
}

// Why a listing could not be read, as the check says it.
std::string unread(const ListedFile& file, const cv::ListingMusic& music) {
    return music.findings.empty() ? runtime::shownName(file.name)
                                  : cv::findingText(file.name, music.findings.back());
}

// The run-time the readings take: memory, and the listing in memory. Its
// console is only ever put back as it was, should a run-time error end
// the run.
struct Reading {
    explicit Reading(platform::OsCalls& os) {
        rt.os = &os;
        rt.console = &platform::hostConsole();
        smf::initEventStore(*store);
    }
    ~Reading() { smf::releaseEventStore(rt, *store); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
    runtime::Runtime rt;
    std::unique_ptr<smf::EventStore> store = std::make_unique<smf::EventStore>();
};

}  // namespace

FileDiff diffListedFiles(platform::OsCalls& os, const ListedFile& old, const ListedFile& now,
                         const std::string& picture) {
    FileDiff result;
    result.status = cv::kDiffFailed;
    Reading r(os);
    cv::ListingMusic before =
        cv::readMusic(r.rt, *r.store, fullReading(), old.name, nullptr, &old.listing);
    if (before.code == cv::kCheckFailed) {
        result.failed = unread(old, before);
        return result;
    }
    auto roll = picture.empty() ? nullptr : std::make_unique<cv::ListingRoll>();
    cv::ListingMusic after =
        cv::readMusic(r.rt, *r.store, fullReading(), now.name, roll.get(), &now.listing);
    if (after.code == cv::kCheckFailed) {
        result.failed = unread(now, after);
        return result;
    }
    cv::MusicMatch match = cv::matchMusic(before.events, after.events);
    std::vector<cv::Difference> differences = cv::differencesOf(before, after, match);
    for (cv::Difference& d : differences) {
        d.line = 0;  // a MIDI file has no lines: the report names the file alone
    }
    result.lines = cv::diffReport(old.name, now.name, differences);
    result.status = differences.empty() ? cv::kDiffSame : cv::kDiffDiffers;
    if (roll != nullptr) {
        roll::Roll drawn = cv::diffPicture(std::move(after.picture), before, after, match,
                                           differences, result.lines);
        for (roll::Note& note : drawn.notes) {
            note.line = 0;  // the line of a listing that no one sees
        }
        std::string failed = roll::writePicture(r.rt, picture, roll::svgOf(drawn));
        if (!failed.empty()) {
            result.status = cv::kDiffFailed;
            result.failed = runtime::shownName(picture) + ": cannot write: " + failed;
        }
    }
    return result;
}

}  // namespace mkmid::mklist
