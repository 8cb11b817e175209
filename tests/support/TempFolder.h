#pragma once
// A fresh folder of its own in the temporary folder (TMPDIR, else /tmp), removed with all it holds when
// the object goes. mkdtemp picks a name no other process holds, so tests running at the same time, in one
// binary or in several, never share a file.

#include "platform/win32/CodePage.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace testsupport {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "telvora-test")
    {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error)
            base = "/tmp";
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
        else
            ADD_FAILURE() << "no temporary folder made from " << pattern;
    }
    ~TempFolder()
    {
        std::error_code error;
        if (!path_.empty())
            std::filesystem::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when the folder could not be made.
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::wstring wide(const std::string& name) const { return utf8ToStdWide(file(name)); }

private:
    std::string path_;
};

}  // namespace testsupport
