/*
 * Keeps nodes in fields by counted reference, whether they arrive from scene text, from automation
 * callers or from other fields. Text passes through a private parser and readNodeValue into a
 * field or list slot, while automation objects are first turned into engine nodes by nativeNodeOf.
 * The single-node field also maintains its container's entry in the node's parent list, so
 * setValue and the destructor undo that link before they release the node. List edits differ in
 * how far they report a change: some merely set kChanged, others touch, and a caller has to pick
 * the one whose effect it needs.
 */
#include "vrml/GvNodeFields.h"

#include <algorithm>
#include <cwchar>
#include <limits>
#include <new>
#include <vector>

#include "vrml/GvNameSpace.h"
#include "vrml/GvNode.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/PointerHashMap.h"

RT_DEFINE_TYPE(GvSFNode, GvSField)
RT_DEFINE_TYPE(GvMFNode, GvMField)


namespace {

// Containers are nodes in the engine; tests may hold fields in lighter GvNodeBase objects.
GvNode* containerNode(const GvField& field)
{
    // The cast gives null both for a field without a container and for one held by a lighter
    // object, so callers treat the two cases alike and skip the parent and browser steps.
    return dynamic_cast<GvNode*>(field.getContainer());
}

void giveBrowser(GvNode* node, const GvNode* container)
{
    // A node that already has a browser keeps it, even when the container belongs to a different
    // one.
    if (node != nullptr && container != nullptr && node->getBrowser() == nullptr && container->getBrowser() != nullptr)
        node->setBrowser(container->getBrowser());
}

void nodeSummary(const GvNode* node, GString& text)
{
    if (node == nullptr) {
        text = L"NULL";
        return;
    }
    text = node->typeName();
    text.append(L"{ }");
}

bool isLightOrSensor(const GvNode* node)
{
    return node != nullptr && node->hasFlag(GvNode::kListedFirst);
}

// The engine node behind an automation object, asked through its Node interface; empty when it has none.
// Held before the interface is released, so that a node nobody else counts survives the question.
GvNodeHandle nativeNodeOf(IUnknown* object)
{
    GvNodeHandle held;
    Node* node = nullptr;
    // An object without a Node interface gives an empty handle, not an error, so the callers below
    // store NULL for it.
    if (object == nullptr || FAILED(object->QueryInterface(IID_Node, reinterpret_cast<void**>(&node))) ||
        node == nullptr)
        return held;
    GvNode* native = nullptr;
    if (SUCCEEDED(node->nativeNode(&native)))
        held.set(native);
    node->Release();
    return held;
}

// Reads text as node values with a parser of its own (VRML 2.0), so DEF names stay in its namespace.
bool readFromText(GvField& field, const wchar_t* text)
{
    // The text is a bare field value with no header line, so the version and the header state are
    // set by hand before reading starts.
    GvTextParser parser;
    parser.setInputString(text);
    parser.vrml2 = 1;
    parser.headerRead = 1;
    parser.useNamesOf(field);
    return field.readValue(parser);
}

// Lets GvNode count, fetch and clear child nodes without knowing which of the two field types it
// has. Whatever is not an SFNode is cast to GvMFNode unchecked, so the table must be used with
// these two types alone; nodeFieldAccessOf hands it out on that condition.
const GvNode::NodeFieldAccess kNodeFieldAccess{
    [](const GvField& field) -> int32_t {
        if (field.getTypeId() == GvFieldTypeId::SFNode)
            return 1;
        return static_cast<const GvMFNode&>(field).getCount();
    },
    [](const GvField& field, int32_t i) -> GvNode* {
        if (field.getTypeId() == GvFieldTypeId::SFNode)
            return static_cast<const GvSFNode&>(field).getValue();
        return static_cast<const GvMFNode&>(field).get1Value(i);
    },
    [](GvField& field) {
        if (field.getTypeId() == GvFieldTypeId::SFNode) {
            // Clearing does not touch, for either type, so emptying a field this way fires no
            // routes.
            static_cast<GvSFNode&>(field).setValue(nullptr, false);
            return;
        }
        auto& list = static_cast<GvMFNode&>(field);
        list.setCount(0);
        list.setFlag(GvField::kChanged);
    },
};

// One node value: a node, USE or NULL; statements before it are read too. The node comes without a
// reference; a skipped one is null.
GvReadOutcome readNodeValue(GvTextParser& parser, GvNode*& node)
{
    node = nullptr;
    const GvReadOutcome outcome = parser.readNodeOrStatements(node);
    // Without a node there is no name to unregister, so the outcome passes through as it is.
    if (outcome == GvReadOutcome::kRead || node == nullptr)
        return outcome;
    // A node of a failed read is not kept, and USE must not find it under its DEF name either.
    if (node->hasName() && parser.nameSpace != nullptr)
        parser.nameSpace->removeNode(node, true);
    if (outcome == GvReadOutcome::kFailed)
        parser.holdFailedNode(node);
    else
        node = nullptr;
    return outcome;
}

}  // namespace

// A null answer doubles as the test for "not a node-valued field", and a null field gets the same
// answer.
const GvNode::NodeFieldAccess* GvNode::nodeFieldAccessOf(const GvField* field)
{
    if (field == nullptr)
        return nullptr;
    const int32_t typeId = field->getTypeId();
    return typeId == GvFieldTypeId::SFNode || typeId == GvFieldTypeId::MFNode ? &kNodeFieldAccess : nullptr;
}

GvSFNode::~GvSFNode()
{
    if (node_ != nullptr) {
        // The parent link goes first, because the release below may destroy the node.
        if (GvNode* container = containerNode(*this))
            node_->removeParent(container);
        GvNode* old = node_;
        // Cleared before the release, so code that runs during the node's destruction finds this
        // field empty instead of pointing at a dying node.
        node_ = nullptr;
        old->releaseReference();
    }
}

void GvSFNode::setValue(GvNode* node, bool touch)
{
    GvNode* container = containerNode(*this);
    // When the same node is set again its parent link is removed here and added back below, which
    // keeps the links balanced.
    if (node_ != nullptr && container != nullptr)
        node_->removeParent(container);
    // The new reference is taken before the old one is dropped. Setting the node already held,
    // with a count of 1, goes 1, 2, 1; the other order would reach 0 and destroy the node about to
    // be stored.
    if (node != nullptr)
        node->addReference();
    GvNode* old = node_;
    node_ = node;
    if (old != nullptr)
        old->releaseReference();
    clearFlag(kDefault);
    if (node_ != nullptr && container != nullptr) {
        node_->addParent(container);
        giveBrowser(node_, container);
    }
    // Comes last, so whatever reacts to the change sees the node already linked to its parent and
    // browser.
    if (touch)
        this->touch();
}

int32_t GvSFNode::interpolate(const GvField* a, const GvField* b, float t)
{
    const auto* from = static_cast<const GvSFNode*>(t < 0.5f ? a : b);
    setValue(from->getValue(), true);
    return 1;
}

bool GvSFNode::readValue(GvTextParser& parser)
{
    GvNode* node = nullptr;
    const GvReadOutcome outcome = readNodeValue(parser, node);
    // Stored and touched whatever the outcome, so reading NULL or a skipped node empties the
    // field. Only kFailed turns the result into false.
    setValue(node, true);
    return outcome != GvReadOutcome::kFailed;
}

bool GvSFNode::writeValue(AStream&)
{
    return false;
}

bool GvSFNode::toText(GString& text) const
{
    nodeSummary(node_, text);
    return node_ == nullptr;
}

bool GvSFNode::fromText(const wchar_t* text)
{
    // The match is exact: "NULL" with a space around it goes to the parser instead.
    if (text != nullptr && std::wcscmp(text, L"NULL") == 0) {
        setValue(nullptr, true);
        return true;
    }
    const bool ok = readFromText(*this, text != nullptr ? text : L"");
    clearFlag(kDefault);
    touch();
    return ok;
}

const GvField& GvSFNode::copyFrom(const GvField& other)
{
    // The node is shared, not cloned: both fields hold a reference to the same object. The cast is
    // unchecked, so other must be a GvSFNode.
    setValue(static_cast<const GvSFNode&>(other).getValue(), true);
    return other;
}

HRESULT GvSFNode::setValueFromObject(IDispatch* object)
{
    // The temporary handle lives to the end of this statement, which keeps the node alive until
    // setValue has taken its own reference.
    setValue(nativeNodeOf(object).get(), true);
    return S_OK;
}

HRESULT GvSFNode::getValueAsObject(Node** result) const
{
    if (result == nullptr)
        return E_POINTER;
    *result = node_;
    if (node_ != nullptr)
        node_->AddRef();
    return S_OK;
}

bool GvMFNode::readElement(GvTextParser& parser, int32_t i)
{
    return !readLostInput(readListElement(parser, i));
}

GvReadOutcome GvMFNode::readListElement(GvTextParser& parser, int32_t i)
{
    GvNode* read = nullptr;
    const GvReadOutcome outcome = readNodeValue(parser, read);
    if (outcome == GvReadOutcome::kFailed) {
        // The slot is emptied, so a failed read leaves no half-built node in the list.
        values_.assignSlot(i, nullptr);
        return outcome;
    }
    values_.assignSlot(i, read);
    if (readStatementsBetweenElements(parser))
        return outcome;
    // The element itself is already stored when a statement after it fails. kReadThenFailed tells
    // the caller that this slot holds a good node although the input is broken; a skipped element
    // followed by a bad statement is a plain failure.
    return outcome == GvReadOutcome::kRead ? GvReadOutcome::kReadThenFailed : GvReadOutcome::kFailed;
}

bool GvMFNode::readStatementsBetweenElements(GvTextParser& parser)
{
    GAtom word;
    while (parser.readIdentifier(word) && word.text()[0] != 0) {
        // Zero means the statement failed, a negative value that the word starts no statement, and
        // a positive one that it was consumed and the loop goes on. In "ROUTE A.x TO B.y Shape {
        // }" the first round consumes the ROUTE; the second meets Shape, gets a negative value and
        // puts the word back for the next element.
        const int32_t statement = parser.readBodyStatement(word);
        if (statement == 0)
            return false;
        if (statement < 0) {
            // The next node's type name or a keyword of the node reader: not ours to read.
            parser.pushText(word.text());
            return true;
        }
    }
    return true;
}

bool GvMFNode::writeElement(AStream&, int32_t)
{
    return false;
}

bool GvMFNode::elementToText(GString& text, int32_t i) const
{
    // An index outside the list gives null here as well, so it reads as "NULL" with a true result.
    const GvNode* node = get1Value(i);
    nodeSummary(node, text);
    return node == nullptr;
}

bool GvMFNode::elementFromText(const wchar_t*, int32_t)
{
    return false;
}

bool GvMFNode::fromText(const wchar_t* text)
{
    // Done before parsing, so a failed read does not leave the previous nodes behind.
    setCount(0);
    if (text != nullptr && std::wcscmp(text, L"[]") == 0) {
        setFlag(kDefault);
        touch();
        return true;
    }
    const bool ok = readFromText(*this, text != nullptr ? text : L"");
    clearFlag(kDefault);
    touch();
    return ok;
}

GvSField* GvMFNode::getElementField(int32_t i) const
{
    if (i < 0 || i >= getCount())
        return nullptr;
    // The caller owns the new field. It holds its own reference, so the node stays valid even if
    // the list later drops it.
    auto* field = new GvSFNode;
    field->setValue(values_[i], false);
    return field;
}

GvNode* GvMFNode::get1Value(int32_t i) const
{
    return i >= 0 && i < getCount() ? values_[i] : nullptr;
}

int32_t GvMFNode::indexOf(const GvNode* node) const
{
    return values_.indexOf(const_cast<GvNode*>(node));
}

bool GvMFNode::set1Value(int32_t i, GvNode* node)
{
    if (i < 0 || i >= getCount())
        return false;
    // The replaced node's destruction may take node out of this list again.
    const GvNodeHandle hold(node);
    values_.assignSlot(i, node);
    // The browser is handed over before the touch, so code that the touch triggers finds the node
    // attached.
    giveBrowser(node, containerNode(*this));
    touchAfterSet();
    return true;
}

bool GvMFNode::set1ValueGrow(int32_t i, GvNode* node)
{
    if (i < 0)
        return false;
    // With a count of 2, i = 5 makes the count 6. Unlike set1Value, this method passes on no
    // browser.
    if (i >= getCount())
        setCount(i + 1);
    values_.assignSlot(i, node);
    clearFlag(kDefault);
    return true;
}

int32_t GvMFNode::appendRequest(int32_t count, int32_t capacity)
{
    // Storage roughly triples while small, then grows by 128. If exactly the requested size is
    // granted and the list is full at each step, capacities run 0, 1, 3, 9, 27, 81, 243, 371. The
    // max covers capacity 0, where doubling would add nothing.
    return capacity > 127 ? count + 128 : count + std::max(1, 2 * capacity);
}

void GvMFNode::append(GvNode* node)
{
    const int32_t count = getCount();
    // Room is made by this growth rule first, and the count is raised next, so that the slot
    // written below lies inside the list.
    if (count >= getCapacity())
        resize(appendRequest(count, getCapacity()), false, false);
    setCount(count + 1);
    values_.assignSlot(count, node);
    clearFlag(kDefault);
    setFlag(kChanged);
}

bool GvMFNode::prepend(GvNode* node)
{
    values_.insertFirst(node);
    clearFlag(kDefault);
    setFlag(kChanged);
    return true;
}

bool GvMFNode::addUnique(GvNode* node)
{
    if (node == nullptr || values_.contains(node))
        return false;
    // Lights added one after another end up in reverse: adding L1 and then L2 to [S] gives [L2,
    // L1, S].
    if (getCount() > 0 && node->hasFlag(GvNode::kLight))
        prepend(node);
    else
        append(node);
    return true;
}

void GvMFNode::addNodes(const GvMFNode& other)
{
    if (&other == this)
        return;
    for (int32_t i = 0; i < other.getCount(); ++i)
        addUnique(other.values_[i]);
}

bool GvMFNode::removeAt(int32_t i)
{
    if (i < 0 || i >= getCount())
        return false;
    values_.removeAt(i);
    setFlag(kChanged);
    return true;
}

bool GvMFNode::remove(const GvNode* node)
{
    // An absent node relies on indexOf answering an index outside the list, which removeAt refuses
    // with false.
    return removeAt(indexOf(node));
}

bool GvMFNode::removeLast(const GvNode* node)
{
    if (node == nullptr || !values_.contains(const_cast<GvNode*>(node)))
        return false;
    // The backward scan takes the last duplicate: removing A from [A, B, A] leaves [A, B].
    for (int32_t i = getCount() - 1; i >= 0; --i) {
        if (values_[i] == node)
            return removeAt(i);
    }
    return false;
}

void GvMFNode::removeNodes(const GvMFNode& other)
{
    // Removing a list from itself needs its own path, since the loop below would shrink the list
    // it walks. With [A, B], round 0 removes A, the count drops to 1, the loop ends and B stays.
    if (&other == this) {
        setCount(0);
        setFlag(kChanged);
        return;
    }
    for (int32_t i = 0; i < other.getCount(); ++i)
        remove(other.values_[i]);
}

bool GvMFNode::removeAtFast(int32_t i)
{
    if (i < 0 || i >= getCount())
        return false;
    // Indices taken earlier no longer hold: removing index 1 from [A, B, C, D] leaves [A, D, C].
    values_.removeAtUnordered(i);
    setFlag(kChanged);
    return true;
}

void GvMFNode::removeAll()
{
    values_.clear();
    setFlag(kChanged);
}

int32_t GvMFNode::removeUnreferenced()
{
    int32_t removed = 0;
    // Walking backwards means a removal shifts just the elements already examined, so none is
    // skipped.
    for (int32_t i = getCount() - 1; i >= 0; --i) {
        const GvNode* node = values_[i];
        // A count of 1 is this list's own reference. A node listed twice has a count of at least
        // 2, so both entries stay.
        if (node == nullptr || node->refCount() <= 1) {
            values_.removeAt(i);
            ++removed;
        }
    }
    if (removed > 0)
        setFlag(kChanged);
    return removed;
}

bool GvMFNode::moveLightsAndSensorsToFront()
{
    // Each one found from the second element on goes first in turn, so the moved ones end up in reverse
    // order ahead of the first element and the others.
    const int32_t count = getCount();
    // Holds old indices in their new order. For [A, L, B, S], with L a light and S a sensor, it
    // becomes 3, 1, 0, 2, which gives [S, L, A, B]. Element 0 is not tested, since it stays ahead
    // of the unmoved ones in either case.
    std::vector<int32_t> order;
    for (int32_t i = count - 1; i >= 1; --i) {
        if (isLightOrSensor(values_[i]))
            order.push_back(i);
    }
    // Checked before index 0 is added, so an empty list leaves here too and is not marked changed.
    if (order.empty())
        return false;
    order.push_back(0);
    for (int32_t i = 1; i < count; ++i) {
        if (!isLightOrSensor(values_[i]))
            order.push_back(i);
    }
    values_.reorder(order);
    setFlag(kChanged);
    return true;
}

GvNode* GvMFNode::findByName(const wchar_t* name) const
{
    // Looks at this list alone, not at the children of its nodes; with duplicate names the
    // earliest entry wins.
    for (int32_t i = 0; i < getCount(); ++i) {
        GvNode* node = values_[i];
        if (node != nullptr && node->getName().equalsText(name))
            return node;
    }
    return nullptr;
}

GvNode* GvMFNode::findByName(GAtom name) const
{
    for (int32_t i = 0; i < getCount(); ++i) {
        GvNode* node = values_[i];
        if (node != nullptr && node->getName() == name)
            return node;
    }
    return nullptr;
}

int32_t GvMFNode::collectNames(GvMFString& names) const
{
    const auto named = [](const GvNode* node) { return node != nullptr && node->hasName(); };
    int32_t n = names.getCount();
    // Counting first lets the string list grow once. With 2 strings present and 3 named nodes, the
    // count becomes 5 and n fills slots 2 to 4.
    const auto added = static_cast<int32_t>(std::count_if(values_.data(), values_.data() + getCount(), named));
    if (added > 0)
        names.setCount(n + added);
    for (int32_t i = 0; i < getCount(); ++i) {
        if (const GvNode* node = values_[i]; named(node))
            names.storage()[n++] = GString(node->getName().text());
    }
    names.setFlag(kChanged);
    return names.getCount();
}

bool GvMFNode::checkDynamic(PointerHashMap& visited) const
{
    const GvNode* container = containerNode(*this);
    bool dynamic = false;
    for (int32_t i = 0; i < getCount(); ++i) {
        GvNode* node = values_[i];
        if (node == nullptr)
            continue;
        // A container that appears in its own list is asked for its own state, without descending
        // into it again.
        if (node == container)
            dynamic = node->isDynamic() || dynamic;
        else
            dynamic = node->checkDynamic(visited) || dynamic;
    }
    return dynamic;
}

HRESULT GvMFNode::setValueFromObjects(int32_t n, IDispatch* const* objects)
{
    if (n < 0)
        return E_INVALIDARG;
    if (objects == nullptr)
        n = 0;
    // An allocation failure becomes a result code here, because exceptions must not cross an
    // automation call.
    try {
        setCount(n);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (int32_t i = 0; i < n; ++i)
        values_.assignSlot(i, nativeNodeOf(objects[i]).get());
    touchAfterSet();
    return S_OK;
}

HRESULT GvMFNode::set1ValueFromObject(int32_t i, IDispatch* object)
{
    // A negative index is ignored and still reported as success.
    if (i < 0)
        return S_OK;
    if (i >= getCount()) {
        // The largest index is refused because i + 1 would overflow.
        if (i == std::numeric_limits<int32_t>::max())
            return E_INVALIDARG;
        try {
            setCount(i + 1);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    set1Value(i, nativeNodeOf(object).get());
    return S_OK;
}

HRESULT GvMFNode::getSize(int32_t* n) const
{
    if (n == nullptr)
        return E_POINTER;
    *n = getCount();
    return S_OK;
}

HRESULT GvMFNode::getValueAsObjects(int32_t n, IDispatch** objects) const
{
    // Tested before the pointer, so a request for no entries succeeds even with a null array.
    if (n <= 0)
        return S_OK;
    if (objects == nullptr)
        return E_POINTER;
    // With n = 5 and 3 nodes in the list, three entries are filled and the last two set to null.
    const int32_t filled = std::min(n, getCount());
    for (int32_t i = 0; i < filled; ++i) {
        GvNode* node = values_[i];
        objects[i] = node;
        if (node != nullptr)
            node->AddRef();
    }
    for (int32_t i = filled; i < n; ++i)
        objects[i] = nullptr;
    return S_OK;
}

HRESULT GvMFNode::get1ValueAsObject(int32_t i, Node** result) const
{
    if (result == nullptr)
        return E_POINTER;
    if (i < 0 || i >= getCount())
        return S_FALSE;
    GvNode* node = values_[i];
    *result = node;
    // The caller receives a reference of its own to release. An empty slot inside the list answers
    // S_OK with null, which sets it apart from the S_FALSE of a bad index.
    if (node != nullptr)
        node->AddRef();
    return S_OK;
}
