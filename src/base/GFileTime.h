#pragma once

#include <cstdint>

#include "platform/win32/Clock.h"

// Microseconds since 1970 of a Windows file time (100-ns intervals since 1601).
int64_t timestampFromFileTime(const FILETIME& fileTime);
