/*
 * Checks that a string wrapped in a VsSFString behaves as a string value: it compares by its text
 * with wrapped and plain strings alike, converts to text, and exposes the field that it owns.
 */
#include "script/VsSFString.h"

#include <gtest/gtest.h>

#include "script/VsContext.h"
#include "script/VsValue.h"

namespace {

// The value holds the wrapper as an object; the cast selects the constructor that takes an
// expression.
VsValue wrapped(const wchar_t* text) { return VsValue(static_cast<VsExpr*>(new VsSFString(text))); }

// The same text held by the value itself, with no wrapper around it.
VsValue plain(const wchar_t* text)
{
    VsValue v;
    v.setString(GString(text), VsContext());
    return v;
}

TEST(VsSFString, EqualTextsAreEqualStringsWhicheverFieldHoldsThem)
{
    struct Case {
        VsValue a;
        VsValue b;
        bool equal;
    };
    const Case cases[] = {
        {wrapped(L"abc"), wrapped(L"abc"), true},
        {wrapped(L"abc"), wrapped(L"abd"), false},
        {wrapped(L""), wrapped(L""), true},
        {wrapped(L"abc"), plain(L"abc"), true},
        {plain(L"1"), wrapped(L"1"), true},
    };
    VsContext context;
    for (const Case& c : cases) {
        // Compared both ways, since either operand may be the wrapped one.
        EXPECT_EQ(c.a.equals(c.b, context), c.equal);
        EXPECT_EQ(c.b.equals(c.a, context), c.equal);
    }
}

TEST(VsSFString, OwnsItsFieldAndIsAStringValue)
{
    const VsValue value = wrapped(L"text");
    VsContext context;
    EXPECT_TRUE(value.isString());
    GString text;
    ASSERT_TRUE(value.toText(context, text));
    EXPECT_STREQ(text.text(), L"text");
    // The wrapper belongs to value, so this pointer is good while value lives.
    auto* wrapper = static_cast<VsSFString*>(value.object());
    GvField* field = wrapper->field(context);
    ASSERT_NE(field, nullptr);
    // A set clears the default flag, as every set does.
    EXPECT_FALSE(field->hasFlag(GvField::kDefault));
    VsValue evaluated;
    wrapper->evaluate(evaluated, context);
    // Evaluation hands back the wrapper itself and not a copy, so changes made through the result
    // reach the same field.
    EXPECT_EQ(evaluated.object(), wrapper);
}

}  // namespace
