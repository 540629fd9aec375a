// The drop-file readers, one per BBS format. Each looks for its file in
// DropFilePath, fills the caller fields of its format and returns, or shows
// its fault report and ends the program.
#pragma once

void ReadDoorSys();
void ReadPcboardSys();
void ReadSfdoorsDat();
void ReadDorinfo1Def();
void ReadCallinfoBbs();
void ReadTribbsSys();
void ReadChainTxt();
void ReadDoor32Sys();
