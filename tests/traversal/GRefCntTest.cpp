#include "traversal/GRefCnt.h"

#include <gtest/gtest.h>

#include "traversal/GShader.h"

namespace {

class CountedObject : public GRefCnt {
public:
    void onLastRelease() override { ++lastReleases; }
    bool isValid() const override { return valid; }

    int lastReleases = 0;
    bool valid = true;
};

class DerivedObject final : public CountedObject {};

TEST(GRefCnt, AssignAndReleaseCountReferences)
{
    CountedObject object;
    CountedObject* held = nullptr;
    CountedObject* other = nullptr;
    refAssign(held, &object);
    refAssign(other, &object);
    EXPECT_EQ(object.refCount, 2);
    refRelease(held);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(object.lastReleases, 0);
    refRelease(other);
    EXPECT_EQ(object.refCount, 0);
    EXPECT_EQ(object.lastReleases, 1);

    // Releasing an empty pointer, or one whose count is already 0, changes nothing.
    refRelease(other);
    CountedObject* stale = &object;
    refRelease(stale);
    EXPECT_EQ(stale, nullptr);
    EXPECT_EQ(object.refCount, 0);
    EXPECT_EQ(object.lastReleases, 1);
}

TEST(GRefCnt, AssigningTheHeldObjectKeepsIt)
{
    CountedObject object;
    CountedObject* held = nullptr;
    refAssign(held, &object);
    refAssign(held, &object);
    EXPECT_EQ(object.refCount, 1);
    EXPECT_EQ(object.lastReleases, 0);
}

TEST(GRefCnt, AssignReleasesTheObjectHeldBefore)
{
    CountedObject first;
    DerivedObject second;
    CountedObject* held = nullptr;
    refAssign(held, &first);
    refAssign(held, &second);
    EXPECT_EQ(first.lastReleases, 1);
    EXPECT_EQ(held, &second);
    refAssign(held, nullptr);
    EXPECT_EQ(held, nullptr);
    EXPECT_EQ(second.lastReleases, 1);
}

TEST(GRefCnt, ValidityNeedsAnObjectThatSaysSo)
{
    CountedObject object;
    EXPECT_TRUE(refIsValid(&object));
    object.valid = false;
    EXPECT_FALSE(refIsValid(&object));
    EXPECT_FALSE(refIsValid(nullptr));
}

class TestShader final : public GShader {
public:
    void onLastRelease() override { ++deviceReleases; }
    bool isValid() const override { return !hasFailed(); }

    int deviceReleases = 0;
};

TEST(GShader, LastReleaseDropsTheDeviceObjectsOnly)
{
    TestShader shader;
    EXPECT_EQ(shader.flags, GShader::kCreated);
    EXPECT_TRUE(refIsValid(&shader));
    GShader* held = nullptr;
    refAssign(held, &shader);
    refRelease(held);
    EXPECT_EQ(shader.deviceReleases, 1);
    shader.flags |= GShader::kFailed;
    EXPECT_FALSE(refIsValid(&shader));
}

}  // namespace
