#include "tools/ToolArguments.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

bool helpAsked(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

int answerPlainCommandLine(int argc, char** argv, int fewest, int most, const char* usage)
{
    if (helpAsked(argc, argv)) {
        std::fputs(usage, stdout);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            refuseCommandLine(argv[0], std::string("unknown option '") + argv[i] + "'", usage);
            return 2;
        }
    }
    if (argc - 1 < fewest || argc - 1 > most) {
        refuseCommandLine(argv[0], most == 0 ? "takes no arguments" : "wrong number of arguments", usage);
        return 2;
    }
    return -1;
}

void refuseCommandLine(const char* program, const std::string& problem, const char* usage)
{
    const char* slash = std::strrchr(program, '/');
    std::fprintf(stderr, "%s: %s\n", slash != nullptr ? slash + 1 : program, problem.c_str());
    std::fputs(usage, stderr);
}

bool parseFrameSize(const std::string& text, int32_t largestWidth, int32_t largestHeight, int32_t& width,
                    int32_t& height, std::string& problem)
{
    const size_t x = text.find('x');
    int64_t w = 0;
    int64_t h = 0;
    const char* end = text.data() + text.size();
    const auto readSide = [](const char* first, const char* last, int64_t& side) {
        const auto [stop, error] = std::from_chars(first, last, side);
        // A side too long for any number is past the largest too.
        if (error == std::errc::result_out_of_range)
            side = INT64_MAX;
        return error != std::errc::invalid_argument && stop == last;
    };
    if (x == std::string::npos || !readSide(text.data(), text.data() + x, w) ||
        !readSide(text.data() + x + 1, end, h)) {
        problem = "size '" + text + "' is not WIDTHxHEIGHT (e.g. 640x480)";
        return false;
    }
    if (w < 1 || h < 1 || w > largestWidth || h > largestHeight) {
        problem = "size " + text + " refused: sides go from 1 to " + std::to_string(largestWidth) + "x" +
                  std::to_string(largestHeight);
        return false;
    }
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return true;
}

std::string takeWorldArgument(const std::string& argument, std::initializer_list<const char*> valued,
                              std::string& world)
{
    if (world.empty() && !argument.starts_with("-")) {
        world = argument;
        return std::string();
    }
    if (argument.starts_with("-")) {
        const bool known =
            std::any_of(valued.begin(), valued.end(), [&](const char* name) { return argument == name; });
        return known ? argument + " needs a value" : "unknown option '" + argument + "'";
    }
    return "one world only, not '" + argument + "' too";
}

std::string missingWorldOrOut(const std::string& world, const std::string& out)
{
    if (world.empty())
        return "no world given";
    return out.empty() ? "no --out FRAME.jpg given" : std::string();
}
