/*
 * Codes zero bytes as counted runs and back, so that two zeros in a row can mark a frame end.
 * Other bytes pass unchanged.
 */
#include "net/CFrameEscaping.h"

#include <cstring>

size_t escapeZeroRuns(const uint8_t* bytes, size_t count, uint8_t* out)
{
    size_t written = 0;
    uint8_t run = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte == 0) {
            if (run == 0)
                out[written++] = 0;
            // A longer run is split: 40 zeros become 00 1F 00 09.
            if (++run == 31) {
                out[written++] = run;
                run = 0;
            }
            continue;
        }
        if (run != 0) {
            out[written++] = run;
            run = 0;
        }
        out[written++] = byte;
    }
    if (run != 0)
        out[written++] = run;
    return written;
}

CUnescapeResult unescapeZeroRuns(const uint8_t* frame, size_t count, uint8_t* out, size_t room, size_t& written)
{
    written = 0;
    for (size_t i = 0; i < count; ++i) {
        if (frame[i] != 0) {
            if (written == room)
                return CUnescapeResult::MessageTooLong;
            out[written++] = frame[i];
            continue;
        }
        // A zero as the last byte has no length after it and counts as an empty run.
        const uint8_t run = i + 1 < count ? frame[++i] : 0;
        if (run > 31)
            return CUnescapeResult::RunTooLong;
        if (run == 0)
            return CUnescapeResult::EmptyRun;
        // written never exceeds room, so the subtraction cannot wrap.
        if (run > room - written)
            return CUnescapeResult::MessageTooLong;
        std::memset(out + written, 0, run);
        written += run;
    }
    return CUnescapeResult::Done;
}
