#pragma once

// The exporter of OBJ and STL meshes, as the save entry uses it. Until its writer is built in it answers
// failure, so a save to these formats reports it.

#include <cstdint>

#include "base/GString.h"
#include "io/GFileType.h"

class GvScene;

class GMeshExport {
public:
    static constexpr int32_t kObj = fileTypeCode(GFileType::Obj);
    static constexpr int32_t kStl = fileTypeCode(GFileType::Stl);

    explicit GMeshExport(const wchar_t* path);
    ~GMeshExport();
    GMeshExport(const GMeshExport&) = delete;
    GMeshExport& operator=(const GMeshExport&) = delete;

    void setFormat(int32_t format) { format_ = format; }
    // Negative on failure.
    int32_t exportScene(GvScene& world);

private:
    GString path_;
    int32_t format_ = kObj;
};
