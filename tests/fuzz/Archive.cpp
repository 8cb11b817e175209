// A downloaded archive unpacked for a local copy: gzip bytes (by their magic) through gunzipFile, anything
// else as a zip through unzipToFolder. Nothing may land outside the place it was meant for.
#include "FuzzSupport.h"

#include "io/GArchive.h"
#include "platform/win32/CodePage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    fuzzsupport::check(out.good(), "cannot write", path.string());
}

// Every file the run left in the folder, as its path relative to it.
std::vector<std::string> leftIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        fuzzsupport::check(!it->is_symlink(), "a link was made:", it->path().string());
        names.push_back(it->path().lexically_relative(folder).string());
    }
    return names;
}

}  // namespace

int fuzzArchive(const uint8_t* data, size_t size)
{
    static fuzzsupport::QuietReporter reporter;
    // The work folder sits alone in a folder of its own, where anything that climbed out would show.
    const fs::path outer = fs::path(fuzzsupport::scratchFolder()) / "archive";
    const fs::path root = outer / "work";
    std::error_code error;
    fs::remove_all(root, error);
    fs::create_directories(root, error);
    fuzzsupport::check(!error, "no archive folder", root.string());

    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        writeFile(root / "in.gz", data, size);
        const int result = gunzipFile(utf8ToStdWide((root / "in.gz").string()).c_str(),
                                      utf8ToStdWide((root / "out.wrl").string()).c_str(), &reporter);
        // A failure leaves no partial or temporary file behind.
        for (const std::string& name : leftIn(root))
            fuzzsupport::check(name == "in.gz" || (name == "out.wrl" && result == 0), "gunzip left", name);
    } else {
        writeFile(root / "in.zip", data, size);
        unzipToFolder(utf8ToStdWide((root / "in.zip").string()).c_str(),
                      utf8ToStdWide((root / "out").string()).c_str(), &reporter);
        for (const std::string& name : leftIn(root))
            fuzzsupport::check(name == "in.zip" || fuzzsupport::liesBelow((root / name).string(), (root / "out").string()),
                               "unzip wrote outside its folder:", name);
        for (const fs::directory_entry& entry : fs::directory_iterator(outer, error))
            fuzzsupport::check(entry.path().filename() == "work", "unzip wrote beside its folder:",
                               entry.path().string());
    }
    fs::remove_all(root, error);
    return 0;
}
