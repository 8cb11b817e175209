#pragma once
// Runs telvora-render, which the build puts beside the test binary, as a separate process; and reads colours
// off the frame it writes.

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/JpegDecode.h"

namespace rendertool {

struct Run {
    int status = -1;
    std::string output;
};

// A shell command; its standard error joins its output.
inline Run runCommand(std::string command)
{
    command += " 2>&1";
    Run result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        result.output.append(chunk, got);
    const int raw = pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// The arguments go to the tool (telvora-render unless named) in single quotes.
inline Run run(const std::vector<std::string>& arguments, const std::string& name = "telvora-render")
{
    std::error_code error;
    const std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / name;
    std::string command = "'" + tool.string() + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    return runCommand(std::move(command));
}

struct Colour {
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
};

// The mean colour of the (2 * radius + 1)^2 pixels around (x, y), clipped to the frame.
inline Colour meanAround(const jpegtest::Image& image, int32_t x, int32_t y, int32_t radius = 2)
{
    int64_t sum[3] = {0, 0, 0};
    int64_t count = 0;
    for (int32_t j = y - radius; j <= y + radius; ++j)
        for (int32_t i = x - radius; i <= x + radius; ++i) {
            if (i < 0 || j < 0 || i >= image.width || j >= image.height)
                continue;
            for (int32_t c = 0; c < 3; ++c)
                sum[c] += image.at(i, j)[c];
            ++count;
        }
    if (count == 0)
        return {};
    return {int32_t(sum[0] / count), int32_t(sum[1] / count), int32_t(sum[2] / count)};
}

// The largest difference of one channel between two colours.
inline int32_t distance(const Colour& a, const Colour& b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

} // namespace rendertool
