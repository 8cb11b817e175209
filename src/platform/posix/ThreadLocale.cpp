#include "platform/posix/ThreadLocale.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>

namespace {

// The conventions that matter to conversions, read from the thread's current locale.
bool numericIsC()
{
    const char* radix = nl_langinfo(RADIXCHAR);
    const char* grouping = nl_langinfo(THOUSEP);
    return radix && std::strcmp(radix, ".") == 0 && grouping && grouping[0] == 0;
}

}

bool switchThreadNumericLocaleToC(ThreadLocaleSwitch& state)
{
    state = {};
    if (numericIsC())
        return false;
    locale_t current = uselocale(locale_t(nullptr));
    locale_t copy = duplocale(current);
    if (!copy)
        return false;
    locale_t numericC = newlocale(LC_NUMERIC_MASK, "C", copy);
    if (!numericC) {
        freelocale(copy);
        return false;
    }
    uselocale(numericC);
    state.previous = static_cast<void*>(current);
    state.installed = static_cast<void*>(numericC);
    return true;
}

void restoreThreadLocale(ThreadLocaleSwitch& state)
{
    if (!state.installed)
        return;
    uselocale(static_cast<locale_t>(state.previous));
    freelocale(static_cast<locale_t>(state.installed));
    state = {};
}
