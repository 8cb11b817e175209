#pragma once

// The exporters of the mesh and binary X3D formats, as the save entry uses them. Their writers come with
// the further scene formats; until then each answers failure, so a save to these formats reports it.

#include <cstdint>

#include "base/GString.h"
#include "vrml/GioTraversal.h"

class GvScene;

class GMeshExport {
public:
    static constexpr int32_t kObj = 5;
    static constexpr int32_t kStl = 6;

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

// Binary X3D: a writer traversal set to X3D XML punctuation whose output goes through the binary
// encoder between its begin and end steps.
class GXIOTExportTraversal : public GioTraversal {
    RT_DECLARE_TYPE(GXIOTExportTraversal);

    explicit GXIOTExportTraversal(const wchar_t* path);
    ~GXIOTExportTraversal() override;

    // False when the encoder cannot start; the world is then not traversed.
    bool begin();
    // False when the file could not be completed.
    bool end();
};
