#include "vrml/GvNode.h"

#include <cwchar>

#include "io/GReporter.h"
#include "vrml/GTraversal.h"
#include "vrml/AStream.h"
#include "vrml/GvBrowserServices.h"
#include "vrml/GvConnection.h"
#include "vrml/GvField.h"
#include "vrml/GvFieldAutomation.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/PointerHashMap.h"

const IID IID_Node = {0x6E6F6465, 0x7476, 0x4E31, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
const IID IID_Browser = {0x6E6F6465, 0x7476, 0x4E31, {0x80, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};

RT_DEFINE_ABSTRACT_TYPE(GNode, RTRoot)
RT_DEFINE_ABSTRACT_TYPE(GvNode, GNode)


namespace {

bool isNodeList(const GvField& field)
{
    return field.getTypeId() == GvFieldTypeId::MFNode;
}

const wchar_t* textOf(BSTR text)
{
    return text != nullptr ? text : L"";
}

// Hands out a field's automation interface: null and success when the field has none.
HRESULT queryFieldInterface(GvField* field, REFIID iid, IDispatch** result)
{
    if (field != nullptr && FAILED(field->QueryInterface(iid, reinterpret_cast<void**>(result))))
        *result = nullptr;
    return S_OK;
}

}  // namespace

// GNode hooks.

int32_t GNode::doDisplayTree(GTraversal&)
{
    return 1;
}

int32_t GNode::doCallback(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GNode::doCleanNames(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GNode::doBuildShell(GTraversal& traversal) { return doGeometry(traversal); }
int32_t GNode::doAction(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GNode::doEvents(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GNode::doRaySelect(GTraversal& traversal) { return doPath(traversal); }
int32_t GNode::doSceneInfo(GTraversal& traversal) { return doPath(traversal); }
int32_t GNode::doPath(GTraversal& traversal) { return doGeometry(traversal); }
int32_t GNode::write(GTraversal& traversal)
{
    return traversal.writeGeneral(*this);
}
int32_t GNode::doRender(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GNode::doBBox(GTraversal& traversal) { return doGeometry(traversal); }
int32_t GNode::doGeometry(GTraversal& traversal) { return doGeneric(traversal); }
int32_t GNode::doGeneric(GTraversal&) { return -1; }

int32_t GNode::io(AStream& stream)
{
    if (stream.isWriting()) {
        stream.writeWord(L"(");
        stream.writeWord(L"Gnode");
        stream.writeWord(L")");
        return 0;
    }
    stream.error(L"GNode::Can't read unknow object type");
    return -1;
}

// Construction and destruction.

GvNode::GvNode() = default;

GvNode::~GvNode()
{
    // Releases made while the node goes must not bring it back to 0 and delete it again.
    refCount_ = 1;
    GvConnectionBase* records = records_;
    records_ = nullptr;
    if (hasFlag(kRouteTarget)) {
        for (GvConnectionBase* record = records; record != nullptr; record = record->next_) {
            if (GvConnectionBase* route = gvRouteOfRecord(record))
                gvDetachRoute(route);
        }
    }
    while (records != nullptr) {
        GvConnectionBase* next = records->next_;
        delete records;
        records = next;
    }
}

// Fields through the class table.

GvField* GvNode::getEventInField(const wchar_t* name)
{
    const GvFieldTable* table = getFieldTable();
    return table != nullptr ? getField(table->findEventIn(name, false)) : nullptr;
}

GvField* GvNode::getEventOutField(const wchar_t* name)
{
    const GvFieldTable* table = getFieldTable();
    return table != nullptr ? getField(table->findEventOut(name, false)) : nullptr;
}

GvField* GvNode::getField(int32_t index) const
{
    const GvFieldTable* table = getFieldTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry == nullptr || entry->offset <= 0)
        return nullptr;
    const char* base = reinterpret_cast<const char*>(this);
    return reinterpret_cast<GvField*>(const_cast<char*>(base + entry->offset));
}

GvField* GvNode::getFieldByName(const wchar_t* name) const
{
    const GvFieldTable* table = getFieldTable();
    return table != nullptr ? table->getFieldByName(this, name) : nullptr;
}

GvMFNode* GvNode::getChildrenField() const
{
    return rtCast<GvMFNode>(getFieldByName(L"children"));
}

GvSFNode* GvNode::getSFNodeField(const wchar_t* name) const
{
    return rtCast<GvSFNode>(getFieldByName(name));
}

int32_t GvNode::getFieldIndex(const GvField* field) const
{
    const GvFieldTable* table = getFieldTable();
    if (table == nullptr || field == nullptr)
        return -1;
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        if (getField(i) == field)
            return i;
    }
    return -1;
}

GvFieldTable* GvNode::getFieldTable() const { return nullptr; }
GvFieldTable* GvNode::getInterfaceTable() const { return getFieldTable(); }

GvField* GvNode::getInterfaceFieldByName(const wchar_t* name) const
{
    const GvFieldTable* table = getInterfaceTable();
    return table != nullptr ? table->getFieldByName(this, name) : nullptr;
}

bool GvNode::getMatrix(Matrix&) { return false; }

bool GvNode::getBBox(BBox& box)
{
    return browser_ != nullptr && browser_->computeBBox(*this, box, true);
}

bool GvNode::getObjectBBox(BBox& box)
{
    return browser_ != nullptr && browser_->computeBBox(*this, box, false);
}

bool GvNode::getRegionBBox(BBox& box) { return getBBox(box); }

void GvNode::browserAttached() {}
void GvNode::afterRead() {}
void GvNode::afterProtoCopy(const GvNode&) {}
void GvNode::deviceLost(GRenderState*) {}
void GvNode::releaseResources(GRenderState*) {}

const wchar_t* GvNode::typeName() const
{
    return rtTypeName(getType().info());
}

int32_t GvNode::markChanged()
{
    setFlag(kChanged);
    return notifyParents();
}

bool GvNode::addChild(GvNode*) { return false; }

bool GvNode::sendsOwnEvents() const
{
    return false;
}

bool GvNode::checkDynamic(PointerHashMap& visited)
{
    if (visited.contains(this))
        return isDynamic();
    visited.set(this, this);
    const GvFieldTable* table = getFieldTable();
    if (table != nullptr && table->checkDynamicFields(this, visited))
        setFlag(kDynamic);
    return isDynamic();
}

bool GvNode::readBody(GvTextParser& parser)
{
    return GvFieldTable::readBody(parser, this);
}

int32_t GvNode::traverse(GTraversal& traversal)
{
    // A node that holds itself (through USE) would otherwise recurse without end, and one used twice at each
    // of many levels would be walked along more paths than a pass can take.
    if (traversal.visitNesting >= traversal.maxVisitNesting || !traversal.countVisit())
        return 0;
    ++traversal.visitNesting;
    const int32_t result = traversal.visit(*this);
    --traversal.visitNesting;
    return result;
}

GvNode* GvNode::newInstance() const
{
    RTRoot* object = getType().createInstance();
    return static_cast<GvNode*>(object);
}

bool GvNode::copyFieldsFrom(const GvNode* other)
{
    if (other == nullptr || !other->isOfType(getType()))
        return false;
    const GvFieldTable* table = getFieldTable();
    const int32_t count = table != nullptr ? table->getNumFields() : 0;
    for (int32_t i = 0; i < count; ++i) {
        GvField* field = getField(i);
        if (field == nullptr)
            continue;
        const GvField* source = other->getField(i);
        if (source == nullptr || source->getType() != field->getType())
            return false;
        field->assign(*source);
    }
    return true;
}

GvNode* GvNode::clone(GvNode* target) const
{
    if (target != nullptr && target->getType() != getType())
        return nullptr;
    GvNode* result = target != nullptr ? target : newInstance();
    if (result == nullptr)
        return nullptr;
    result->holdWhileFiring();
    result->copyFieldsFrom(this);
    result->releaseAfterFiring();
    return result;
}

bool GvNode::markDefaultFields() { return false; }

bool GvNode::disposeChildren()
{
    const GvFieldTable* table = getFieldTable();
    if (table == nullptr)
        return false;
    // Emptying a field that holds this node may drop the node's last reference: the node then goes
    // after the loop. A node nobody holds yet is only kept alive meanwhile.
    const bool held = refCount() > 0;
    holdWhileFiring();
    bool any = false;
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        GvField* field = getField(i);
        const NodeFieldAccess* access = nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        any = true;
        const bool propagating = field->hasFlag(GvField::kPropagate);
        field->clearFlag(GvField::kPropagate);
        access->clear(*field);
        if (propagating)
            field->setFlag(GvField::kPropagate);
    }
    if (held)
        releaseReference();
    else
        releaseAfterFiring();
    return any;
}

GvNode* GvNode::getEffectiveNode(bool) { return this; }
GvNode* GvNode::getActiveChild(GTraversal&) { return this; }

int32_t GvNode::fieldChanged(GvField*)
{
    return setChanged();
}

int32_t GvNode::setChanged()
{
    setFlag(kChanged);
    notifyParents();
    return 0;
}

int32_t GvNode::tick(double) { return 0; }

GvNode* GvNode::asType(RTType type, bool)
{
    return getType() == type ? this : nullptr;
}

int32_t GvNode::childChanged(GvNode*) { return 0; }

int32_t GvNode::notifyParents()
{
    int32_t result = -1;
    // A parent may leave the list while it hears of the change.
    for (size_t i = parents_.size(); i-- > 0;) {
        if (i < parents_.size())
            result = parents_[i]->childChanged(this);
    }
    return result;
}

// Traversal hooks that need the node's data.

int32_t GvNode::doDisplayTree(GTraversal& traversal)
{
    switch (traversal.displayTreeMode()) {
    case GTraversal::kNamedOnly: return hasName() ? 1 : 0;
    case GTraversal::kGroupsOnly: return 0;
    default: return 1;
    }
}

int32_t GvNode::doCleanNames(GTraversal& traversal)
{
    if (traversal.dropNames && hasName()) {
        const bool routed = hasFlag(kRouteSource | kRouteTarget);
        if (!(routed && traversal.keepRoutedNames))
            setName(GAtom());
    }
    return doGeneric(traversal);
}

int32_t GvNode::traverseChildren(GTraversal& traversal)
{
    const GvFieldTable* table = getFieldTable();
    if (table == nullptr)
        return 0;
    int32_t result = 0;
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        GvField* field = getField(i);
        const NodeFieldAccess* access = nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        if (isNodeList(*field)) {
            result = 0;
            for (int32_t j = 0; j < access->count(*field); ++j) {
                if (GvNode* child = access->node(*field, j))
                    result = child->traverse(traversal);
            }
        } else {
            GvNode* child = access->node(*field, 0);
            if (child == nullptr)
                result = 0;
            else if (child != this)
                result = child->traverse(traversal);
        }
    }
    return result;
}

int32_t GvNode::traverseChildrenPath(GTraversal& traversal)
{
    const GvFieldTable* table = getFieldTable();
    if (table == nullptr)
        return 0;
    int32_t result = 0;
    for (int32_t i = 0; i < table->getNumFields(); ++i) {
        GvField* field = getField(i);
        const NodeFieldAccess* access = nodeFieldAccessOf(field);
        if (access == nullptr)
            continue;
        GPathLink link;
        link.node = this;
        link.parent = traversal.pathTop;
        link.field = field;
        traversal.pathTop = &link;
        if (isNodeList(*field)) {
            result = 0;
            for (int32_t j = 0; j < access->count(*field) && !traversal.stop; ++j) {
                link.index = j;
                if (GvNode* child = access->node(*field, j))
                    result = child->traverse(traversal);
            }
        } else {
            GvNode* child = access->node(*field, 0);
            if (child == nullptr)
                result = 0;
            else if (child != this)
                result = child->traverse(traversal);
        }
        traversal.pathTop = link.parent;
    }
    return result;
}

// Browser link.

void GvNode::setBrowser(GvBrowserServices* browser)
{
    browser_ = browser;
    if (hasFlag(kWantsBrowserAttached))
        browserAttached();
}

void GvNode::setRedraw()
{
    if (browser_ != nullptr)
        browser_->setRedraw();
}

void GvNode::fieldTouched()
{
    if (GvBrowserServices* browser = GvBrowserServices::lockedOnThisThread())
        browser->countSceneChange();
    if (browser_ != nullptr && framesFollowFields())
        browser_->drawnFieldChanged();
}

void GvNode::invalidate()
{
    setFlag(kInvalid);
    setRedraw();
}

double GvNode::getTime() const
{
    return browser_ != nullptr ? browser_->getTime() : 0.0;
}

bool GvNode::removeParent(GvNode* parent)
{
    for (auto it = parents_.begin(); it != parents_.end(); ++it) {
        if (*it == parent) {
            parents_.erase(it);
            return true;
        }
    }
    return false;
}

// Node records.

void GvNode::addNodeRecord(GvConnectionBase* record)
{
    record->next_ = records_;
    records_ = record;
}

bool GvNode::removeNodeRecord(GvConnectionBase* record)
{
    for (GvConnectionBase** link = &records_; *link != nullptr; link = &(*link)->next_) {
        if (*link == record) {
            *link = record->next_;
            delete record;
            return true;
        }
    }
    return false;
}

bool GvNode::removeRouteFrom(GvConnectionBase* connection)
{
    if (connection == nullptr)
        return false;
    for (GvConnectionBase* record = records_; record != nullptr; record = record->next_) {
        if (gvRouteOfRecord(record) == connection)
            return removeNodeRecord(record);
    }
    return false;
}

// GvNodeBase.

uint32_t GvNode::automationAddRef() { return AddRef(); }
uint32_t GvNode::automationRelease() { return Release(); }
const wchar_t* GvNode::containerTypeName() const { return typeName(); }

const wchar_t* GvNode::fieldNameOf(const GvField* field) const
{
    const int32_t index = getFieldIndex(field);
    return index >= 0 ? getFieldTable()->getEntry(index)->name.text() : L"";
}

// IUnknown and IDispatch.

HRESULT GvNode::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_Node) {
        *object = static_cast<Node*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

uint32_t GvNode::AddRef()
{
    return static_cast<uint32_t>(addReference());
}

uint32_t GvNode::Release()
{
    return static_cast<uint32_t>(releaseReference());
}

HRESULT GvNode::GetTypeInfoCount(uint32_t* count)
{
    return dispatchTypeInfoCount(count, 0);
}

HRESULT GvNode::GetTypeInfo(uint32_t, LCID, ITypeInfo** info)
{
    return dispatchNoTypeInfo(info);
}

HRESULT GvNode::GetIDsOfNames(REFIID, OLECHAR**, uint32_t count, LCID, DISPID* ids)
{
    return dispatchNoIdsOfNames(count, ids);
}

HRESULT GvNode::Invoke(DISPID, REFIID, LCID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*)
{
    return DISP_E_MEMBERNOTFOUND;
}

// Node.

HRESULT GvNode::typeName(BSTR* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = SysAllocString(typeName());
    return S_OK;
}

HRESULT GvNode::getEventIn(BSTR name, IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    const GvFieldTable* table = getFieldTable();
    const int32_t index = table != nullptr ? table->findEventIn(textOf(name), true) : -1;
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry == nullptr)
        return S_OK;
    if (entry->handler == nullptr)
        return queryFieldInterface(getField(index), IID_EventIn, result);
    switch (entry->typeId) {
    case GvFieldTypeId::MFNode:
    case GvFieldTypeId::SFBool:
    case GvFieldTypeId::SFTime:
    case GvFieldTypeId::SFInt32:
    case GvFieldTypeId::SFString:
    case GvFieldTypeId::MFFloat:
    case GvFieldTypeId::MFInt32:
        *result = gvMakeHandlerEventIn(*this, *entry);
        break;
    default:
        reportError(getBrowser() != nullptr ? getBrowser()->getReporter() : nullptr, L"Node::getEventIn need to implement node event in for %s \n", textOf(name));
        break;
    }
    return S_OK;
}

HRESULT GvNode::getEventOut(BSTR name, IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    const GvFieldTable* table = getFieldTable();
    if (table == nullptr)
        return S_OK;
    return queryFieldInterface(getField(table->findEventOut(textOf(name), true)), IID_EventOut, result);
}

HRESULT GvNode::getField(BSTR name, IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    return queryFieldInterface(getFieldByName(textOf(name)), IID_Field, result);
}

HRESULT GvNode::getExposedField(BSTR name, IDispatch** result)
{
    return getField(name, result);
}

HRESULT GvNode::browser(IDispatch** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = nullptr;
    return browser_ != nullptr ? browser_->queryBrowser(result) : S_OK;
}

HRESULT GvNode::name(BSTR* value)
{
    if (value == nullptr)
        return E_POINTER;
    *value = SysAllocString(name_.text());
    return S_OK;
}

HRESULT GvNode::name(BSTR value)
{
    setName(textOf(value));
    return S_OK;
}

HRESULT GvNode::fieldCount(int32_t* count)
{
    if (count == nullptr)
        return E_POINTER;
    const GvFieldTable* table = getFieldTable();
    *count = table != nullptr ? table->getNumFields() : 0;
    return S_OK;
}

HRESULT GvNode::getFieldInfo(int32_t index, int32_t* kind, int32_t* typeId, BSTR* name)
{
    if (kind == nullptr || typeId == nullptr || name == nullptr)
        return E_POINTER;
    const GvFieldTable* table = getFieldTable();
    const GvFieldEntry* entry = table != nullptr ? table->getEntry(index) : nullptr;
    if (entry == nullptr)
        return S_FALSE;
    *typeId = entry->typeId;
    *name = SysAllocString(entry->name.text());
    switch (entry->kind) {
    case GvFieldEntry::kField: *kind = 1; break;
    case GvFieldEntry::kExposedField: *kind = 2; break;
    case GvFieldEntry::kEventIn:
    case GvFieldEntry::kHandlerEventIn: *kind = 3; break;
    case GvFieldEntry::kEventOut: *kind = 4; break;
    default: *kind = 0; break;
    }
    return S_OK;
}

HRESULT GvNode::effectiveNode(Node** result)
{
    if (result == nullptr)
        return E_POINTER;
    GvNode* node = getEffectiveNode(false);
    *result = node;
    if (node != nullptr)
        node->AddRef();
    return S_OK;
}

HRESULT GvNode::nativeNode(GvNode** result)
{
    if (result == nullptr)
        return E_POINTER;
    *result = this;
    return S_OK;
}

HRESULT GvNode::referenceCount(int32_t* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = refCount();
    return S_OK;
}
