// The sysop's DOS shell (Alt+D): the command interpreter runs while the
// caller waits, and the door comes back as it was.
#pragma once

void DropToDos();
