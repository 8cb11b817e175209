#pragma once

// Binary X3D export: the export traversal (its actions, options and node path) writes the world as X3D XML
// into a working file beside the target, which end() turns into binary X3D: element and attribute names by
// their vocabulary index, a node's float and integer fields through the X3D array algorithms, other values
// as text. EXTERNPROTO declarations are left out unless "export" names ExternProto; Scripts, sensors and
// PROTOs are written (no static-export rule).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/GIoExportTraversal.h"

class GvScene;

class GXIOTExportTraversal : public GIoExportTraversal {
    RT_DECLARE_TYPE(GXIOTExportTraversal);

    explicit GXIOTExportTraversal(const wchar_t* path);
    ~GXIOTExportTraversal() override;

    // Writes the document head and opens the scene; false when the working file cannot be written (the
    // world is then not traversed).
    bool begin(GvScene& world);
    // Closes the scene and writes the binary file; false when either file could not be written.
    bool end();

    // EXTERNPROTO declarations are left out unless "export" names ExternProto; the rest as the base decides.
    int32_t writeNode(GNode& node) override;

    // A node's number list goes to the binary writer as numbers: the working file holds only its place.
    bool writeAttributeValueAside(GvField& field) override;

    // A number list set aside, floats or ints.
    struct NumberList {
        bool ints = false;
        std::vector<float> floats;
        std::vector<int32_t> integers;
    };

    // The node classes' field types, as the transcoder reads them.
    struct Kinds;

private:
    std::wstring target_;
    std::vector<NumberList> lists_;
    std::wstring working_;
    std::unique_ptr<Kinds> kinds_;
};
