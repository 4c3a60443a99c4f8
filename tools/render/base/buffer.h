#pragma once

#include <memory>
#include <utility>
#include <vector>

// An allocator whose vectors leave new elements as they find them: for buffers that are written
// whole before they are read, which zero-filling first would only slow down.
template <typename T> struct UninitialisedAllocator : std::allocator<T> {
    template <typename U> struct rebind { using other = UninitialisedAllocator<U>; };
    UninitialisedAllocator() = default;
    template <typename U> UninitialisedAllocator(const UninitialisedAllocator<U> &) {}
    template <typename U> void construct(U *place) { ::new (static_cast<void *>(place)) U; }
    template <typename U, typename... Arguments>
    void construct(U *place, Arguments &&...arguments) {
        ::new (static_cast<void *>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

// A buffer of T written whole before it is read.
template <typename T> using Buffer = std::vector<T, UninitialisedAllocator<T>>;
