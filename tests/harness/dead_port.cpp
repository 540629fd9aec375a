// A serial port with nothing attached, for the end-to-end tests of the
// Linux program on a terminal line (tty:): preloaded into it (LD_PRELOAD),
// it answers every question for the modem lines with all of them off, no
// carrier, no CTS and no DSR, as a PC's UART shows them with no modem on
// its cable; a pseudo-terminal has no modem lines of its own to show.
// Every other control call goes on to the C library.
#include <asm/ioctls.h>
#include <dlfcn.h>
#include <stdarg.h>

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    if (request == TIOCMGET) {
        *static_cast<int*>(argument) = 0;
        return 0;
    }
    using Ioctl = int (*)(int, unsigned long, void*);
    static const Ioctl next = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}
