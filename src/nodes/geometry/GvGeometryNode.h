#pragma once

// The base of renderable geometry: a shell built from the node's fields on first use, kept until a field
// changes and used by every traversal. A plain GvGeometryNode wraps a shell that someone else built.

#include <array>
#include <cstdint>

#include "base/GPoint.h"
#include "nodes/geometry/IShell71.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvBudgetCharge.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"

class BBox;
class GShell;
class GglRenderTraversal;

class GvGeometryNode : public GvChildNode, public IShell71 {
    RT_DECLARE_TYPE(GvGeometryNode);
    GV_DECLARE_FIELD_TABLE();

    // Render result of a shape handed to the transparency queue.
    static constexpr int32_t kQueuedTransparent = -3;

    GvGeometryNode();
    ~GvGeometryNode() override;

    int32_t doBuildShell(GTraversal& traversal) override;
    // Drops the shell; it is rebuilt on next use.
    int32_t doAction(GTraversal& traversal) override;
    // Load-inlines hook: builds a missing shell in the preloading pass.
    int32_t doEvents(GTraversal& traversal) override;
    // Picks the shell's faces with the traversal's ray, under a path link of its own.
    int32_t doRaySelect(GTraversal& traversal) override;
    int32_t doRender(GTraversal& traversal) override;
    int32_t doBBox(GTraversal& traversal) override;
    int32_t doGeometry(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    bool getBBox(BBox& box) override;
    int32_t fieldChanged(GvField* field) override;
    GvNode* asType(RTType type, bool convert) override;

    // Builds the class's shell from its fields and installs it with setShell; the base builds nothing.
    virtual int32_t buildShell(GTraversal& traversal);
    virtual bool isOutside(const Point3<float>& point);
    virtual bool isPlanar();
    virtual bool isSolid();
    virtual bool isPrimitiveShell();
    virtual bool isCcw();
    int32_t getTransparentQuality() const { return useTransparentQuality.getValue(); }
    // Hands the shape to the render traversal's transparency queue when it is drawn transparent;
    // true when queued (the render then answers kQueuedTransparent).
    bool queueIfTransparent(GglRenderTraversal& render, GShell& shell);
    // The same for geometry drawn without a shell, with the box it is sorted by.
    bool queueIfTransparent(GglRenderTraversal& render, const BBox& box);

    // Shell access for embedding applications.
    HRESULT createShell(int32_t flag, int16_t* exists) override;
    HRESULT hasShell(int16_t* exists) override;
    HRESULT triangulate() override;
    HRESULT getFaceListLength(int32_t* length) override;
    HRESULT getFaceCount(int32_t* count) override;
    HRESULT getVertexCount(int32_t* count) override;
    HRESULT getVertexFormat(int32_t* format) override;
    HRESULT getFaceListEntry(int32_t index, int32_t* value) override;
    HRESULT getFaceList(int32_t first, int32_t count, int32_t* destination) override;
    HRESULT getVertex(int32_t index, GShellVertex* vertex) override;
    HRESULT getVertices(int32_t first, int32_t count, GShellVertex* destination) override;
    HRESULT interpolateVertex(const GShellVertex* a, float weightA, const GShellVertex* b, float weightB,
                              GShellVertex* out) override;

    // The handler of an index eventIn (set_coordIndex …): Node's index list takes the event's value.
    template <class Node, GvMFInt32 Node::*list>
    int32_t setIndexList(GvField* value)
    {
        return takeIndexList(static_cast<Node*>(this)->*list, value);
    }
    // Adds to table the index eventIns of the lists given as &Node::list, named by names, with in-codes
    // 0, 1, … in order.
    template <auto... lists>
    static void addIndexListEvents(GvFieldTableBuilder& table,
                                   const std::array<const wchar_t*, sizeof...(lists)>& names)
    {
        int32_t code = 0;
        ((table.addEventIn(names[code], GvMFInt32::rtTypeInfo, GvFieldTypeId::MFInt32, indexListEvent<lists>(), 0,
                           code),
          ++code),
         ...);
    }

    GShell* getShell() const;
    // Takes a reference on shell (null drops the cached one) and charges its arrays to the world's memory
    // budget; past the budget an empty shell stands in, until a field changes.
    void setShell(GShell* shell);
    // The same for a shell that fills its arrays later (a NURBS grid evaluated as it is drawn): bytes, what
    // it will hold, is charged before it grows.
    void setShell(GShell* shell, int64_t bytes);
    // False, with an empty shell installed and the refusal reported, when a shell of about bytes does not
    // fit the world's budget: a build whose size is known up front asks before it allocates.
    bool admitShell(int64_t bytes);
    bool readBody(GvTextParser& parser) override;

    GvSFBool solid;
    GvSFInt32 useTransparentQuality;
    // Shapes that replace this geometry when its shell was split by face colour; never a field.
    GvMFNode faceColorShapes;

protected:
    // An index eventIn's value copied into target; 1.
    virtual int32_t takeIndexList(GvMFInt32& target, GvField* value);
    // Classes that charge their shells themselves (Text, through its glyph cache) answer false.
    virtual bool chargesShell() const { return true; }
    // The line the node was read at; -1 for nodes a script or a PROTO copy made.
    int32_t sourceLine_ = -1;

private:
    template <class Node, class Field>
    static Node classOfMember(Field Node::*);
    // setIndexList as a field table's handler, for an index list given as &Node::list.
    template <auto list>
    static GvEventHandler indexListEvent()
    {
        using Node = decltype(classOfMember(list));
        return static_cast<GvEventHandler>(&GvGeometryNode::setIndexList<Node, list>);
    }
    // An empty shell for a refused one, so the refused build is not tried again each frame.
    void installEmptyShell();

    GvNodeHandle shell_;
    GvBudgetCharge worldCharge_;
};
