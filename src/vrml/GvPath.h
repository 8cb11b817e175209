#pragma once

// A node path: the chain of nodes from a root (a scene, a layer) down to one node, each step with the
// node-valued field and element through which the next node is reached. The browser keeps the paths of
// the bound viewpoint and of picked objects, sensors keep the path of what they sense, scripts see paths
// through SFPath fields. The transform a path accumulates is computed on demand, never cached, so a path
// stays right while the nodes on it move.
//
// A path handed out as an automation object lives by its own reference count: made with new, AddRef by
// each holder, deleted by the Release that brings the count to 0. Paths that are members of other
// objects are never handed out themselves (their owners hand out copies), so Release never deletes them.

#include <cstdint>

#include "base/Array.h"
#include "platform/com/IDispatch.h"
#include "vrml/GvNode.h"

class GvField;
class GvMFNode;
class Matrix;
struct GPathLink;

extern const IID IID_Path;

// The path's automation interface, after IUnknown and IDispatch. Matrices are 16 floats in the matrix's
// storage order.
struct Path : IDispatch {
    virtual HRESULT getMatrix(float* matrix) = 0;
    virtual HRESULT getLength(int32_t* count) = 0;
    virtual HRESULT getNode(int32_t index, Node** node) = 0;
    virtual HRESULT getLocalMatrix(int32_t index, float* matrix) = 0;
    virtual HRESULT getField(int32_t index, IDispatch** field, int32_t* element) = 0;
    virtual HRESULT setNode(int32_t index, Node* node) = 0;

protected:
    ~Path() override = default;
};

// One step of a path.
struct GvPathEntry {
    GvNodeHandle node;
    // The SFNode or MFNode field of node through which the path goes on; null at the end or when unknown.
    GvField* field = nullptr;
    // The element of that field, -1 when none.
    int32_t elementIndex = -1;
    // Carried over from the traversal's path link; its meaning is the traversal's.
    void* extra = nullptr;
};

class GvPath : public Path {
public:
    GvPath() = default;
    // Entries (in storage of exactly their count) and start index; the reference count starts at 0.
    GvPath(const GvPath& other);
    GvPath& operator=(const GvPath& other) { return assign(other); }
    ~GvPath() override = default;

    int32_t getCount() const { return entries_.getCount(); }
    bool isEmpty() const { return entries_.getCount() == 0; }
    const GvPathEntry& getEntry(int32_t i) const { return entries_[i]; }
    // The node of entry i; null for an index outside the path or an empty entry.
    GvNode* getNodeAt(int32_t i) const;
    int32_t getStartIndex() const { return startIndex_; }
    void setStartIndex(int32_t index) { startIndex_ = index; }
    int32_t getRefCount() const { return refCount_; }

    // Releases every node, frees the entries and sets the start index to 0.
    void clear();
    // Appends a step from a traversal's path link.
    void append(const GPathLink& link);
    // Grows the path to index + 1 when needed and copies the entry; false for a negative index.
    bool setEntry(int32_t index, const GvPathEntry& entry);
    // The path becomes the chain of links that ends at link (the current node), root first.
    void setFromParentChain(const GPathLink* link);
    void appendParentChain(const GPathLink* link);
    // One entry per node of the list, in order, without fields.
    void setFromNodeList(const GvMFNode& nodes);

    // matrix := the product of the own transforms of the nodes at first..last, each deeper one applied
    // first (identity when none). Answers whether any node contributed. Indices are clipped to the path.
    bool getMatrixBetween(Matrix& matrix, int32_t last, int32_t first) const;
    // The transform of the nodes below the start of the end node's sub-scene.
    bool accumulatedMatrix(Matrix& matrix) const;
    // Whether a Switch on the path shows something other than the next step (or nothing at all).
    bool isHiddenBySwitch() const;
    // Finds the last layer or composite texture on the path and makes it the start index; answers its
    // index + 1, or 0 (start index unchanged) when there is none.
    int32_t findSubSceneRoot();

    // Copies other's entries and start index; this path's own reference count is kept, since it counts the
    // holders of this object, not of other.
    GvPath& assign(const GvPath& other);

    // Path.
    HRESULT getMatrix(float* matrix) override;
    HRESULT getLength(int32_t* count) override;
    HRESULT getNode(int32_t index, Node** node) override;
    HRESULT getLocalMatrix(int32_t index, float* matrix) override;
    HRESULT getField(int32_t index, IDispatch** field, int32_t* element) override;
    HRESULT setNode(int32_t index, Node* node) override;

    // IUnknown. Release deletes the path at 0, so only paths made with new may be handed out.
    uint32_t AddRef() override;
    uint32_t Release() override;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    // IDispatch: without a type library no names resolve and nothing is invoked by id.
    HRESULT GetTypeInfoCount(uint32_t* count) override;
    HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID iid, OLECHAR** names, uint32_t count, LCID locale, DISPID* ids) override;
    HRESULT Invoke(DISPID id, REFIID iid, LCID locale, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, uint32_t* argError) override;

private:
    bool inPath(int32_t index) const { return index >= 0 && index < entries_.getCount(); }

    ArrayNew<GvPathEntry> entries_;
    int32_t startIndex_ = 0;
    int32_t refCount_ = 0;
};
