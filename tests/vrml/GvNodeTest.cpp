#include "vrml/GvNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldTestSupport.h"
#include "base/BBox.h"
#include "io/GReporter.h"
#include "support/RecordingBrowserServices.h"
#include "traversal/GDisplayTreeTraversal.h"
#include "vrml/GTraversal.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvConnection.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvNumericFields.h"
#include "vrml/GvRouteConnection.h"
#include "vrml/GvVectorFields.h"
#include "vrml/PointerHashMap.h"

namespace {

int g_destroyed = 0;

// A node with plain, exposed, event and node-valued fields. Its generic hook walks its children and
// answers its own code, so a parent's walk answers the code of the last child it reached.
class GvProbeNode : public GvNode {
    RT_DECLARE_TYPE(GvProbeNode);
    GV_DECLARE_FIELD_TABLE();

    GvProbeNode()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"size", size, GvFieldEntry::kField);
        table.addField(L"translation", translation, GvFieldEntry::kExposedField);
        table.addEventIn(L"set_bind", GvSFBool::rtTypeInfo, GvFieldTypeId::SFBool,
                         static_cast<GvEventHandler>(&GvProbeNode::onBind));
        table.addEventIn(L"set_spin", GvSFVec3f::rtTypeInfo, GvFieldTypeId::SFVec3f,
                         static_cast<GvEventHandler>(&GvProbeNode::onBind));
        table.addField(L"child", child, GvFieldEntry::kExposedField);
        table.addField(L"children", children, GvFieldEntry::kExposedField);
    }
    ~GvProbeNode() override { ++g_destroyed; }

    int32_t onBind(GvField*) { return 1; }
    int32_t doGeneric(GTraversal& traversal) override
    {
        walkResult = usePathWalk ? traverseChildrenPath(traversal) : traverseChildren(traversal);
        return code;
    }
    int32_t childChanged(GvNode* node) override
    {
        heardFrom.push_back(node);
        return code;
    }

    GvSFFloat size;
    GvSFVec3f translation;
    GvSFNode child;
    GvMFNode children;
    int32_t code = 0;
    int32_t walkResult = -99;
    bool usePathWalk = false;
    std::vector<GvNode*> heardFrom;
};

RT_DEFINE_TYPE(GvProbeNode, GvNode)
GV_DEFINE_FIELD_TABLE(GvProbeNode)

// A class derived from the probe, sharing its table.
class GvDerivedProbe : public GvProbeNode {
    RT_DECLARE_TYPE(GvDerivedProbe);
};

RT_DEFINE_TYPE(GvDerivedProbe, GvProbeNode)

// A node without node-valued fields.
class GvLeafProbe : public GvNode {
    RT_DECLARE_TYPE(GvLeafProbe);
    GV_DECLARE_FIELD_TABLE();

    GvLeafProbe()
    {
        GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
        table.addField(L"size", size, GvFieldEntry::kField);
    }
    int32_t doGeneric(GTraversal& traversal) override { return traverseChildren(traversal); }

    GvSFFloat size;
};

RT_DEFINE_TYPE(GvLeafProbe, GvNode)
GV_DEFINE_FIELD_TABLE(GvLeafProbe)

class GvDynamicProbe : public GvProbeNode {
    RT_DECLARE_TYPE(GvDynamicProbe);
    bool checkDynamic(PointerHashMap&) override
    {
        setFlag(kDynamic);
        return true;
    }
};

RT_DEFINE_TYPE(GvDynamicProbe, GvProbeNode)

// Records the order of visits and, on path walks, the innermost path link of each.
class RecordingTraversal : public GTraversal {
public:
    int32_t visit(GNode& node) override
    {
        GvNode& gvNode = static_cast<GvNode&>(node);
        order.push_back(&gvNode);
        if (pathTop != nullptr) {
            parents.push_back(pathTop->node);
            fields.push_back(pathTop->field);
            indices.push_back(pathTop->index);
        }
        deepestNesting = visitNesting > deepestNesting ? visitNesting : deepestNesting;
        return node.doGeneric(*this);
    }
    std::vector<GvNode*> order;
    std::vector<GvNode*> parents;
    std::vector<GvField*> fields;
    std::vector<int32_t> indices;
    int32_t deepestNesting = 0;
};

// A node allocated for a test and held by it.
GvProbeNode* makeProbe(int32_t code = 0)
{
    auto* node = new GvProbeNode;
    node->code = code;
    node->addReference();
    return node;
}

using ErrorLog = fieldtest::RecordingReporter;

TEST(GvNode, NewNodeState)
{
    GvProbeNode node;
    EXPECT_EQ(node.getFlags(), 0x0110u);
    EXPECT_EQ(node.refCount(), 0);
    EXPECT_FALSE(node.hasName());
    EXPECT_STREQ(node.getName().text(), L"");
    EXPECT_TRUE(node.getParents().empty());
    EXPECT_EQ(node.getBrowser(), nullptr);
    EXPECT_EQ(node.getNodeRecords(), nullptr);
    EXPECT_DOUBLE_EQ(node.getTime(), 0.0);
    EXPECT_STREQ(node.typeName(), L"ProbeNode");
    EXPECT_STREQ(node.containerTypeName(), L"ProbeNode");
    EXPECT_EQ(node.getInterfaceTable(), node.getFieldTable());
    EXPECT_EQ(node.getEffectiveNode(false), &node);
}

TEST(GvNode, FieldsByIndexAndName)
{
    GvProbeNode node;
    EXPECT_EQ(node.getField(0), &node.size);
    EXPECT_EQ(node.getField(1), &node.translation);
    EXPECT_EQ(node.getField(2), nullptr);  // handler event: no field object
    EXPECT_EQ(node.getField(-1), nullptr);
    EXPECT_EQ(node.getField(99), nullptr);
    EXPECT_EQ(node.getFieldByName(L"children"), &node.children);
    EXPECT_EQ(node.getFieldByName(L"set_translation"), nullptr);
    EXPECT_EQ(node.getInterfaceFieldByName(L"child"), &node.child);
    EXPECT_EQ(node.getEventInField(L"set_translation"), &node.translation);
    EXPECT_EQ(node.getEventInField(L"size"), nullptr);
    EXPECT_EQ(node.getEventInField(L"bind"), nullptr);
    EXPECT_EQ(node.getEventOutField(L"translation_changed"), &node.translation);
    EXPECT_EQ(node.getFieldIndex(&node.children), 5);
    GvSFFloat stranger;
    EXPECT_EQ(node.getFieldIndex(&stranger), -1);
    EXPECT_STREQ(node.fieldNameOf(&node.translation), L"translation");
    EXPECT_STREQ(node.fieldNameOf(&stranger), L"");
    // A field's message texts come from its node.
    EXPECT_STREQ(node.translation.nameInContainer(), L"translation");

    // Typed look-ups answer only fields of the asked kind.
    EXPECT_EQ(node.getChildrenField(), &node.children);
    EXPECT_EQ(node.getSFNodeField(L"child"), &node.child);
    EXPECT_EQ(node.getSFNodeField(L"children"), nullptr);
    EXPECT_EQ(node.getSFNodeField(L"size"), nullptr);
    GvLeafProbe leaf;
    EXPECT_EQ(leaf.getChildrenField(), nullptr);
}

TEST(GvNode, ReferenceCountingDestroysAtZero)
{
    g_destroyed = 0;
    auto* node = new GvProbeNode;
    {
        GvNodeHandle first(node);
        GvNodeHandle second = first;
        EXPECT_EQ(node->refCount(), 2);
        GvNodeHandle moved = std::move(second);
        EXPECT_EQ(node->refCount(), 2);
        moved.set(node);  // setting the held node keeps it alive
        EXPECT_EQ(node->refCount(), 2);
        // The automation interface shares the count.
        EXPECT_EQ(node->AddRef(), 3u);
        EXPECT_EQ(node->Release(), 2u);
    }
    EXPECT_EQ(g_destroyed, 1);

    g_destroyed = 0;
    auto* counted = new GvProbeNode;
    Node* automation = nullptr;
    ASSERT_EQ(counted->QueryInterface(IID_Node, reinterpret_cast<void**>(&automation)), S_OK);
    EXPECT_EQ(counted->refCount(), 1);
    automation->Release();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(GvNode, ChangesReachParentsLastFirst)
{
    GvProbeNode lone;
    EXPECT_EQ(lone.notifyParents(), -1);
    EXPECT_EQ(lone.setChanged(), 0);
    EXPECT_TRUE(lone.isChanged());
    EXPECT_EQ(lone.markChanged(), -1);

    GvProbeNode* first = makeProbe(11);
    GvProbeNode* second = makeProbe(22);
    GvProbeNode* leaf = makeProbe();
    first->child.setValue(leaf);
    second->child.setValue(leaf);
    ASSERT_EQ(leaf->getParents().size(), 2u);
    // The last parent is told first, so the first parent's answer is the result.
    EXPECT_EQ(leaf->markChanged(), 11);
    EXPECT_EQ(first->heardFrom, std::vector<GvNode*>{leaf});
    // A touched field tells its node, which tells its parents.
    leaf->size.setValue(2.0f);
    EXPECT_EQ(second->heardFrom.size(), 2u);
    EXPECT_TRUE(leaf->removeParent(first));
    EXPECT_FALSE(leaf->removeParent(first));
    leaf->addParent(first);
    first->child.setValue(nullptr);
    second->child.setValue(nullptr);
    first->releaseReference();
    second->releaseReference();
    leaf->releaseReference();
}

TEST(GvNode, TraverseChildrenOrderAndResult)
{
    GvLeafProbe leaf;
    RecordingTraversal traversal;
    EXPECT_EQ(leaf.traverseChildren(traversal), 0);

    GvProbeNode* root = makeProbe(1);
    GvProbeNode* a = makeProbe(2);
    GvProbeNode* b = makeProbe(3);
    GvProbeNode* c = makeProbe(4);
    root->child.setValue(a);
    root->children.append(b);
    root->children.append(nullptr);
    root->children.append(c);
    EXPECT_EQ(root->traverse(traversal), 1);
    EXPECT_EQ(traversal.order, (std::vector<GvNode*>{root, a, b, c}));
    EXPECT_EQ(root->walkResult, 4);
    EXPECT_EQ(traversal.visitNesting, 0);
    EXPECT_EQ(traversal.depth, 0);

    // An empty list resets the result to 0, an empty SFNode too.
    root->children.removeAll();
    EXPECT_EQ(root->traverseChildren(traversal), 0);
    root->child.setValue(nullptr);
    EXPECT_EQ(root->traverseChildren(traversal), 0);
    for (GvProbeNode* node : {root, a, b, c})
        node->releaseReference();
}

TEST(GvNode, NodeHoldingItselfIsWalkedWithinLimits)
{
    g_destroyed = 0;
    GvProbeNode* self = makeProbe(5);
    self->child.setValue(self);
    RecordingTraversal traversal;
    EXPECT_EQ(self->traverseChildren(traversal), 0);  // SFNode: itself is skipped
    EXPECT_TRUE(traversal.order.empty());
    PointerHashMap visited;
    EXPECT_FALSE(self->checkDynamic(visited));
    EXPECT_FALSE(self->isDynamic());

    // Through its children list (a USE of itself) the walk stops at the visit nesting limit.
    self->children.append(self);
    traversal.maxVisitNesting = 40;
    EXPECT_EQ(self->traverse(traversal), 5);
    EXPECT_EQ(traversal.order.size(), 40u);
    EXPECT_EQ(traversal.deepestNesting, 40);
    EXPECT_EQ(traversal.visitNesting, 0);
    EXPECT_EQ(traversal.depth, 0);
    PointerHashMap again;
    EXPECT_FALSE(self->checkDynamic(again));

    // Disposing its children breaks the cycle, so the last outside reference destroys it.
    EXPECT_TRUE(self->disposeChildren());
    EXPECT_EQ(self->children.getCount(), 0);
    EXPECT_EQ(self->child.getValue(), nullptr);
    EXPECT_TRUE(self->children.hasFlag(GvField::kPropagate));
    self->releaseReference();
    EXPECT_EQ(g_destroyed, 1);
}

TEST(GvNode, DisposingTheLastReferenceFromInside)
{
    g_destroyed = 0;
    auto* self = new GvProbeNode;
    self->children.append(self);  // held only by itself
    EXPECT_TRUE(self->disposeChildren());
    EXPECT_EQ(g_destroyed, 1);

    GvLeafProbe leaf;
    EXPECT_FALSE(leaf.disposeChildren());
}

TEST(GvNode, PathWalkRecordsFieldAndIndex)
{
    GvProbeNode* root = makeProbe();
    GvProbeNode* a = makeProbe();
    GvProbeNode* b = makeProbe();
    GvProbeNode* c = makeProbe();
    root->usePathWalk = true;
    root->child.setValue(a);
    root->children.append(b);
    root->children.append(c);
    GPathLink outer;
    RecordingTraversal traversal;
    traversal.pathTop = &outer;
    root->traverse(traversal);
    ASSERT_EQ(traversal.order.size(), 4u);
    // Each child sees the link its parent pushed for the field that holds it, above the caller's.
    EXPECT_EQ(traversal.parents, (std::vector<GvNode*>{nullptr, root, root, root}));
    EXPECT_EQ(traversal.fields[1], &root->child);
    EXPECT_EQ(traversal.indices[1], -1);
    EXPECT_EQ(traversal.fields[3], &root->children);
    EXPECT_EQ(traversal.indices[3], 1);
    EXPECT_EQ(traversal.pathTop, &outer);
    EXPECT_EQ(traversal.depth, 0);  // a field walk scopes no state

    RecordingTraversal stopped;
    stopped.stop = 1;
    root->traverseChildrenPath(stopped);
    EXPECT_EQ(stopped.order, std::vector<GvNode*>{a});  // the list walk ends at once
    for (GvProbeNode* node : {root, a, b, c})
        node->releaseReference();
}

TEST(GvNode, CheckDynamicAsksChildrenOnce)
{
    GvProbeNode* root = makeProbe();
    GvProbeNode* middle = makeProbe();
    auto* dynamic = new GvDynamicProbe;
    dynamic->addReference();
    root->children.append(middle);
    middle->child.setValue(dynamic);
    middle->children.append(root);  // a cycle back to the root
    PointerHashMap visited;
    EXPECT_TRUE(root->checkDynamic(visited));
    EXPECT_TRUE(root->isDynamic());
    EXPECT_TRUE(middle->isDynamic());
    EXPECT_TRUE(visited.contains(middle));
    middle->disposeChildren();
    for (GvNode* node : {static_cast<GvNode*>(root), static_cast<GvNode*>(middle), static_cast<GvNode*>(dynamic)})
        node->releaseReference();
}

TEST(GvNode, CopyAndClone)
{
    GvProbeNode source;
    source.size.setValue(4.0f);
    source.translation.setValue(1.0f, 2.0f, 3.0f);
    GvProbeNode target;
    EXPECT_TRUE(target.copyFieldsFrom(&source));
    EXPECT_FLOAT_EQ(target.size.getValue(), 4.0f);
    EXPECT_FALSE(target.copyFieldsFrom(nullptr));
    GvLeafProbe leaf;
    EXPECT_FALSE(target.copyFieldsFrom(&leaf));

    GvNode* copy = source.clone(nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getType(), GvProbeNode::classType());
    EXPECT_EQ(copy->refCount(), 0);
    EXPECT_FLOAT_EQ(static_cast<GvProbeNode*>(copy)->translation.getValue().y, 2.0f);
    GvNodeHandle hold(copy);

    GvLeafProbe other;
    other.size.setValue(9.0f);
    EXPECT_EQ(source.clone(&other), nullptr);
    EXPECT_FLOAT_EQ(other.size.getValue(), 9.0f);

    GvProbeNode sameClass;
    EXPECT_EQ(source.clone(&sameClass), &sameClass);
    EXPECT_FLOAT_EQ(sameClass.size.getValue(), 4.0f);
    EXPECT_EQ(sameClass.refCount(), 0);
    GvDerivedProbe derived;
    EXPECT_EQ(source.clone(&derived), nullptr);

    EXPECT_EQ(source.asType(GvProbeNode::classType(), false), &source);
    EXPECT_EQ(derived.asType(GvProbeNode::classType(), true), nullptr);
}

TEST(GvNode, DestructionDeletesRecordsAndDetachesRoutes)
{
    // A route lives on its source field and leaves a record on its target.
    GvNodeHandle source(new GvProbeNode);
    const int32_t out = source->getFieldIndex(&static_cast<GvProbeNode&>(*source).translation);
    auto* target = new GvProbeNode;
    target->addReference();
    const int32_t in = target->getFieldIndex(&target->translation);
    ASSERT_TRUE(addRoute(source.get(), out, target, in, false));
    GvField* sourceField = source->getField(out);
    ASSERT_NE(sourceField->getConnections(), nullptr);
    ASSERT_NE(target->getNodeRecords(), nullptr);
    target->releaseReference();
    EXPECT_EQ(sourceField->getConnections(), nullptr);

    // A route deleted from its source takes its record off the target.
    GvNodeHandle other(new GvProbeNode);
    ASSERT_TRUE(addRoute(source.get(), out, other.get(), in, false));
    ASSERT_NE(other->getNodeRecords(), nullptr);
    EXPECT_FALSE(other->removeRouteFrom(nullptr));
    EXPECT_TRUE(deleteRoute(source.get(), out, other.get(), in));
    EXPECT_EQ(other->getNodeRecords(), nullptr);
    EXPECT_EQ(sourceField->getConnections(), nullptr);
}

TEST(GvNode, BrowserHooks)
{
    struct Attached : GvProbeNode {
        void browserAttached() override { ++calls; }
        int calls = 0;
    };
    RecordingBrowserServices services;
    services.time = 12.5;
    GvBrowserServices* browser = &services;
    Attached quiet;
    quiet.setBrowser(browser);
    EXPECT_EQ(quiet.calls, 0);
    Attached wanting;
    wanting.setFlag(GvNode::kWantsBrowserAttached);
    wanting.setBrowser(browser);
    EXPECT_EQ(wanting.calls, 1);
    EXPECT_EQ(wanting.getBrowser(), browser);

    wanting.clearFlag(GvNode::kInvalid);
    wanting.invalidate();
    EXPECT_TRUE(wanting.hasFlag(GvNode::kInvalid));
    EXPECT_EQ(services.redraws, 1);
    EXPECT_DOUBLE_EQ(wanting.getTime(), 12.5);
    GvProbeNode detached;
    detached.setRedraw();
    EXPECT_EQ(services.redraws, 1);
    EXPECT_DOUBLE_EQ(detached.getTime(), 0.0);
    IDispatch* browserObject = reinterpret_cast<IDispatch*>(1);
    EXPECT_EQ(wanting.browser(&browserObject), S_OK);
    EXPECT_EQ(browserObject, nullptr);
    BBox box;
    EXPECT_FALSE(wanting.getBBox(box));
    services.bbox.extendByPoint(Point3<float>{1, 2, 3});
    EXPECT_TRUE(wanting.getBBox(box));
    EXPECT_FALSE(detached.getBBox(box));
}

TEST(GvNode, TraversalHookDefaults)
{
    GvLeafProbe node;
    GTraversal traversal;
    GDisplayTreeTraversal listing;
    struct Case {
        int32_t mode;
        bool named;
        int32_t expected;
    };
    for (const Case& c : {Case{1, true, 1}, Case{1, false, 0}, Case{2, true, 0}, Case{0, false, 1}}) {
        listing.mode = c.mode;
        node.setName(c.named ? L"N" : L"");
        EXPECT_EQ(node.doDisplayTree(listing), c.expected) << c.mode << c.named;
    }
    // Only the listing traversal has modes: any other shows the node.
    node.setName(L"");
    EXPECT_EQ(node.doDisplayTree(traversal), 1);
    EXPECT_EQ(node.doRender(traversal), 0);  // the leaf's generic hook walks no children
    GvProbeNode probe;
    probe.code = 3;
    EXPECT_EQ(probe.doRaySelect(traversal), 3);
    EXPECT_EQ(probe.doBuildShell(traversal), 3);
    EXPECT_EQ(probe.write(traversal), 3);

    struct NameCase {
        bool drop;
        bool keepRouted;
        uint32_t routeFlag;
        bool keepsName;
    };
    for (const NameCase& c : {NameCase{false, false, 0, true}, NameCase{true, false, 0, false},
                              NameCase{true, false, GvNode::kRouteSource, false},
                              NameCase{true, true, GvNode::kRouteTarget, true}, NameCase{true, true, 0, false}}) {
        GvLeafProbe named;
        named.setName(L"Named");
        named.setFlag(c.routeFlag);
        traversal.dropNames = c.drop;
        traversal.keepRoutedNames = c.keepRouted;
        named.doCleanNames(traversal);
        EXPECT_EQ(named.hasName(), c.keepsName) << c.drop << c.keepRouted << c.routeFlag;
    }
}

TEST(GvNodeAutomation, DispatchWithoutTypeLibrary)
{
    GvProbeNode node;
    uint32_t count = 9;
    EXPECT_EQ(node.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(node.GetTypeInfo(0, 0, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr);
    wchar_t nameText[] = L"typeName";
    OLECHAR* names[] = {nameText};
    DISPID id = 5;
    EXPECT_EQ(node.GetIDsOfNames(IID_IUnknown, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    EXPECT_EQ(node.Invoke(1, IID_IUnknown, 0, 1, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);

    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(node.QueryInterface(IID_Field, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(node.QueryInterface(IID_IDispatch, &object), S_OK);
    EXPECT_EQ(object, static_cast<Node*>(&node));
    EXPECT_EQ(node.refCount(), 1);
    node.releaseAfterFiring();
}

TEST(GvNodeAutomation, NodeInterface)
{
    auto* node = new GvProbeNode;
    GvNodeHandle hold(node);
    Node* automation = node;

    BSTR text = nullptr;
    ASSERT_EQ(automation->typeName(&text), S_OK);
    EXPECT_STREQ(text, L"ProbeNode");
    SysFreeString(text);
    wchar_t newName[] = L"Box1";
    EXPECT_EQ(automation->name(static_cast<BSTR>(newName)), S_OK);
    EXPECT_STREQ(node->getName().text(), L"Box1");
    ASSERT_EQ(automation->name(&text), S_OK);
    EXPECT_STREQ(text, L"Box1");
    SysFreeString(text);

    int32_t count = 0;
    EXPECT_EQ(automation->fieldCount(&count), S_OK);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(automation->referenceCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    GvNode* native = nullptr;
    EXPECT_EQ(automation->nativeNode(&native), S_OK);
    EXPECT_EQ(native, node);
    Node* effective = nullptr;
    EXPECT_EQ(automation->effectiveNode(&effective), S_OK);
    EXPECT_EQ(effective, automation);
    effective->Release();

    struct InfoCase {
        int32_t index;
        int32_t kind;
        int32_t typeId;
        const wchar_t* name;
    };
    for (const InfoCase& c : {InfoCase{0, 1, GvFieldTypeId::SFFloat, L"size"},
                              InfoCase{1, 2, GvFieldTypeId::SFVec3f, L"translation"},
                              InfoCase{2, 3, GvFieldTypeId::SFBool, L"set_bind"},
                              InfoCase{5, 2, GvFieldTypeId::MFNode, L"children"}}) {
        int32_t kind = -1, typeId = -1;
        BSTR name = nullptr;
        ASSERT_EQ(automation->getFieldInfo(c.index, &kind, &typeId, &name), S_OK);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(typeId, c.typeId);
        EXPECT_STREQ(name, c.name);
        SysFreeString(name);
    }
    int32_t kind = -7, typeId = -7;
    BSTR name = nullptr;
    EXPECT_EQ(automation->getFieldInfo(6, &kind, &typeId, &name), S_FALSE);
    EXPECT_EQ(kind, -7);
    EXPECT_EQ(typeId, -7);
    EXPECT_EQ(name, nullptr);
}

TEST(GvNodeAutomation, EventsAndFieldsByName)
{
    ErrorLog log;
    RecordingBrowserServices browser;
    browser.reporter = &log;
    GvProbeNode node;
    node.setBrowser(&browser);
    // Held, as a scene holds its nodes, so that releasing a handed-out object does not delete it.
    node.addReference();
    IDispatch* object = reinterpret_cast<IDispatch*>(1);
    wchar_t missing[] = L"nothing";
    EXPECT_EQ(node.getEventIn(missing, &object), S_OK);
    EXPECT_EQ(object, nullptr);
    // Fields hand out their own event objects, which hold the node.
    wchar_t translation[] = L"set_translation";
    EXPECT_EQ(node.getEventIn(translation, &object), S_OK);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(node.refCount(), 2);
    object->Release();
    wchar_t size[] = L"size_changed";
    EXPECT_EQ(node.getEventOut(size, &object), S_OK);
    ASSERT_NE(object, nullptr);
    object->Release();
    EXPECT_EQ(node.refCount(), 1);
    EXPECT_EQ(node.getField(missing, &object), S_OK);
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(log.errors().empty());

    // A handler of a type without an event-in class is reported.
    wchar_t spin[] = L"set_spin";
    EXPECT_EQ(node.getEventIn(spin, &object), S_OK);
    EXPECT_EQ(object, nullptr);
    ASSERT_EQ(log.errors().size(), 1u);
    EXPECT_NE(log.errors()[0].find(L"Node::getEventIn need to implement node event in for set_spin"),
              std::wstring::npos);

    // A handler of a supported type gets a handler event-in object.
    wchar_t bind[] = L"bind";
    EXPECT_EQ(node.getEventIn(bind, &object), S_OK);
    ASSERT_NE(object, nullptr);
    object->Release();
    EXPECT_EQ(node.getEventIn(nullptr, nullptr), E_POINTER);
}

}  // namespace
