/*
 * Writes one small settings file after another and reads each with readFile, which must either
 * accept it or fail with a message that names the file and the wrong setting. The rows cover range
 * ends, zero, negative numbers, exponents, words and nan.
 */
#include "server/ServiceSettings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TempFolder.h"

namespace {

// A settings file the service would start with, or the line naming what is wrong in it.
struct Case {
    const char* text;
    // Compared as a part of the message, so a row may stop before the range's upper end.
    const char* named;  // empty when the file is valid
};

TEST(ServiceSettings, EveryNumberIsCheckedAgainstItsRangeAtStart)
{
    testsupport::TempFolder folder{"telvora-settings"};
    const std::string path = folder.path() + "/service.properties";
    const Case cases[] = {
        {"Service.workerMemoryLimit = 0\n", ""},
        {"Service.workerMemoryLimit = 1073741824\nBrowser.memoryLimit = 1048576\n", ""},
        {"Browser.maxParticles = 40\nBrowser.maxPhysicsBodies = 8192\nScript.timeLimit = 0.5\n", ""},
        {"Service.workerMemoryLimit = 1\n", "Service.workerMemoryLimit is not 0 (no bound) or a number from 536870912"},
        {"Browser.memoryLimit = -1\n", "Browser.memoryLimit is \"-1\", not a whole number from 1048576 to"},
        {"Browser.memoryLimit = 0\n", "Browser.memoryLimit is \"0\""},
        {"Browser.memoryLimit = 1e30\n", "Browser.memoryLimit is \"1e30\""},
        {"Browser.memoryLimit = abc\n", "Browser.memoryLimit is \"abc\""},
        {"Browser.maxParticles = -1\n", "Browser.maxParticles is \"-1\", not a whole number from 1 to 100000000"},
        {"Browser.maxPhysicsBodies = 100000\n", "Browser.maxPhysicsBodies is \"100000\""},
        {"Browser.maxWorldFiles = 0\n", "Browser.maxWorldFiles is \"0\""},
        {"Script.timeLimit = nan\n", "Script.timeLimit is \"nan\", not a number from 0 to 86400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // readFile opens it; opening also empties the file of the previous row.
        std::ofstream(path) << c.text;
        // Fresh for each row, so no value read earlier carries over.
        ServiceSettings settings;
        std::string error;
        const bool valid = settings.readFile(path, error);
        EXPECT_EQ(valid, std::string(c.named).empty()) << error;
        if (!valid) {
            // Searching backwards from position 0 can match nowhere but the start, which makes
            // this a prefix test.
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.named), std::string::npos) << error;
        }
    }
}

}  // namespace
