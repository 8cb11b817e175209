#pragma once
// Per-thread locale switching (POSIX uselocale): number conversions change only the calling thread's
// locale, never the process's, which the other sessions' threads share.

// What a switch installed and what it replaced; opaque to callers.
struct ThreadLocaleSwitch {
    void* previous = nullptr;
    void* installed = nullptr;
};

// When the calling thread's numeric conventions differ from "C" (a '.' decimal point, no digit
// grouping), makes the thread use a copy of its current locale with LC_NUMERIC "C", keeping the other
// categories. Answers whether it switched; nothing changes when it did not.
bool switchThreadNumericLocaleToC(ThreadLocaleSwitch& state);

// Undoes a switch: the thread's previous locale again, and the installed copy freed. Does nothing for a
// state that holds no switch.
void restoreThreadLocale(ThreadLocaleSwitch& state);
