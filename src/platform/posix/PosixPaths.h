#pragma once
// Process paths the file side needs beyond std::filesystem: exclusive creation of uniquely named files
// and the program's own location. Paths are UTF-8.

#include <string>

// Creates a new, empty file "<folder>/<prefix>XXXXXX" (the X's made unique) exclusively, so that no
// existing file or link is ever reused; path receives its name. False when the system refuses.
bool createUniqueFile(const std::string& folder, const std::string& prefix, std::string& path);

// The folder of the running program's file, ending with '/'; empty when it cannot be found.
std::string executableDirectory();
