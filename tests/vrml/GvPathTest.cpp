/*
 * Checks GvPath, a list of entries from the root node down to a leaf, and GvSFPath, the field that
 * holds such a path. Most tests build a path with pathOf from small probe nodes, then ask it for
 * matrices, sub-scene starts, Switch visibility or its entries. Reference counts are the state the
 * tests share: a GvNodeHandle accounts for one reference and every path entry for another, so the
 * expected counts tell who still holds a node. The later tests put paths into fields and check
 * text output, parsing, copying and the objects handed out through Path.
 */
#include "vrml/GvPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "FieldTestSupport.h"
#include "base/Matrix.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/grouping/GvSwitch.h"
#include "nodes/grouping/GvSwitchX3D.h"
#include "nodes/layering/GvLayer2D.h"
#include "nodes/layering/GvLayer3D.h"
#include "nodes/texturing/GvCompositeTexture2D.h"
#include "support/TempFolder.h"
#include "vrml/GTraversal.h"
#include "vrml/AStream.h"
#include "vrml/GvSFPath.h"
#include "vrml/GvTextParser.h"

namespace {

// A node with a transform of its own when given one.
class GvPathProbe : public GvChildNode {
    RT_DECLARE_TYPE(GvPathProbe);

    GvPathProbe() = default;

    // Returns false and leaves the argument untouched when the probe has no transform;
    // getLocalMatrix answers S_FALSE for such a node.
    bool getMatrix(Matrix& matrix) override
    {
        if (!hasTransform)
            return false;
        matrix = transform;
        return true;
    }

    bool hasTransform = false;
    Matrix transform;
};

RT_DEFINE_TYPE(GvPathProbe, GvChildNode)

GvNodeHandle moving(float x)
{
    // The handle returned below is the sole owner, so a node's count is 1 until a path or list
    // takes it too.
    auto* node = new GvPathProbe;
    node->hasTransform = true;
    node->transform.initTranslation({x, 0, 0});
    return GvNodeHandle(node);
}

GvNodeHandle growing(float factor)
{
    auto* node = new GvPathProbe;
    node->hasTransform = true;
    node->transform.scale({factor, factor, factor});
    return GvNodeHandle(node);
}

GvNodeHandle plain()
{
    return GvNodeHandle(new GvPathProbe);
}

// Builds a path whose entries carry just a node. A null pointer is accepted and gives an entry
// without a node.
GvPath pathOf(std::initializer_list<GvNode*> nodes)
{
    GvPath path;
    int32_t i = 0;
    for (GvNode* node : nodes) {
        GvPathEntry entry;
        entry.node.set(node);
        // The index equals the current count each time, so setEntry extends the path by one entry.
        path.setEntry(i++, entry);
    }
    return path;
}

Point3<float> mapped(const Matrix& m, Point3<float> p)
{
    // Source and destination are the same object; p was passed by value, so the caller's point is
    // unaffected.
    m.transformPoint(p, p);
    return p;
}

TEST(GvPathTest, EmptyPathHasNoTransformAndNoSubScene)
{
    GvPath path;
    int32_t length = -1;
    EXPECT_EQ(path.getLength(&length), S_OK);
    EXPECT_EQ(length, 0);
    Matrix m;
    // Starts as a translation so that the identity check below shows the matrix is reset even
    // though the call returns false.
    m.initTranslation({1, 1, 1});
    // For an empty path the first index is -1, which must be handled like any other index outside
    // the path.
    EXPECT_FALSE(path.getMatrixBetween(m, path.getCount() - 1, 0));
    EXPECT_EQ(m.kind, Matrix::kIdentity);
    float out[16];
    EXPECT_EQ(path.getMatrix(out), S_OK);
    EXPECT_EQ(std::memcmp(out, Matrix().m, sizeof out), 0);
    EXPECT_FALSE(path.isHiddenBySwitch());
    EXPECT_EQ(path.findSubSceneRoot(), 0);
}

TEST(GvPathTest, AccumulatedMatrixAppliesDeeperTransformsFirst)
{
    GvNodeHandle root = plain(), moved = moving(1), grown = growing(2), leaf = plain();
    GvPath path = pathOf({root.get(), moved.get(), grown.get(), leaf.get()});

    // The leaf's point (1, 0, 0) is scaled first, then moved: (3, 0, 0), not (4, 0, 0).
    Matrix m;
    EXPECT_TRUE(path.accumulatedMatrix(m));
    EXPECT_TRUE(mapped(m, {1, 0, 0}).equals({3, 0, 0}));

    // Indices beyond the path are clipped to it.
    Matrix clipped;
    // The deeper index comes first. Here 40 becomes 3 and -5 becomes 0, which covers the same
    // range as the whole path.
    EXPECT_TRUE(path.getMatrixBetween(clipped, 40, -5));
    EXPECT_EQ(std::memcmp(clipped.m, m.m, sizeof m.m), 0);
    // This range holds the leaf alone, which has no transform, so there is nothing to accumulate.
    EXPECT_FALSE(path.getMatrixBetween(clipped, 3, 3));

    float local[16];
    EXPECT_EQ(path.getLocalMatrix(1, local), S_OK);
    // Element 12 is the x translation, 1 for the node at index 1.
    EXPECT_EQ(local[12], 1.0f);
    // Index 3 is valid but its node has no transform, hence S_FALSE; index 4 equals the count and
    // is an invalid argument.
    EXPECT_EQ(path.getLocalMatrix(3, local), S_FALSE);
    EXPECT_EQ(path.getLocalMatrix(4, local), E_INVALIDARG);
    EXPECT_EQ(path.getLocalMatrix(-1, local), E_INVALIDARG);
}

TEST(GvPathTest, SubSceneStartsAtTheLastLayerOrCompositeTexture)
{
    GvNodeHandle outer(new GvLayer3D), inner(new GvLayer2D), texture(new GvCompositeTexture2D);
    GvNodeHandle above = moving(10), below = moving(1), leaf = plain();
    // The handle from plain() dies at the end of this statement, so the path's own reference must
    // keep the root alive.
    GvPath path = pathOf({plain().get(), outer.get(), above.get(), inner.get(), below.get(), leaf.get()});

    // The last layer, inner, is at index 3. The result is the index just after it, and the start
    // index is moved to the layer itself.
    EXPECT_EQ(path.findSubSceneRoot(), 4);
    EXPECT_EQ(path.getStartIndex(), 3);
    Matrix m;
    path.accumulatedMatrix(m);
    // Accumulation begins at the start index, so the translation by 10 above the layer is left
    // out: the origin maps to x = 1, not 11.
    EXPECT_TRUE(mapped(m, {0, 0, 0}).equals({1, 0, 0}));

    GvPath textured = pathOf({plain().get(), texture.get(), leaf.get()});
    EXPECT_EQ(textured.findSubSceneRoot(), 2);

    GvPath none = pathOf({above.get(), leaf.get()});
    // Set beforehand to show that a search finding no sub-scene returns 0 and keeps the existing
    // start index.
    none.setStartIndex(1);
    EXPECT_EQ(none.findSubSceneRoot(), 0);
    EXPECT_EQ(none.getStartIndex(), 1);
}

TEST(GvPathTest, SwitchHidesEverythingButItsChosenChild)
{
    auto* vrmlSwitch = new GvSwitch;
    // The handle keeps the Switch alive across the loop; otherwise releasing the first path would
    // drop its last reference.
    GvNodeHandle holdSwitch(vrmlSwitch);
    GvNodeHandle first = plain(), second = plain();
    vrmlSwitch->choice.append(first.get());
    vrmlSwitch->choice.append(second.get());
    auto* x3dSwitch = new GvSwitchX3D;
    GvNodeHandle holdX3d(x3dSwitch);
    x3dSwitch->children.append(first.get());

    struct Case {
        GvNode* switchNode;
        GvSFInt32* whichChoice;
        int32_t choice;
        GvNode* next;  // null: the path ends at the Switch
        bool hidden;
    };
    // With a next node, the path is hidden unless that node is the chosen child. When it ends at
    // the Switch, what counts is whether the choice selects a child: 5 is beyond the two children
    // and hides it, 1 does not.
    const Case cases[] = {
        {vrmlSwitch, &vrmlSwitch->whichChoice, 1, first.get(), true},
        {vrmlSwitch, &vrmlSwitch->whichChoice, 0, first.get(), false},
        {vrmlSwitch, &vrmlSwitch->whichChoice, -1, first.get(), true},
        {vrmlSwitch, &vrmlSwitch->whichChoice, 5, nullptr, true},
        {vrmlSwitch, &vrmlSwitch->whichChoice, 1, nullptr, false},
        {x3dSwitch, &x3dSwitch->whichChoice, 0, first.get(), false},
        {x3dSwitch, &x3dSwitch->whichChoice, -1, nullptr, true},
        // -3 shows every child.
        {vrmlSwitch, &vrmlSwitch->whichChoice, -3, second.get(), false},
        {x3dSwitch, &x3dSwitch->whichChoice, -3, first.get(), false},
    };
    for (const Case& c : cases) {
        // Both switches are reused between cases, so the choice is set anew before each path is
        // tested.
        c.whichChoice->setValue(c.choice);
        GvPath path = c.next != nullptr ? pathOf({plain().get(), c.switchNode, c.next})
                                        : pathOf({plain().get(), c.switchNode});
        EXPECT_EQ(path.isHiddenBySwitch(), c.hidden) << c.switchNode->typeName() << " " << c.choice;
    }
}

TEST(GvPathTest, ParentChainBecomesEntriesRootFirst)
{
    GvNodeHandle root = plain(), middle = plain(), leaf = plain();
    GvMFNode list;
    int tag = 0;
    // The links point upwards from leaf to root. The one without a node is skipped, so four links
    // become three entries.
    GPathLink rootRecord{root.get(), nullptr, &list, 2, &tag};
    GPathLink gap{nullptr, &rootRecord, nullptr, -1, nullptr};
    GPathLink middleRecord{middle.get(), &gap, nullptr, -1, nullptr};
    GPathLink leafRecord{leaf.get(), &middleRecord, nullptr, -1, nullptr};

    GvPath path;
    // A non-zero start index shows that setFromParentChain resets it.
    path.setStartIndex(2);
    path.setFromParentChain(&leafRecord);
    ASSERT_EQ(path.getCount(), 3);
    EXPECT_EQ(path.getStartIndex(), 0);
    EXPECT_EQ(path.getNodeAt(0), root.get());
    EXPECT_EQ(path.getNodeAt(2), leaf.get());
    EXPECT_EQ(path.getEntry(0).field, &list);
    EXPECT_EQ(path.getEntry(0).elementIndex, 2);
    EXPECT_EQ(path.getEntry(0).extra, &tag);
    // One reference from the handle and one from the path entry.
    EXPECT_EQ(root->refCount(), 2);

    // Appending keeps the three entries and adds root and middle at 3 and 4; the chain's gap is
    // skipped again.
    path.appendParentChain(&middleRecord);
    ASSERT_EQ(path.getCount(), 5);
    EXPECT_EQ(path.getNodeAt(3), root.get());
    // Adds the single link without following its parents, so the leaf lands at index 5.
    path.append(leafRecord);
    EXPECT_EQ(path.getNodeAt(5), leaf.get());

    path.clear();
    EXPECT_EQ(path.getCount(), 0);
    // The root was in the path twice, at 0 and 3, and both references are gone.
    EXPECT_EQ(root->refCount(), 1);

    list.append(middle.get());
    // Unlike a gap in a parent chain, a null in a node list keeps its place as an entry.
    list.append(nullptr);
    path.setFromNodeList(list);
    ASSERT_EQ(path.getCount(), 2);
    EXPECT_EQ(path.getNodeAt(0), middle.get());
    EXPECT_EQ(path.getNodeAt(1), nullptr);
    EXPECT_EQ(path.getEntry(0).field, nullptr);
    EXPECT_EQ(path.getEntry(0).elementIndex, -1);
}

TEST(GvPathTest, AutomationEntriesAndIndices)
{
    GvNodeHandle root = plain(), leaf = plain(), other = plain();
    GvMFNode list;
    // Held, so that releasing the Field object handed out below leaves the list alive.
    list.AddRef();
    GvPath path;
    GvPathEntry entry;
    entry.node.set(root.get());
    entry.field = &list;
    entry.elementIndex = 1;
    path.setEntry(0, entry);
    EXPECT_FALSE(path.setEntry(-1, entry));
    entry.node.set(leaf.get());
    entry.field = nullptr;
    entry.elementIndex = -1;
    path.setEntry(1, entry);
    // Drops the reference held by the local entry, so the counts below include just the handle,
    // the path and what is handed out.
    entry.node.set(nullptr);

    Node* node = nullptr;
    EXPECT_EQ(path.getNode(2, &node), E_INVALIDARG);
    EXPECT_EQ(path.getNode(1, &node), S_OK);
    EXPECT_EQ(node, static_cast<Node*>(leaf.get()));
    // The handle, the path entry and the reference getNode added for the caller, which must
    // release it.
    EXPECT_EQ(leaf->refCount(), 3);
    node->Release();

    // Both outputs start with other values so that the null and -1 written for an entry without a
    // field can be seen.
    IDispatch* field = other.get();
    int32_t element = 7;
    EXPECT_EQ(path.getField(1, &field, &element), S_FALSE);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(element, -1);
    EXPECT_EQ(path.getField(0, &field, &element), S_OK);
    EXPECT_EQ(element, 1);
    ASSERT_NE(field, nullptr);
    field->Release();
    // Back to the one reference taken at the top, so getField had added exactly the one released
    // here.
    EXPECT_EQ(list.getOwnRefCount(), 1u);
    EXPECT_EQ(path.getField(-1, &field, &element), E_INVALIDARG);

    // setNode replaces the node of an existing entry. Index 2 equals the count and is refused,
    // whereas setEntry would extend the path there.
    EXPECT_EQ(path.setNode(2, other.get()), E_INVALIDARG);
    EXPECT_EQ(path.setNode(-1, other.get()), E_INVALIDARG);
    EXPECT_EQ(path.setNode(1, other.get()), S_OK);
    EXPECT_EQ(path.getNodeAt(1), other.get());
    EXPECT_EQ(other->refCount(), 2);
    EXPECT_EQ(leaf->refCount(), 1);
}

TEST(GvPathTest, ReferenceCountGovernsAHandedOutPath)
{
    GvNodeHandle node = plain();
    auto* path = new GvPath(pathOf({node.get()}));
    // A new path starts at count 0, so the first AddRef gives 1.
    EXPECT_EQ(path->AddRef(), 1u);

    // Any non-null value will do; it shows that a failed query clears the output.
    void* object = &object;
    EXPECT_EQ(path->QueryInterface(IID_Field, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(path->QueryInterface(IID_Path, &object), S_OK);
    EXPECT_EQ(object, static_cast<Path*>(path));
    EXPECT_EQ(path->getRefCount(), 2);
    EXPECT_EQ(path->Release(), 1u);
    EXPECT_EQ(node->refCount(), 2);
    // The last Release destroys the path, which in turn gives up its reference to the node.
    EXPECT_EQ(path->Release(), 0u);
    EXPECT_EQ(node->refCount(), 1);
}

TEST(GvPathTest, AssignCopiesEntriesButKeepsItsOwnCount)
{
    GvNodeHandle a = plain(), b = plain();
    GvPath source = pathOf({a.get(), b.get()});
    source.setStartIndex(1);
    // Two references make the source's count differ from the target's, so a copied count would
    // show up below.
    source.AddRef();
    source.AddRef();

    GvPath target = pathOf({b.get(), b.get(), b.get()});
    target.AddRef();
    target.assign(source);
    EXPECT_EQ(target.getCount(), 2);
    EXPECT_EQ(target.getNodeAt(0), a.get());
    EXPECT_EQ(target.getStartIndex(), 1);
    EXPECT_EQ(target.getRefCount(), 1);
    // Before the assignment b had five references: its handle, one in source and three in target.
    // Target's three are released, leaving the handle, source and the new entry.
    EXPECT_EQ(b->refCount(), 3);
    // Self-assignment must not clear the entries before copying them.
    target.assign(target);
    EXPECT_EQ(target.getCount(), 2);

    GvSFPath field(source);
    EXPECT_FALSE(field.isDefault());
    EXPECT_EQ(field.getValue().getCount(), 2);
    EXPECT_EQ(field.getValue().getStartIndex(), 1);
    // The path inside the field is a copy with a count of its own, starting at 0.
    EXPECT_EQ(field.getValue().getRefCount(), 0);
}

TEST(GvSFPathTest, TextFormsSummariseTheNodes)
{
    GvNodeHandle set(new GvMetadataSet), text(new GvMetadataString);
    GvSFPath field(pathOf({set.get(), text.get()}));
    GString summary;
    // The summary is filled in even though the result is false: it cannot be read back, as
    // fromText shows. An empty path is the one case here that returns true.
    EXPECT_FALSE(field.toText(summary));
    EXPECT_STREQ(summary.text(), L"[MetadataSet{} -> MetadataString{}]");
    EXPECT_FALSE(field.fromText(L"[MetadataSet{} -> MetadataString{}]"));

    GvSFPath gap(pathOf({set.get(), nullptr}));
    EXPECT_FALSE(gap.toText(summary));
    EXPECT_STREQ(summary.text(), L"[MetadataSet{} -> undefined{}]");

    GvSFPath empty;
    EXPECT_TRUE(empty.toText(summary));
    EXPECT_STREQ(summary.text(), L"[]");
    EXPECT_EQ(empty.getTypeId(), 43);
    EXPECT_TRUE(empty.isDefault());
}

TEST(GvSFPathTest, WritesNullOnlyForAPathWithoutRoot)
{
    const testsupport::TempFolder folder("sfpath");
    const std::filesystem::path file = folder.file("write.txt");
    auto written = [&file](GvSFPath& field) {
        {
            // The inner block closes the stream before the file is read back, so the whole output
            // is on disk.
            AStream stream(file.wstring().c_str(), "w");
            stream.syntax = AStream::kClassic;
            EXPECT_FALSE(field.writeValue(stream));
        }
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    GvSFPath empty;
    EXPECT_NE(written(empty).find("NULL"), std::string::npos);
    GvNodeHandle node = plain();
    GvSFPath full(pathOf({node.get()}));
    EXPECT_EQ(written(full).find("NULL"), std::string::npos);
}

TEST(GvSFPathTest, ReadsANodeListAndCopiesQuietly)
{
    // The parser needs the node factories to create MetadataString nodes by name.
    ASSERT_TRUE(fieldtest::factoriesReady());
    GvSFPath field;
    {
        // The parser holds the nodes it made until it ends.
        GvTextParser parser;
        parser.setInputString(L"[ MetadataString {} NULL MetadataString {} ]");
        // The string has no header line, so the parser is told that the header has been dealt
        // with.
        parser.headerRead = 1;
        EXPECT_TRUE(field.readValue(parser));
    }
    ASSERT_EQ(field.getValue().getCount(), 3);
    EXPECT_EQ(field.getValue().getNodeAt(1), nullptr);
    // The parser has released its nodes, which leaves the path entry as the only holder.
    EXPECT_EQ(field.getValue().getNodeAt(2)->refCount(), 1);
    EXPECT_EQ(field.getValue().getEntry(2).field, nullptr);

    GvSFPath copy;
    // Interpolation reports 1 but copies nothing, whatever the fraction.
    EXPECT_EQ(copy.interpolate(&field, &field, 0.7f), 1);
    EXPECT_EQ(copy.getValue().getCount(), 0);
    // Takes over the value without touching the flags: the copy has three entries yet still counts
    // as default and unchanged.
    copy.copyFrom(field);
    EXPECT_EQ(copy.getValue().getCount(), 3);
    EXPECT_TRUE(copy.isDefault());
    EXPECT_FALSE(copy.isChanged());
}

TEST(GvSFPathTest, AutomationHandsOutCopies)
{
    GvNodeHandle node = plain();
    GvSFPath field(pathOf({node.get(), node.get()}));
    Path* handedOut = nullptr;
    ASSERT_EQ(field.getValue(&handedOut), S_OK);
    ASSERT_NE(handedOut, nullptr);
    int32_t length = 0;
    handedOut->getLength(&length);
    EXPECT_EQ(length, 2);

    // The object outlives changes of the field, and stores back into another field.
    GvSFPath other;
    EXPECT_EQ(other.setValue(handedOut), S_OK);
    EXPECT_EQ(other.getValue().getCount(), 2);
    EXPECT_TRUE(other.isChanged());
    field.setValue(GvPath());
    handedOut->getLength(&length);
    EXPECT_EQ(length, 2);
    // Reaching 0 shows that the other field stored a copy and kept no reference to this object.
    EXPECT_EQ(handedOut->Release(), 0u);
    // The handle plus the two entries in the other field; the first field was emptied and the
    // handed-out path is gone.
    EXPECT_EQ(node->refCount(), 3);

    // A null path empties the field and counts as success, while a null output pointer below is an
    // error.
    EXPECT_EQ(other.setValue(static_cast<Path*>(nullptr)), S_OK);
    EXPECT_EQ(other.getValue().getCount(), 0);
    EXPECT_EQ(field.getValue(static_cast<Path**>(nullptr)), E_POINTER);
}

}  // namespace
