// Sixteen bytes looked at as one: compared at once, and the comparison's
// result read as one bit a byte, with the processor's vector instructions
// (SSE2). Where the compiler has none, as for KESTOR.COM, nothing here is
// defined and the code that would use it goes a byte or a word at a time.
#pragma once

#include <stdint.h>

#if defined(__SSE2__)

typedef unsigned char ByteBlock __attribute__((vector_size(16)));
// A comparison of blocks: each byte all ones where it held, else zero.
typedef signed char BlockMarks __attribute__((vector_size(16)));

constexpr uint8_t kBlockBytes = 16;

inline ByteBlock LoadBlock(const uint8_t* at) {
    ByteBlock block;
    __builtin_memcpy(&block, at, sizeof block);
    return block;
}

// One bit for each byte of marks, the first byte's lowest.
inline unsigned BlockBits(BlockMarks marks) {
    typedef char Bytes __attribute__((vector_size(16)));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(reinterpret_cast<Bytes>(marks)));
}

#endif
