#pragma once

// The shared corpus of real worlds beside the project. A CI run must have it; elsewhere it may be absent.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testsupport {

inline std::filesystem::path corpusFolder()
{
    return std::filesystem::path(TELVORA_TEST_DATA) / ".." / ".." / ".." / "shared" / "corpus";
}

inline bool runningUnderCi()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

// Whether the corpus is there; its absence under CI is also recorded as a failure.
inline bool corpusPresent()
{
    std::error_code error;
    if (std::filesystem::is_directory(corpusFolder(), error))
        return true;
    if (runningUnderCi())
        ADD_FAILURE() << "no corpus at " << corpusFolder() << " and CI is set";
    return false;
}

}  // namespace testsupport

// Ends the test when the corpus is missing: a failure under CI, a skip elsewhere.
#define REQUIRE_CORPUS()                                                                            \
    do {                                                                                            \
        std::error_code corpusError_;                                                               \
        if (!std::filesystem::is_directory(testsupport::corpusFolder(), corpusError_)) {            \
            if (testsupport::runningUnderCi())                                                      \
                FAIL() << "no corpus at " << testsupport::corpusFolder() << " and CI is set";       \
            GTEST_SKIP() << "no corpus at " << testsupport::corpusFolder();                         \
        }                                                                                           \
    } while (false)
