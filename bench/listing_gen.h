#pragma once
// Listings for the benchmarks, in the layout of make_workloads.py: a tempo
// line (tempo 100), then 16 channels taking turns line by line, each with a
// program change first and then note ons and note offs with sustain pedal
// changes between them; times never fall and many events share a time.

#include <string>
#include <vector>

namespace mkmid::bench {

inline constexpr int kListingChannels = 16;

/// One event line: the event of `channel` (1..16) at `step`, at `clock`.
std::string eventLine(int channel, int step, int clock);

/// The lines of a whole listing: comments, the tempo line, then
/// `stepsPerChannel` event lines per channel, `clocksPerStep` apart.
std::vector<std::string> listingLines(int stepsPerChannel, int clocksPerStep);

/// The lines joined, each ended by CR LF.
std::string joinLines(const std::vector<std::string>& lines);

/// Writes the text to the file; false when that fails.
bool writeTextFile(const std::string& path, const std::string& text);

}  // namespace mkmid::bench
