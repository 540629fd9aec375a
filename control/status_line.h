// The sysop's two-line status line on rows 24 and 25 of the local screen.
#pragma once

// Draws the caller page or the help page; clearFirst blanks the rows first.
void DrawStatusLine(bool clearFirst);
void HideCursor();
void RestoreCursor();
