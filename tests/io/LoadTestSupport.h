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

#include "FolderTestSupport.h"

namespace loadtest {

inline GString wide(const std::filesystem::path& path) { return stringFromUtf8(path.string()); }

class LoadFolderTest : public testing::Test {
protected:
    // The folder is /tmp/prefix-XXXXXX.
    explicit LoadFolderTest(const char* prefix) : prefix_(prefix) {}

    void SetUp() override
    {
        std::string pattern = std::string("/tmp/") + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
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
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path write(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path root_;

private:
    static constexpr const char* kVariables[] = {"TMPDIR", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_DATA_HOME"};
    const char* prefix_;
    foldertest::SavedEnvironment environment_;
};

}  // namespace loadtest
