@echo off
rem Kestor runs first and decides; the real door runs only without a marker.
cd \BBS\NODE1
KESTOR.COM KESTOR.CFG
if exist KESTOR.USR goto locked
REALDOOR.EXE DOOR.SYS
:locked
cd \BBS
