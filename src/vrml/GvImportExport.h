#pragma once

// The IMPORT and EXPORT statements of X3D: a GvImport stands for a node exported by an Inline's world and
// is registered under its local name, so that USE and ROUTE reach it; a GvExport names a node of this
// world for the worlds that inline it. Both answer the field table of the node they stand for, and
// reach that node's fields through it.

#include <cstdint>
#include <vector>

#include "base/GAtom.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"

class GvParser;
class GvScene;
class GvTextParser;

class GvImport : public GvNode {
    RT_DECLARE_TYPE(GvImport);

    static GvFieldTable* fieldTable;
    static int32_t firstInstance;
    static void destroyFieldTable();

    GvImport();
    GvImport(GAtom inlineName, GAtom exportedName, GAtom localName);
    ~GvImport() override;

    // The imported node's table and fields while it is known, else none.
    GvFieldTable* getFieldTable() const override;
    GvFieldTable* getInterfaceTable() const override;
    GvField* getField(int32_t index) const override;
    // Lets go of the imported node only; its fields are not this node's to empty.
    bool disposeChildren() override;

    GvNode* standsFor() const { return importedNode.getValue(); }

    // A ROUTE read while the Inline's content was not there yet, kept by event names.
    struct PendingRoute {
        GvNodeHandle other;
        GAtom importEvent;
        GAtom otherEvent;
        bool importIsSource = true;
    };

    GAtom inlineDefName;
    GAtom exportedName;
    GAtom localName;
    GvSFNode importedNode;
    GvNodeHandle inlineNode;
    std::vector<PendingRoute> pendingRoutes;
};

class GvExport : public GvNode {
    RT_DECLARE_TYPE(GvExport);

    static GvFieldTable* fieldTable;
    static int32_t firstInstance;
    static void destroyFieldTable();

    GvExport();
    GvExport(GAtom localName, GAtom exportedName);

    GvFieldTable* getFieldTable() const override;
    GvFieldTable* getInterfaceTable() const override;
    GvField* getField(int32_t index) const override;
    bool disposeChildren() override;

    GvNode* standsFor() const { return exportedNode.getValue(); }

    GAtom localDefName;
    GAtom exportedName;
    GvSFNode exportedNode;
};

// The node an IMPORT or EXPORT node stands for (null while unknown); any other node itself.
GvNode* gvRouteEndNode(GvNode* node);

// A ROUTE with an end that is an IMPORT whose Inline has not delivered yet is kept on the IMPORT by its
// event names until it does. Whether it was kept.
bool gvKeepImportRoute(GvNode* source, GAtom sourceEvent, GvNode* target, GAtom targetEvent);

// The statements, after their keyword. Syntax errors are reported at level 4 and end the statement with
// false; undefined names are reported at level 10 and the statement is still recorded.
bool readImport(GvTextParser& parser);
bool readExport(GvTextParser& parser);
bool bindImport(GvParser& parser, GAtom inlineName, GAtom exportedName, GAtom localName);
bool bindExport(GvParser& parser, GAtom localName, GAtom exportedName);
// After inlineNode's content (inlineWorld) was read: the IMPORTs of importer naming it take the nodes it
// exports, and the routes kept for them are added to importer; then the IMPORTs of PROTO instances
// waiting for inlineWorld, whose routes are connected without a list. The number of IMPORTs filled.
int32_t gvResolveImports(GvScene* importer, const GvNode& inlineNode, GvScene& inlineWorld);
// An IMPORT of a PROTO instance names its copy of the Inline and waits for that Inline's content.
void gvAwaitInline(GvImport& import, GvNode* inlineNode);

