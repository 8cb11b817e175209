#pragma once

// Thin functions over the message, file and folder calls that the file side, the cache and the
// front end share: each answers a boolean (or a code) and fixes buffer sizes and fallbacks in one place.
//
// Paths given to these functions may use '/' or '\' as separators; paths they produce use '/'.

#include <cstdint>
#include <string>

#include "base/GString.h"
#include "platform/com/ComTypes.h"
#include "platform/win32/FileTimes.h"

// The system text of a Win32 error code (or an HRESULT), without a trailing line break. False, with an
// empty text, for codes the system has no text for and when fromSystem is not set.
bool formatMessageText(uint32_t code, GString& out, bool fromSystem);

// True for an existing file that is neither a folder nor offline.
bool isPlainFile(const wchar_t* path);
// The same; when the attributes cannot be read, error and text (each may be null) receive the system's
// code and message.
bool isPlainFileWithError(const wchar_t* path, uint32_t* error, GString* text);
// Attributes, times and size; on failure the Win32 error code and its text.
bool getFileAttributesWithError(const wchar_t* path, WIN32_FILE_ATTRIBUTE_DATA* data, uint32_t* error,
                                GString* errorText);

// Gives the file the creation time of a timestamp (microseconds since 1970) and the current time as its
// last-access and last-write times. False when the times could not be set; the file then keeps them.
bool setFileCreationTime(const wchar_t* path, int64_t timestamp);

// Append a '/' when the path does not end with a separator. createDirectory: true when the folder was
// created or already exists as a folder. isDirectory: true for an existing folder. Both false for empty.
bool createDirectory(GString& path);
bool isDirectory(GString& path);

// out = root + relative, creating root and every folder of relative on the way (not its last name).
// False when a folder cannot be created, and for a relative path with a ".." component, which would
// leave root.
bool makePathBelow(const wchar_t* root, const wchar_t* relative, GString& out);

// Deletes a file (never a folder).
bool removeFile(const wchar_t* path);
bool getCurrentDirectory(GString& out);
// The temporary folder, ending with '/'.
bool getTempPath(GString& out);

// Flags of getLocalAppDataLowPath.
constexpr uint32_t KF_FLAG_NO_ALIAS = 0x00001000;
constexpr uint32_t KF_FLAG_CREATE = 0x00008000;

// The per-user local application data folder; with KF_FLAG_CREATE it is created when missing, otherwise
// a missing folder fails.
HRESULT getLocalAppDataLowPath(uint32_t flags, GString& out);

// Moves a file descriptor's position (FILE_BEGIN, FILE_CURRENT, FILE_END); newPosition may be null.
bool setFilePointer64(int fd, int64_t distance, uint32_t moveMethod, int64_t* newPosition = nullptr);

namespace gfile {
// The path in the form the file system takes: UTF-8, '\' turned into '/'. Null is the empty path.
std::string nativePath(const wchar_t* path);
inline bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }
}  // namespace gfile
