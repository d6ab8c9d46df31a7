/*
 * These tests check when a simulated interrupt controller calls a handler, in which order and what
 * an end of interrupt releases. A test raises a line by hand; the next port access or explicit
 * delivery point lets the controller pick an unmasked line and call its vector's handler. That
 * handler lowers the line and usually ends the interrupt over the same bus. The fixture joins bus,
 * controller and vectors, and its recorders show which handlers ran.
 */
#include "platform/sim/pic8259.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/vector_table.h"

namespace mkmid::platform {
namespace {

// A device line that tests raise and lower by hand, and a handler that
// records its calls and may send the end of interrupt.
struct Line {
    bool level = false;
};

struct Recorder {
    PortBus* bus = nullptr;
    Line* line = nullptr;
    std::vector<int> calls;
    int id = 0;
    bool sendEoi = true;
};

IrqSource sourceOf(const Line& line) {
    return IrqSource{[](const void* context) { return static_cast<const Line*>(context)->level; },
                     &line};
}

InterruptHandler handlerOf(Recorder& r) {
    return {[](void* context) {
                Recorder& rec = *static_cast<Recorder*>(context);
                rec.calls.push_back(rec.id);
                // The line goes down before the end of interrupt is sent; left raised, it would be
                // due for delivery again.
                rec.line->level = false;     // the handler serves its device
                in(*rec.bus, kPicMaskPort);  // no delivery inside a handler
                if (rec.sendEoi) {
                    out(*rec.bus, kPicCommandPort, kPicEndOfInterrupt);
                }
            },
            &r};
}

struct PicOnBus {
    PortBus bus;
    VectorTable vectors;
    SimPic8259 pic;
    Line lines[8];
    Recorder recorders[8];
    PicOnBus() {
        attachPic8259(bus, pic, vectors);
        for (int i = 0; i < 8; ++i) {
            connectLine(pic, i, sourceOf(lines[i]));
            recorders[i] = Recorder{&bus, &lines[i], {}, i, true};
            setVector(vectors, static_cast<std::uint8_t>(8 + i), handlerOf(recorders[i]));
        }
        pic.mask = 0x00;
    }
};

TEST(VectorTable, GetsWhatWasSet) {
    VectorTable table;
    EXPECT_TRUE(getVector(table, 0x0A).empty());
    int dummy = 0;
    InterruptHandler handler{[](void*) {}, &dummy};
    setVector(table, 0x0A, handler);
    EXPECT_EQ(getVector(table, 0x0A), handler);
    EXPECT_TRUE(getVector(table, 0x0B).empty());
    setVector(table, 0xFF, handler);
    EXPECT_EQ(getVector(table, 0xFF), handler);
}

TEST(SimPic8259, DeliversARaisedLineToItsVectorAtTheNextAccess) {
    PicOnBus p;
    p.lines[3].level = true;
    // Raising a line calls nothing by itself; delivery waits for the bus.
    EXPECT_TRUE(p.recorders[3].calls.empty());
    in(p.bus, 0x330);
    EXPECT_EQ(p.recorders[3].calls, std::vector<int>{3});
    EXPECT_EQ(p.pic.delivered, std::vector<int>{3});
    EXPECT_EQ(p.pic.inService, 0);
    EXPECT_EQ(p.pic.endOfInterrupts, 1);
}

TEST(SimPic8259, MaskedLineWaitsUntilUnmasked) {
    PicOnBus p;
    out(p.bus, kPicMaskPort, 0x04);
    EXPECT_EQ(in(p.bus, kPicMaskPort), 0x04);
    p.lines[2].level = true;
    deliveryPoint(p.bus);
    EXPECT_TRUE(p.pic.delivered.empty());
    out(p.bus, kPicMaskPort, 0x00);  // delivered right after this write
    EXPECT_EQ(p.pic.delivered, std::vector<int>{2});
}

TEST(SimPic8259, LineInServiceBlocksItselfAndLowerPrioritiesUntilEndOfInterrupt) {
    PicOnBus p;
    p.recorders[3].sendEoi = false;
    p.lines[3].level = true;
    deliveryPoint(p.bus);
    EXPECT_EQ(p.pic.inService, 0x08);
    p.lines[3].level = true;
    p.lines[5].level = true;
    p.lines[1].level = true;
    deliveryPoint(p.bus);  // line 1 has the higher priority: it comes
    deliveryPoint(p.bus);
    EXPECT_EQ(p.pic.delivered, (std::vector<int>{3, 1}));
    out(p.bus, kPicCommandPort, kPicEndOfInterrupt);  // ends line 3
    EXPECT_EQ(p.pic.delivered, (std::vector<int>{3, 1, 3}));
}

TEST(SimPic8259, EmptyVectorOnlyEndsTheInterrupt) {
    PicOnBus p;
    setVector(p.vectors, 8 + 4, InterruptHandler{});
    p.lines[4].level = true;
    deliveryPoint(p.bus);
    EXPECT_EQ(p.pic.delivered, std::vector<int>{4});
    // No handler ran to send the end of interrupt, yet the line does not stay in service.
    EXPECT_EQ(p.pic.inService, 0);
}

TEST(SimPic8259, OtherCommandsAreNotAnEndOfInterrupt) {
    PicOnBus p;
    p.recorders[0].sendEoi = false;
    p.lines[0].level = true;
    deliveryPoint(p.bus);
    out(p.bus, kPicCommandPort, 0x0B);
    EXPECT_EQ(in(p.bus, kPicCommandPort), 0x01);
    EXPECT_EQ(p.pic.endOfInterrupts, 0);
}

}  // namespace
}  // namespace mkmid::platform
