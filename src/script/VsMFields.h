#pragma once

// The list wrappers by field type: reading an element, writing one (the list grows to the index first),
// the element references that make a[i].x = v and a[i][j] = v reach the list, the methods of the MFInt32,
// MFNode and MFVec3f lists (with the three vertex-transform methods of skinning), and the SFPath wrapper.

#include <cstdint>
#include <vector>

#include "base/Matrix.h"
#include "script/VsFieldWrappers.h"
#include "vrml/GvField.h"

class BBox;
class GvMFVec3f;

// Lists of numbers: MFInt32, MFBool, MFFloat, MFDouble and MFTime.
class VsMFNumbers : public VsMField {
public:
    VsMFNumbers(int32_t typeId, GvField* field, bool borrowed) : VsMField(typeId, field, borrowed) {}

    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
};

// "add", "remove" and "find" of one integer.
class VsMFInt32 : public VsMFNumbers {
public:
    VsMFInt32(GvField* field, bool borrowed) : VsMFNumbers(GvFieldTypeId::MFInt32, field, borrowed) {}

    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
};

// MFString: elements are texts; a whole assignment of anything but a string list makes a one-text list.
class VsMFString : public VsMField {
public:
    VsMFString(GvField* field, bool borrowed) : VsMField(GvFieldTypeId::MFString, field, borrowed) {}

    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    VsVar* elementRef(int32_t index, VsContext& context) override;
};

// MFNode, with the node-list methods.
class VsMFNode : public VsMField {
public:
    VsMFNode(GvField* field, bool borrowed) : VsMField(GvFieldTypeId::MFNode, field, borrowed) {}

    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    VsVar* elementRef(int32_t index, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
};

// Lists of vectors, colours and rotations: an element reads as a new single-value wrapper over a copy.
class VsMFVectors : public VsMField {
public:
    VsMFVectors(int32_t typeId, GvField* field, bool borrowed) : VsMField(typeId, field, borrowed) {}

    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    VsVar* elementRef(int32_t index, VsContext& context) override;
};

// MFVec3f, with the vertex-transform methods and "getBBox".
class VsMFVec3f : public VsMFVectors {
public:
    VsMFVec3f(GvField* field, bool borrowed) : VsMFVectors(GvFieldTypeId::MFVec3f, field, borrowed) {}

    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;

    // Levels of the vertex transforms beyond this are refused, so a script cannot grow the matrix pool
    // without bound.
    static constexpr int32_t kMaxTransformLevel = 1 << 12;

private:
    struct Transforms;

    // False (after the method's bad-argument message) when a range is refused.
    bool setByVertexTransform(const wchar_t* method, const VsExprList& arguments, VsContext& context);
    bool setByVertexTransformWeighted(const wchar_t* method, const VsExprList& arguments, VsContext& context);
    bool setByVertexTransformPop(const wchar_t* method, const VsExprList& arguments, VsContext& context);
    // The matrix of a level: the transform's local matrix, then the parent level's. False for a level
    // below 0 or beyond the cap.
    bool chainLevel(int32_t level, const Matrix& local, Matrix*& out);

    // Matrices by level, kept between calls.
    std::vector<Matrix> pool_;
};

// SFPath: the path's nodes as elements, "length" and "getGlobalMatrix".
class VsSFPath : public VsField {
public:
    VsSFPath(GvField* field, bool borrowed) : VsField(field, borrowed) {}

    int32_t getTypeId() const override { return GvFieldTypeId::SFPath; }
    const wchar_t* getTypeName() const override { return L"SFPath"; }
    void getElement(VsValue& out, int32_t index, VsContext& context) override;
    void setElement(VsValue& out, const VsValue& value, int32_t index, VsContext& context) override;
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // One MFNode argument: the path becomes its nodes. Several: the path becomes the SFNode arguments'
    // nodes in order; other arguments are reported and skipped.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;
};

// A new list wrapper of the type over the field, or null for a type that is not a list of this file.
VsField* vsMakeListWrapper(int32_t typeId, GvField* field, bool borrowed);

// A new MFVec3f holding the box's minimum and maximum corners; the default flag is cleared, nothing is
// touched. The caller owns it.
GvMFVec3f* mfVec3fFromBox(const BBox& box);
