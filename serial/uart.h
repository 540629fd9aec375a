// The serial port's interface under the name it had before the drivers
// moved beside it; new code includes serial/port.h.
#pragma once

#include "serial/port.h"
