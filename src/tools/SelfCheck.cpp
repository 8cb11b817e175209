// Small self-check of the engine's foundation, run until the service exists.

#include "platform/win32/Clock.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

#include <cstdio>

// Prints the counter frequency, temporary folder and UTF-8 round trip for reading; only the round
// trip decides the exit status.
int main()
{
    int64_t frequency = 0;
    QueryPerformanceFrequency(&frequency);
    // The literal is split before the e, a hex digit that the escape \x9F would otherwise take in.
    const std::string roundTrip = stdWideToUtf8(utf8ToStdWide("Gr\xC3\xBC\xC3\x9F" "e"));
    std::printf("telvora self-check\n");
    std::printf("  counter frequency: %lld Hz\n", static_cast<long long>(frequency));
    std::printf("  temporary folder:  %s\n", knownFolderPath(KnownFolder::Temp).c_str());
    std::printf("  UTF-8 round trip:  %s\n", roundTrip.c_str());
    return roundTrip == "Gr\xC3\xBC\xC3\x9F" "e" ? 0 : 1;
}
