// Finding a multitasker by its probes, in order, and the release calls of
// each kind.
#include "multitask/multitask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/testing/testing.h"

namespace {

// How the machine answers the three probes.
struct Answers {
    uint8_t setDateAl;  // INT 21h AX=2B01h with the DESQview signature
    uint8_t windowsAl;  // INT 2Fh AX=1600h
    uint8_t dosMajor, dosMinor;
};

// Each interrupt as vector and AX in hex, in the order made: the DESQview probe reads "21:2B01".
std::vector<std::string> calls;

// Installs a machine that gives these answers. The handler holds its own copy of them, because it
// goes on answering after this function has returned.
void Answer(const Answers& a) {
    calls.clear();
    HostTest::SetSoftwareInterrupts([a](uint8_t vector, Registers& regs) {
        char text[24];
        // AX is logged as the caller set it, before an answer below overwrites part of it.
        snprintf(text, sizeof text, "%02X:%04X", vector, regs.ax);
        calls.push_back(text);
        if (vector == 0x21 && regs.ax == 0x2B01 && regs.cx == 0x4445 && regs.dx == 0x5351) {
            // Only AL carries the answer, so AH keeps what the caller put there.
            regs.ax = (regs.ax & 0xFF00) | a.setDateAl;
        } else if (vector == 0x2F && regs.ax == 0x1600) {
            regs.ax = (regs.ax & 0xFF00) | a.windowsAl;
        } else if (vector == 0x21 && (regs.ax >> 8) == 0x30) {
            // DOS returns the major version in AL and the minor in AH, so 20.30 becomes 1E14h.
            regs.ax = static_cast<uint16_t>(a.dosMinor << 8 | a.dosMajor);
        }
        return true;
    });
}

TEST(Multitasker, ProbesInOrderAndTakesTheFirstPresent) {
    struct Case {
        Answers answers;
        int16_t kind;
    };
    // 1600h answers of 00h, 01h, 02h, 80h and FFh count as no Windows. Version 20.0 then gives
    // kind 3 and 20.10 or 20.30 kind 4, while 10.x stays 0.
    const Case cases[] = {
        {{0xFF, 0x00, 5, 0}, 0},   // plain DOS
        {{0x00, 0x04, 20, 0}, 1},  // DESQview wins over Windows and OS/2
        {{0xFF, 0x01, 5, 0}, 0},  {{0xFF, 0x02, 5, 0}, 0},   {{0xFF, 0x80, 5, 0}, 0},
        {{0xFF, 0xFF, 5, 0}, 0},  {{0xFF, 0x03, 5, 0}, 2},   {{0xFF, 0x04, 20, 30}, 2},
        {{0xFF, 0x00, 20, 0}, 3}, {{0xFF, 0x00, 20, 10}, 4}, {{0xFF, 0x00, 20, 30}, 4},
        {{0xFF, 0x00, 10, 0}, 0}, {{0xFF, 0x00, 10, 30}, 0},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        Answer(c.answers);
        EXPECT_EQ(DetectMultitasker(), c.kind)
            << int(c.answers.setDateAl) << " " << int(c.answers.windowsAl) << " "
            << int(c.answers.dosMajor) << "." << int(c.answers.dosMinor);
        // The kind must be stored as well as returned, as ReleaseTimeSlice takes no argument.
        EXPECT_EQ(MultitaskerKind, c.kind);
    }
    HostTest::SetSoftwareInterrupts(nullptr);
}

TEST(Multitasker, EachKindReleasesItsOwnWay) {
    struct Case {
        Answers answers;
        std::vector<std::string> release;
        int os2Idles;
    };
    const Case cases[] = {
        {{0xFF, 0x00, 5, 0}, {}, 0},
        {{0x00, 0x00, 5, 0}, {"15:101A", "15:1000", "15:1025"}, 0},
        {{0xFF, 0x03, 5, 0}, {"2F:1680"}, 0},
        {{0xFF, 0x00, 20, 0}, {"2F:1680"}, 0},
        {{0xFF, 0x00, 20, 30}, {}, 1},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        Answer(c.answers);
        DetectMultitasker();
        // Detection logged its probes too; dropping them leaves only what the release itself
        // calls.
        calls.clear();
        ReleaseTimeSlice();
        EXPECT_EQ(calls, c.release);
        EXPECT_EQ(HostTest::Os2Idles(), c.os2Idles);
    }
    HostTest::SetSoftwareInterrupts(nullptr);
}

}  // namespace
