// The run-time support that g++ may call on its own: the memory functions
// for block copies and clears, the hooks of static objects and virtual
// functions, and 64-bit division. Nothing of it is a standard library.
//
// The memory functions are string instructions in our segment (DS = ES) or
// loops the compiler is told not to turn back into calls to themselves.
#include <stddef.h>
#include <stdint.h>

#include "platform/program.h"

#define NO_LIBRARY_CALLS __attribute__((optimize("no-tree-loop-distribute-patterns")))

namespace {
// The run-time error of a call to a pure virtual function.
constexpr uint8_t kPureVirtualCall = 211;
}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    void* d = to;
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) {
    void* d = to;
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

// Copies from the end, with the direction flag set for that one move, when
// the target lies above an overlapping source.
void* memmove(void* to, const void* from, size_t n) {
    if (n == 0 || to == from) return to;
    const char* s = static_cast<const char*>(from);
    char* d = static_cast<char*>(to);
    if (d > s && d < s + n) {
        s += n - 1;
        d += n - 1;
        asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld"
                     : "+D"(d), "+S"(s), "+c"(n)
                     :
                     : "memory");
    } else {
        asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    }
    return to;
}

NO_LIBRARY_CALLS int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return 0;
}

NO_LIBRARY_CALLS size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Destructors of static objects never run: the program ends by PlatformExit.
void* __dso_handle = nullptr;

int __cxa_atexit(void (*)(void*), void*, void*) {
    return 0;
}

void __cxa_pure_virtual() {
    RunError(kPureVirtualCall);
}

// 64-bit division by shift and subtract: the 386 divides 32 bits at most.
// Division by zero is the run-time error of the divide instruction.
static uint64_t DivideUnsigned(uint64_t n, uint64_t d, uint64_t* remainder) {
    if (d == 0) RunError(RunErrorNumber::kDivideByZero);
    uint64_t q = 0;
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = r << 1 | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = r;
    return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) {
    return DivideUnsigned(n, d, nullptr);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r;
    DivideUnsigned(n, d, &r);
    return r;
}

int64_t __divdi3(int64_t n, int64_t d) {
    uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t q = DivideUnsigned(un, ud, nullptr);
    return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t un = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t ud = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t r;
    DivideUnsigned(un, ud, &r);
    return static_cast<int64_t>(n < 0 ? 0 - r : r);
}

}  // extern "C"

// Deleting destructors of classes with virtual destructors name these;
// nothing is ever allocated, so nothing is freed.
void operator delete(void*) noexcept {}
void operator delete(void*, size_t) noexcept {}
