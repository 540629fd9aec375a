@echo off
rem Kestor runs first and decides; the real door runs only without a marker.
rem A marker left by an earlier call is deleted first, so that only this
rem call's decision counts, and an exit code of 1 or more (a fault that
rem kept Kestor from checking the caller) skips the door too: a broken node
rem never lets a locked caller in.
cd \BBS\NODE1
if exist KESTOR.USR del KESTOR.USR
KESTOR.COM KESTOR.CFG
if errorlevel 1 goto locked
if exist KESTOR.USR goto locked
REALDOOR.EXE DOOR.SYS
:locked
cd \BBS
