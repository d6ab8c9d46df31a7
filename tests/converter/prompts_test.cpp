// The title and track-name prompts, answered from a scripted console.

#include "converter/prompts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "listing_support.h"
#include "smf/event_store.h"
#include "test_util.h"

namespace mkmid::converter {
namespace {

using test::kTitleHeading;
using test::kTrackHeading;

// Prompts on a fresh store with the given stores opened.
struct PromptBench {
    test::TestRuntime t;
    smf::EventStore store;
    explicit PromptBench(const std::string& answers, std::initializer_list<int> opened = {})
        : t(answers) {
        smf::initEventStore(store);
        for (int n : opened) {
            smf::selectChannel(t.rt, store, n);
        }
    }
    ~PromptBench() { smf::releaseEventStore(t.rt, store); }
    void ask(std::int16_t format) { askTitlesAndTrackNames(t.rt, store, format); }
};

TEST(Prompts, EmptyFirstAnswerGivesNoTitles) {
    PromptBench b("\nignored\n");
    b.ask(0);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: ");
    for (int i = 1; i <= smf::kTitleLines; ++i) {
        EXPECT_EQ(b.store.titleLines[i], "") << i;
    }
}

TEST(Prompts, FiveAnswersAndNoSixthPrompt) {
    PromptBench b("one\ntwo\nthree\nfour\nfive\nsix\n", {1});
    b.ask(0);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: 2: 3: 4: 5: ");
    EXPECT_EQ(b.store.titleLines[1], "one");
    EXPECT_EQ(b.store.titleLines[5], "five");
}

TEST(Prompts, AnEmptySecondAnswerEndsTheTitles) {
    // The answer after the gap is taken by the next prompt, the track name.
    PromptBench b("Prelude\n\nPiano\n", {1});
    b.ask(1);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: 2: " + kTrackHeading + "Ch. 1: ");
    EXPECT_EQ(b.store.titleLines[1], "Prelude");
    EXPECT_EQ(b.store.titleLines[2], "");
    EXPECT_EQ(b.store.titleLines[3], "");
    EXPECT_EQ(b.store.trackNames[1], "Piano");
}

TEST(Prompts, Format0AsksForNoTrackNames) {
    PromptBench b("Demo\n\nPiano\n", {1});
    b.ask(0);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: 2: ");
    EXPECT_EQ(b.store.trackNames[1], "");
}

TEST(Prompts, Format1AsksForEveryStoreInUseInOrder) {
    PromptBench b("Demo\n\nPiano\n\nDrums\n", {10, 1, 3});
    b.ask(1);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: 2: " + kTrackHeading + "Ch. 1: Ch. 3: Ch.10: ");
    EXPECT_EQ(b.store.trackNames[1], "Piano");
    EXPECT_EQ(b.store.trackNames[3], "");  // an empty name does not stop the prompts
    EXPECT_EQ(b.store.trackNames[10], "Drums");
    EXPECT_EQ(b.store.trackNames[2], "");
}

TEST(Prompts, Format1WithNoStoreOpenWritesOnlyTheHeading) {
    PromptBench b("\n");
    b.ask(1);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: " + kTrackHeading);
}

TEST(Prompts, EndedInputGivesEmptyAnswers) {
    PromptBench b("Title", {2, 16});  // the last line has no line end, then the input ends
    b.ask(1);
    EXPECT_EQ(b.t.output(), kTitleHeading + "1: 2: " + kTrackHeading + "Ch. 2: Ch.16: ");
    EXPECT_EQ(b.store.titleLines[1], "Title");
    EXPECT_EQ(b.store.trackNames[2], "");
    EXPECT_EQ(b.store.trackNames[16], "");
}

}  // namespace
}  // namespace mkmid::converter
