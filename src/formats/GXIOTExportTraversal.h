#pragma once

// Binary X3D export: the export traversal (its actions, options and node path) writes the world as X3D, its
// elements and attributes going straight to the binary writer: names by their vocabulary index, a node's
// float and integer fields through the X3D array algorithms from the fields' storage, other values as text.
// EXTERNPROTO declarations are left out unless "export" names ExternProto; Scripts, sensors and PROTOs are
// written (no static-export rule).

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "formats/GIoExportTraversal.h"

class GvScene;

class GXIOTExportTraversal : public GIoExportTraversal {
    RT_DECLARE_TYPE(GXIOTExportTraversal);

    explicit GXIOTExportTraversal(const wchar_t* path);
    ~GXIOTExportTraversal() override;

    // Opens the file and writes the document head and the scene's start; false when the file cannot be
    // written (the world is then not traversed).
    bool begin(GvScene& world);
    // Closes the scene and writes the binary file; false when it could not be written.
    bool end();

    // EXTERNPROTO declarations are left out unless "export" names ExternProto; the rest as the base decides.
    int32_t writeNode(GNode& node) override;

    // A node's number list goes to the binary writer as numbers, from the field's storage.
    bool writeAttributeValueAside(const wchar_t* name, GvField& field) override;

    // The elements and attributes on their way into the binary writer.
    class Markup;

private:
    GXIOTExportTraversal(const wchar_t* path, std::unique_ptr<Markup> markup);

    std::wstring target_;
    std::unique_ptr<Markup> markup_;
    std::unique_ptr<FILE, int (*)(FILE*)> file_;
};
