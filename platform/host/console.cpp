// The console renderer on ncursesw: CP437 glyphs as Unicode, PC attributes as
// colour pairs, the hardware cursor, and the terminal's bytes as keys.
#include "platform/host/console.h"

#include <locale.h>
#include <ncurses.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "platform/host/cp437.h"
#include "platform/host/video.h"
#include "platform/services.h"

namespace {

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
    if ((foreground == 7 && background == 0) || !has_colors()) return 0;
    short& pair = pairOf[foreground][background];
    if (pair == 0 && nextPair < COLOR_PAIRS) {
        pair = nextPair++;
        short colour = static_cast<short>(kPcToCurses[foreground & 7] + (foreground & 8));
        init_pair(pair, colour, kPcToCurses[background]);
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
    return LINES < Host::kVideoRows ? Host::kVideoRows - LINES : 0;
}

// Draws one cell of the PC screen, at its row less the rows out of view; the
// bottom right one reports an error after it was drawn.
void PaintCell(int row, int column, uint8_t character, uint8_t attr, bool mono) {
    row -= TopRow();
    if (row < 0 || row >= LINES || column >= COLS) return;
    Host::CellStyle style = Host::StyleOf(attr, mono);
    wchar_t glyph[2] = {static_cast<wchar_t>(Host::kCp437Glyphs[character]), 0};
    cchar_t cell;
    setcchar(&cell, glyph, EffectsOf(style), PairFor(style.foreground, style.background), nullptr);
    mvwadd_wch(stdscr, row, column, &cell);
}

}  // namespace

namespace Host {

bool ConsoleStart() {
    setlocale(LC_ALL, "");
    terminal = newterm(nullptr, stdout, stdin);
    if (terminal == nullptr) return false;
    set_term(terminal);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        sixteenColours = COLORS >= 16;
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
    if (footer != shownFooter && LINES > kVideoRows) {
        wmove(stdscr, kVideoRows, 0);
        wclrtoeol(stdscr);
        waddnstr(stdscr, footer.c_str(), COLS - 1);
    }
    shownFooter = footer;

    int visible = view.cursorVisible ? 1 : 0;
    if (visible != shownVisible) {
        curs_set(visible);
        shownVisible = visible;
        changed = true;
    }
    if (changed || view.column != shownColumn || view.row != shownRow) {
        shownColumn = view.column;
        shownRow = view.row;
        int line = view.row < TopRow() ? 0 : view.row - TopRow();
        wmove(stdscr, line < LINES ? line : LINES - 1, view.column < COLS ? view.column : COLS - 1);
        wrefresh(stdscr);
    }
}

// The child gets the terminal as the door left it, the way a DOS program
// finds the door's screen: what the door last showed stays, the cursor
// where the door had it, the colours plain and the line modes the shell's.
void ConsoleSuspend() {
    if (!active || suspended) return;
    vidattr(A_NORMAL);
    def_prog_mode();
    reset_shell_mode();
    fflush(stdout);
    suspended = true;
}

void ConsoleResume() {
    if (!active || !suspended) return;
    reset_prog_mode();
    suspended = false;
    repaintAll = true;
    shownVisible = -1;
    clearok(curscr, TRUE);
}

void ConsoleStop() {
    if (!active) return;
    if (!suspended) endwin();
    active = false;
}

void ConsoleReadInput(std::vector<uint8_t>& bytes, int timeoutMs) {
    if (!active || suspended) return;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    if (timeoutMs > 0) poll(&waiting, 1, timeoutMs);
    for (int c; (c = wgetch(stdscr)) != ERR;) {
        if (c == KEY_RESIZE) {
            // The rows in view may have moved: what stood before is wiped.
            ConsoleRepaintAll();
        } else if (c >= 0 && c <= 0xFF) {
            bytes.push_back(static_cast<uint8_t>(c));
        }
    }
}

void ConsoleTakeAllKeys() {
    if (active) raw();
}

void ConsoleResize(int rows, int columns) {
    if (active && rows > 0 && columns > 0) resizeterm(rows, columns);
}

void ConsoleRepaintAll() {
    werase(stdscr);
    repaintAll = true;
    shownFooter = "\n";
}

void ConsoleBeep() {
    if (active && !suspended) beep();
}

}  // namespace Host
