/*
 * Runs the driver's start-up on a fake machine whose clock, ports, interrupt vectors and
 * interfaces the tests control. Options are applied over fixed start values; then the card units
 * are identified and asked for their mode, and the MPU is tried when no unit is usable or -r rules
 * the cards out. The result shows in the port fields, in the bytes the fakes received and in the
 * trace text, whose order follows the order of the calls. Elapsed virtual time shows which waits
 * ran out, and tests that end the program run in a child process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "midiport/interrupts.h"
#include "midiport/machine_fake.h"
#include "midiport/midi_port.h"
#include "midiport/probe.h"
#include "midiport/transfer.h"
#include "platform/signals.h"
#include "runtime/runtime.h"

namespace mkmid::midiport {
namespace {

using platform::readAccess;
using platform::writeAccess;
using test::Machine;
using test::OldHandler;

constexpr platform::Port kUnit0 = platform::kCardUnit0Base;
constexpr platform::Port kUnit1 = platform::kCardUnit1Base;

// The trace of a unit's probe when it answers mode 0, and of its selection.
const std::string kUnitProbeTrace =
    " cardmode:>1D0<1D00 setpath>1E2>F>F>0>F>0 wait:1E2<1E2"
    " getstatus>1D3 wait:1D3<1D3<0<11<22<33<44<55<66<77>1D2 wait:1D2<1D2<1<2<3<4<5-ok";

// Reads do not count, since the identification reads happen even where no card answers. An empty
// list gives false, so a range that was not touched passes as well.
bool anyWrite(const std::vector<platform::PortAccess>& accesses) {
    for (const platform::PortAccess& access : accesses) {
        if (access.write) {
            return true;
        }
    }
    return false;
}

// The defaults are the values the port has when no option changes them, so a row names only the
// fields up to the last one its parameters affect.
struct OptionCase {
    std::vector<std::string> parameters;
    std::int16_t timeout = 500;
    std::int16_t mpuport = 0x330;
    std::int16_t irqnum = -1;
    bool irqwanted = false;
    bool mpuonly = false;
};

TEST(Options, EachKeyAndItsValue) {
    const OptionCase cases[] = {
        {{"-r"}, 500, 0x330, -1, false, true},
        {{"-rxyz"}, 500, 0x330, -1, false, true},
        {{"-p"}, 500, 0x000},
        {{"-p300"}, 500, 0x300},
        {{"-p2a0"}, 500, 0x2A0},
        {{"-pFFFF"}, 500, 0x330},  // ends at -1: unchanged
        {{"-pG"}, 500, 0x330},     // not a digit: counts -1
        {{"-p1G"}, 500, 0x00F},    // 1 * 16 - 1
        {{"-p8000"}, 500, 0x330},  // wraps to -32768: unchanged
        {{"-t0300"}, 300},
        {{"-T300"}, 500},  // not the driver's key
        {{"-t"}, 0},
        {{"-t00000000750"}, 75},  // the value is characters 3 to 12
        {{"-t  42"}, 42},
        {{"-t-5"}, -5},
        {{"-tabc"}, 0},
        {{"-t70000"}, 4464},        // the low 16 bits
        {{"-t100", "-t200"}, 200},  // a later parameter overrides
        {{"-i"}, 500, 0x330, -1, true},
        {{"-i5"}, 500, 0x330, 5, false},
        {{"-i9"}, 500, 0x330, 1, false},
        {{"-i5", "-i"}, 500, 0x330, 5, true},
        {{"-I"}, 500},
        {{"song.txt", "out.mid", "-f1", "-v10"}, 500},
        {{"", "-"}, 500},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.parameters.back());
        // A new machine for each row: an option changes only its own fields, so values from the
        // row before would otherwise remain.
        Machine m;
        getoptions(m.rt(), m.port, c.parameters);
        EXPECT_EQ(m.port.timeout, c.timeout);
        // A negative result leaves the port as it was, which is why FFFF (-1) and 8000 (-32768)
        // both end at 0x330, while 1G gives 16 - 1 = 15 and is accepted.
        EXPECT_EQ(m.port.mpuport, c.mpuport);
        EXPECT_EQ(m.port.irqnum, c.irqnum);
        EXPECT_EQ(m.port.irqwanted, c.irqwanted);
        EXPECT_EQ(m.port.mpuonly, c.mpuonly);
        EXPECT_FALSE(m.port.traceon);
    }
}

TEST(Options, TraceOptionRebindsTheOutput) {
    Machine m;
    // The x after the key is ignored. Output moves from the console device to the standard output
    // handle.
    getoptions(m.rt(), m.port, {"-dx"});
    EXPECT_TRUE(m.port.traceon);
    EXPECT_EQ(m.rt().output.device, runtime::FileDevice::os);
    EXPECT_EQ(m.rt().output.mode, runtime::FileMode::writing);
    EXPECT_EQ(m.rt().output.handle, platform::kStdOutput);
}

TEST(Probe, NoInterfaceAtAll) {
    Machine m;
    m.start({"song.txt"});
    EXPECT_EQ(m.output(), "MFC/MPU not active\r\n");
    EXPECT_FALSE(m.port.mfcactive);
    EXPECT_FALSE(m.port.mpuactive);
    EXPECT_FALSE(m.port.cmdflag);
    // The identification reads come first; the cards get nothing.
    ASSERT_GE(m.bus.log.size(), 2u);
    EXPECT_EQ(m.bus.log[0], readAccess(0x2A22, 0xFF));
    EXPECT_EQ(m.bus.log[1], readAccess(0x2A32, 0xFF));
    EXPECT_FALSE(anyWrite(m.accesses(0x2A20, 0x2A38)));
    // Both commands go out although nothing answers: a send that finds the output full gives up
    // waiting after its time-out and writes anyway.
    EXPECT_EQ(m.writesTo(0x331), (std::vector<std::uint8_t>{0xFF, 0x3F}));
    // Two commands of a time-out, 100 ms and a time-out each, then 1000 ms.
    EXPECT_GT(m.nowMicros() - 12 * 3600 * 1'000'000LL, 3'200'000);
    // The margin above 3200 ms covers the four time-outs, each of which ends about 10 ms late
    // because the time of day moves in steps of 10 ms.
    EXPECT_LT(m.nowMicros() - 12 * 3600 * 1'000'000LL, 3'300'000);
}

TEST(Probe, NoInterfaceWithTrace) {
    Machine m;
    m.start({"-d"});
    // The -1 after each < is a receive that timed out. The command appears after its own wait
    // because the send reads the answer before it adds the command to the trace.
    EXPECT_EQ(m.output(),
              " initmfc check mpu- wait:FE<-1>FF wait:FE<-1>3FFALSE"
              "MFC/MPU not active\r\n");
}

TEST(Probe, AnsweringMpuWithoutAndWithInterrupts) {
    for (bool interrupts : {false, true}) {
        SCOPED_TRACE(interrupts);
        Machine m;
        m.addMpu();
        OldHandler old;
        platform::setVector(m.vectors, 0x0A, old.handler());
        m.start(interrupts ? std::vector<std::string>{"-i"} : std::vector<std::string>{});
        EXPECT_EQ(m.output(), "");
        EXPECT_TRUE(m.port.mpuactive);
        EXPECT_FALSE(m.port.mfcactive);
        EXPECT_FALSE(m.port.cardtimer);
        EXPECT_EQ(m.mpu.commands, (std::vector<std::uint8_t>{0xFF, 0x3F}));
        EXPECT_FALSE(anyWrite(m.accesses(0x2A20, 0x2A38)));
        EXPECT_EQ(m.port.irqmode, interrupts);
        // Without -i the earlier handler must stay in place and the line must stay masked.
        EXPECT_EQ(platform::getVector(m.vectors, 0x0A) == old.handler(), !interrupts);
        EXPECT_EQ((m.pic.mask & 0x04) == 0, interrupts);
    }
}

TEST(Probe, MpuAtAMovedPort) {
    Machine m;
    m.mpu.base = 0x300;
    m.addMpu();
    m.start({"-p300"});
    EXPECT_TRUE(m.port.mpuactive);
    // Commands go to the port after the base, so moving the base to 0x300 moves them to 0x301.
    EXPECT_EQ(m.writesTo(0x301), (std::vector<std::uint8_t>{0xFF, 0x3F}));
}

TEST(Probe, MpuThatAnswersOnlyTheSecondCommandCounts) {
    // Only the answer to the UART-mode command decides.
    Machine m;
    m.addMpu();
    m.mpu.silent = true;
    m.start();
    EXPECT_FALSE(m.port.mpuactive);
    EXPECT_EQ(m.output(), "MFC/MPU not active\r\n");
}

TEST(Probe, OneCardUnitIsUsedAndTheMpuIsLeftAlone) {
    const struct {
        int unit;
        platform::ModeAnswer answer;
    } cases[] = {{0, platform::ModeAnswer::mode0},
                 {1, platform::ModeAnswer::mode0},
                 {0, platform::ModeAnswer::mode1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        Machine m;
        m.addMpu();
        m.addCard(c.unit);
        // Either mode makes the unit usable: an answer of mode 1 leads to the same end state as
        // mode 0.
        m.cards[c.unit].modeAnswer = c.answer;
        m.start({"-i"});
        EXPECT_EQ(m.output(), "");
        EXPECT_TRUE(m.port.mfcactive);
        EXPECT_TRUE(m.port.cardtimer);
        EXPECT_FALSE(m.port.mpuactive);
        EXPECT_EQ(m.port.curunit, c.unit);
        EXPECT_EQ(m.port.mfcport, c.unit == 0 ? kUnit0 : kUnit1);
        // Not even a status read reaches the MPU, although one is on the bus: a usable card unit
        // ends the search before it.
        EXPECT_TRUE(m.accesses(0x330, 0x331).empty());
        EXPECT_TRUE(m.mpu.log.empty());
        // These are the commands 1D0, 1E2, 1D3 and 1D2 of the trace; bit 8 is not part of the byte
        // that is sent.
        EXPECT_EQ(m.cards[c.unit].commands, (std::vector<std::uint8_t>{0xD0, 0xE2, 0xD3, 0xD2}));
        EXPECT_EQ(m.cards[c.unit].routing,
                  (std::vector<std::uint8_t>{0x0F, 0x0F, 0x00, 0x0F, 0x00}));
        EXPECT_TRUE(m.port.irqmode);
        EXPECT_EQ(m.port.irqvector, 0x0B);
        EXPECT_FALSE(m.port.cmdflag);
        // The last control write lacks 0x10, the bit that command mode adds, so the unit is left
        // in data mode.
        EXPECT_EQ(m.writesTo(m.port.mfcport + 8).back(), 0xC0);
    }
}

TEST(Probe, CardUnitTrace) {
    Machine m;
    m.addCard(0);
    m.start({"-d"});
    // The trace fixes the order: mode query, routing, status, and only then the selection of the
    // unit.
    EXPECT_EQ(m.output(), " initmfc Check unit 0" + kUnitProbeTrace + " selectmfc:0");
    // The probe runs on the time of day; afterwards the card's timer is used.
    EXPECT_FALSE(m.cards[0].counters[1].loaded);
    EXPECT_TRUE(m.port.cardtimer);
}

TEST(Probe, TwoUnitsUseUnit0AndNoInterrupts) {
    Machine m;
    m.addCard(0);
    m.addCard(1);
    OldHandler old;
    // Vector 0x0B is the one a single unit takes when -i is given, so a handler still found there
    // shows that nothing was installed.
    platform::setVector(m.vectors, 0x0B, old.handler());
    m.start({"-i", "-d"});
    EXPECT_EQ(m.output(), " initmfc Check unit 0" + kUnitProbeTrace + " Check unit 1" +
                              kUnitProbeTrace + " selectmfc:0");
    EXPECT_EQ(m.port.curunit, 0);
    EXPECT_EQ(m.port.mfcport, kUnit0);
    EXPECT_FALSE(m.port.irqmode);
    EXPECT_FALSE(m.port.vectorset);
    EXPECT_EQ(platform::getVector(m.vectors, 0x0B), old.handler());
    // Port 0x21 holds the interrupt controller's mask; with two units present it must not be
    // written, even though -i asked for interrupts.
    EXPECT_TRUE(m.writesTo(0x21).empty());
}

TEST(Probe, MpuOnlyOptionLeavesTheCardsAlone) {
    Machine m;
    m.addMpu();
    m.addCard(0);
    m.start({"-r", "-d"});
    // The identification read at base + 2 is made in spite of -r; the option stops what would
    // follow it.
    EXPECT_EQ(m.cards[0].log, std::vector<platform::PortAccess>{readAccess(kUnit0 + 2, 0x00)});
    EXPECT_TRUE(m.port.mpuactive);
    EXPECT_FALSE(m.port.mfcactive);
    EXPECT_EQ(m.output(), " initmfc MPU mode selected check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE");
}

TEST(Probe, UnitAnsweringBadlyIsDroppedAndTheMpuProbed) {
    for (platform::ModeAnswer answer : {platform::ModeAnswer::bad, platform::ModeAnswer::none}) {
        Machine m;
        m.addMpu();
        m.addCard(0);
        m.cards[0].modeAnswer = answer;
        m.start({"-d"});
        std::string reply = answer == platform::ModeAnswer::bad ? "<1D5" : "<-1";
        // The -1 before the message is the result of the mode query, the same for a wrong answer
        // (1D5) as for none.
        EXPECT_EQ(m.output(), " initmfc Check unit 0 cardmode:>1D0" + reply +
                                  "-1-bad response check mpu- wait:FE<FE>FF wait:FE<FE>3FTRUE");
        EXPECT_FALSE(m.port.unitok[0]);
        EXPECT_FALSE(m.port.mfcactive);
        // With the unit dropped its timer must not be used either, so the waits of the MPU probe
        // run on the time of day.
        EXPECT_FALSE(m.port.cardtimer);
        EXPECT_TRUE(m.port.mpuactive);
        EXPECT_EQ(m.cards[0].commands, std::vector<std::uint8_t>{0xD0});
        // The card was left in data mode.
        EXPECT_EQ(m.writesTo(kUnit0 + 8), (std::vector<std::uint8_t>{0x10, 0x00}));
    }
}

TEST(Probe, ModeQueryEndsAtTheFirstCommandReplyOrA255) {
    const struct {
        // A data byte such as 0x41 is passed over, and so is 0x100, whose low byte is 0. The next
        // command reply then decides, and anything but 1D0 or 1D1 gives -1.
        std::vector<std::uint16_t> replies;
        std::int16_t mode;
    } cases[] = {
        {{0x1D0}, 0},       {{0x1D1}, 1},        {{0x100, 0x1D0}, 0},  // command byte 0 goes on
        {{0x41, 0x1D1}, 1}, {{0xFF, 0x1D0}, -1}, {{0x1D5}, -1},       {{0x1E2, 0x1D0}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies.size());
        Machine m;
        m.addCard(0);
        // The fake adds no answer of its own, so the query sees exactly the replies listed.
        m.cards[0].modeAnswer = platform::ModeAnswer::none;
        for (std::uint16_t reply : c.replies) {
            // The replies are queued before the question is sent, so the query must not throw away
            // bytes that are already there.
            platform::sendToHost(m.cards[0], reply);
        }
        // The query is called without the start-up around it, so the unit's port and the active
        // flag are set by hand.
        m.port.mfcport = kUnit0;
        m.port.mfcactive = true;
        EXPECT_EQ(cardmode(m.rt(), m.port), c.mode);
    }
}

TEST(Probe, ModeWindowClosesAfter500MillisecondsOfOtherBytes) {
    // A unit that sends data bytes instead of a mode answer.
    Machine m;
    m.addCard(0);
    m.cards[0].modeAnswer = platform::ModeAnswer::none;
    for (int i = 0; i < 2000; ++i) {
        platform::sendToHost(m.cards[0], 0x41);
    }
    std::int64_t before = m.nowMicros();
    m.port.mfcport = kUnit0;
    m.port.mfcactive = true;
    EXPECT_EQ(cardmode(m.rt(), m.port), -1);
    std::int64_t took = m.nowMicros() - before;
    EXPECT_GT(took, 500'000);
    // Even 2000 waiting bytes must not push the end of the query past one window of 500 ms plus
    // the coarse clock step.
    EXPECT_LT(took, 520'000);
}

TEST(Probe, InterruptLineOptions) {
    const struct {
        std::vector<std::string> parameters;
        bool irqmode;
        int line;
    } cases[] = {
        {{"-i5"}, false, 5},      {{"-i", "-i5"}, true, 5}, {{"-i5", "-i"}, true, 5},
        {{"-i9", "-i"}, true, 1}, {{"-i"}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.front());
        Machine m;
        m.addMpu(c.line);
        m.start(c.parameters);
        EXPECT_EQ(m.port.irqmode, c.irqmode);
        EXPECT_EQ(m.port.irqnum, c.line);
        EXPECT_EQ(platform::getVector(m.vectors, static_cast<std::uint8_t>(8 + c.line)).empty(),
                  !c.irqmode);
        EXPECT_EQ((m.pic.mask & (1 << c.line)) == 0, c.irqmode || c.line <= 1);
        if (c.irqmode) {
            m.pic.delivered.clear();  // line 1 is open from the start
            m.mpu.held = {0x55};
            EXPECT_EQ(getbyte(m.rt(), m.port), 0x55);
            // One byte must cause exactly one interrupt, and on the chosen line.
            EXPECT_EQ(m.pic.delivered, std::vector<int>{c.line});
        }
    }
}

TEST(Probe, TimeoutOptionShortensTheProbe) {
    Machine m;
    m.start({"-t0300"});
    EXPECT_EQ(m.port.timeout, 300);
    std::int64_t took = m.nowMicros() - 12 * 3600 * 1'000'000LL;
    // Only the four waits follow the option. The two pauses of 100 ms and the final second stay as
    // they are: 1200 + 200 + 1000 = 2400 ms.
    EXPECT_GT(took, 4 * 300'000 + 200'000 + 1'000'000);
    EXPECT_LT(took, 4 * 320'000 + 200'000 + 1'000'000);
}

// Raises Ctrl-Break once the virtual clock has passed `at` microseconds of
// the probe.
struct BreakAt {
    // Counted from the moment the hook is set, not from the clock's time of day.
    std::int64_t at;
    std::int64_t start;
    // Sum of the advances seen so far; the exit hook reads it to tell when the program ended.
    std::int64_t now = 0;
    // Static and with a context pointer because the clock keeps a function pointer and a void
    // pointer, not an object.
    static void onAdvance(void* context, std::int64_t micros) {
        auto* b = static_cast<BreakAt*>(context);
        b->now += micros;
        // A step may jump past the chosen moment, hence >= and not ==. The request is raised again
        // at each later step, which changes nothing.
        if (b->now >= b->at) {
            platform::setBreakRequested(true);
        }
    }
};

// The hook the test puts under the driver's: shows when the exit sequence
// reached it, in milliseconds of the probe.
void showHookTime(runtime::Runtime& rt, void* context) {
    const auto* b = static_cast<const BreakAt*>(context);
    std::string shown = "hook at " + std::to_string(b->now / 1000);
    rt.os->write(platform::kStdOutput, shown.data(), shown.size());
}

TEST(Probe, OneCtrlBreakEndsItWhereverItWaits) {
    struct Case {
        const char* name;
        // Chooses which wait the break falls into. With -t32767 the first wait ends after about
        // 32.8 s and the second after about 65.6 s, so 60 s lies in the second.
        std::vector<std::string> parameters;
        std::int64_t atMs;
        // A wait notices the break within a millisecond, so 200 ends by 201. A pause runs to its
        // end first: the one that starts near 510 ms lasts until about 610.
        std::int64_t endMs;  // the probe ends by then
        std::string shown;
    };
    const Case cases[] = {
        {"in the first command's wait", {}, 200, 201, "^C\r\n"},
        {"in the pause after the command", {}, 550, 611, "^C\r\n"},
        {"in the wait for the answer", {}, 700, 701, "^C\r\n"},
        {"with the longest time-out", {"-t32767"}, 60'000, 60'001, "^C\r\n"},
        {"in the pause after the message", {}, 2500, 3300, "MFC/MPU not active\r\n^C\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The break ends the whole process, so each case needs a child; the parent judges it by
        // exit code and output.
        test::ChildResult child = test::runInChild([&] {
            Machine m;
            // The clock and the exit hook keep a pointer to this object. It is still alive when
            // the hook runs, because the program ends inside the start call.
            BreakAt b{c.atMs * 1000, m.nowMicros()};
            m.env.clock.onAdvance = BreakAt::onAdvance;
            m.env.clock.onAdvanceContext = &b;
            (void)runtime::installExitHook(m.rt(), {showHookTime, &b});
            m.start(c.parameters);
        });
        EXPECT_EQ(child.exitCode, 255);
        std::string hook = "hook at ";
        // Asserted, because the code below cuts the output at these lengths and std::stol throws
        // when no number follows.
        ASSERT_EQ(child.stdoutBytes.substr(0, c.shown.size()), c.shown);
        ASSERT_EQ(child.stdoutBytes.substr(c.shown.size(), hook.size()), hook);
        long endedMs = std::stol(child.stdoutBytes.substr(c.shown.size() + hook.size()));
        EXPECT_GE(endedMs, c.atMs);
        EXPECT_LE(endedMs, c.endMs);
    }
}

// Without the probe the driver still installs its hook and reads its
// options, but touches no port and never waits, even with interfaces on the
// bus that a probe would find; it stays without an interface, so its exit
// hook sends nothing either.
TEST(Probe, SkippedProbeMakesNoPortAccessAndNoPause) {
    for (bool trace : {false, true}) {
        SCOPED_TRACE(trace);
        Machine m;
        m.addMpu();
        m.addCard(0);
        std::int64_t before = m.nowMicros();
        std::vector<std::string> parameters{"song.txt", "song.mid", "-t300", "-i", "-p300"};
        if (trace) {
            parameters.push_back("-d");
        }
        startmfc(m.rt(), m.port, parameters, Probe::skip);
        EXPECT_TRUE(m.bus.log.empty());
        EXPECT_EQ(m.nowMicros(), before);
        // Nothing is printed even with -d: the trace text belongs to the probe, not to the reading
        // of the options.
        EXPECT_EQ(m.output(), "");
        EXPECT_EQ(m.port.timeout, 300);
        EXPECT_EQ(m.port.mpuport, 0x300);
        EXPECT_TRUE(m.port.irqwanted);
        EXPECT_EQ(m.port.traceon, trace);
        // The option still switches the output device, so later trace text has somewhere to go.
        EXPECT_EQ(m.rt().output.device,
                  trace ? runtime::FileDevice::os : runtime::FileDevice::consoleOutput);
        EXPECT_FALSE(m.port.mfcactive || m.port.mpuactive || m.port.irqmode);
        EXPECT_EQ(m.port.idbyte, (std::array<std::uint8_t, 2>{0xFF, 0xFF}));
        // Running an empty hook is not possible, so the test stops here if the driver installed
        // none.
        ASSERT_FALSE(m.rt().exit.exitHook.empty());
        m.rt().exit.exitHook.run(m.rt(), m.rt().exit.exitHook.context);
        EXPECT_TRUE(m.bus.log.empty());
        // The driver's hook puts back what was there before it, here no hook at all.
        EXPECT_TRUE(m.rt().exit.exitHook.empty());
    }
}

TEST(Probe, StartValuesAreSetBeforeTheOptions) {
    Machine m;
    m.addMpu();
    // Leftovers of an earlier use, each different from the start value. None may survive a start
    // without options.
    m.port.timeout = 7;
    m.port.traceon = true;
    m.port.irqnum = 6;
    m.port.exitreset = false;
    m.start();
    EXPECT_EQ(m.port.timeout, 500);
    EXPECT_FALSE(m.port.traceon);
    EXPECT_EQ(m.port.irqnum, -1);
    EXPECT_TRUE(m.port.exitreset);
    EXPECT_EQ(m.port.bus, &m.bus);
    EXPECT_EQ(m.port.queue, &m.queue);
    EXPECT_EQ(m.output(), "");
}

}  // namespace
}  // namespace mkmid::midiport
