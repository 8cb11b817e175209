#pragma once
// The fixture of the loading tests: each test runs in a fresh folder that TMPDIR, HOME and the XDG folders
// point at, with the download cache in its "cache" subfolder and the folder allowed for local files.

#include "io/FileCache.h"
#include "io/GFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/FolderTestSupport.h"
#include "support/TempFolder.h"

namespace loadtest {

inline GString wide(const std::filesystem::path& path) { return stringFromUtf8(path.string()); }

class LoadFolderTest : public testing::Test {
protected:
    // The folder is made in the temporary folder and named prefix-XXXXXX.
    explicit LoadFolderTest(const char* prefix) : folder_(prefix), root_(folder_.path()) {}

    void SetUp() override
    {
        ASSERT_FALSE(root_.empty());
        environment_.save(kVariables);
        for (const char* name : kVariables)
            setenv(name, root_.c_str(), 1);
        std::filesystem::create_directories(root_ / "cache");
        ASSERT_TRUE(FileCache::setCacheFolder(wide(root_ / "cache").text()));
        addAllowedLocalRoot(wide(root_).text());
    }

    void TearDown() override
    {
        resetAllowedLocalRoots();
        environment_.restore();
    }

    std::filesystem::path write(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    testsupport::TempFolder folder_;
    const std::filesystem::path root_;

private:
    static constexpr const char* kVariables[] = {"TMPDIR", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME"};
    foldertest::SavedEnvironment environment_;
};

}  // namespace loadtest
