#pragma once

// Saves a whole scene as one triangle mesh: Wavefront OBJ text or ASCII STL (or, for the VRML97 code, the
// collected shell as VRML text). All geometry is first merged into one shell through the current matrices,
// then written; faces become fans of triangles, and triangles with an index outside the points are left out.

#include <cstdint>

#include "formats/GIoExportTraversal.h"
#include "io/GFileType.h"

class GShell;
class GvScene;

class GMeshExport : public GIoExportTraversal {
    RT_DECLARE_TYPE(GMeshExport);

    static constexpr int32_t kObj = fileTypeCode(GFileType::Obj);
    static constexpr int32_t kStl = fileTypeCode(GFileType::Stl);

    // Opens the output file for writing.
    explicit GMeshExport(const wchar_t* path);
    ~GMeshExport() override;

    // The file type code: kObj, kStl or GioTraversal::kVrml97.
    void setFormat(int32_t format) override;
    // 0, or -1 when no shape was collected, the file is not open, the format is none of the three, or
    // writing failed.
    virtual int32_t exportScene(GvScene& world);

private:
    bool writeObj(GShell& shell);
    bool writeStl(GShell& shell);

    int32_t meshFormat_ = kObj;
};
