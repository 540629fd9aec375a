// The local ANSI rendering against libvterm on BBS-style ANSI art of four
// kinds, a few hundred KB each, generated here: the mixed art of colour
// changes, cursor positioning and forward moves, CP437 block glyphs and line
// ends; colour-dense art with a colour change before nearly every glyph;
// art placed mostly by cursor moves; and plain text. Both get the same
// writes on a screen of the door's window (23 rows of 80) and must end with
// the same characters and colours; on each kind the door must be at least
// eight times as fast.
#include <benchmark/benchmark.h>
#include <stdio.h>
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
constexpr double kRatioFloor = 8.0;
// The paired rounds of the comparison, after a few that warm the caches
// and are not counted. The rounds are fixed, so that the comparison runs
// once, rather than once for each of the trial runs that find a count.
constexpr int kWarmUpRounds = 3;
constexpr int kRounds = 60;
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

// A glyph of the art: a shading or block glyph mostly, now and then a letter.
char ArtGlyph(Dice& dice) {
    if (dice.Roll(8) == 0) return static_cast<char>('a' + dice.Roll(26));
    return static_cast<char>(0xB0 + dice.Roll(0xDB - 0xB0 + 1));
}

// A colour change before nearly every glyph, in the forms art editors write
// (reset, bold, blink, foreground, background and their combinations), and
// runs of one to three glyphs between; CR LF ends each line.
std::string MakeColourDenseArt() {
    Dice dice;
    std::string art = "\x1b[2J";
    while (art.size() < kArtBytes) {
        int column = 1;
        while (column < kArtColumns) {
            const int fg = 30 + dice.Roll(8);
            const int bg = 40 + dice.Roll(8);
            switch (dice.Roll(8)) {
                case 0:
                    art += "\x1b[0;1;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
                    break;
                case 1:
                    art += "\x1b[0;" + std::to_string(fg) + "m";
                    break;
                case 2:
                    art += "\x1b[1;" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
                    break;
                case 3:
                    art += "\x1b[5;" + std::to_string(bg) + "m";
                    break;
                case 4:
                    art += "\x1b[" + std::to_string(bg) + "m";
                    break;
                case 5:
                    art += "\x1b[0m";
                    break;
                default:
                    art += "\x1b[" + std::to_string(fg) + "m";
            }
            int run = 1 + dice.Roll(3);
            if (column + run > kArtColumns) run = kArtColumns - column;
            for (int i = 0; i < run; ++i) art += ArtGlyph(dice);
            column += run;
        }
        art += "\r\n";
    }
    return art;
}

// Short runs of glyphs, each placed by a cursor move: CUP to a row and
// column or to a row alone, home, and CUU, CUD, CUF and CUB with and without
// a count, now and then a colour change or a line end that scrolls. The
// moves stay inside the window and no run reaches the last column, where
// the two renderers part (the door moves past a glyph there at once).
std::string MakeCursorArt() {
    Dice dice;
    std::string art = "\x1b[2J";
    int row = 1;
    int column = 1;
    auto count = [&art](int n) { art += std::to_string(n); };
    while (art.size() < kArtBytes) {
        switch (dice.Roll(10)) {
            case 0:
            case 1:
                row = 1 + dice.Roll(kWindowRows);
                column = 1 + dice.Roll(kArtColumns);
                art += "\x1b[";
                count(row);
                art += ';';
                count(column);
                art += 'H';
                break;
            case 2:
                row = 1 + dice.Roll(kWindowRows);
                column = 1;
                art += "\x1b[";
                count(row);
                art += 'H';
                break;
            case 3: {
                if (column == kScreenColumns) break;
                const int n = 1 + dice.Roll(kScreenColumns - column);
                art += "\x1b[";
                if (n > 1) count(n);
                art += 'C';
                column += n;
                break;
            }
            case 4: {
                if (column == 1) break;
                const int n = 1 + dice.Roll(column - 1);
                art += "\x1b[";
                if (n > 1) count(n);
                art += 'D';
                column -= n;
                break;
            }
            case 5: {
                if (row == 1) break;
                const int n = 1 + dice.Roll(row - 1);
                art += "\x1b[";
                if (n > 1) count(n);
                art += 'A';
                row -= n;
                break;
            }
            case 6: {
                if (row == kWindowRows) break;
                const int n = 1 + dice.Roll(kWindowRows - row);
                art += "\x1b[";
                if (n > 1) count(n);
                art += 'B';
                row += n;
                break;
            }
            case 7:
                if (dice.Roll(8) == 0) {
                    art += "\x1b[H";
                    row = 1;
                    column = 1;
                } else if (dice.Roll(4) == 0) {
                    art += "\r\n";
                    if (row < kWindowRows) ++row;
                    column = 1;
                }
                break;
            default:
                art += "\x1b[";
                count(30 + dice.Roll(8));
                art += ';';
                count(40 + dice.Roll(8));
                art += 'm';
        }
        int run = 1 + dice.Roll(4);
        if (column + run > kArtColumns) run = kArtColumns - column;
        for (int i = 0; i < run; ++i) art += ArtGlyph(dice);
        if (run > 0) column += run;
    }
    return art;
}

// Text as a bulletin or a door's help screen has it: words of letters,
// commas and full stops between blanks, lines of up to 79 columns ending
// in CR LF, now and then an empty line; no escape sequences.
std::string MakePlainText() {
    Dice dice;
    std::string text;
    while (text.size() < kArtBytes) {
        int column = 1;
        if (dice.Roll(12) != 0) {
            for (;;) {
                const int length = 1 + dice.Roll(9);
                if (column + length + 1 > kArtColumns) break;
                if (column > 1) {
                    text += ' ';
                    ++column;
                }
                for (int i = 0; i < length; ++i) {
                    const char letter = static_cast<char>('a' + dice.Roll(26));
                    text += i == 0 && dice.Roll(5) == 0 ? static_cast<char>(letter - 32) : letter;
                }
                column += length;
                if (dice.Roll(10) == 0) {
                    text += dice.Roll(2) == 0 ? ',' : '.';
                    ++column;
                }
            }
        }
        text += "\r\n";
    }
    return text;
}

// The kinds of art, generated once each.
enum class ArtKind { kMixed, kColourDense, kCursorMoves, kPlainText };

const char* ArtName(ArtKind kind) {
    switch (kind) {
        case ArtKind::kColourDense:
            return "colour-dense art";
        case ArtKind::kCursorMoves:
            return "cursor-move art";
        case ArtKind::kPlainText:
            return "plain text";
        default:
            return "mixed art";
    }
}

const std::string& Art(ArtKind kind = ArtKind::kMixed) {
    static const std::string mixed = MakeArt();
    static const std::string colour = MakeColourDenseArt();
    static const std::string cursor = MakeCursorArt();
    static const std::string plain = MakePlainText();
    switch (kind) {
        case ArtKind::kColourDense:
            return colour;
        case ArtKind::kCursorMoves:
            return cursor;
        case ArtKind::kPlainText:
            return plain;
        default:
            return mixed;
    }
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

// The door and libvterm fed the art once more on fresh screens: the first
// cell in which their final screens differ, as text; empty when they agree.
std::string ScreenDifference(const std::string& art) {
    PrepareLocalScreen();
    FeedLocal(art);
    Vterm check(true);
    check.Feed(art);
    return FirstDifference(check);
}

// The final screens alone, untimed, once for each kind of art: the unit
// tests run these (the bench_ansi_screens test), so that the screens stay
// pinned between runs of `make bench`.
void BM_ScreensAgreeWithLibvterm(benchmark::State& state, ArtKind kind) {
    std::string difference;
    for (auto _ : state) difference = ScreenDifference(Art(kind));
    CheckLimit(state, difference.empty(),
               difference.empty()
                   ? std::string("the door's final screen on ") + ArtName(kind) + " is libvterm's"
                   : std::string("on ") + ArtName(kind) + ", " + difference);
}
BENCHMARK_CAPTURE(BM_ScreensAgreeWithLibvterm, mixed, ArtKind::kMixed)->Iterations(1);
BENCHMARK_CAPTURE(BM_ScreensAgreeWithLibvterm, colour_dense, ArtKind::kColourDense)->Iterations(1);
BENCHMARK_CAPTURE(BM_ScreensAgreeWithLibvterm, cursor_moves, ArtKind::kCursorMoves)->Iterations(1);
BENCHMARK_CAPTURE(BM_ScreensAgreeWithLibvterm, plain_text, ArtKind::kPlainText)->Iterations(1);

void BM_LocalWrite(benchmark::State& state, ArtKind kind) {
    const std::string& art = Art(kind);
    PrepareLocalScreen();
    for (auto _ : state) FeedLocal(art);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK_CAPTURE(BM_LocalWrite, mixed, ArtKind::kMixed);
BENCHMARK_CAPTURE(BM_LocalWrite, colour_dense, ArtKind::kColourDense);
BENCHMARK_CAPTURE(BM_LocalWrite, cursor_moves, ArtKind::kCursorMoves);
BENCHMARK_CAPTURE(BM_LocalWrite, plain_text, ArtKind::kPlainText);

void BM_Libvterm(benchmark::State& state, ArtKind kind) {
    const std::string& art = Art(kind);
    Vterm term;
    for (auto _ : state) term.Feed(art);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * art.size()));
}
BENCHMARK_CAPTURE(BM_Libvterm, mixed, ArtKind::kMixed);
BENCHMARK_CAPTURE(BM_Libvterm, colour_dense, ArtKind::kColourDense);
BENCHMARK_CAPTURE(BM_Libvterm, cursor_moves, ArtKind::kCursorMoves);
BENCHMARK_CAPTURE(BM_Libvterm, plain_text, ArtKind::kPlainText);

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

// The median of a run's figures: a moment in which the machine ran something
// else moves it less than it moves the sum.
double Median(std::vector<double> figures) {
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Both renderers in turn on the same art within one benchmark, so that the
// two rates and their ratio come out of the same run as counters. Each
// round times the door and libvterm one after the other, which goes first
// alternating, and gives a ratio of its own; the ratio reported is the
// median of the rounds', so that load which falls on some rounds does not
// decide it. The rates are the medians of their passes. Then the final
// screens of both, fed the art afresh, must agree.
void BM_LocalVersusLibvterm(benchmark::State& state, ArtKind kind) {
    using Clock = std::chrono::steady_clock;
    const std::string& art = Art(kind);
    PrepareLocalScreen();
    Vterm term;
    std::vector<double> local, vterm, plain, ratio;
    bool localFirst = true;
    int round = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        if (localFirst) {
            FeedLocal(art);
        } else {
            term.Feed(art);
        }
        Clock::time_point t1 = Clock::now();
        if (localFirst) {
            term.Feed(art);
        } else {
            FeedLocal(art);
        }
        Clock::time_point t2 = Clock::now();
        PlainPass(art);
        const double localSeconds = Seconds(localFirst ? t1 - t0 : t2 - t1);
        const double vtermSeconds = Seconds(localFirst ? t2 - t1 : t1 - t0);
        localFirst = !localFirst;
        if (round++ < kWarmUpRounds) continue;
        local.push_back(localSeconds);
        vterm.push_back(vtermSeconds);
        plain.push_back(Seconds(Clock::now() - t2));
        ratio.push_back(vtermSeconds / localSeconds);
    }
    const double localRate = art.size() / Median(local);
    const double vtermRate = art.size() / Median(vterm);
    const double plainRate = art.size() / Median(plain);
    const double medianRatio = Median(ratio);
    state.counters["local_bytes_per_second"] = localRate;
    state.counters["libvterm_bytes_per_second"] = vtermRate;
    state.counters["plain_bytes_per_second"] = plainRate;
    state.counters["ratio"] = medianRatio;
    // How many times the door's time the plain pass would take: 1 would be
    // a renderer as fast as writing the cells alone.
    state.counters["plain_ratio"] = localRate / plainRate;
    state.counters["art_bytes"] = static_cast<double>(art.size());
    const std::string difference = ScreenDifference(art);
    CheckLimit(state, difference.empty(), difference);
    // The figures go into the limit's text, which is printed whether it is
    // met or not: a missed limit marks the benchmark as failed, and Google
    // Benchmark then shows no counters.
    char figure[240];
    snprintf(figure, sizeof figure,
             "the door renders %s at %.2f times libvterm's rate (door %.0f MB/s, libvterm"
             " %.1f MB/s, medians of %zu paired rounds; limit at least %.0f)",
             ArtName(kind), medianRatio, localRate / 1e6, vtermRate / 1e6, ratio.size(),
             kRatioFloor);
    CheckLimit(state, medianRatio >= kRatioFloor, figure);
}
BENCHMARK_CAPTURE(BM_LocalVersusLibvterm, mixed, ArtKind::kMixed)
    ->Iterations(kWarmUpRounds + kRounds);
BENCHMARK_CAPTURE(BM_LocalVersusLibvterm, colour_dense, ArtKind::kColourDense)
    ->Iterations(kWarmUpRounds + kRounds);
BENCHMARK_CAPTURE(BM_LocalVersusLibvterm, cursor_moves, ArtKind::kCursorMoves)
    ->Iterations(kWarmUpRounds + kRounds);
BENCHMARK_CAPTURE(BM_LocalVersusLibvterm, plain_text, ArtKind::kPlainText)
    ->Iterations(kWarmUpRounds + kRounds);

}  // namespace
