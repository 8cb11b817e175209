#pragma once

// The developer trace: printf-style lines appended to a per-user log file, but only while that file
// exists. Creating the file switches tracing on for every process of the user; deleting it switches it
// off. The file is $XDG_STATE_HOME/qwtelvora-log.txt (~/.local/state/qwtelvora-log.txt by default);
// it must be a regular file of the user, never a symbolic link.
//
// A format that begins with exactly ">>>" indents the following lines of the thread by one level; one
// that begins with exactly "<<<" ends a level. Each line reads
//   <process id>-<thread id> <seconds since the previous line of the process> <indent><message>

#include <cstdarg>
#include <string>

// printf conventions: %s takes a narrow (UTF-8) text and %S a wide one. Never fails visibly.
void traceLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void traceLogV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Tracing can be switched off for the process even while the file exists; it starts on.
void setTraceEnabled(bool enabled);
bool isTraceEnabled();

// The log file's path. Setting an empty path returns to the default; tests point it elsewhere.
std::string traceLogPath();
void setTraceLogPath(const std::string& path);
