#pragma once

// Hands the pages the allocator holds free back to the system, in every arena.

#include <malloc.h>

// Under AddressSanitizer (and ThreadSanitizer) the sanitizer owns the heap, and glibc's arenas are left
// uninitialised: a first malloc_trim would set them up on this thread, and two sessions ending at once then
// both detach from the main arena when their threads exit, which aborts in glibc.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TELVORA_HEAP_IS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TELVORA_HEAP_IS_SANITIZED 1
#endif

// Whether a process's data segment can be bounded: the sanitizer's shadow memory counts as data, terabytes of
// it.
#ifdef TELVORA_HEAP_IS_SANITIZED
constexpr bool kDataLimitApplies = false;
#else
constexpr bool kDataLimitApplies = true;
#endif

inline void trimHeap()
{
#ifndef TELVORA_HEAP_IS_SANITIZED
    malloc_trim(0);
#endif
}

// The heap of a process that draws frames: the rasteriser frees megabytes of blocks at the end of each frame
// and takes them again in the next, so what is freed stays with the allocator (up to 256 MB at the heap's
// top) instead of going back to the system and being faulted in again every frame, and blocks up to 32 MB
// (the most the allocator takes) come from the heap rather than maps of their own. Sessions that end still
// trim. Called first in main, before any thread.
inline void keepHeapBetweenFrames()
{
#ifndef TELVORA_HEAP_IS_SANITIZED
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}
