#include "vrml/GvNodeFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vrml/GvDamperNames.h"
#include "nodes/core/GvMetadataDouble.h"
#include "nodes/core/GvMetadataFloat.h"
#include "nodes/core/GvMetadataInteger.h"
#include "nodes/core/GvMetadataSet.h"
#include "nodes/core/GvMetadataString.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvScalarFields.h"
#include "vrml/GvTextParser.h"
#include "vrml/GvVectorFields.h"
#include "vrml/PointerHashMap.h"

namespace {

const void* keyAt(uintptr_t value)
{
    return reinterpret_cast<const void*>(value);
}

void* valueOf(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

TEST(PointerHashMapTest, SettingTwiceReplacesAndKeepsOneEntry)
{
    PointerHashMap map;
    EXPECT_TRUE(map.set(keyAt(8), valueOf(1)));
    EXPECT_FALSE(map.set(keyAt(8), valueOf(2)));
    void* value = valueOf(99);
    EXPECT_TRUE(map.lookup(keyAt(8), value));
    EXPECT_EQ(value, valueOf(2));
    std::vector<PointerHashMap::KeyValue> entries;
    map.appendEntries(entries);
    EXPECT_EQ(entries.size(), 1u);

    EXPECT_FALSE(map.lookup(keyAt(16), value));
    EXPECT_EQ(value, nullptr);
    EXPECT_FALSE(map.contains(keyAt(16)));
}

TEST(PointerHashMapTest, KeysOfOneBucketChainInOrderAndUnlinkSeparately)
{
    PointerHashMap map;
    // 5, 256 and 507 all fall into bucket 5; 3 comes before them bucket by bucket.
    map.set(keyAt(5), valueOf(1));
    map.set(keyAt(256), valueOf(2));
    map.set(keyAt(507), valueOf(3));
    map.set(keyAt(3), valueOf(4));
    ASSERT_EQ(PointerHashMap::bucketOf(keyAt(507)), 5u);

    std::vector<PointerHashMap::KeyValue> entries;
    map.appendEntries(entries);
    std::vector<const void*> keys;
    for (const auto& entry : entries)
        keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<const void*>{keyAt(3), keyAt(5), keyAt(256), keyAt(507)}));

    EXPECT_TRUE(map.remove(keyAt(256)));
    EXPECT_FALSE(map.remove(keyAt(256)));
    EXPECT_TRUE(map.contains(keyAt(5)));
    EXPECT_TRUE(map.contains(keyAt(507)));

    PointerHashMap copy;
    copy.set(keyAt(5), valueOf(42));
    map.copyInto(copy);
    void* value = nullptr;
    EXPECT_TRUE(copy.lookup(keyAt(5), value));
    EXPECT_EQ(value, valueOf(1));
    EXPECT_TRUE(copy.contains(keyAt(3)));

    map.clear();
    EXPECT_FALSE(map.contains(keyAt(5)));
    EXPECT_TRUE(copy.contains(keyAt(507)));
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

TEST(GvNodeFactoryTest, FlagGatesSelectTheNameLists)
{
    struct Case {
        uint32_t flags;
        size_t count;  // registrations, duplicates included
        bool selection, metadata, nurbs, network;
    };
    const Case cases[] = {
        {kDefaultNodeFactoryFlags, 70, false, false, false, false},
        {0x04, 80, false, false, true, false},
        {0x10, 102, false, true, false, false},
        {kExtendedNodeFactoryFlags, 243, true, true, true, true},
        {kFullNodeFactoryFlags, 243, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const auto names = GTelvoraNodeFactory::namesFor(c.flags);
        EXPECT_EQ(names.size(), c.count);
        EXPECT_EQ(!classFor(names, L"Selection").empty(), c.selection);
        EXPECT_EQ(!classFor(names, L"MetadataString").empty(), c.metadata);
        EXPECT_EQ(!classFor(names, L"NurbsPatchSurface").empty(), c.nurbs);
        EXPECT_EQ(!classFor(names, L"QWCollaborate").empty(), c.network);
        EXPECT_EQ(classFor(names, L"Transform"), L"GvTransform");
    }
}

TEST(GvNodeFactoryTest, X3dClassFlagDecidesWhatCollisionMakes)
{
    const auto extended = GTelvoraNodeFactory::namesFor(kExtendedNodeFactoryFlags);
    EXPECT_EQ(classFor(extended, L"Collision"), L"GvCollision");
    EXPECT_EQ(classFor(extended, L"CollisionX3D"), L"GvCollisionX3D");
    EXPECT_EQ(classFor(extended, L"KeySensor"), L"GvKeySensor");

    const auto full = GTelvoraNodeFactory::namesFor(kFullNodeFactoryFlags);
    EXPECT_EQ(classFor(full, L"Collision"), L"GvCollisionX3D");
    EXPECT_EQ(classFor(full, L"LOD"), L"GvLODX3D");
    EXPECT_EQ(classFor(full, L"Switch"), L"GvSwitchX3D");
    EXPECT_EQ(classFor(full, L"KeySensor"), L"GvKeySensorX3D");
    EXPECT_TRUE(classFor(full, L"CollisionX3D").empty());

    // Alias pairs make one class.
    EXPECT_EQ(classFor(extended, L"Joint"), classFor(extended, L"HAnimJoint"));
    EXPECT_EQ(classFor(extended, L"Coordinate2Interpolator"), classFor(extended, L"CoordinateInterpolator2D"));
}

class EngineFactoriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { createEngineFactories(); }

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
    // A name whose class is not part of the build is unknown, not an error.
    EXPECT_EQ(make(extendedNodeFactory, L"Selection"), nullptr);
    EXPECT_EQ(make(extendedNodeFactory, L"NoSuchNode"), nullptr);
    EXPECT_EQ(defaultNodeFactory.load()->createByIndex(0), nullptr);
}

TEST_F(EngineFactoriesTest, FieldFactoriesKnowTheirNames)
{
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
    GvNodeFactory* old = extendedNodeFactory.load();
    createEngineFactories();
    EXPECT_NE(extendedNodeFactory.load(), old);
    GvNodeHandle node(old->create(GAtom(L"MetadataFloat")));
    EXPECT_NE(node.get(), nullptr);

    GvTextParser parser;
    EXPECT_EQ(parser.nodeFactory, defaultNodeFactory.load());
    EXPECT_EQ(parser.fieldFactory, defaultFieldFactory.load());
}

TEST(GvNodeFactoryTest, Vrml97NodeNamesAreExactWholeNames)
{
    EXPECT_TRUE(isVrml97NodeName(L"LineSet"));
    EXPECT_TRUE(isVrml97NodeName(L"WorldInfo"));
    EXPECT_TRUE(isVrml97NodeName(L"Anchor"));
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
        int32_t kind = -1;
        EXPECT_EQ(isDamperTypeName(GAtom(c.name)), c.damper);
        EXPECT_EQ(damperKindOf(GAtom(c.name), kind), c.damper);
        EXPECT_EQ(kind, c.damper ? 1 : 0);
    }
}

}  // namespace
