#pragma once

// Closes a C stream when its holder goes: std::unique_ptr<std::FILE, GFileCloser>.

#include <cstdio>

struct GFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
