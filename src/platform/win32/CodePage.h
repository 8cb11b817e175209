#pragma once
// Code-page conversions shaped after the Win32 calls. A wide unit holds one code point.
// The ANSI code page of this platform is UTF-8.

#include <string>
#include <string_view>

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_WINDOWS_1252 = 1252;
constexpr unsigned CP_LATIN1 = 28591;
constexpr unsigned CP_UTF8 = 65001;

// srcLen -1: the text up to and including its terminator. dstLen 0: answers the needed count.
// Answers the number of units written (or needed), 0 on failure (unknown code page, short buffer).
int MultiByteToWideChar(unsigned codePage, const char* src, int srcLen, wchar_t* dst, int dstLen);
int WideCharToMultiByte(unsigned codePage, const wchar_t* src, int srcLen, char* dst, int dstLen);

// Invalid UTF-8 becomes U+FFFD; unmappable wide units become '?' in single-byte code pages.
std::wstring codePageToWide(unsigned codePage, std::string_view text);
// A high and low surrogate pair in consecutive units (text from 16-bit sources) becomes one
// code point; a lone surrogate becomes U+FFFD.
std::string wideToCodePage(unsigned codePage, std::wstring_view text);

inline std::wstring utf8ToStdWide(std::string_view text) { return codePageToWide(CP_UTF8, text); }
inline std::string stdWideToUtf8(std::wstring_view text) { return wideToCodePage(CP_UTF8, text); }
