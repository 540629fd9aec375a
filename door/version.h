// The door's version, as the denial screen, the Linux program's --version
// and the packages give it.
#pragma once

#define KESTOR_VERSION "1.2"
