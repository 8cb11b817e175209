/*
 * Checks the rules by which script values compare, turn into text, count as true or false, and own
 * what they hold. Small helpers make one value of each kind, and tables run them through equals,
 * toText and isTrue. A test wrapper with a freely chosen type id, field and length stands in for
 * real field wrappers, so a case can set up combinations such as a wrapper without a field. The
 * ownership tests read reference counts directly.
 */
#include "script/VsField.h"
#include "script/VsValue.h"

#include "nodes/grouping/GvGroup.h"
#include "vrml/GvBoolEnumFields.h"
#include "vrml/GvNodeFields.h"
#include "vrml/GvStringFields.h"
#include "vrml/GvVectorFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

// The value rules hand the context on to wrappers and never look inside it; the test wrappers ignore it.
VsContext& anyContext()
{
    alignas(std::max_align_t) static unsigned char storage[64];
    return *reinterpret_cast<VsContext*>(storage);
}

// A wrapper over a field the test owns, or over none.
class TestWrapper : public VsField {
public:
    // The type id is reported as given, whatever the field is, and the field is borrowed: it must
    // outlive the wrapper. The length matters to the truth rules for multiple-valued types.
    TestWrapper(int32_t typeId, GvField* field, int32_t length = 1) : typeId_(typeId), field_(field), length_(length) {}
    void evaluate(VsValue&, VsContext&) override {}
    int32_t getTypeId() const override { return typeId_; }
    GvField* field(VsContext&) override { return field_; }
    int32_t getLength(VsContext&) override { return length_; }

private:
    int32_t typeId_;
    GvField* field_;
    int32_t length_;
};

// Accepts a null pointer as well; such a value equals undefined and reads as empty text.
VsValue constant(const wchar_t* text)
{
    VsValue v;
    v.setConstantString(text);
    return v;
}

// The value holds the text as a string object of its own, which is duplicated when the value is
// copied.
VsValue stringObject(const wchar_t* text)
{
    VsValue v;
    v.setString(GString(text), VsContext());
    return v;
}

// The value takes the first reference to a wrapper fresh from new, so callers do not release it
// themselves.
VsValue wrapped(TestWrapper* wrapper)
{
    return VsValue(static_cast<VsExpr*>(wrapper));
}

std::string text(const VsValue& v)
{
    // The preset text makes a conversion that reports success without writing anything visible in
    // the comparison.
    GString t(L"unchanged");
    if (!v.toText(anyContext(), t)) return "(no text)";
    return stringToUtf8(t);
}

TEST(VsValueTest, EqualityAcrossKinds)
{
    // As a double this is 0.30000000000000004. It differs from 0.3 as a number, but its text has
    // 16 significant digits and comes out as "0.3", so it equals the string.
    const double sum = 0.1 + 0.2;
    GvSFNode emptyNodeField;
    GvSFVec3f vector;
    vector.fromText(L"1 2 3");
    GString vectorText;
    // The text is taken from the field instead of being written out, so the case does not depend
    // on how vectors are formatted.
    vector.toText(vectorText);
    const std::wstring vectorWide(vectorText.text());
    // A separate array guarantees a different address from the literal L"ab", which the compiler
    // could otherwise share; equality must come from the characters.
    static const wchar_t otherLiteral[] = {L'a', L'b', 0};
    // A number meets a string by way of its text, so 1 equals '1' but not '1.0'. null and
    // undefined equal each other and not 0, and NaN differs even from itself. An empty SFNode
    // wrapper equals both null and undefined.
    const struct {
        const char* name;
        std::function<VsValue()> a;
        std::function<VsValue()> b;
        bool equal;
    } cases[] = {
        {"null and undefined", [] { return VsValue::nullValue(); }, [] { return VsValue::undefinedValue(); }, true},
        {"null and 0", [] { return VsValue::nullValue(); }, [] { return VsValue::zeroValue(); }, false},
        {"undefined and 0", [] { return VsValue::undefinedValue(); }, [] { return VsValue::zeroValue(); }, false},
        {"NaN and NaN", [] { return VsValue(std::nan("")); }, [] { return VsValue(std::nan("")); }, false},
        {"0.1 + 0.2 and '0.3'", [&] { return VsValue(sum); }, [] { return constant(L"0.3"); }, true},
        {"0.1 + 0.2 and 0.3", [&] { return VsValue(sum); }, [] { return VsValue(0.3); }, false},
        {"1 and '1'", [] { return VsValue::oneValue(); }, [] { return constant(L"1"); }, true},
        {"1 and '1.0'", [] { return VsValue::oneValue(); }, [] { return constant(L"1.0"); }, false},
        {"'null' and null", [] { return constant(L"null"); }, [] { return VsValue::nullValue(); }, true},
        {"'undefined' and undefined", [] { return constant(L"undefined"); }, [] { return VsValue::undefinedValue(); },
         true},
        {"two literals of one text", [] { return constant(L"ab"); }, [] { return constant(otherLiteral); },
         true},
        {"constant and object string", [] { return constant(L"ab"); }, [] { return stringObject(L"ab"); }, true},
        {"two string objects", [] { return stringObject(L"ab"); }, [] { return stringObject(L"abc"); }, false},
        {"null text and undefined", [] { return constant(nullptr); }, [] { return VsValue::undefinedValue(); }, true},
        {"error and error", [] { return VsValue::errorValue(); }, [] { return VsValue::errorValue(); }, true},
        {"error and '<error>'", [] { return VsValue::errorValue(); }, [] { return constant(L"<error>"); }, true},
        {"empty SFNode wrapper and null", [&] { return wrapped(new TestWrapper(10, &emptyNodeField)); },
         [] { return VsValue::nullValue(); }, true},
        {"empty SFNode wrapper and undefined", [&] { return wrapped(new TestWrapper(10, &emptyNodeField)); },
         [] { return VsValue::undefinedValue(); }, true},
        {"SFVec3f wrapper and its text", [&] { return wrapped(new TestWrapper(GvFieldTypeId::SFVec3f, &vector)); },
         [&] { return constant(vectorWide.c_str()); }, true},
        {"wrappers of one field", [&] { return wrapped(new TestWrapper(GvFieldTypeId::SFVec3f, &vector)); },
         [&] { return wrapped(new TestWrapper(GvFieldTypeId::SFVec3f, &vector)); }, true},
        {"null object and undefined", [] { return VsValue(static_cast<VsExpr*>(nullptr)); },
         [] { return VsValue::undefinedValue(); }, true},
    };
    for (const auto& c : cases) {
        const VsValue a = c.a();
        const VsValue b = c.b();
        EXPECT_EQ(a.equals(b, anyContext()), c.equal) << c.name;
        // Equality has to be symmetric although the two operands are often of different kinds.
        EXPECT_EQ(b.equals(a, anyContext()), c.equal) << c.name << ", the other way round";
    }
}

TEST(VsValueTest, Text)
{
    // The sign of zero and of NaN is dropped. 1.0 / 3.0 shows the limit of 16 digits, and
    // 4000000000 lies above the signed 32-bit range, so a detour through int32_t would turn it
    // negative.
    const struct {
        VsValue value;
        const char* text;
    } cases[] = {
        {VsValue::undefinedValue(), "undefined"},
        {VsValue(0.1), "0.1"},
        {VsValue(1.0 / 3.0), "0.3333333333333333"},
        {VsValue(5.0), "5"},
        {VsValue(1e21), "1e+21"},
        {VsValue(std::nan("")), "NaN"},
        {VsValue(-std::nan("")), "NaN"},
        {VsValue(std::numeric_limits<double>::infinity()), "Infinity"},
        {VsValue(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {VsValue(-0.0), "0"},
        {VsValue(-2.5f), "-2.5"},
        {VsValue(static_cast<uint32_t>(4000000000u)), "4000000000"},
        {VsValue::nullValue(), "null"},
        {VsValue::errorValue(), "<error>"},
        {VsValue(static_cast<VsExpr*>(nullptr)), "null"},
        {constant(nullptr), ""},
        {stringObject(L"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.value), c.text);

    // A value holding a null node refuses conversion, unlike a null object, which reads as "null".
    VsValue node;
    node.setNode(nullptr);
    EXPECT_EQ(text(node), "(no text)");
}

TEST(VsValueTest, Truth)
{
    GvSFBool off;
    GvSFString empty;
    GvSFString full;
    full.fromText(L"x");
    // NaN counts as true here, unlike in standard ECMAScript. Strings are true when not empty,
    // also inside an SFString wrapper. For multiple-valued wrappers the type decides as well as
    // the length: with length 2 MFNode is true and MFColor false.
    const struct {
        const char* name;
        VsValue value;
        bool truth;
    } cases[] = {
        {"0", VsValue::zeroValue(), false},
        {"-0", VsValue(-0.0), false},
        {"NaN", VsValue(std::nan("")), true},
        {"empty string", constant(L""), false},
        {"null text", constant(nullptr), false},
        {"text", stringObject(L"a"), true},
        {"undefined", VsValue::undefinedValue(), false},
        {"null", VsValue::nullValue(), false},
        {"error", VsValue::errorValue(), false},
        {"null object", VsValue(static_cast<VsExpr*>(nullptr)), false},
        {"SFBool FALSE", wrapped(new TestWrapper(GvFieldTypeId::SFBool, &off)), false},
        {"empty SFString", wrapped(new TestWrapper(GvFieldTypeId::SFString, &empty)), false},
        {"SFString", wrapped(new TestWrapper(GvFieldTypeId::SFString, &full)), true},
        {"empty MFString", wrapped(new TestWrapper(GvFieldTypeId::MFString, nullptr, 0)), false},
        {"MFNode", wrapped(new TestWrapper(GvFieldTypeId::MFNode, nullptr, 2)), true},
        {"MFColor", wrapped(new TestWrapper(GvFieldTypeId::MFColor, nullptr, 2)), false},
        {"SFPath", wrapped(new TestWrapper(43, nullptr)), true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.isTrue(anyContext()), c.truth) << c.name;
}

TEST(VsValueTest, CopiesOwnTheirStringsAndCountTheirReferences)
{
    VsValue original = stringObject(L"abc");
    {
        VsValue copy(original);
        // The copy has a string object of its own, so the change made through it below must not
        // show in the original.
        ASSERT_NE(copy.stringObject(), original.stringObject());
        copy.stringObject()->assignText(L"changed");
    }
    EXPECT_EQ(text(original), "abc");
    const VsValue& same = original;
    // Assigning a value to itself must not release the string before it has been taken over.
    original = same;
    EXPECT_EQ(text(original), "abc");

    // The handle keeps one reference throughout, so the node survives when both values let go of
    // it.
    GvNodeHandle node{new GvGroup};
    {
        VsValue first;
        first.setNode(node.get());
        VsValue second(first);
        // One reference each for the handle, first and second.
        EXPECT_EQ(node->refCount(), 3);
        first.clear();
        // Clearing gives up the reference at once, without waiting for the end of the scope, and
        // second still holds the node.
        EXPECT_EQ(node->refCount(), 2);
        EXPECT_EQ(second.getNode(anyContext()), node.get());
    }
    EXPECT_EQ(node->refCount(), 1);

    auto* wrapper = new TestWrapper(GvFieldTypeId::SFBool, nullptr);
    VsValue held = wrapped(wrapper);
    EXPECT_EQ(wrapper->refCount(), 1);
    {
        VsValue other = held;
        EXPECT_EQ(wrapper->refCount(), 2);
        other.setObject(wrapper);  // re-holding the same object keeps it alive throughout
        EXPECT_EQ(wrapper->refCount(), 2);
    }
    // other has left its scope and returned its reference, so held is the sole owner again.
    EXPECT_EQ(wrapper->refCount(), 1);
}

TEST(VsValueTest, WrapperStringsAndNodes)
{
    GvSFString one;
    one.fromText(L"inside");
    GvMFString list;
    list.fromText(L"[\"only\"]");
    GvNodeHandle node{new GvGroup};
    GvMFNode nodes;
    // A single node is appended, which is the one getNode is to find through the MFNode wrapper
    // below.
    nodes.append(node.get());

    const VsValue sf = wrapped(new TestWrapper(GvFieldTypeId::SFString, &one));
    EXPECT_TRUE(sf.isString());
    const GString* inside = nullptr;
    ASSERT_TRUE(sf.getStringField(anyContext(), &inside));
    // Comparing addresses shows that the field's own string is handed out and not a copy, so the
    // pointer depends on the field staying alive.
    EXPECT_EQ(inside, &one.getValue());
    EXPECT_EQ(text(sf), "inside");
    EXPECT_EQ(text(wrapped(new TestWrapper(GvFieldTypeId::MFString, &list))), "only");
    // An MFString with one entry converts to the text of that entry, but it still does not count
    // as a string.
    EXPECT_FALSE(wrapped(new TestWrapper(GvFieldTypeId::MFString, &list)).isString());
    EXPECT_EQ(wrapped(new TestWrapper(GvFieldTypeId::MFNode, &nodes)).getNode(anyContext()), node.get());
    // With no field behind the wrapper the conversion reports failure instead of giving an empty
    // text.
    EXPECT_EQ(text(wrapped(new TestWrapper(GvFieldTypeId::SFBool, nullptr))), "(no text)");
}

}  // namespace
