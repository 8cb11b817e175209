#pragma once
// File times and attributes shaped after the Win32 file calls, over stat and extended attributes.
//
// POSIX file systems keep no settable creation time. The engine's one store for it is the extended
// attribute "user.telvora.ctime" of the file itself: a FILETIME as 8 bytes, little endian. Everything
// that sets or reads a creation time goes through the functions below. Last-access and last-write times
// are the file's own. Paths are UTF-8.

#include <cstdint>

#include "platform/win32/Clock.h"

inline constexpr char kCreationTimeAttribute[] = "user.telvora.ctime";

// The stored creation time. False when none is stored (never set, or the file system keeps no
// attributes) or the file cannot be reached.
bool readCreationTimeAttribute(const char* path, FILETIME* time);
bool readCreationTimeAttribute(int fd, FILETIME* time);

// Stores a creation time. False when the file system refuses the attribute (error, when given, receives
// the Win32 code); the file then keeps the times it has.
bool writeCreationTimeAttribute(const char* path, const FILETIME& time, uint32_t* error = nullptr);
bool writeCreationTimeAttribute(int fd, const FILETIME& time, uint32_t* error = nullptr);

// Sets the last-access and last-write times; a null time leaves that one as it is.
bool setFileAccessAndWriteTimes(const char* path, const FILETIME* lastAccess, const FILETIME* lastWrite);
bool setFileAccessAndWriteTimes(int fd, const FILETIME* lastAccess, const FILETIME* lastWrite);

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

struct WIN32_FILE_ATTRIBUTE_DATA {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
};

// Attributes, times and size of a file or folder (links are followed). Files are NORMAL, or READONLY
// when their owner may not write them; nothing here is ever OFFLINE. The creation time is the stored
// one, else the last-write time; creationStored (when given) tells which. On failure error (when given)
// receives the Win32 code.
bool getFileAttributeData(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data, uint32_t* error = nullptr,
                          bool* creationStored = nullptr);
bool getFileAttributeData(int fd, WIN32_FILE_ATTRIBUTE_DATA* data, uint32_t* error = nullptr,
                          bool* creationStored = nullptr);

// Opens an existing file for reading and writing (for setting its times); -1 on failure, with error
// (when given) receiving the Win32 code. The caller closes it with closeFileDescriptor.
int openExistingForUpdate(const char* path, uint32_t* error = nullptr);
void closeFileDescriptor(int fd);

// Move methods of setFilePosition.
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_CURRENT = 1;
constexpr uint32_t FILE_END = 2;

// Moves a file descriptor's position (SetFilePointerEx's shape); newPosition may be null.
bool setFilePosition(int fd, int64_t distance, uint32_t moveMethod, int64_t* newPosition);
