#pragma once

// The host calls plug-in functions and its own services with the C default convention. On
// 32-bit x86 that is cdecl and is spelled out so a compiler flag such as -mrtd cannot change
// it; elsewhere there is only one convention and the attribute would be an error.
#if defined(__i386__)
#define HOST_CALL __attribute__((cdecl))
#else
#define HOST_CALL
#endif

#include <cstddef>

namespace host {

// Offset of the n-th member of a record made only of pointer-sized members.
constexpr std::size_t SlotOffset(std::size_t n) {
    return n * sizeof(void *);
}

// The records hold pointers, 32-bit integers and doubles, and never a long, whose size is the
// one thing the targets disagree on: 4 bytes on 32-bit Windows and Linux and on 64-bit Windows
// (LLP64), 8 on 64-bit Linux (LP64). The layouts pinned beside each record hold on all four.
static_assert(sizeof(int) == 4 && sizeof(double) == 8, "host records: int and double");
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "host records: 32 or 64-bit pointers");
#if defined(_WIN64)
static_assert(sizeof(long) == 4 && sizeof(void *) == 8, "64-bit Windows is LLP64");
#elif defined(__x86_64__)
static_assert(sizeof(long) == 8, "64-bit Linux is LP64");
#endif

} // namespace host
