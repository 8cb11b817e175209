#pragma once

#include "platform/posix/ThreadLocale.h"

// Switches the calling thread's numeric locale to "C" for the guard's lifetime, so that numbers are
// formatted and parsed with a '.' decimal point. Only this thread is affected: other sessions keep
// converting in their own locale meanwhile. Nothing changes when the thread's numbers already follow "C".
class GNumericLocaleGuard {
public:
    GNumericLocaleGuard() { switchThreadNumericLocaleToC(switch_); }
    ~GNumericLocaleGuard() { restoreThreadLocale(switch_); }

    GNumericLocaleGuard(const GNumericLocaleGuard&) = delete;
    GNumericLocaleGuard& operator=(const GNumericLocaleGuard&) = delete;

    bool switched() const { return switch_.installed != nullptr; }

private:
    ThreadLocaleSwitch switch_;
};
