#include "base/RTRoot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// Stand-ins with the type records of the real field and node classes (those come later).
class GvField : public RTRoot {
    RT_DECLARE_TYPE(GvField);
};
class GvSField : public GvField {
    RT_DECLARE_TYPE(GvSField);
};
class GvMField : public GvField {
    RT_DECLARE_TYPE(GvMField);
};
class GvSFLong : public GvSField {
    RT_DECLARE_TYPE(GvSFLong);

public:
    int32_t value = 7;
};
class GvSFInt32 : public GvSFLong {
    RT_DECLARE_TYPE(GvSFInt32);
};
class GvTransform : public RTRoot {
    RT_DECLARE_TYPE(GvTransform);

public:
    alignas(16) float matrix[16] = {};
};
class GPlayer : public RTRoot {
    RT_DECLARE_TYPE(GPlayer);
};
class CEventDispatcher : public RTRoot {
    RT_DECLARE_TYPE(CEventDispatcher);
};

RT_DEFINE_ABSTRACT_TYPE(GvField, RTRoot)
RT_DEFINE_ABSTRACT_TYPE(GvSField, GvField)
RT_DEFINE_ABSTRACT_TYPE(GvMField, GvField)
RT_DEFINE_TYPE(GvSFLong, GvSField)
RT_DEFINE_TYPE(GvSFInt32, GvSFLong)
RT_DEFINE_TYPE(GvTransform, RTRoot)
RT_DEFINE_TYPE(GPlayer, RTRoot)
RT_DEFINE_TYPE(CEventDispatcher, RTRoot)

std::wstring text(const wchar_t* s)
{
    return s;
}

TEST(RTRootTest, IsOfTypeFollowsTheBaseChain)
{
    const GvSFInt32 field;
    const RTRoot& object = field;
    EXPECT_TRUE(object.getType() == GvSFInt32::classType());

    struct Case {
        RTType type;
        bool expected;
    };
    const Case cases[] = {
        {GvSFInt32::classType(), true}, {GvSFLong::classType(), true}, {GvSField::classType(), true},
        {GvField::classType(), true},   {RTRoot::classType(), true},   {GvMField::classType(), false},
        {GPlayer::classType(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(object.isOfType(c.type), c.expected) << text(c.type.name());

    EXPECT_EQ(text(RTRoot::classType().name()), L"RtRoot");
    EXPECT_FALSE(GvMField().isOfType(GvSField::classType()));
    EXPECT_FALSE(RTRoot().isOfType(GvField::classType()));
    EXPECT_TRUE(GvField::classType().inherits(RTRoot::classType()));
    EXPECT_FALSE(RTRoot::classType().inherits(GvField::classType()));
}

TEST(RTRootTest, RtCastConvertsOnlyToTheObjectsOwnChain)
{
    GvSFInt32 field;
    RTRoot* object = &field;
    EXPECT_EQ(rtCast<GvSFLong>(object), &field);
    EXPECT_EQ(rtCast<GvMField>(object), nullptr);
    EXPECT_EQ(rtCast<GvSFLong>(static_cast<RTRoot*>(nullptr)), nullptr);
}

TEST(RTRootTest, TypeNamesDropTheClassPrefix)
{
    struct Case {
        RTType type;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {GvTransform::classType(), L"Transform"},
        {GPlayer::classType(), L"Player"},
        {GvSFInt32::classType(), L"SFInt32"},
        {CEventDispatcher::classType(), L"CEventDispatcher"},
        {RTRoot::classType(), L"RtRoot"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.type.typeName()), c.expected);
    EXPECT_EQ(text(GvTransform::classType().name()), L"GvTransform");
}

TEST(RTRootTest, CreateMakesADefaultInstanceOnlyForConcreteClasses)
{
    std::unique_ptr<RTRoot> made(GvSFLong::classType().createInstance());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->getType() == GvSFLong::classType());
    EXPECT_EQ(static_cast<GvSFLong*>(made.get())->value, 7);

    std::unique_ptr<RTRoot> transform(GvTransform::classType().createInstance());
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(transform.get()) % 16, 0u);

    EXPECT_TRUE(GvSField::classType().isAbstract());
    EXPECT_EQ(GvSField::classType().createInstance(), nullptr);
    EXPECT_EQ(RTRoot::classType().createInstance(), nullptr);
    EXPECT_EQ(GvSFInt32::rtTypeInfo.instanceSize, sizeof(GvSFInt32));
    EXPECT_EQ(GvSFInt32::rtTypeInfo.check, RTTypeInfo::kCheckValue);
    EXPECT_EQ(RTRoot::rtTypeInfo.check, RTTypeInfo::kCheckValue);
}

}  // namespace
