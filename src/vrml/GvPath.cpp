#include "vrml/GvPath.h"

#include <algorithm>
#include <cstring>

#include "base/Matrix.h"
#include "vrml/GTraversal.h"
#include "vrml/GvField.h"
#include "vrml/GvNodeFields.h"

const IID IID_Path = {0x70617468, 0x7476, 0x4E31, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};

namespace {

void copyMatrixOut(const Matrix& matrix, float* out)
{
    std::memcpy(out, &matrix.m[0][0], sizeof(matrix.m));
}

// The node that stands for an entry's node (a prototype instance's first body node, say).
GvNode* effectiveNodeOf(const GvPathEntry& entry)
{
    return entry.node ? entry.node->getEffectiveNode(true) : nullptr;
}

}  // namespace

GvPath::GvPath(const GvPath& other) : Path(), startIndex_(other.startIndex_)
{
    entries_.resize(other.getCount());
    for (int32_t i = 0; i < other.getCount(); ++i)
        entries_[i] = other.entries_[i];
}

GvNode* GvPath::getNodeAt(int32_t i) const
{
    return inPath(i) ? entries_[i].node.get() : nullptr;
}

void GvPath::clear()
{
    entries_.free();
    startIndex_ = 0;
}

void GvPath::append(const GPathLink& link)
{
    GvPathEntry entry;
    entry.node.set(link.node);
    entry.field = link.field;
    entry.elementIndex = link.index;
    entry.extra = link.extra;
    entries_.append(entry);
}

bool GvPath::setEntry(int32_t index, const GvPathEntry& entry)
{
    if (index < 0)
        return false;
    if (index >= getCount())
        entries_.resize(index + 1);
    entries_[index] = entry;
    return true;
}

void GvPath::setFromParentChain(const GPathLink* link)
{
    clear();
    appendParentChain(link);
}

void GvPath::appendParentChain(const GPathLink* link)
{
    // The chain runs from the current node back to the root; the path stores the root first.
    int32_t taken = 0;
    for (const GPathLink* r = link; r != nullptr; r = r->parent) {
        if (r->node != nullptr)
            ++taken;
    }
    const int32_t start = getCount();
    entries_.resize(start + taken);
    int32_t i = start + taken;
    for (const GPathLink* r = link; r != nullptr; r = r->parent) {
        if (r->node == nullptr)
            continue;
        GvPathEntry& entry = entries_[--i];
        entry.node.set(r->node);
        entry.field = r->field;
        entry.elementIndex = r->index;
        entry.extra = r->extra;
    }
}

void GvPath::setFromNodeList(const GvMFNode& nodes)
{
    clear();
    entries_.resize(nodes.getCount());
    for (int32_t i = 0; i < nodes.getCount(); ++i)
        entries_[i].node.set(nodes.get1Value(i));
}

bool GvPath::getMatrixBetween(Matrix& matrix, int32_t last, int32_t first) const
{
    matrix.setIdentity();
    first = std::max(first, 0);
    last = std::min(last, getCount() - 1);
    if (last < first)
        return false;
    bool contributed = false;
    Matrix local;
    for (int32_t i = first; i <= last; ++i) {
        GvNode* node = entries_[i].node.get();
        if (node == nullptr)
            continue;
        local.setIdentity();
        local.kind = Matrix::kGeneral;
        if (node->getMatrix(local)) {
            matrix.preMultiply(local);
            contributed = true;
        }
    }
    return contributed;
}

bool GvPath::accumulatedMatrix(Matrix& matrix) const
{
    return getMatrixBetween(matrix, getCount() - 1, startIndex_ + 1);
}

bool GvPath::isHiddenBySwitch() const
{
    for (int32_t i = 0; i < getCount(); ++i) {
        GvNode* node = effectiveNodeOf(entries_[i]);
        if (node == nullptr || !node->hasFlag(GvNode::kChoosesChild))
            continue;
        const GvNode* chosen = node->getEffectiveNode(false);
        if (chosen == nullptr)
            return true;
        // A Switch that stands for itself shows every child.
        if (chosen == node)
            continue;
        if (i + 1 < getCount() && chosen != entries_[i + 1].node.get())
            return true;
    }
    return false;
}

int32_t GvPath::findSubSceneRoot()
{
    for (int32_t i = getCount() - 1; i >= 0; --i) {
        const GvNode* node = effectiveNodeOf(entries_[i]);
        if (node != nullptr && node->hasFlag(GvNode::kStartsSubScene)) {
            startIndex_ = i;
            return i + 1;
        }
    }
    return 0;
}

GvPath& GvPath::assign(const GvPath& other)
{
    if (&other != this) {
        entries_.resize(other.getCount());
        for (int32_t i = 0; i < other.getCount(); ++i)
            entries_[i] = other.entries_[i];
    }
    startIndex_ = other.startIndex_;
    return *this;
}

// Path.

HRESULT GvPath::getMatrix(float* matrix)
{
    if (matrix == nullptr)
        return E_POINTER;
    Matrix accumulated;
    accumulatedMatrix(accumulated);
    copyMatrixOut(accumulated, matrix);
    return S_OK;
}

HRESULT GvPath::getLength(int32_t* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = getCount();
    return S_OK;
}

HRESULT GvPath::getNode(int32_t index, Node** node)
{
    if (node == nullptr)
        return E_POINTER;
    *node = nullptr;
    if (!inPath(index))
        return E_INVALIDARG;
    if (GvNode* held = entries_[index].node.get()) {
        held->AddRef();
        *node = held;
    }
    return S_OK;
}

HRESULT GvPath::getLocalMatrix(int32_t index, float* matrix)
{
    if (matrix == nullptr)
        return E_POINTER;
    if (!inPath(index))
        return E_INVALIDARG;
    GvNode* node = entries_[index].node.get();
    if (node == nullptr)
        return S_FALSE;
    Matrix local;
    local.kind = Matrix::kGeneral;
    if (!node->getMatrix(local))
        return S_FALSE;
    copyMatrixOut(local, matrix);
    return S_OK;
}

HRESULT GvPath::getField(int32_t index, IDispatch** field, int32_t* element)
{
    if (field == nullptr || element == nullptr)
        return E_POINTER;
    *field = nullptr;
    if (!inPath(index))
        return E_INVALIDARG;
    const GvPathEntry& entry = entries_[index];
    *element = entry.elementIndex;
    if (entry.field == nullptr)
        return S_FALSE;
    if (FAILED(entry.field->QueryInterface(IID_Field, reinterpret_cast<void**>(field))))
        *field = nullptr;
    return S_OK;
}

HRESULT GvPath::setNode(int32_t index, Node* node)
{
    if (!inPath(index))
        return E_INVALIDARG;
    GvNode* native = nullptr;
    if (node != nullptr && FAILED(node->nativeNode(&native)))
        native = nullptr;
    entries_[index].node.set(native);
    return S_OK;
}

// IUnknown.

uint32_t GvPath::AddRef()
{
    return static_cast<uint32_t>(++refCount_);
}

uint32_t GvPath::Release()
{
    const int32_t count = --refCount_;
    if (count == 0) {
        delete this;
        return 0;
    }
    return static_cast<uint32_t>(count);
}

HRESULT GvPath::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_Path || iid == IID_IDispatch || iid == IID_IUnknown) {
        *object = static_cast<Path*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// IDispatch.

HRESULT GvPath::GetTypeInfoCount(uint32_t* count)
{
    return dispatchTypeInfoCount(count, 0);
}

HRESULT GvPath::GetTypeInfo(uint32_t, LCID, ITypeInfo** info)
{
    return dispatchNoTypeInfo(info);
}

HRESULT GvPath::GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids)
{
    return dispatchNoIdsOfNames(count, ids);
}

HRESULT GvPath::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*)
{
    return DISP_E_MEMBERNOTFOUND;
}
