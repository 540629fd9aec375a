#include "control/status_line.h"

void DrawStatusLine(bool) {}
void HideCursor() {}
void RestoreCursor() {}
