#include "platform/win32/LastError.h"

namespace {

// Per thread, as Win32 keeps it.
thread_local uint32_t tLastError = 0;

}  // namespace

uint32_t GetLastError()
{
    return tLastError;
}

void SetLastError(uint32_t code)
{
    tLastError = code;
}
