#pragma once

// Binary X3D export: an export traversal (its actions, options and node path) set to X3D XML punctuation
// whose output goes through the binary encoder between its begin and end steps. Until the encoder is built
// in, begin fails.

#include "formats/GIoExportTraversal.h"

class GXIOTExportTraversal : public GIoExportTraversal {
    RT_DECLARE_TYPE(GXIOTExportTraversal);

    explicit GXIOTExportTraversal(const wchar_t* path);
    ~GXIOTExportTraversal() override;

    // False when the encoder cannot start; the world is then not traversed.
    bool begin();
    // False when the file could not be completed.
    bool end();
};
