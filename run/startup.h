// Start-up and shutdown of the door layer.
#pragma once

// Runs once before the door program: multitasker, configuration and drop
// file, serial port, start time, local window and status line. May end the
// program with a message.
void DoorStartup();
// The exit procedure: the caller's holds ended, colour reset, port closed
// (DTR stays on), status rows cleared. Runs once on every end after start-up registered it.
void DoorShutdown();
