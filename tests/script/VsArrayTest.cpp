/*
 * Pins down the list behind a script's Array at three levels: the raw VsValueArray block, the
 * GvMFValue list with its growth, flags and text, and the Array as a script sees it. Script cases
 * put a body into a function f, run it in a ScriptFixture and compare the text of the result. The
 * lower cases call the C++ classes directly to reach reference counts, capacities and tags. Many
 * checks concern limits: refused sizes, bad indices, and text that has to end even for lists that
 * hold themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "script/GvMFValue.h"
#include "script/VsConversions.h"
#include "script/VsField.h"
#include "script/VsFieldWrappers.h"
#include "script/VsValueArray.h"

namespace {

using testsupport::Level;
using testsupport::ScriptFixture;
using testsupport::textOf;

// Takes the caller's fixture so that its reporter can still be read afterwards; the overload below
// makes one and drops it. The check is an EXPECT because gtest's ASSERT macros need a function
// that returns void.
std::wstring run(ScriptFixture& s)
{
    EXPECT_TRUE(s.compiled) << s.reporter.all();
    return textOf(s.call(L"f"));
}

std::wstring run(const wchar_t* body)
{
    ScriptFixture s(std::wstring(L"function f() { ") + body + L" }");
    return run(s);
}

TEST(VsValueArray, ResizeKeepsValuesAndReleasesWhatItDrops)
{
    VsValueArray array;
    ASSERT_TRUE(array.resize(2));
    EXPECT_EQ(array.capacity(), 2);
    array[0] = VsValue(1.0);
    VsExprRef object(VsField::create(GvFieldTypeId::SFFloat));
    array[1] = VsValue(object.get());
    // One count belongs to the VsExprRef and one to the element. The later checks start from this
    // 2: a move leaves it alone, a drop brings it to 1.
    EXPECT_EQ(object.get()->refCount(), 2);

    ASSERT_TRUE(array.resize(3));
    EXPECT_EQ(array.capacity(), 3) << "a block of exactly n values";
    EXPECT_EQ(array[0].number(), 1.0);
    EXPECT_EQ(array[1].object(), object.get());
    EXPECT_EQ(array[2].tag(), VsTag::Undefined);
    EXPECT_EQ(object.get()->refCount(), 2) << "values move, they are not counted twice";

    ASSERT_TRUE(array.resize(1));
    EXPECT_EQ(object.get()->refCount(), 1) << "dropped values are released";
    // Going back to 2 fits the existing block of 3, so the old slot is used again. It must have
    // been reset when it was dropped, not just hidden by the count.
    ASSERT_TRUE(array.resize(2));
    EXPECT_EQ(array.capacity(), 3);
    EXPECT_EQ(array[1].tag(), VsTag::Undefined) << "a value once dropped comes back undefined";

    // Too many values fail as an allocation failure and change nothing.
    EXPECT_FALSE(array.resize(VsValueArray::kMaxValues));
    EXPECT_FALSE(array.resize(-1));
    EXPECT_EQ(array.count(), 2);
    EXPECT_EQ(VsValueArray::allocValues(VsValueArray::kMaxValues), nullptr);
}

TEST(VsValueArray, BorrowedValuesAreNeverFreed)
{
    VsValue lent[2] = {VsValue(1.0), VsValue(2.0)};
    {
        VsValueArray array;
        // The array now points at lent without owning it. lent is on the stack, so neither the
        // resize nor the destructor may free it.
        array.borrow(lent, 2);
        EXPECT_TRUE(array.isBorrowed());
        ASSERT_TRUE(array.resize(0));
        EXPECT_EQ(array.count(), 0);
        EXPECT_FALSE(array.isBorrowed());
    }
    EXPECT_EQ(lent[0].number(), 1.0);
    EXPECT_EQ(lent[1].number(), 2.0);
    {
        // Growing copies the lender's values into a block of the array's own.
        VsValueArray array;
        array.borrow(lent, 2);
        ASSERT_TRUE(array.resize(3));
        EXPECT_FALSE(array.isBorrowed());
        array[0] = VsValue(5.0);
        EXPECT_EQ(array[1].number(), 2.0);
    }
    EXPECT_EQ(lent[0].number(), 1.0);
}

TEST(VsArray, ElementsGrowTheListAndReadsPastTheEndReport)
{
    EXPECT_EQ(run(L"var a = new Array(); a[3] = 'x'; return a.length;"), L"4");
    EXPECT_EQ(run(L"var a = new Array(); a[3] = 'x'; return a[0] + ' ' + a[2] + ' ' + a[3];"), L"undefined undefined x");

    ScriptFixture s(L"function f() { var a = new Array(); a[3] = 'x'; return a[4]; }");
    // Writing a[3] made the length 4, so 4 is the first index past the end. The read gives
    // undefined and is reported once.
    EXPECT_EQ(run(s), L"undefined");
    EXPECT_EQ(s.reporter.count(Level::Error, L"script error:Bad index 4 in function f()"), 1u) << s.reporter.all();

    // The constructor: one value is one element, several are the elements; "length" truncates.
    EXPECT_EQ(run(L"var a = new Array(5); return a.length + ' ' + a[0];"), L"1 5");
    EXPECT_EQ(run(L"var a = new Array(1, 'b', 3); return a;"), L"[1, b, 3]");
    // A list of one element prints as the bare element without brackets, hence 1 and not [1].
    EXPECT_EQ(run(L"var a = new Array(1, 'b', 3); a.length = 1; return a;"), L"1");
    EXPECT_EQ(run(L"var a = new Array(); return a;"), L"[]");
    // Through the element reference.
    EXPECT_EQ(run(L"var a = new Array(1, 2); a[1] += 3; return a;"), L"[1, 5]");
}

TEST(VsArray, IndexAtTheGrowthBoundIsABadIndex)
{
    ScriptFixture s(L"function f(i) { var a = new Array(1, 2); a[i] = 1; return a.length; }");
    ASSERT_TRUE(s.compiled);
    // The bound itself is already refused as an index, and the refused write leaves the length at
    // 2.
    EXPECT_EQ(textOf(s.call(L"f", {VsValue(static_cast<double>(kVsMaxGrowCount))})), L"2");
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error:Bad index " + std::to_wstring(kVsMaxGrowCount) + L" in "))
        << s.reporter.all();
    // A negative index through the list wrapper directly.
    VsExprRef array(VsField::create(kVsArrayTypeId));
    VsContext context(&s.host);
    VsValue out;
    static_cast<VsVar*>(array.get())->setElement(out, VsValue(1.0), -1, context);
    EXPECT_EQ(out.tag(), VsTag::Undefined);
    EXPECT_TRUE(s.reporter.saw(Level::Error, L"script error:Bad index -1 in "));
}

TEST(VsArray, WritesTouchTheListAndCopiesStandApart)
{
    VsExprRef holder(VsField::create(kVsArrayTypeId));
    auto* array = static_cast<VsField*>(holder.get());
    VsContext context;
    // The list is fetched before the write, so the flags checked below belong to the very object
    // that setElement has to change.
    auto* list = static_cast<GvMFValue*>(array->field(context));
    ASSERT_TRUE(list->isDefault());
    VsValue out;
    array->setElement(out, VsValue(7.0), 1, context);
    EXPECT_EQ(out.number(), 7.0);
    EXPECT_FALSE(list->isDefault());
    EXPECT_TRUE(list->isChanged());

    // A read-only Array changes nothing.
    VsExprRef readOnlyHolder(VsField::create(kVsArrayTypeId, true));
    auto* readOnly = static_cast<VsField*>(readOnlyHolder.get());
    VsValue refused;
    readOnly->setElement(refused, VsValue(1.0), 0, context);
    EXPECT_EQ(refused.tag(), VsTag::Undefined);
    EXPECT_EQ(readOnly->getLength(context), 0);

    // A single Array as argument is copied element by element, unlike the 5 in new Array(5), which
    // becomes an element. So b has length 2, and b[0] stays 1 after a[0] is set to 5.
    EXPECT_EQ(run(L"var a = new Array(1, 2); var b = new Array(a); a[0] = 5; return b[0] + ' ' + b.length;"), L"1 2");
}

TEST(VsArray, ConstantStringsAreCopiedIntoTheList)
{
    // A constant string may point into an element of another list, which can change afterwards.
    wchar_t source[] = L"abc";
    GvMFValue list;
    list.setCount(1);
    VsValue constant;
    constant.setConstantString(source);
    // The characters have to be copied here: the source changes on the next line, and a stored
    // pointer would then read zbc.
    list.storeValue(0, constant, VsContext());
    source[0] = L'z';
    ASSERT_EQ(list.value(0).tag(), VsTag::StringObject);
    EXPECT_EQ(textOf(list.value(0)), L"abc");
}

TEST(VsArray, GrowthIsGeometric)
{
    GvMFValue list;
    for (int32_t n = 1; n <= 1000; ++n) vsEnsureCount(list, n);
    EXPECT_EQ(list.getCount(), 1000);
    EXPECT_GE(list.getCapacity(), 1000);
    EXPECT_LT(list.getCapacity(), 2048);
    // Doubling a capacity of 1000 gives 2000 and doubling 1024 gives 2048, so the bound below
    // accepts either.
    vsEnsureCount(list, 1025);
    EXPECT_GE(list.getCapacity(), 2000) << "the capacity at least doubles below 1024 elements";
}

TEST(VsArray, TextOfNestedListsIsBounded)
{
    // A list holding itself: the nesting stops at the depth bound.
    ScriptFixture self(L"function f() { var a = new Array(); a[1] = 1; a[0] = a; var t = '' + a; a[0] = 0; "
                       L"return t; }");
    // The script sets a[0] to 0 before it returns, which breaks the loop and lets the Array go by
    // reference counting alone. The text was made earlier and still shows the nesting.
    const std::wstring text = run(self);
    EXPECT_EQ(text.find(L"[[[["), 0u);
    EXPECT_NE(text.find(L"..."), std::wstring::npos);
    EXPECT_LT(text.size(), 1000u);

    // A deep chain: no recursion on the machine stack, neither for the text nor for the release.
    EXPECT_EQ(run(L"var a = new Array(); for (var i = 0; i < 100000; i++) { var b = new Array(1, a); a = b; } "
                  L"var t = '' + a; return t.substring(0, 12);"),
              L"[1, [1, [1, ");

    // Shared lists multiply the text: it stops at the length bound.
    ScriptFixture wide(L"function f() { var b = new Array(); for (var i = 0; i < 2000; i++) b[i] = 'xxxxxxxxxx'; "
                       L"var a = new Array(); for (var j = 0; j < 1000; j++) a[j] = b; var t = '' + a; "
                       L"return t.length; }");
    // Written in full, b alone has 2000 strings of 10 characters, and a repeats it 1000 times:
    // more than 20 million characters. The lower bound makes sure that the text is cut near the
    // limit and not given up early.
    const double length = std::stod(run(wide));
    EXPECT_GT(length, GvMFValue::kMaxTextLength / 2);
    EXPECT_LT(length, GvMFValue::kMaxTextLength + 100);
}

}  // namespace
