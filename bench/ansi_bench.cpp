// The local ANSI rendering against libvterm on the same BBS-style ANSI art:
// colour changes, cursor positioning and forward moves, CP437 block glyphs
// and line ends, a few hundred KB of it, generated here. Both get the same
// writes on a screen of the door's window (23 rows of 80) and must end with
// the same characters and colours; the door must be at least six times as
// fast.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/limits.h"
#include "platform/host/cp437.h"
#include "platform/host/testing/testing.h"
#include "platform/str.h"
#include "platform/textwin.h"
#include "screen/local_ansi.h"

namespace {

constexpr size_t kArtBytes = 300 * 1024;
constexpr uint8_t kChunk = 255;  // the most that one door write carries
constexpr int kArtColumns = 79;  // art lines stop short of the wrap column
constexpr int kWindowRows = 23;
constexpr double kRatioFloor = 6.0;
// ANSI colour numbers in PC colour order, and back.
constexpr uint8_t kPcOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBright = 0x08;
constexpr uint8_t kBlink = 0x80;

// A small deterministic generator so that every run sees the same art.
class Dice {
  public:
    uint32_t Roll(uint32_t sides) {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) % sides;
    }

  private:
    uint32_t state_ = 20240601u;
};

void AppendColour(std::string& art, Dice& dice) {
    const int fg = 30 + dice.Roll(8);
    const int bg = 40 + dice.Roll(8);
    switch (dice.Roll(4)) {
        case 0:
            art += "\x1b[0;1;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
            break;
        case 1:
            art += "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
            break;
        case 2:
            art += "\x1b[1;" + std::to_string(fg) + "m";
            break;
        default:
            art += "\x1b[" + std::to_string(fg) + "m";
    }
}

// Runs of shading and block glyphs (0xB0-0xDB), blanks and now and then a
// word, each run after a colour change or a forward move; some lines are
// placed by CUP, the rest follow a CR LF and scroll the window.
std::string MakeArt() {
    Dice dice;
    std::string art = "\x1b[2J";
    int line = 0;
    while (art.size() < kArtBytes) {
        if (dice.Roll(6) == 0) {
            art += "\x1b[" + std::to_string(1 + line % kWindowRows) + ";1H";
        }
        int column = 1;
        while (column < kArtColumns) {
            const uint32_t pick = dice.Roll(10);
            if (pick < 5) {
                AppendColour(art, dice);
            } else if (pick == 5 && column < kArtColumns - 8) {
                const int skip = 1 + dice.Roll(6);
                art += "\x1b[" + std::to_string(skip) + "C";
                column += skip;
                continue;
            }
            int run = 1 + dice.Roll(12);
            if (column + run > kArtColumns) run = kArtColumns - column;
            const uint32_t kind = dice.Roll(8);
            for (int i = 0; i < run; ++i) {
                if (kind < 6) {
                    art += static_cast<char>(0xB0 + dice.Roll(0xDB - 0xB0 + 1));
                } else if (kind == 6) {
                    art += ' ';
                } else {
                    art += static_cast<char>('a' + dice.Roll(26));
                }
            }
            column += run;
        }
        art += "\r\n";
        ++line;
    }
    return art;
}

const std::string& Art() {
    static const std::string art = MakeArt();
    return art;
}

// The door's own set-up: output confined to rows 1-23, cleared.
void PrepareLocalScreen() {
    LocalAttr = 0x07;
    TextWindow(1, 1, kScreenColumns, kWindowRows);
    TextClear();
}

// The art in the writes the door makes: at most one chunk each.
template <typename Write>
void InChunks(const std::string& art, Write write) {
    for (size_t at = 0; at < art.size(); at += kChunk) {
        write(art.data() + at, art.size() - at < kChunk ? art.size() - at : kChunk);
    }
}

void FeedLocal(const std::string& art) {
    InChunks(art, [](const char* bytes, size_t n) {
        LocalWrite(StrRef(bytes, static_cast<uint8_t>(n)));
    });
}

// A libvterm terminal of the door's window, keeping its screen buffer. For
// speed it takes the door's bytes as they are, 8-bit characters; libvterm
// keeps only their low seven bits then, so the check of the final screen
// runs a second terminal on UTF-8, given the PC glyphs of the same writes.
struct Vterm {
    VTerm* vt;
    VTermScreen* screen;
    bool glyphs;
    explicit Vterm(bool pcGlyphs = false)
        : vt(vterm_new(kWindowRows, kScreenColumns)), glyphs(pcGlyphs) {
        vterm_set_utf8(vt, glyphs ? 1 : 0);
        screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }
    void Feed(const std::string& art) {
        InChunks(art, [this](const char* bytes, size_t n) {
            if (!glyphs) {
                vterm_input_write(vt, bytes, n);
                return;
            }
            std::string text;
            for (size_t i = 0; i < n; ++i) {
                uint8_t byte = static_cast<uint8_t>(bytes[i]);
                Host::AppendUtf8(text, byte < 0x80 ? byte : Host::kCp437Glyphs[byte]);
            }
            vterm_input_write(vt, text.data(), text.size());
        });
    }

    // A cell as the PC would hold it: character, and the attribute that the
    // colour sequences give (bold is the bright foreground, blink bit 7).
    uint16_t PcCell(int column, int row) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
        uint8_t fg = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) ? 7 : kPcOfAnsi[cell.fg.indexed.idx & 7];
        uint8_t bg = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) ? 0 : kPcOfAnsi[cell.bg.indexed.idx & 7];
        uint8_t attr = static_cast<uint8_t>(bg << 4 | fg);
        if (cell.attrs.bold) attr |= kBright;
        if (cell.attrs.blink) attr |= kBlink;
        int ch = cell.chars[0] == 0 ? ' ' : static_cast<int>(cell.chars[0]);
        if (glyphs) ch = Host::Cp437FromUnicode(static_cast<char32_t>(ch));
        return static_cast<uint16_t>(attr << 8 | (ch & 0xFF));
    }
};

// The first cell in which the door's window and libvterm's screen differ,
// as text; empty when they agree everywhere.
std::string FirstDifference(const Vterm& term) {
    for (int row = 0; row < kWindowRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            uint16_t local = HostTest::Cell(column + 1, row + 1);
            uint16_t vterm = term.PcCell(column, row);
            if (local != vterm) {
                char text[96];
                snprintf(text, sizeof text,
                         "the screens differ at column %d, row %d: door %04X, libvterm %04X",
                         column + 1, row + 1, local, vterm);
                return text;
            }
        }
    }
    return "";
}

void BM_LocalWrite(benchmark::State& state) {
    const std::string& art = Art();
    PrepareLocalScreen();
    for (auto _ : state) FeedLocal(art);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK(BM_LocalWrite);

void BM_Libvterm(benchmark::State& state) {
    const std::string& art = Art();
    Vterm term;
    for (auto _ : state) term.Feed(art);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK(BM_Libvterm);

// The yardstick below any renderer: one plain pass over the art that
// writes a cell for each byte, character and a fixed attribute, into a
// screen's worth of cells in turn, without looking at what the bytes are.
uint16_t plainCells[kScreenColumns * kWindowRows];

void PlainPass(const std::string& art) {
    constexpr size_t kCells = sizeof plainCells / sizeof plainCells[0];
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(art.data());
    for (size_t at = 0; at < art.size(); at += kCells) {
        const size_t n = std::min(kCells, art.size() - at);
        for (size_t i = 0; i < n; ++i)
            plainCells[i] = static_cast<uint16_t>(0x0700 | bytes[at + i]);
        benchmark::DoNotOptimize(plainCells);
    }
}

// The median of a run's durations, in seconds: a moment in which the machine
// ran something else moves it less than it moves the sum.
double MedianSeconds(std::vector<std::chrono::steady_clock::duration> durations) {
    std::sort(durations.begin(), durations.end());
    return std::chrono::duration<double>(durations[durations.size() / 2]).count();
}

// Both renderers in turn on the same art within one benchmark, so that the
// two rates and their ratio come out of the same run as counters; each rate
// from the median of its passes.
void BM_LocalVersusLibvterm(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& art = Art();
    PrepareLocalScreen();
    Vterm term;
    std::vector<Clock::duration> local, vterm, plain;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        FeedLocal(art);
        Clock::time_point t1 = Clock::now();
        term.Feed(art);
        Clock::time_point t2 = Clock::now();
        PlainPass(art);
        local.push_back(t1 - t0);
        vterm.push_back(t2 - t1);
        plain.push_back(Clock::now() - t2);
    }
    const double localRate = art.size() / MedianSeconds(local);
    const double vtermRate = art.size() / MedianSeconds(vterm);
    const double plainRate = art.size() / MedianSeconds(plain);
    state.counters["local_bytes_per_second"] = localRate;
    state.counters["libvterm_bytes_per_second"] = vtermRate;
    state.counters["plain_bytes_per_second"] = plainRate;
    state.counters["ratio"] = localRate / vtermRate;
    // How many times the door's time the plain pass would take: 1 would be
    // a renderer as fast as writing the cells alone.
    state.counters["plain_ratio"] = localRate / plainRate;
    state.counters["art_bytes"] = static_cast<double>(art.size());
    // Once more on fresh screens, for the comparison of the glyphs.
    PrepareLocalScreen();
    FeedLocal(art);
    Vterm check(true);
    check.Feed(art);
    const std::string difference = FirstDifference(check);
    CheckLimit(state, difference.empty(), difference);
    CheckLimit(state, localRate / vtermRate >= kRatioFloor,
               "the door renders at " + std::to_string(localRate / vtermRate) +
                   " times libvterm's rate, not " + std::to_string(kRatioFloor));
}
BENCHMARK(BM_LocalVersusLibvterm)->MinTime(1.0);

}  // namespace
