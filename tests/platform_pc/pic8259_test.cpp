#include "platform/pc/pic8259.h"

#include <gtest/gtest.h>

namespace platform::pc {
namespace {

TEST(Pic8259, RisingEdgeRequestsAndMaskHolds) {
    Pic8259 pic;
    pic.io_write(1, 0xFF);
    pic.set_input(4, true);
    EXPECT_EQ(pic.irr(), 0x10);
    EXPECT_FALSE(pic.pending());
    pic.io_write(1, 0xEF);  // unmasking delivers the latched request
    EXPECT_EQ(pic.pending(), 4);
    pic.acknowledge(4);
    EXPECT_EQ(pic.isr(), 0x10);
    EXPECT_EQ(pic.irr(), 0x00);
    // A level that stays high makes no second request.
    pic.set_input(4, true);
    pic.io_write(0, 0x20);
    EXPECT_FALSE(pic.pending());
    pic.set_input(4, false);
    pic.set_input(4, true);
    EXPECT_EQ(pic.pending(), 4);
}

TEST(Pic8259, InServiceBlocksSameAndLowerPriority) {
    Pic8259 pic;
    pic.io_write(1, 0x00);
    pic.set_input(4, true);
    pic.acknowledge(4);
    pic.set_input(3, true);
    EXPECT_EQ(pic.pending(), 3);  // higher priority than 4 gets through
    pic.acknowledge(3);
    pic.set_input(5, true);
    EXPECT_FALSE(pic.pending());
    pic.io_write(0, 0x20);  // non-specific EOI ends 3 first
    EXPECT_EQ(pic.isr(), 0x10);
    EXPECT_FALSE(pic.pending());
    pic.io_write(0, 0x64);  // specific EOI for 4
    EXPECT_EQ(pic.isr(), 0x00);
    EXPECT_EQ(pic.pending(), 5);
}

TEST(Pic8259, RegisterReads) {
    Pic8259 pic;
    EXPECT_EQ(pic.io_read(1), 0xB8);
    pic.io_write(1, 0xE7);
    EXPECT_EQ(pic.io_read(1), 0xE7);
    pic.set_input(3, true);
    EXPECT_EQ(pic.io_read(0), 0x08);  // IRR by default
    pic.io_write(0, 0x0B);            // OCW3: read ISR
    EXPECT_EQ(pic.io_read(0), 0x00);
}

}  // namespace
}  // namespace platform::pc
