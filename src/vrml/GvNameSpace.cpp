#include "vrml/GvNameSpace.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "vrml/GvConnection.h"
#include "vrml/GvParser.h"
#include "vrml/GvStringFields.h"

RT_DEFINE_TYPE(GvNameSpace, GvNode)
GV_DEFINE_FIELD_TABLE(GvNameSpace)

// A scope's weak reference to a named node, kept on the node's record list: the node deletes its records
// when it is destroyed, and this one then takes the name out of the scope. The scope detaches the link
// (scope null) before it deletes it itself.
class GvNameSpace::NameLink : public GvConnectionBase {
public:
    NameLink(GvNameSpace* scope, GAtom name, GvNode* node) : scope_(scope), name_(name), node_(node) {}
    ~NameLink() override
    {
        if (scope_ != nullptr)
            scope_->nodeDestroyed(name_, node_);
    }

    GvNode* node() const { return node_; }
    void detach() { scope_ = nullptr; }

private:
    GvNameSpace* scope_;
    GAtom name_;
    GvNode* node_;
};

GvNameSpace::GvNameSpace()
{
    GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
    nodes_.setContainer(this);
    protoList_.setContainer(this);
}

namespace {

// The key a name is kept under in a scope: the world table's entry of its text when it has one (a name the
// world read), else the atom's own; so an atom made of the same text in the program's table finds it.
const wchar_t* keyOf(const GAtomTable* names, GAtom name)
{
    if (names != nullptr) {
        if (const GAtomEntry* entry = names->find(name.text()))
            return entry->text;
    }
    return name.text();
}

}  // namespace

GvNameSpace::~GvNameSpace()
{
    clear();
}

void GvNameSpace::unlinkName(GAtom name)
{
    void* value = nullptr;
    if (!links_.lookup(name.text(), value))
        return;
    links_.remove(name.text());
    auto* link = static_cast<NameLink*>(value);
    link->detach();
    link->node()->removeNodeRecord(link);
}

void GvNameSpace::nodeDestroyed(GAtom name, const GvNode* node)
{
    void* value = nullptr;
    if (names_.lookup(name.text(), value) && value == node)
        names_.remove(name.text());
    links_.remove(name.text());
}

bool GvNameSpace::defineName(GAtom name, GvNode* node, bool remember)
{
    if (node == nullptr)
        return false;
    if (remember)
        nodes_.append(node);
    void* old = nullptr;
    const bool known = names_.lookup(name.text(), old);
    if (known && old == node)
        return false;
    if (known)
        unlinkName(name);
    names_.set(name.text(), node);
    auto* link = new NameLink(this, name, node);
    node->addNodeRecord(link);
    links_.set(name.text(), link);
    return !known;
}

bool GvNameSpace::undefineName(GAtom name, GvNode* node, bool forget)
{
    bool removed = false;
    void* value = nullptr;
    if (node != nullptr && names_.lookup(name.text(), value) && value == node) {
        unlinkName(name);
        names_.remove(name.text());
        removed = true;
    }
    // Last: dropping the remembered entry may destroy the node.
    if (forget && node != nullptr)
        nodes_.remove(node);
    return removed;
}

bool GvNameSpace::removeNode(GvNode* node, bool forget)
{
    if (node == nullptr)
        return false;
    bool removed = false;
    if (node->hasName())
        removed = undefineName(node->getName(), node, false);
    if (forget)
        nodes_.removeLast(node);
    return removed;
}

GvNode* GvNameSpace::findNode(GAtom name) const
{
    void* value = nullptr;
    names_.lookup(keyOf(nameTable_.get(), name), value);
    return static_cast<GvNode*>(value);
}

GvNode* GvNameSpace::findNodeByText(const wchar_t* text) const
{
    const GAtomEntry* entry = atomFindName(nameTable_.get(), text);
    void* value = nullptr;
    if (entry != nullptr)
        names_.lookup(entry->text, value);
    return static_cast<GvNode*>(value);
}

void GvNameSpace::listNames(GvMFString& names) const
{
    std::vector<PointerHashMap::KeyValue> entries;
    names_.appendEntries(entries);
    std::vector<const wchar_t*> texts;
    texts.reserve(entries.size());
    for (const PointerHashMap::KeyValue& entry : entries)
        texts.push_back(static_cast<const wchar_t*>(entry.key));
    std::sort(texts.begin(), texts.end(),
              [](const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) < 0; });
    names.setValues(static_cast<int32_t>(texts.size()), texts.data());
}

bool GvNameSpace::addProto(GAtom name, GvNode* proto)
{
    if (proto == nullptr)
        return false;
    protoList_.append(proto);
    return protos_.set(name.text(), proto);
}

GvNode* GvNameSpace::findProto(GAtom name, bool searchParents) const
{
    for (const GvNameSpace* scope = this; scope != nullptr;) {
        void* value = nullptr;
        if (scope->protos_.lookup(keyOf(scope->nameTable_.get(), name), value))
            return static_cast<GvNode*>(value);
        if (!searchParents || scope->parent_ == scope)
            break;
        scope = scope->parent_;
    }
    return nullptr;
}

void GvNameSpace::clear()
{
    // Links first: releasing the lists may destroy named nodes.
    std::vector<PointerHashMap::KeyValue> links;
    links_.appendEntries(links);
    links_.clear();
    for (const PointerHashMap::KeyValue& entry : links) {
        auto* link = static_cast<NameLink*>(entry.value);
        link->detach();
        link->node()->removeNodeRecord(link);
    }
    names_.clear();
    protos_.clear();
    nodes_.removeAll();
    protoList_.removeAll();
}

void GvNameSpace::push(GvParser& parser, GvNameSpace* scope)
{
    if (scope == nullptr)
        return;
    scope->parent_ = parser.nameSpace;
    parser.nameSpace = scope;
    if (!scope->nameTable_)
        scope->nameTable_ = parser.sharedNameTable();
}

void GvNameSpace::pop(GvParser& parser)
{
    GvNameSpace* scope = parser.nameSpace;
    if (scope == nullptr)
        return;
    parser.nameSpace = scope->parent_;
    scope->parent_ = nullptr;
}
