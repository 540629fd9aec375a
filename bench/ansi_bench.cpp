// The local ANSI rendering against libvterm on the same BBS-style ANSI art:
// colour changes, cursor positioning and forward moves, CP437 block glyphs
// and line ends, a few hundred KB of it, generated here.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>
#include <string>

#include "platform/str.h"
#include "platform/textwin.h"
#include "screen/local_ansi.h"

namespace {

constexpr size_t kArtBytes = 300 * 1024;
constexpr uint8_t kChunk = 255;  // the most that one door write carries
constexpr int kArtColumns = 79;  // art lines stop short of the wrap column
constexpr int kWindowRows = 23;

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

void FeedLocal(const std::string& art) {
    for (size_t at = 0; at < art.size(); at += kChunk) {
        const size_t n = art.size() - at < kChunk ? art.size() - at : kChunk;
        LocalWrite(StrRef(art.data() + at, static_cast<uint8_t>(n)));
    }
}

// A libvterm terminal of the PC screen's size, keeping its screen buffer,
// taking the bytes as 8-bit characters as the door's art is.
struct Vterm {
    VTerm* vt;
    Vterm() : vt(vterm_new(25, 80)) {
        vterm_set_utf8(vt, 0);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_reset(screen, 1);
    }
    ~Vterm() { vterm_free(vt); }
    void Feed(const std::string& art) { vterm_input_write(vt, art.data(), art.size()); }
};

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

// Both renderers in turn on the same art within one benchmark, so that the
// two rates and their ratio come out of the same run as counters.
void BM_LocalVersusLibvterm(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string& art = Art();
    PrepareLocalScreen();
    Vterm term;
    Clock::duration local{}, vterm{};
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        FeedLocal(art);
        Clock::time_point t1 = Clock::now();
        term.Feed(art);
        local += t1 - t0;
        vterm += Clock::now() - t1;
    }
    const double bytes = static_cast<double>(state.iterations()) * art.size();
    const double localRate = bytes / std::chrono::duration<double>(local).count();
    const double vtermRate = bytes / std::chrono::duration<double>(vterm).count();
    state.counters["local_bytes_per_second"] = localRate;
    state.counters["libvterm_bytes_per_second"] = vtermRate;
    state.counters["ratio"] = localRate / vtermRate;
    state.counters["art_bytes"] = static_cast<double>(art.size());
}
BENCHMARK(BM_LocalVersusLibvterm)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
