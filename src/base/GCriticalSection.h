#pragma once

// A critical section that initialises itself on first entry, so process-wide tables can keep their lock in
// a plain global with no start-up ordering concerns. The constructor is constexpr: a global instance is
// constant-initialised and usable from any static initialiser. Re-entrant, like the Win32 lock it wraps.

#include <atomic>
#include <cstdint>

#include "platform/win32/CriticalSection.h"

class GCriticalSection {
public:
    constexpr GCriticalSection() noexcept = default;
    ~GCriticalSection();

    GCriticalSection(const GCriticalSection&) = delete;
    GCriticalSection& operator=(const GCriticalSection&) = delete;

    // Initialises the lock exactly once (also when several threads arrive first together), then enters.
    void enter();
    bool tryEnter();
    void leave() { LeaveCriticalSection(&cs_); }

    bool isInitialized() const { return initialized_.load(std::memory_order_acquire) == kReady; }
    CRITICAL_SECTION* native() { return &cs_; }

private:
    static constexpr int32_t kUninitialized = 0;
    static constexpr int32_t kInitializing = 1;
    static constexpr int32_t kReady = 2;

    void ensureInitialized();

    CRITICAL_SECTION cs_;
    std::atomic<int32_t> initialized_{kUninitialized};
};

// Holds a GCriticalSection for the lifetime of a scope.
class GCriticalSectionLock {
public:
    explicit GCriticalSectionLock(GCriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~GCriticalSectionLock() { cs_.leave(); }

    GCriticalSectionLock(const GCriticalSectionLock&) = delete;
    GCriticalSectionLock& operator=(const GCriticalSectionLock&) = delete;

private:
    GCriticalSection& cs_;
};
