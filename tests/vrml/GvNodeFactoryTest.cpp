/*
 * Checks four things by example: a hash map keyed by raw pointers, the lists that tie node names
 * to class names under a set of flags, the factories that create nodes and fields from those
 * lists, and the tests for known node and damper names. A factory joins two inputs, the name list
 * its flags select and the class tables it is handed, so the tests look at the lists alone first
 * and then at what factories built on real or made-up tables create. The fixture tests and the
 * world-reading test go through the shared global factories, which must be built by
 * createEngineFactories before they are loaded. The other factory tests build factories of their
 * own.
 */
#include "vrml/GvNodeFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FieldTestSupport.h"
#include "core/EngineClasses.h"
#include "nodes/core/CoreClasses.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "nodes/geometry3d/Geometry3DClasses.h"
#include "nodes/grouping/GroupingClasses.h"
#include "nodes/interpolation/InterpolationClasses.h"
#include "nodes/keydevicesensor/KeyDeviceSensorClasses.h"
#include "nodes/lighting/LightingClasses.h"
#include "nodes/navigation/NavigationClasses.h"
#include "nodes/pointingdevicesensor/PointingDeviceSensorClasses.h"
#include "nodes/rendering/RenderingClasses.h"
#include "nodes/shape/ShapeClasses.h"
#include "nodes/texturing/TexturingClasses.h"
#include "nodes/time/TimeClasses.h"
#include "script/ScriptClasses.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvDamperNames.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvVectorFields.h"
#include "vrml/PointerHashMap.h"

namespace {

// The map tests use plain numbers as keys. No memory stands behind them, so the map may hash and
// compare a key but must not read through it.
const void* keyAt(uintptr_t value)
{
    return reinterpret_cast<const void*>(value);
}

// Number 0 would give a null value, which looks the same as the result of a failed lookup, so
// stored values start at 1.
void* valueOf(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

TEST(PointerHashMapTest, SettingTwiceReplacesAndKeepsOneEntry)
{
    PointerHashMap map;
    // The result tells whether the key was new: true for the first set, false when an existing
    // entry only gets another value.
    EXPECT_TRUE(map.set(keyAt(8), valueOf(1)));
    EXPECT_FALSE(map.set(keyAt(8), valueOf(2)));
    // The starting 99 differs from both stored values, so the check below can pass only if lookup
    // wrote the output.
    void* value = valueOf(99);
    EXPECT_TRUE(map.lookup(keyAt(8), value));
    EXPECT_EQ(value, valueOf(2));
    std::vector<PointerHashMap::KeyValue> entries;
    map.appendEntries(entries);
    EXPECT_EQ(entries.size(), 1u);

    // A failed lookup also overwrites its output: value still holds 2 from the hit above and must
    // come back null.
    EXPECT_FALSE(map.lookup(keyAt(16), value));
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(map.contains(keyAt(16)));
}

// The first count keys after start that share start's bucket.
std::vector<uintptr_t> sameBucketAs(uintptr_t start, int count)
{
    std::vector<uintptr_t> keys;
    // Starts one above start, so start itself is never returned. The loop ends only when count
    // matches are found, however far apart they lie.
    for (uintptr_t k = start + 1; keys.size() < size_t(count); ++k) {
        if (PointerHashMap::bucketOf(keyAt(k)) == PointerHashMap::bucketOf(keyAt(start)))
            keys.push_back(k);
    }
    return keys;
}

TEST(PointerHashMapTest, KeysSharingABucketAreAllListedAndUnlinkSeparately)
{
    PointerHashMap map;
    // The colliding keys are found by asking bucketOf instead of being written down, so the test
    // still builds a collision if the hash function changes.
    const std::vector<uintptr_t> shared = sameBucketAs(5, 2);
    const uintptr_t a = 5, b = shared[0], c = shared[1];
    // Steps up from 3 until the bucket differs from that of a, which gives one entry outside the
    // shared chain.
    uintptr_t other = 3;
    while (PointerHashMap::bucketOf(keyAt(other)) == PointerHashMap::bucketOf(keyAt(a)))
        ++other;
    map.set(keyAt(a), valueOf(1));
    map.set(keyAt(b), valueOf(2));
    map.set(keyAt(c), valueOf(3));
    map.set(keyAt(other), valueOf(4));

    std::vector<PointerHashMap::KeyValue> entries;
    map.appendEntries(entries);
    // The order of appendEntries is not part of the check, so the pairs are compared as a set. The
    // separate size check is needed because a set would hide an entry listed twice.
    std::set<std::pair<const void*, void*>> listed;
    for (const auto& entry : entries)
        listed.insert({entry.key, entry.value});
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(listed, (std::set<std::pair<const void*, void*>>{{keyAt(a), valueOf(1)},
                                                                {keyAt(b), valueOf(2)},
                                                                {keyAt(c), valueOf(3)},
                                                                {keyAt(other), valueOf(4)}}));

    // Unlinking one key of a shared bucket keeps the others.
    EXPECT_TRUE(map.remove(keyAt(b)));
    // Removing a key that is already gone changes nothing and reports false.
    EXPECT_FALSE(map.remove(keyAt(b)));
    EXPECT_TRUE(map.contains(keyAt(a)));
    EXPECT_TRUE(map.contains(keyAt(c)));

    PointerHashMap copy;
    // The target already holds this key with 42, so the copy has to replace a value as well as add
    // entries; afterwards the key reads 1, as in the source.
    copy.set(keyAt(a), valueOf(42));
    map.copyInto(copy);
    void* value = nullptr;
    EXPECT_TRUE(copy.lookup(keyAt(a), value));
    EXPECT_EQ(value, valueOf(1));
    EXPECT_TRUE(copy.lookup(keyAt(c), value));
    EXPECT_EQ(value, valueOf(3));
    EXPECT_TRUE(copy.contains(keyAt(other)));
    EXPECT_FALSE(copy.contains(keyAt(b)));

    // Clearing the source must leave the copy whole, which shows that the two maps share no
    // entries.
    map.clear();
    EXPECT_FALSE(map.contains(keyAt(a)));
    EXPECT_TRUE(copy.contains(keyAt(c)));
}

TEST(PointerHashMapTest, GrowsWithItsEntriesAndKeepsEveryOne)
{
    // Aligned keys, as atom texts and nodes are: the table must spread them, not only grow.
    constexpr uintptr_t kKeys = 20000;
    // Keys lie 16 apart from 0x10000 on: 0x10000, 0x10010, 0x10020. Their low four bits are all
    // zero, so a hash that took the bucket straight from the low bits would leave most buckets
    // empty.
    const auto key = [](uintptr_t i) { return keyAt(0x10000 + 16 * i); };
    PointerHashMap map;
    // An empty map, as most scenes' name tables stay, holds no table.
    EXPECT_EQ(map.getBucketCount(), 0u);
    // With zero buckets there is nothing to index, so lookup, removal and clearing each have to
    // cope with the missing table.
    EXPECT_FALSE(map.contains(key(0)));
    EXPECT_FALSE(map.remove(key(0)));
    map.clear();
    // Stores i + 1 so that even the first key has a value that is not null and can be told from a
    // miss.
    for (uintptr_t i = 0; i < kKeys; ++i)
        ASSERT_TRUE(map.set(key(i), valueOf(i + 1)));
    EXPECT_EQ(map.getCount(), int32_t(kKeys));
    // Asks for at least one bucket per entry. Together with the power-of-two check below, 20000
    // keys need 32768 buckets or more.
    EXPECT_GE(map.getBucketCount(), kKeys);
    // A power of two has a single bit set, so n & (n - 1) is zero: 32768 & 32767 gives 0, while
    // 20000 & 19999 does not.
    EXPECT_EQ(map.getBucketCount() & (map.getBucketCount() - 1), 0u);
    std::set<uint32_t> used;
    // Counts the distinct buckets the keys fall into at the current table size. More than 10000
    // must be in use, which bounds how far keys may crowd together.
    for (uintptr_t i = 0; i < kKeys; ++i)
        used.insert(PointerHashMap::bucketOf(key(i), map.getBucketCount()));
    EXPECT_GT(used.size(), kKeys / 2);

    // Removes the even indices and leaves 10000 odd ones, so the loop below expects a hit exactly
    // when i % 2 is 1 and a null value otherwise.
    for (uintptr_t i = 0; i < kKeys; i += 2)
        ASSERT_TRUE(map.remove(key(i)));
    EXPECT_EQ(map.getCount(), int32_t(kKeys / 2));
    for (uintptr_t i = 0; i < kKeys; ++i) {
        void* value = nullptr;
        ASSERT_EQ(map.lookup(key(i), value), i % 2 == 1) << i;
        EXPECT_EQ(value, i % 2 == 1 ? valueOf(i + 1) : nullptr);
    }
    std::vector<PointerHashMap::KeyValue> entries;
    map.appendEntries(entries);
    EXPECT_EQ(entries.size(), kKeys / 2);

    PointerHashMap copy;
    map.copyInto(copy);
    EXPECT_EQ(copy.getCount(), int32_t(kKeys / 2));
    // The last index, 19999, is odd and so survived the removals.
    EXPECT_TRUE(copy.contains(key(kKeys - 1)));
    map.clear();
    EXPECT_EQ(map.getCount(), 0);
    EXPECT_FALSE(map.contains(key(1)));
    // A cleared map takes entries again, and the key counts as new although it was held before the
    // clear.
    EXPECT_TRUE(map.set(key(1), valueOf(5)));
}

// The class a factory of these flags would make for a name (last registration wins), empty when none.
std::wstring classFor(const std::vector<GvFactoryName>& names, const wchar_t* name)
{
    std::wstring className;
    for (const GvFactoryName& entry : names) {
        if (std::wstring(entry.name) == name)
            className = entry.className;
    }
    return className;
}

// The set drops duplicate names and keeps the rest sorted, which std::includes and
// std::set_difference require of their inputs.
std::set<std::wstring> nameSet(const std::vector<GvFactoryName>& names)
{
    std::set<std::wstring> set;
    for (const GvFactoryName& entry : names)
        set.insert(entry.name);
    return set;
}

TEST(GvNodeFactoryTest, FlagGatesSelectTheNameLists)
{
    // One name stands for each optional list: Selection, MetadataString, NurbsPatchSurface and
    // QWCollaborate. Each bool says whether that name must be present under the flags.
    struct Case {
        uint32_t flags;
        bool selection, metadata, nurbs, network;
    };
    // Flags 0x04 and 0x10 are tried on their own to show that each opens just one of the four
    // lists, while the extended and full sets open all of them.
    const Case cases[] = {
        {kDefaultNodeFactoryFlags, false, false, false, false},
        {0x04, false, false, true, false},
        {0x10, false, true, false, false},
        {kExtendedNodeFactoryFlags, true, true, true, true},
        {kFullNodeFactoryFlags, true, true, true, true},
    };
    // The names of the X3D classes, which flag 0x40 drops in favour of the standard names.
    const std::set<std::wstring> x3dClassNames = {L"CollisionX3D", L"KeySensorX3D", L"LODX3D", L"SwitchX3D"};
    // The base is the default list without the four X3D names. The full set does not list those,
    // so leaving them in would make the subset check below fail for it.
    std::set<std::wstring> base;
    for (const std::wstring& name : nameSet(GTelvoraNodeFactory::namesFor(kDefaultNodeFactoryFlags))) {
        if (!x3dClassNames.contains(name))
            base.insert(name);
    }
    // Guards the checks that follow: std::includes is true for an empty base, so a few well-known
    // names must be seen in it first.
    for (const wchar_t* name : {L"Transform", L"Shape", L"IndexedFaceSet", L"Script", L"Inline", L"Collision"})
        EXPECT_TRUE(base.contains(name)) << std::string(name, name + std::wcslen(name));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto names = GTelvoraNodeFactory::namesFor(c.flags);
        const std::set<std::wstring> set = nameSet(names);
        // Every flag set keeps the base names.
        EXPECT_TRUE(std::includes(set.begin(), set.end(), base.begin(), base.end()));
        EXPECT_EQ(!classFor(names, L"Selection").empty(), c.selection);
        EXPECT_EQ(!classFor(names, L"MetadataString").empty(), c.metadata);
        EXPECT_EQ(!classFor(names, L"NurbsPatchSurface").empty(), c.nurbs);
        EXPECT_EQ(!classFor(names, L"QWCollaborate").empty(), c.network);
        EXPECT_EQ(classFor(names, L"Transform"), L"GvTransform");
    }
    // The full set makes the X3D classes under the standard names and drops their own names.
    const std::set<std::wstring> full = nameSet(GTelvoraNodeFactory::namesFor(kFullNodeFactoryFlags));
    const std::set<std::wstring> extended = nameSet(GTelvoraNodeFactory::namesFor(kExtendedNodeFactoryFlags));
    EXPECT_TRUE(std::includes(extended.begin(), extended.end(), full.begin(), full.end()));
    // The full names are a subset of the extended ones, and the difference must be exactly the
    // four X3D names, so a fifth name lost or one of the four kept fails here.
    std::set<std::wstring> onlyExtended;
    std::set_difference(extended.begin(), extended.end(), full.begin(), full.end(),
                        std::inserter(onlyExtended, onlyExtended.end()));
    EXPECT_EQ(onlyExtended, x3dClassNames);
}

TEST(GvNodeFactoryTest, X3dClassFlagDecidesWhatCollisionMakes)
{
    const auto extended = GTelvoraNodeFactory::namesFor(kExtendedNodeFactoryFlags);
    // Without the flag both classes can be reached, each under its own name.
    EXPECT_EQ(classFor(extended, L"Collision"), L"GvCollision");
    EXPECT_EQ(classFor(extended, L"CollisionX3D"), L"GvCollisionX3D");
    EXPECT_EQ(classFor(extended, L"KeySensor"), L"GvKeySensor");

    const auto full = GTelvoraNodeFactory::namesFor(kFullNodeFactoryFlags);
    // With the flag the standard name leads to the X3D class, so the same world text creates
    // another class depending on which factory reads it.
    EXPECT_EQ(classFor(full, L"Collision"), L"GvCollisionX3D");
    EXPECT_EQ(classFor(full, L"LOD"), L"GvLODX3D");
    EXPECT_EQ(classFor(full, L"Switch"), L"GvSwitchX3D");
    EXPECT_EQ(classFor(full, L"KeySensor"), L"GvKeySensorX3D");
    EXPECT_TRUE(classFor(full, L"CollisionX3D").empty());

    // Alias pairs make one class.
    EXPECT_EQ(classFor(extended, L"Joint"), classFor(extended, L"HAnimJoint"));
    EXPECT_EQ(classFor(extended, L"Coordinate2Interpolator"), classFor(extended, L"CoordinateInterpolator2D"));
}

// Builds the shared global factories once before the first test of this suite. Tests declared with
// plain TEST do not get this setup and have to provide factories themselves.
class EngineFactoriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { createEngineFactories(engineClassTables()); }

    // Loads whichever factory is current at the call and returns its raw result. A node comes back
    // without a reference, so the caller has to put it in a handle.
    template <class Factory>
    static auto* make(std::atomic<Factory*>& factory, const wchar_t* name)
    {
        return factory.load()->create(GAtom(name));
    }
};

TEST_F(EngineFactoriesTest, MetadataNodesOnlyFromTheExtendedAndFullFactories)
{
    EXPECT_EQ(make(defaultNodeFactory, L"MetadataString"), nullptr);
    for (auto* factory : {&extendedNodeFactory, &fullNodeFactory}) {
        GvNodeHandle node(make(*factory, L"MetadataString"));
        ASSERT_NE(node.get(), nullptr);
        EXPECT_TRUE(node->isOfType(GvMetadataString::classType()));
        // A new node holds no reference until the caller takes one.
        EXPECT_EQ(node->refCount(), 1);
    }
    // A name no class answers is unknown, not an error.
    EXPECT_EQ(make(extendedNodeFactory, L"NoSuchNode"), nullptr);
    // Creating by index answers null even for index 0, so factories can be asked by name only.
    EXPECT_EQ(defaultNodeFactory.load()->createByIndex(0), nullptr);
}

TEST_F(EngineFactoriesTest, FieldFactoriesKnowTheirNames)
{
    // Neither list contains the other: SFLong is known to the default factory only, and long forms
    // such as Vector2Float are tried on the extended one. Names are case-sensitive, so sfbool
    // finds nothing.
    struct Case {
        std::atomic<GvFieldFactory*>* factory;
        const wchar_t* name;
        const RTTypeInfo* type;  // null: unknown
    };
    const Case cases[] = {
        {&extendedFieldFactory, L"Vector2Float", &GvSFVec2f::rtTypeInfo},
        {&extendedFieldFactory, L"Integers", &GvMFInt32::rtTypeInfo},
        {&extendedFieldFactory, L"SFVec3d", &GvSFVec3d::rtTypeInfo},
        {&extendedFieldFactory, L"Nodes", &GvMFNode::rtTypeInfo},
        {&extendedFieldFactory, L"SFLong", nullptr},
        {&extendedFieldFactory, L"SFEnum", nullptr},
        {&defaultFieldFactory, L"SFLong", &GvSFLong::rtTypeInfo},
        {&defaultFieldFactory, L"SFNode", &GvSFNode::rtTypeInfo},
        {&defaultFieldFactory, L"SFDouble", &GvSFDouble::rtTypeInfo},
        {&defaultFieldFactory, L"Integer", nullptr},
        {&defaultFieldFactory, L"sfbool", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.name, c.name + std::wcslen(c.name)));
        // Unlike nodes, a created field belongs to the caller outright, so a unique_ptr deletes
        // it.
        std::unique_ptr<GvField> field(c.factory->load()->create(GAtom(c.name)));
        if (c.type == nullptr) {
            EXPECT_EQ(field, nullptr);
            continue;
        }
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->getType() == RTType(*c.type));
    }
    EXPECT_EQ(extendedFieldFactory.load()->createByIndex(0), nullptr);
}

TEST_F(EngineFactoriesTest, NewSetBecomesCurrentAndOldOneStaysUsable)
{
    // Keeps the pointer across the rebuild. Building a new set must not destroy the old one, since
    // code that loaded a factory earlier may still be creating from it.
    GvNodeFactory* old = extendedNodeFactory.load();
    createEngineFactories(engineClassTables());
    EXPECT_NE(extendedNodeFactory.load(), old);
    GvNodeHandle node(old->create(GAtom(L"MetadataFloat")));
    EXPECT_NE(node.get(), nullptr);

    // A parser picks up the default factories when it is constructed, so one made after the
    // rebuild must hold the new pointers.
    GvTextParser parser;
    EXPECT_EQ(parser.nodeFactory, defaultNodeFactory.load());
    EXPECT_EQ(parser.fieldFactory, defaultFieldFactory.load());
}

// A class of the test's own under a name of the extended list, standing apart from the engine's class of
// that name.
namespace testclasses {
class GvStereoMovieTexture : public GvChildNode {
    RT_DECLARE_TYPE(GvStereoMovieTexture);
};
RT_DEFINE_TYPE(GvStereoMovieTexture, GvChildNode)
}  // namespace testclasses
using testclasses::GvStereoMovieTexture;

TEST(GvNodeFactoryTest, FactoriesMakeWhatTheirTablesListUnderTheirFlag)
{
    // Lists the same class once as a node and once as a field, to show that the flag decides which
    // kind of factory accepts an entry.
    constexpr RTClassEntry kAsNode[] = {RT_CLASS(GvStereoMovieTexture, GvClassFlags::kNode)};
    constexpr RTClassEntry kAsField[] = {RT_CLASS(GvStereoMovieTexture, GvClassFlags::kField)};
    const RTClassTable testTable[] = {kAsNode};
    const RTClassTable wrongFlag[] = {kAsField};

    // A name is known only if it is in the list and its class is in the table. Transform is in the
    // extended list, but this table has no class for it, so knows answers false.
    GTelvoraNodeFactory fromTest(kExtendedNodeFactoryFlags, testTable);
    GvNodeHandle made(fromTest.create(GAtom(L"StereoMovieTexture")));
    ASSERT_NE(made.get(), nullptr);
    EXPECT_TRUE(made->getType() == GvStereoMovieTexture::classType());
    EXPECT_FALSE(fromTest.knows(GAtom(L"Transform")));

    EXPECT_FALSE(GTelvoraNodeFactory(kExtendedNodeFactoryFlags, wrongFlag).knows(GAtom(L"StereoMovieTexture")));
    EXPECT_FALSE(GTelvoraFieldFactory(kExtendedFieldFactoryFlags, testTable).knows(GAtom(L"SFBool")));

    // The engine answers the name with its own class, not the test's.
    GTelvoraNodeFactory engine(kExtendedNodeFactoryFlags, engineClassTables());
    GvNodeHandle engineMade(engine.create(GAtom(L"StereoMovieTexture")));
    ASSERT_NE(engineMade.get(), nullptr);
    // The types are compared by identity, so two classes that share a name still count as
    // different.
    EXPECT_FALSE(engineMade->getType() == GvStereoMovieTexture::classType());
    EXPECT_TRUE(engine.knows(GAtom(L"Transform")));
}

// A class listed twice, or under the flag of the other family, would be made twice or made and dropped.
TEST(GvNodeFactoryTest, EngineTablesListEachClassOnceInItsFamily)
{
    // Shared by all the tables, so a class listed in two different tables is caught as well as one
    // repeated within a table.
    std::set<const RTTypeInfo*> seen;
    for (RTClassTable table : engineClassTables()) {
        for (const RTClassEntry& entry : table) {
            const std::wstring name = entry.name;
            SCOPED_TRACE(std::string(name.begin(), name.end()));
            EXPECT_TRUE(seen.insert(entry.type).second);
            EXPECT_EQ(name, entry.type->name);
            // Compares flag and ancestry in both directions: a node class must carry kNode, and a
            // class with kNode must derive from GvNode. The next line does the same for fields.
            EXPECT_EQ((entry.flags & GvClassFlags::kNode) != 0, rtTypeInherits(*entry.type, GvNode::rtTypeInfo));
            EXPECT_EQ((entry.flags & GvClassFlags::kField) != 0, rtTypeInherits(*entry.type, GvField::rtTypeInfo));
        }
    }
}

// One node of every table that holds a class worlds name reads from a world through the engine's factories:
// a table left out of the engine's list, or a class left out of its folder's table, shows here. (The
// environment, geometry, layering and picking tables hold no class that a world names.)
TEST(GvNodeFactoryTest, OneNodeOfEveryTableReadsFromAWorld)
{
    const std::pair<const char*, RTClassTable> cases[] = {
        {"WorldInfo", coreNodeClasses()},
        {"MetadataString", coreNodeClasses()},
        {"Box", geometry3DNodeClasses()},
        {"Transform", groupingNodeClasses()},
        {"PositionInterpolator", interpolationNodeClasses()},
        {"KeySensor", keyDeviceSensorNodeClasses()},
        {"PointLight", lightingNodeClasses()},
        {"Viewpoint", navigationNodeClasses()},
        {"TouchSensor", pointingDeviceSensorNodeClasses()},
        {"Coordinate", renderingNodeClasses()},
        {"Shape", shapeNodeClasses()},
        {"ImageTexture", texturingNodeClasses()},
        {"TimeSensor", timeNodeClasses()},
        {"Script", scriptClasses()},
    };
    // This test is outside the fixture, so when it runs alone no factories exist yet and it has to
    // build them.
    if (fullNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    for (const auto& [name, table] : cases) {
        SCOPED_TRACE(name);
        fieldtest::ByteInput input(std::string(name) + " { }\n");
        // The default factory makes no MetadataString, so the parser is switched to the full one
        // before reading.
        input.parser.nodeFactory = fullNodeFactory.load();
        GvMFNode nodes;
        ASSERT_TRUE(nodes.readValues(input.parser, -1));
        ASSERT_EQ(nodes.getCount(), 1);
        const GvNode* node = nodes.get1Value(0);
        ASSERT_NE(node, nullptr);
        // Searches by the type actually made, not by the name in the text: KeySensor becomes
        // GvKeySensorX3D here, and that class must be in the listed table.
        EXPECT_NE(rtFindClass(table, node->getType().name()), nullptr);
        EXPECT_TRUE(input.log.errors().empty());
    }
}

TEST(GvNodeFactoryTest, Vrml97NodeNamesAreExactWholeNames)
{
    EXPECT_TRUE(isVrml97NodeName(L"LineSet"));
    EXPECT_TRUE(isVrml97NodeName(L"WorldInfo"));
    EXPECT_TRUE(isVrml97NodeName(L"Anchor"));
    // Matching is by exact case and full length, so a lower-case or lengthened name fails. Empty
    // and null names are allowed and give false.
    EXPECT_FALSE(isVrml97NodeName(L"TriangleSet"));
    EXPECT_FALSE(isVrml97NodeName(L"transform"));
    EXPECT_FALSE(isVrml97NodeName(L"Transform2"));
    EXPECT_FALSE(isVrml97NodeName(L""));
    EXPECT_FALSE(isVrml97NodeName(nullptr));
}

TEST(GvDamperNamesTest, OnlyTheEightDamperNames)
{
    struct Case {
        const wchar_t* name;
        bool damper;
    };
    const Case cases[] = {
        {L"ScalarDamper", true},  {L"TexCoordDamper2D", true}, {L"PositionDamper4D", true},
        {L"Damper", false},       {L"ScalarDamperX", false},   {L"scalarDamper", false},
        {L"ScalarChaser", false},
    };
    for (const Case& c : cases) {
        // Starts at -1, a value neither outcome produces, so the check shows that the output is
        // written both ways: 1 for a damper name, 0 for any other.
        int32_t kind = -1;
        EXPECT_EQ(isDamperTypeName(GAtom(c.name)), c.damper);
        EXPECT_EQ(damperKindOf(GAtom(c.name), kind), c.damper);
        EXPECT_EQ(kind, c.damper ? 1 : 0);
    }
}

}  // namespace

namespace {

// Sessions create nodes from the shared factories on their own threads; a built factory is only read.
TEST(GvNodeFactoryTest, SharedFactoriesCreateFromManyThreads)
{
    // Both factories are locals that the threads capture by reference, so they must outlive the
    // joins below.
    GTelvoraNodeFactory nodes(kFullNodeFactoryFlags, engineClassTables());
    GTelvoraFieldFactory fields(kExtendedFieldFactoryFlags, engineClassTables());
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Node and field are released at the end of each pass, so the threads destroy
                // objects concurrently as well as creating them.
                GvNodeHandle node(nodes.create(GAtom(L"MetadataString")));
                std::unique_ptr<GvField> field(fields.create(GAtom(L"SFFloat")));
                if (node && field)
                    made.fetch_add(1);
            }
        });
    }
    // Joining comes before the count is read, so it is final, and before the vector goes away,
    // since destroying a joinable std::thread ends the program.
    for (std::thread& thread : threads)
        thread.join();
    // Four threads of 200 passes each give 800 only if every creation succeeded.
    EXPECT_EQ(made.load(), 800);
}

}  // namespace
