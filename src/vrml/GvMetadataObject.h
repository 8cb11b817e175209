#pragma once

// The base of the X3D metadata nodes: name/value data carried on other nodes through their "metadata"
// field. The concrete classes live with the core nodes; scene-graph code makes them by type name through
// the node factory.

#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"

class GvMetadataObject : public GvNode {
    RT_DECLARE_TYPE(GvMetadataObject);
    GV_DECLARE_FIELD_TABLE();

    // Takes a metadata node as this node's own "metadata"; refuses others.
    bool addChild(GvNode* child) override;

    GvSFNode metadata;
    GvSFString name;
    GvSFString reference;

protected:
    GvMetadataObject();

    // The three common fields; each class registers them and its "value" in its own table.
    static void addObjectFields(GvFieldTableBuilder& table, GvMetadataObject& node);
};

// A new metadata node of the named type (e.g. "MetadataSet") from the full node factory; null when the
// factories are not made yet or the type is not a metadata node.
GvMetadataObject* gvNewMetadataNode(const wchar_t* typeName);
// Whether the node is of the named metadata class; false for null.
bool gvIsMetadataOfClass(const GvNode* node, const wchar_t* className);
// Adds a MetadataString of that name and single value to the set; false when none could be made.
bool gvAddMetadataString(GvNode& set, const wchar_t* name, const wchar_t* value);
