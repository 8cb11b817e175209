#pragma once
// The registry calls of Win32 over a small per-user store of our own: the text file
// knownFolderPath(KnownFolder::RoamingAppData) + "/telvora/registry.txt". A key that was never written
// is absent (ERROR_FILE_NOT_FOUND), as on a machine without it. Writes replace the file atomically
// (temporary file and rename) under a lock that also holds between processes; reads see the file as the
// last write left it. Key and value names compare ignoring the case of ASCII letters; '\' separates keys.
//
// The wide unit here is 32 bits: string values hold wchar_t units, and their sizes are in bytes of those.

#include <cstdint>
#include <string>

#include "platform/win32/WinError.h"

struct HKEY__;
using HKEY = HKEY__*;
using LSTATUS = int32_t;
using REGSAM = uint32_t;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t{0x80000002u});
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(uintptr_t{0x80000003u});


constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_QWORD = 11;

// A null or empty sub-key opens the key itself again.
LSTATUS RegOpenKeyExW(HKEY key, const wchar_t* subKey, uint32_t options, REGSAM access, HKEY* result);
LSTATUS RegOpenKeyW(HKEY key, const wchar_t* subKey, HKEY* result);
// Creates the key and every missing key above it; disposition (may be null) tells whether it was new.
LSTATUS RegCreateKeyExW(HKEY key, const wchar_t* subKey, uint32_t reserved, wchar_t* className,
                        uint32_t options, REGSAM access, const void* security, HKEY* result,
                        uint32_t* disposition);
LSTATUS RegCloseKey(HKEY key);

// A null or empty value name is the key's default value. With null data only the size is given; a
// buffer too small gives ERROR_MORE_DATA and the size needed.
LSTATUS RegQueryValueExW(HKEY key, const wchar_t* valueName, uint32_t* reserved, uint32_t* type,
                         uint8_t* data, uint32_t* dataSize);
LSTATUS RegSetValueExW(HKEY key, const wchar_t* valueName, uint32_t reserved, uint32_t type,
                       const uint8_t* data, uint32_t dataSize);
LSTATUS RegDeleteValueW(HKEY key, const wchar_t* valueName);

// Where the store lives for the current environment (UTF-8).
std::string registryStorePath();
