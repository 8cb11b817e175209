#include "base/GCriticalSection.h"

#include <thread>

GCriticalSection::~GCriticalSection()
{
    if (initialized_.load(std::memory_order_acquire) == kReady) {
        DeleteCriticalSection(&cs_);
    }
}

void GCriticalSection::ensureInitialized()
{
    int32_t state = initialized_.load(std::memory_order_acquire);
    if (state == kReady) {
        return;
    }
    // The first thread initialises; any thread arriving meanwhile waits until the lock is usable.
    state = kUninitialized;
    if (initialized_.compare_exchange_strong(state, kInitializing, std::memory_order_acq_rel)) {
        InitializeCriticalSection(&cs_);
        initialized_.store(kReady, std::memory_order_release);
        return;
    }
    while (initialized_.load(std::memory_order_acquire) != kReady) {
        std::this_thread::yield();
    }
}

void GCriticalSection::enter()
{
    ensureInitialized();
    EnterCriticalSection(&cs_);
}

bool GCriticalSection::tryEnter()
{
    ensureInitialized();
    return TryEnterCriticalSection(&cs_);
}
