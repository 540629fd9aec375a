// The console renderer on ncursesw: CP437 glyphs as Unicode, PC attributes as
// colour pairs, the hardware cursor, and the terminal's bytes as keys. The
// library is loaded when a console starts, so that a door started without a
// terminal does not spend its start mapping it.
#include "platform/host/console.h"

#include <dlfcn.h>
#include <locale.h>
// The library's functions, not macros over them: the table below takes them.
#define NCURSES_NOMACROS
#include <ncurses.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <type_traits>

#include "platform/host/cp437.h"
#include "platform/host/video.h"
#include "platform/services.h"

namespace {

// The library's calls that the console makes, each a member of Curses of the
// same name and type.
// clang-format off
#define CURSES_CALLS(X)                                                            \
    X(assume_default_colors) X(beep) X(cbreak) X(clearok) X(curs_set)              \
    X(def_prog_mode) X(endwin) X(has_colors) X(init_pair) X(intrflush) X(keypad)  \
    X(meta) X(mvwadd_wch) X(newterm) X(nodelay) X(noecho) X(nonl) X(raw)          \
    X(reset_prog_mode) X(reset_shell_mode) X(resizeterm) X(set_term) X(setcchar)  \
    X(start_color) X(vidattr) X(waddnstr) X(wclrtoeol) X(werase) X(wgetch)        \
    X(wmove) X(wrefresh)
// clang-format on

struct Curses {
#define CURSES_MEMBER(name) decltype(&::name) name;
    CURSES_CALLS(CURSES_MEMBER)
#undef CURSES_MEMBER
    int* lines;
    int* columns;
    int* colours;
    int* colourPairs;
    WINDOW** screen;
    WINDOW** current;
};

Curses curses;
bool cursesLoaded = false;

// Loads ncursesw and finds every call and variable the console uses; false
// when the library or one of them is missing.
bool LoadCurses() {
    if (cursesLoaded) return true;
    void* library = dlopen("libncursesw.so.6", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    bool found = true;
    auto find = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        found = found && slot != nullptr;
    };
#define CURSES_FIND(name) find(curses.name, #name);
    CURSES_CALLS(CURSES_FIND)
#undef CURSES_FIND
    find(curses.lines, "LINES");
    find(curses.columns, "COLS");
    find(curses.colours, "COLORS");
    find(curses.colourPairs, "COLOR_PAIRS");
    find(curses.screen, "stdscr");
    find(curses.current, "curscr");
    if (!found) {
        dlclose(library);
        return false;
    }
    cursesLoaded = true;
    return true;
}

int Lines() {
    return *curses.lines;
}

int Columns() {
    return *curses.columns;
}

WINDOW* Screen() {
    return *curses.screen;
}

// The curses colour number of each PC colour number 0..7.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

SCREEN* terminal = nullptr;
bool active = false;
bool suspended = false;
bool repaintAll = true;
bool sixteenColours = false;
uint8_t shown[Host::kVideoBytes];
int shownColumn = -1;
int shownRow = -1;
int shownVisible = -1;
std::string shownFooter;
// Colour pair of each foreground (0..15) and background (0..7); 0 unassigned.
short pairOf[16][8];
short nextPair = 1;

// The pair for a colour combination, set up on first use. Light grey on
// black is pair 0, the terminal's default made so by assume_default_colors.
// With 8 colours bright foregrounds share the pair of their dark colour and
// are drawn bold. When the pairs run out, pair 0 serves.
short PairFor(uint8_t foreground, uint8_t background) {
    if (!sixteenColours) foreground &= 7;
    if ((foreground == 7 && background == 0) || !curses.has_colors()) return 0;
    short& pair = pairOf[foreground][background];
    if (pair == 0 && nextPair < *curses.colourPairs) {
        pair = nextPair++;
        short colour = static_cast<short>(kPcToCurses[foreground & 7] + (foreground & 8));
        curses.init_pair(pair, colour, kPcToCurses[background]);
    }
    return pair;
}

attr_t EffectsOf(const Host::CellStyle& style) {
    attr_t effects = A_NORMAL;
    if (style.foreground >= 8 && !sixteenColours) effects |= A_BOLD;
    if (style.blink) effects |= A_BLINK;
    if (style.underline) effects |= A_UNDERLINE;
    if (style.reverse) effects |= A_REVERSE;
    if (style.invisible) effects |= A_INVIS;
    return effects;
}

// The first screen row that the terminal shows. A terminal shorter than the
// PC's 25 rows (80x24 is the default of many) shows the bottom rows, so the
// sysop keeps both status rows in view and only the top rows scroll away.
int TopRow() {
    return Lines() < Host::kVideoRows ? Host::kVideoRows - Lines() : 0;
}

// Draws one cell of the PC screen, at its row less the rows out of view; the
// bottom right one reports an error after it was drawn.
void PaintCell(int row, int column, uint8_t character, uint8_t attr, bool mono) {
    row -= TopRow();
    if (row < 0 || row >= Lines() || column >= Columns()) return;
    Host::CellStyle style = Host::StyleOf(attr, mono);
    wchar_t glyph[2] = {static_cast<wchar_t>(Host::kCp437Glyphs[character]), 0};
    cchar_t cell;
    curses.setcchar(&cell, glyph, EffectsOf(style), PairFor(style.foreground, style.background),
                    nullptr);
    curses.mvwadd_wch(Screen(), row, column, &cell);
}

}  // namespace

namespace Host {

bool ConsoleStart() {
    if (!LoadCurses()) return false;
    setlocale(LC_ALL, "");
    terminal = curses.newterm(nullptr, stdout, stdin);
    if (terminal == nullptr) return false;
    curses.set_term(terminal);
    curses.cbreak();
    curses.noecho();
    curses.nonl();
    curses.intrflush(Screen(), FALSE);
    curses.keypad(Screen(), FALSE);
    curses.nodelay(Screen(), TRUE);
    curses.meta(Screen(), TRUE);
    if (curses.has_colors()) {
        curses.start_color();
        curses.assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        sixteenColours = *curses.colours >= 16;
    }
    memset(pairOf, 0, sizeof pairOf);
    nextPair = 1;
    shownFooter.clear();
    active = true;
    suspended = false;
    repaintAll = true;
    return true;
}

void ConsolePaint() {
    if (!active || suspended) return;
    ScreenView view{VideoBytes(ActiveVideoSegment()), 0, 0, true, MonoMode()};
    GetCursorPos(view.column, view.row);
    view.cursorVisible = (GetCursorShape() & kHiddenCursorShape) == 0;
    ConsolePaintView(view, std::string());
}

// The footer takes the row under the PC's 25 where the terminal has one.
void ConsolePaintView(const ScreenView& view, const std::string& footer) {
    if (!active || suspended) return;
    bool changed = repaintAll || footer != shownFooter;
    for (int at = 0; at < kVideoBytes; at += 2) {
        if (!repaintAll && memcmp(view.cells + at, shown + at, 2) == 0) continue;
        PaintCell(at / 2 / kVideoColumns, at / 2 % kVideoColumns, view.cells[at],
                  view.cells[at + 1], view.mono);
        changed = true;
    }
    memcpy(shown, view.cells, kVideoBytes);
    repaintAll = false;
    if (footer != shownFooter && Lines() > kVideoRows) {
        curses.wmove(Screen(), kVideoRows, 0);
        curses.wclrtoeol(Screen());
        curses.waddnstr(Screen(), footer.c_str(), Columns() - 1);
    }
    shownFooter = footer;

    int visible = view.cursorVisible ? 1 : 0;
    if (visible != shownVisible) {
        curses.curs_set(visible);
        shownVisible = visible;
        changed = true;
    }
    if (changed || view.column != shownColumn || view.row != shownRow) {
        shownColumn = view.column;
        shownRow = view.row;
        int line = view.row < TopRow() ? 0 : view.row - TopRow();
        curses.wmove(Screen(), line < Lines() ? line : Lines() - 1,
                     view.column < Columns() ? view.column : Columns() - 1);
        curses.wrefresh(Screen());
    }
}

// The child gets the terminal as the door left it, the way a DOS program
// finds the door's screen: what the door last showed stays, the cursor
// where the door had it, the colours plain and the line modes the shell's.
void ConsoleSuspend() {
    if (!active || suspended) return;
    curses.vidattr(A_NORMAL);
    curses.def_prog_mode();
    curses.reset_shell_mode();
    fflush(stdout);
    suspended = true;
}

void ConsoleResume() {
    if (!active || !suspended) return;
    curses.reset_prog_mode();
    suspended = false;
    repaintAll = true;
    shownVisible = -1;
    curses.clearok(*curses.current, TRUE);
}

void ConsoleStop() {
    if (!active) return;
    if (!suspended) curses.endwin();
    active = false;
}

void ConsoleReadInput(std::vector<uint8_t>& bytes, int timeoutMs) {
    if (!active || suspended) return;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    if (timeoutMs > 0) poll(&waiting, 1, timeoutMs);
    for (int c; (c = curses.wgetch(Screen())) != ERR;) {
        if (c == KEY_RESIZE) {
            // The rows in view may have moved: what stood before is wiped.
            ConsoleRepaintAll();
        } else if (c >= 0 && c <= 0xFF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
    }
}

void ConsoleTakeAllKeys() {
    if (active) curses.raw();
}

void ConsoleResize(int rows, int columns) {
    if (active && rows > 0 && columns > 0) curses.resizeterm(rows, columns);
}

void ConsoleRepaintAll() {
    if (cursesLoaded) curses.werase(Screen());
    repaintAll = true;
    shownFooter = "\n";
}

void ConsoleBeep() {
    if (active && !suspended) curses.beep();
}

}  // namespace Host
