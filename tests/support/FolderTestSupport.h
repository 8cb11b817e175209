#pragma once
// Fixtures for the tests that touch files and the process-wide folders: each test runs in a fresh
// temporary folder of its own that the home and temporary folders of the environment point into, and the
// environment is put back afterwards.

#include "io/FileCache.h"
#include "io/GFile.h"
#include "platform/win32/CodePage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace foldertest {

// Environment variables as they were when saved; restore sets them back and unsets those that were not set.
class SavedEnvironment {
public:
    void save(std::span<const char* const> names)
    {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
    }

    void restore() const
    {
        for (const Saved& s : saved_) {
            if (s.value)
                setenv(s.name, s.value->c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

private:
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved_;
};

// A fresh folder root_ standing in for the home and temporary folders: HOME is root_/home, with the XDG
// config and data folders below it, and TMPDIR is root_/tmp.
class HomeFolderTest : public testing::Test {
protected:
    // The folder is made in TMPDIR (else /tmp) and named prefix-XXXXXX.
    explicit HomeFolderTest(const char* prefix) : folder_(prefix) {}

    void SetUp() override
    {
        ASSERT_FALSE(folder_.path().empty());
        root_ = std::filesystem::canonical(folder_.path()).string();
        environment_.save(kVariables);
        std::filesystem::create_directories(root_ + "/home");
        std::filesystem::create_directories(root_ + "/tmp");
        setenv("HOME", (root_ + "/home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/home/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/home/data").c_str(), 1);
        setenv("TMPDIR", (root_ + "/tmp").c_str(), 1);
    }

    void TearDown() override { environment_.restore(); }

    std::string root_;

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "TMPDIR"};
    testsupport::TempFolder folder_;
    SavedEnvironment environment_;
};

// A fresh temporary folder base_ that TMPDIR, HOME and the XDG folders point at, with the download cache
// in its "cache" subfolder and no extra allowed roots.
class CacheFolderTest : public testing::Test {
protected:
    // The folder is made in the temporary folder and named prefix-XXXXXX.
    explicit CacheFolderTest(const char* prefix) : folder_(prefix), base_(folder_.path()) {}

    void SetUp() override
    {
        ASSERT_FALSE(base_.empty());
        environment_.save(kVariables);
        for (const char* name : kVariables)
            setenv(name, base_.c_str(), 1);
        FileCache::setStoringEnabled(true);
        ASSERT_TRUE(FileCache::setCacheFolder(wide("cache").c_str()));
        resetAllowedLocalRoots();
    }

    void TearDown() override
    {
        resetAllowedLocalRoots();
        environment_.restore();
    }

    std::string path(const std::string& name) const { return base_ + "/" + name; }
    std::wstring wide(const std::string& name) const { return utf8ToStdWide(path(name)); }
    std::wstring cacheRoot() const { return std::wstring(FileCache::cacheFolder().text()); }

    testsupport::TempFolder folder_;
    const std::string base_;

private:
    static constexpr const char* kVariables[] = {"TMPDIR", "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                 "XDG_STATE_HOME", "XDG_CACHE_HOME"};
    SavedEnvironment environment_;
};

}  // namespace foldertest
