#pragma once

#include <cstdint>

// The times and size of one file on disk.
class GFileInfo {
public:
    // The later of the last-write and the creation time.
    int64_t latestTime() const { return lastWriteTime > creationTime ? lastWriteTime : creationTime; }

    // Microseconds since 1970; 0 until known.
    int64_t creationTime = 0;
    int64_t lastWriteTime = 0;
    // Bytes.
    int64_t size = 0;
};

// Opens the file for reading; when that works, fills info's times and size (info may be null) and
// answers true.
bool getFileInfo(const wchar_t* path, GFileInfo* info = nullptr);
