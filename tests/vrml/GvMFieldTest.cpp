/*
 * Tests list fields from two sides: GvMFFloat lists of plain values, and ArrayNode lists that hold
 * a counted reference on each entry. The field tests drive resizing, copying, text and stream
 * forms, and attach a CountingConnection to see when a change fires. The ArrayNode tests use
 * CountedNode, which reports its destruction, and Nodes, whose extra reference keeps nodes alive
 * so that expected counts start at one. TestSFNode and TestNodeList then join the halves by
 * running the MF template over node storage.
 */
#include "vrml/GvMField.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vrml/AStream.h"
#include "vrml/ArrayNode.h"
#include "vrml/GvConnection.h"
#include "vrml/GvNodeBase.h"
#include "vrml/GvNumericFields.h"

#include "FieldTestSupport.h"

using namespace fieldtest;

namespace {

// Copies the elements out so that a whole list compares in one expectation. An empty list gives an
// empty vector, because both ends of the range are then the same pointer.
std::vector<float> floatsOf(const GvMFFloat& list)
{
    return std::vector<float>(list.getValues(), list.getValues() + list.getCount());
}

TEST(GvMFieldTest, NewListIsEmpty)
{
    GvMFFloat list;
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.getCapacity(), 0);
    EXPECT_EQ(list.getFlags(), 0x3Au);

    // The sizing constructor allocates exactly what is asked for, with no spare room.
    GvMFFloat sized(3);
    EXPECT_EQ(sized.getCount(), 3);
    EXPECT_EQ(sized.getCapacity(), 3);
}

// The arguments of resize are the new count, whether to zero the new elements, and whether the
// capacity must match exactly. Going from 0 to 5 takes 5 itself, since doubling nothing is too
// small; 6 then exceeds 5 and doubles it to 10. Shrinking without the exact flag keeps the
// storage.
TEST(GvMFieldTest, ResizeFollowsTheGrowthRule)
{
    GvMFFloat list;
    list.resize(5, false, false);
    EXPECT_EQ(list.getCount(), 5);
    EXPECT_EQ(list.getCapacity(), 5);
    list.resize(6, false, false);
    EXPECT_EQ(list.getCount(), 6);
    EXPECT_EQ(list.getCapacity(), 10);
    // No growth needed: only the count changes.
    list.resize(8, false, false);
    EXPECT_EQ(list.getCapacity(), 10);
    list.resize(2, false, false);
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.getCapacity(), 10);
}

// Each exact resize pins a known capacity, and one more element must then double it: 1000 to 2000,
// 1023 to 2046, 8000 to 16000. The 1023 case shows that the result is a plain doubling and is not
// rounded up to a power of two.
TEST(GvMFieldTest, ResizeGrowthAtTheThousands)
{
    GvMFFloat list;
    list.resize(1000, false, true);
    ASSERT_EQ(list.getCapacity(), 1000);
    list.resize(1001, false, false);
    EXPECT_EQ(list.getCapacity(), 2000);

    // The exact flag also cuts the capacity down here, from 2000 to 1023, which gives the next
    // growth an odd starting point.
    list.resize(1023, false, true);
    ASSERT_EQ(list.getCapacity(), 1023);
    list.resize(1024, false, false);
    EXPECT_EQ(list.getCapacity(), 2046);

    list.resize(8000, false, true);
    ASSERT_EQ(list.getCapacity(), 8000);
    list.resize(8001, false, false);
    EXPECT_EQ(list.getCapacity(), 16000);
    EXPECT_EQ(list.getCount(), 8001);
}

// The rule on its own, without a list: the larger of n and twice the capacity, capped. In the last
// case n is 2^30 + 1, and twice 2^30 would be 2^31, one past INT32_MAX, so the doubling must not
// be done in plain 32-bit arithmetic.
TEST(GvMFieldTest, GrownCapacityRule)
{
    EXPECT_EQ(GvMField::grownCapacity(5, 0, 0), 5);
    EXPECT_EQ(GvMField::grownCapacity(6, 5, 5), 10);
    EXPECT_EQ(GvMField::grownCapacity(8001, 8000, 8000), 16000);
    // A jump far beyond the capacity takes n itself.
    EXPECT_EQ(GvMField::grownCapacity(50000, 10, 10), 50000);
    // Doubling stops at the largest count.
    EXPECT_EQ(GvMField::grownCapacity(1 << 30 | 1, 1 << 30, 1 << 30), INT32_MAX);
}

// Records the capacity at the steps where it changes. The first step gives 1, since zero cannot
// double, and thirteen doublings then reach 8192, the first power of two that holds 5000.
TEST(GvMFieldTest, OneAtATimeDoubles)
{
    GvMFFloat list;
    std::vector<int32_t> capacities;
    for (int32_t n = 1; n <= 5000; ++n) {
        const int32_t before = list.getCapacity();
        list.resize(n, false, false);
        if (list.getCapacity() != before)
            capacities.push_back(list.getCapacity());
    }
    const std::vector<int32_t> expected = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
    EXPECT_EQ(capacities, expected);
}

TEST(GvMFieldTest, ExactResizeTrimsTheCapacity)
{
    GvMFFloat list;
    list.resize(5, false, false);
    list.resize(6, false, false);
    list.resize(7, false, false);
    ASSERT_EQ(list.getCapacity(), 10);
    // Asking for the current count with the exact flag changes no element and only gives back the
    // spare room, here 10 down to 7.
    list.resize(list.getCount(), false, true);
    EXPECT_EQ(list.getCapacity(), 7);
    list.setCountExact(3);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getCapacity(), 3);
}

// Growing from 2 to 3 doubles the capacity to 4, and the zero fill runs to the end of that
// storage, past the new count. That is why setCount(4) can later expose index 3 and find zero
// there.
TEST(GvMFieldTest, ZeroFillCoversTheGrownStorage)
{
    GvMFFloat list;
    list.setValues(2, std::vector<float>{1.0f, 2.0f}.data());
    list.resize(3, true, false);
    ASSERT_EQ(list.getCapacity(), 4);
    EXPECT_EQ(list.get1Value(2), 0.0f);
    list.setCount(4);
    EXPECT_EQ(list.get1Value(3), 0.0f);
    EXPECT_EQ(list.get1Value(0), 1.0f);
}

// Shrinking to 1 leaves 2, 3 and 4 in the storage behind the count. Growing again with zero fill
// has to clear from the old count on, or those values would come back; index 0 lies below it and
// stays.
TEST(GvMFieldTest, ZeroFillWithinTheCapacityClearsOldValues)
{
    GvMFFloat list;
    list.setValues(4, std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}.data());
    list.resize(1, false, false);
    list.resize(4, true, false);
    EXPECT_EQ(list.get1Value(0), 1.0f);
    for (int32_t i = 1; i < 4; ++i)
        EXPECT_EQ(list.get1Value(i), 0.0f) << i;
}

TEST(GvMFieldTest, SetValuesCopiesClearsDefaultAndTouches)
{
    int32_t fired = 0;
    GvMFFloat list;
    list.addConnection(new CountingConnection(&fired));
    const float values[] = {1.0f, 2.0f, 3.0f};
    // The result is the number of values stored. The list fires once for the whole call, not once
    // for each element.
    EXPECT_EQ(list.setValues(3, values), 3);
    EXPECT_EQ(floatsOf(list), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(list.isDefault());
    EXPECT_EQ(fired, 1);
    // The list's own storage as the source is only resized.
    EXPECT_EQ(list.setValues(2, list.getValues()), 2);
    EXPECT_EQ(floatsOf(list), (std::vector<float>{1.0f, 2.0f}));
}

// The target starts with seven elements, so the copy must also shorten it to the two of the
// source. It fires once for the whole copy.
TEST(GvMFieldTest, CopyFromCopiesEveryElement)
{
    const float values[] = {4.0f, 5.0f};
    GvMFFloat source;
    source.setValues(2, values);
    GvMFFloat target(7);
    int32_t fired = 0;
    target.addConnection(new CountingConnection(&fired));
    // The result is the source that was passed in, not the target, hence the comparison of
    // addresses.
    EXPECT_EQ(&target.copyFrom(source), &source);
    EXPECT_EQ(floatsOf(target), (std::vector<float>{4.0f, 5.0f}));
    EXPECT_FALSE(target.isDefault());
    EXPECT_EQ(fired, 1);

    GvMFFloat assigned;
    assigned.assign(source);
    EXPECT_EQ(floatsOf(assigned), (std::vector<float>{4.0f, 5.0f}));
}

// A clone belongs to the caller, who deletes it. The default flag travels with the elements: the
// untouched list clones as default, the one filled by setValues does not.
TEST(GvMFieldTest, CloneOfAListCopiesElementsAndDefaultFlag)
{
    GvMFFloat empty;
    GvField* copy = empty.clone();
    EXPECT_TRUE(copy->isDefault());
    delete copy;

    const float values[] = {1.0f, 2.0f};
    GvMFFloat list;
    list.setValues(2, values);
    copy = list.clone();
    // The type is asserted before the downcast below, so a clone of the wrong class ends the test
    // instead of being read as a float list.
    ASSERT_EQ(copy->getType(), GvMFFloat::classType());
    EXPECT_EQ(floatsOf(*static_cast<GvMFFloat*>(copy)), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_FALSE(copy->isDefault());
    delete copy;
}

TEST(GvMFieldTest, SingleElementMoves)
{
    int32_t fired = 0;
    GvMFFloat list;
    list.addConnection(new CountingConnection(&fired));
    GvSFFloat single(3.5f);
    // Setting from a single field makes the list exactly one element long, whatever it held
    // before.
    list.setFromSingle(single);
    EXPECT_EQ(floatsOf(list), (std::vector<float>{3.5f}));
    EXPECT_EQ(fired, 1);

    GvSFFloat other(8.0f);
    list.setElementFromField(0, other);
    EXPECT_EQ(list.get1Value(0), 8.0f);
    EXPECT_EQ(fired, 2);
    // Out of range stores nothing but still fires.
    list.setElementFromField(1, single);
    list.setElementFromField(-1, single);
    EXPECT_EQ(floatsOf(list), (std::vector<float>{8.0f}));
    EXPECT_EQ(fired, 4);

    // getElementField builds a new single field holding a copy of the element, which the caller
    // must delete. An index outside the list gives null, so the result needs a check before use.
    GvSField* element = list.getElementField(0);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->getType(), GvSFFloat::classType());
    EXPECT_EQ(static_cast<GvSFFloat*>(element)->getValue(), 8.0f);
    delete element;
    EXPECT_EQ(list.getElementField(1), nullptr);
    EXPECT_EQ(list.getElementField(-1), nullptr);
}

// The brackets depend on the count: none gives an empty pair, one element is written bare, and two
// or more are bracketed with a comma and a space between them. The same GString serves all three
// calls, so toText replaces the old text and does not append.
TEST(GvMFieldTest, ListToText)
{
    GvMFFloat list;
    GString text;
    EXPECT_TRUE(list.toText(text));
    EXPECT_STREQ(text.text(), L"[]");

    const float one[] = {0.5f};
    list.setValues(1, one);
    EXPECT_TRUE(list.toText(text));
    EXPECT_STREQ(text.text(), L"0.5");

    const float two[] = {1.0f, 2.0f};
    list.setValues(2, two);
    EXPECT_TRUE(list.toText(text));
    EXPECT_STREQ(text.text(), L"[1, 2]");
}

// Reading an empty list puts the default flag back, even though it was cleared just before, and
// discards the two elements the list started with.
TEST(GvMFieldTest, ListFromTextOfEmptyBracketsIsDefaultAndFires)
{
    int32_t fired = 0;
    GvMFFloat list(2);
    list.addConnection(new CountingConnection(&fired));
    list.setDefault(false);
    EXPECT_TRUE(list.fromText(L"[]"));
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_TRUE(list.isDefault());
    EXPECT_EQ(fired, 1);
}

TEST(GvMFieldTest, ListFromTextReadsValues)
{
    int32_t fired = 0;
    GvMFFloat list;
    list.addConnection(new CountingConnection(&fired));
    // Without an opening bracket only one value is taken: 1 is stored, the rest of the text is
    // left unread, and the call still succeeds.
    EXPECT_TRUE(list.fromText(L"1 2 3"));
    EXPECT_EQ(floatsOf(list), (std::vector<float>{1.0f}));
    EXPECT_TRUE(list.fromText(L"[1 2 3]"));
    EXPECT_EQ(floatsOf(list), (std::vector<float>{1.0f, 2.0f, 3.0f}));
    EXPECT_FALSE(list.isDefault());
    EXPECT_EQ(fired, 2);

    // A failed read still clears the default flag and fires; the elements read so far stay.
    EXPECT_FALSE(list.fromText(L"[1, x]"));
    // The count includes the element whose text could not be read: 1 was accepted and x was not,
    // yet the list has two elements. Only index 0 has a value to rely on.
    EXPECT_EQ(list.getCount(), 2);
    EXPECT_EQ(list.get1Value(0), 1.0f);
    EXPECT_EQ(fired, 3);
    // The same reading behind an HRESULT result; success comes back as S_OK. The two elements left
    // by the failed read are replaced.
    EXPECT_EQ(list.setValueFromText(L"[4.5]"), S_OK);
    EXPECT_EQ(floatsOf(list), (std::vector<float>{4.5f}));
}

// Reading one element fires even when its text is no number, so a listener cannot take the event
// as a sign of success. Writing checks the index and returns false for 2 in a list of two.
TEST(GvMFieldTest, ElementTextForms)
{
    int32_t fired = 0;
    GvMFFloat list(2);
    list.addConnection(new CountingConnection(&fired));
    EXPECT_TRUE(list.elementFromText(L"0.25", 1));
    EXPECT_EQ(list.get1Value(1), 0.25f);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(list.elementFromText(L"none", 0));
    EXPECT_EQ(fired, 2);
    GString text;
    EXPECT_TRUE(list.elementToText(text, 1));
    EXPECT_STREQ(text.text(), L"0.25");
    EXPECT_FALSE(list.elementToText(text, 2));
}

// The breaks fall after indices 0 and 4, and the separating comma opens the new line, so six
// values take three lines. The tab is the indentation in force while the list is written.
TEST(GvMFieldTest, StreamOutputBreaksAfterEveryFourthIndex)
{
    const float values[] = {1, 2, 3, 4, 5, 6};
    GvMFFloat list;
    list.setValues(6, values);
    TempFile file;
    {
        // The inner block destroys the stream before contents() reads the file back.
        AStream stream(file.widePath().text(), "w");
        ASSERT_EQ(stream.status, 0);
        EXPECT_TRUE(list.writeValue(stream));
        // The indentation raised for the list has to be lowered again, or whatever is written next
        // to this stream would be shifted.
        EXPECT_EQ(stream.indentationLevel, 0);
    }
    EXPECT_EQ(file.contents(), "[1\n\t,2,3,4,5\n\t,6]");
}

// The stream follows the same bracket rule as toText: an empty pair for no elements and a bare
// value for one.
TEST(GvMFieldTest, StreamOutputOfEmptyAndSingleLists)
{
    GvMFFloat list;
    TempFile empty;
    {
        AStream stream(empty.widePath().text(), "w");
        EXPECT_TRUE(list.writeValue(stream));
    }
    EXPECT_EQ(empty.contents(), "[]");

    const float one[] = {2.5f};
    list.setValues(1, one);
    TempFile single;
    {
        AStream stream(single.widePath().text(), "w");
        EXPECT_TRUE(list.writeValue(stream));
    }
    EXPECT_EQ(single.contents(), "2.5");
}

// White space around the value and inside the brackets is skipped. The second read reuses the
// filled list, so an empty pair of brackets must remove the element read before.
TEST(GvMFieldTest, StreamInputReadsOneValueOrAnEmptyList)
{
    TempFile value("  2.5 ");
    GvMFFloat list;
    {
        AStream stream(value.widePath().text(), "r");
        EXPECT_TRUE(list.streamValue(stream, L"keys"));
    }
    EXPECT_EQ(floatsOf(list), (std::vector<float>{2.5f}));
    EXPECT_FALSE(list.isDefault());

    TempFile brackets(" [ ] ");
    {
        AStream stream(brackets.widePath().text(), "r");
        EXPECT_TRUE(list.streamValue(stream, L"keys"));
    }
    EXPECT_EQ(list.getCount(), 0);
}

// String storage follows the same resize rule as numbers: shrinking from 5 to 3 keeps the
// capacity, and the exact resize to 2 trims it. The strings that remain must survive the move to
// smaller storage.
TEST(GvMFieldTest, StringStorageTrimsOnExactResize)
{
    ArrayNew<GString> strings;
    gvStorageResize(strings, 5, false, false);
    strings[0] = L"first";
    strings[1] = L"second";
    gvStorageResize(strings, 3, false, false);
    EXPECT_EQ(strings.getCapacity(), 5);
    gvStorageResize(strings, 2, false, true);
    EXPECT_EQ(strings.getCount(), 2);
    EXPECT_EQ(strings.getCapacity(), 2);
    EXPECT_STREQ(strings[0].text(), L"first");
    EXPECT_STREQ(strings[1].text(), L"second");
    // Strings offer no flat block of values, so the data pointer is null even with two elements
    // present. Code that uses it has to handle null apart from the empty case.
    EXPECT_EQ(gvStorageData(strings), nullptr);
}

// A node that tells when it is destroyed.
class CountedNode : public GvNodeBase {
public:
    explicit CountedNode(int32_t* destroyed = nullptr) : destroyed_(destroyed) {}
    ~CountedNode() override
    {
        if (destroyed_ != nullptr)
            ++*destroyed_;
    }
    // The overrides from here on give the base class the least it needs. The two automation calls
    // forward to the node's own reference count, so both ways of holding a node act on one number.
    int32_t fieldChanged(GvField*) override { return 0; }
    uint32_t automationAddRef() override { return static_cast<uint32_t>(addReference()); }
    uint32_t automationRelease() override { return static_cast<uint32_t>(releaseReference()); }
    const wchar_t* containerTypeName() const override { return L"CountedNode"; }
    const wchar_t* fieldNameOf(const GvField*) const override { return L""; }

private:
    // Counter owned by the test, or null when nobody is counting. It must outlive the node, since
    // the destructor writes to it.
    int32_t* destroyed_;
};

// Holds one reference on each node for the test's lifetime.
struct Nodes {
    explicit Nodes(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i) {
            all.push_back(new CountedNode);
            // A new node starts with a count of zero, so this reference makes it one. Tests
            // therefore expect 1 plus the number of slots that hold the node.
            all.back()->addReference();
        }
    }
    // Gives back the one reference taken at the start. A node that no list holds any longer is
    // destroyed here.
    ~Nodes()
    {
        for (CountedNode* node : all)
            node->releaseReference();
    }
    CountedNode* operator[](size_t i) const { return all[i]; }
    std::vector<CountedNode*> all;
};

// Returns plain pointers without taking references, so the counts under test do not move.
std::vector<CountedNode*> entriesOf(const ArrayNode<CountedNode*>& list)
{
    return std::vector<CountedNode*>(list.data(), list.data() + list.getCount());
}

// The rounding leaves room to spare: 1 gives 4, 4 already gives 8, 9 gives 16 and 1025 gives 2048.
// An exact setLength skips the rounding, and slots added by setLength start as null.
TEST(ArrayNodeTest, SetLengthRoundsTheCapacity)
{
    EXPECT_EQ(arrayNodeCapacity(0), 1);
    EXPECT_EQ(arrayNodeCapacity(1), 4);
    EXPECT_EQ(arrayNodeCapacity(4), 8);
    EXPECT_EQ(arrayNodeCapacity(9), 16);
    EXPECT_EQ(arrayNodeCapacity(1017), 1024);
    EXPECT_EQ(arrayNodeCapacity(1025), 2048);

    ArrayNode<CountedNode*> list;
    list.setLength(3, false);
    EXPECT_EQ(list.getCount(), 3);
    EXPECT_EQ(list.getCapacity(), 4);
    EXPECT_EQ(list[2], nullptr);
    list.setLength(3, true);
    EXPECT_EQ(list.getCapacity(), 3);
    // Length zero drops the storage altogether, although arrayNodeCapacity(0) by itself gives 1.
    list.setLength(0, false);
    EXPECT_EQ(list.getCapacity(), 0);
    EXPECT_EQ(list.data(), nullptr);
}

// The count goes by slots, not by distinct nodes: the same node in two slots counts twice.
// Clearing one slot leaves it alive, and the list's destructor releases the last reference and so
// destroys it.
TEST(ArrayNodeTest, SlotsCountReferences)
{
    int32_t destroyed = 0;
    auto* node = new CountedNode(&destroyed);
    {
        ArrayNode<CountedNode*> list(2);
        list.assignSlot(0, node);
        list.assignSlot(1, node);
        EXPECT_EQ(node->refCount(), 2);
        list.assignSlot(1, nullptr);
        EXPECT_EQ(node->refCount(), 1);
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ArrayNodeTest, RemoveAtKeepsTheOrder)
{
    Nodes nodes(3);
    ArrayNode<CountedNode*> list;
    for (CountedNode* node : nodes.all) {
        list.setLength(list.getCount() + 1, false);
        list.assignSlot(list.getCount() - 1, node);
    }
    // An index equal to the count is out of range and changes nothing, while -1 stands for the
    // last entry.
    list.removeAt(3);
    EXPECT_EQ(list.getCount(), 3);
    list.removeAt(-1);
    EXPECT_EQ(entriesOf(list), (std::vector<CountedNode*>{nodes[0], nodes[1]}));
    EXPECT_EQ(nodes[2]->refCount(), 1);
    // A negative index that reaches before the start removes the first entry: with two entries
    // left, -5 takes out nodes[0].
    list.removeAt(-5);
    EXPECT_EQ(entriesOf(list), (std::vector<CountedNode*>{nodes[1]}));
    EXPECT_EQ(nodes[0]->refCount(), 1);
    EXPECT_EQ(nodes[1]->refCount(), 2);
}

// The last entry fills the gap, so removing index 0 from 0, 1, 2 leaves 2, 1. The moved node keeps
// its count of 2, one from Nodes and one from its slot.
TEST(ArrayNodeTest, RemoveAtUnorderedMovesTheLast)
{
    Nodes nodes(3);
    ArrayNode<CountedNode*> list(3);
    for (int32_t i = 0; i < 3; ++i)
        list.assignSlot(i, nodes[static_cast<size_t>(i)]);
    list.removeAtUnordered(0);
    EXPECT_EQ(entriesOf(list), (std::vector<CountedNode*>{nodes[2], nodes[1]}));
    EXPECT_EQ(nodes[0]->refCount(), 1);
    EXPECT_EQ(nodes[2]->refCount(), 2);
    // Unlike removeAt, this one ignores negative indices: -1 does not mean the last entry, and the
    // count stays at 2.
    list.removeAtUnordered(2);
    list.removeAtUnordered(-1);
    EXPECT_EQ(list.getCount(), 2);
}

TEST(ArrayNodeTest, InsertFirstAndIndexOf)
{
    Nodes nodes(2);
    ArrayNode<CountedNode*> list;
    list.insertFirst(nodes[0]);
    list.insertFirst(nodes[1]);
    EXPECT_EQ(entriesOf(list), (std::vector<CountedNode*>{nodes[1], nodes[0]}));
    EXPECT_EQ(nodes[0]->refCount(), 2);
    EXPECT_EQ(nodes[1]->refCount(), 2);
    EXPECT_EQ(list.indexOf(nodes[0]), 1);
    EXPECT_EQ(list.indexOf(nullptr), -1);

    ArrayNode<CountedNode*> copy;
    copy.copyFrom(list);
    EXPECT_EQ(entriesOf(copy), entriesOf(list));
    // A copy is sized to the count, without the spare room the source may have. Its slots take
    // references of their own, which brings nodes[0] to 3: Nodes, list and copy.
    EXPECT_EQ(copy.getCapacity(), 2);
    EXPECT_EQ(nodes[0]->refCount(), 3);
}

// A node that acts on a list while it is destroyed, as a scene or prototype queues nodes for unloading.
class ActingNode : public CountedNode {
public:
    explicit ActingNode(std::function<void()> action) : action_(std::move(action)) {}
    // The action runs in the destructor body, while action_ and the CountedNode part still exist.
    ~ActingNode() override { action_(); }

private:
    std::function<void()> action_;
};

// Adds a null slot first and then fills it, so the reference is taken by assignSlot alone. A null
// node is allowed and leaves the slot empty.
void appendTo(ArrayNode<CountedNode*>& list, CountedNode* node)
{
    list.setLength(list.getCount() + 1, false);
    list.assignSlot(list.getCount() - 1, node);
}

// A is held by the list alone, so taking it out destroys it, and its destructor changes the same
// list in the middle of the outer call. Each operation must therefore finish its own entries,
// count and capacity before it releases a node. In the first case AB loses A, the list is already
// B when C is appended, and the result is BC.
TEST(ArrayNodeTest, ReleasesANodeOnlyOnceTheListIsConsistent)
{
    using List = ArrayNode<CountedNode*>;
    enum class Then { AppendC, RemoveFirst };
    struct Case {
        const char* what;
        Then then;
        std::string before;  // A is the acting node, held by the list alone
        std::function<void(List&, std::map<char, CountedNode*>&)> change;
        std::string after;
    };
    // In the RemoveFirst cases the outer change must be complete before the nested one: BAD
    // without index 1 becomes BD as D moves up, and removing the first entry then leaves D.
    // Working on the old state would remove the wrong node.
    const Case cases[] = {
        {"removeAt", Then::AppendC, "AB", [](List& l, auto&) { l.removeAt(0); }, "BC"},
        {"removeAtUnordered", Then::AppendC, "AB", [](List& l, auto&) { l.removeAtUnordered(0); }, "BC"},
        {"setLength", Then::AppendC, "BA", [](List& l, auto&) { l.setLength(1, false); }, "BC"},
        {"setLength exact", Then::AppendC, "BA", [](List& l, auto&) { l.setLength(1, true); }, "BC"},
        {"clear", Then::AppendC, "AB", [](List& l, auto&) { l.clear(); }, "C"},
        {"assignSlot", Then::AppendC, "AB", [](List& l, auto& n) { l.assignSlot(0, n['D']); }, "DBC"},
        {"copyFrom", Then::AppendC, "AB", [](List& l, auto& n) {
             // The local list goes away when the lambda returns and gives back its reference on D,
             // so the counts checked later come from the list under test.
             List other;
             appendTo(other, n['D']);
             l.copyFrom(other);
         }, "DC"},
        {"removeAt", Then::RemoveFirst, "ABD", [](List& l, auto&) { l.removeAt(0); }, "D"},
        {"setLength", Then::RemoveFirst, "BDA", [](List& l, auto&) { l.setLength(2, false); }, "D"},
        {"removeAtUnordered", Then::RemoveFirst, "BAD", [](List& l, auto&) { l.removeAtUnordered(1); }, "D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nodes held(3);
        std::map<char, CountedNode*> nodes{{'B', held[0]}, {'C', held[1]}, {'D', held[2]}};
        List list;
        int32_t destroyed = 0;
        // The node is created with no reference, so the append below takes its first one and the
        // change gives back its last. The lambda captures the list and the map by reference; both
        // live until the end of the loop body.
        nodes['A'] = new ActingNode([&] {
            ++destroyed;
            if (c.then == Then::AppendC)
                appendTo(list, nodes['C']);
            else
                list.removeAt(0);
        });
        for (char letter : c.before)
            appendTo(list, nodes[letter]);

        c.change(list, nodes);
        EXPECT_EQ(destroyed, 1);
        std::string after;
        for (CountedNode* node : entriesOf(list)) {
            // Turns the pointers back into letters for a readable comparison. The map still has an
            // entry for A, which is destroyed by now, so its pointer must not be followed.
            for (const auto& [letter, known] : nodes) {
                if (known == node)
                    after.push_back(letter);
            }
        }
        EXPECT_EQ(after, c.after);
        EXPECT_LE(list.getCount(), list.getCapacity());
        // Spare slots have to be null; a node left there would be an entry with no reference
        // behind it.
        for (int32_t i = list.getCount(); i < list.getCapacity(); ++i)
            EXPECT_EQ(list.data()[i], nullptr) << i;
        // Every reference the list took is one it holds, and clearing gives each back.
        for (char letter : std::string("BCD")) {
            const auto held = static_cast<int32_t>(std::count(after.begin(), after.end(), letter));
            EXPECT_EQ(nodes[letter]->refCount(), 1 + held) << letter;
        }
        list.clear();
        for (char letter : std::string("BCD"))
            EXPECT_EQ(nodes[letter]->refCount(), 1) << letter;
    }
}

// Applies random changes and compares contains with a plain indexOf after each step. The seed is
// fixed, so a failing run can be repeated, and the step number in the message tells where it
// broke.
TEST(ArrayNodeTest, ContainsAgreesWithIndexOfThroughEveryChange)
{
    using List = ArrayNode<CountedNode*>;
    Nodes nodes(60);
    std::mt19937 random(7);
    const auto pick = [&](int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
    // Draws from four more values than there are nodes, so 4 draws in 64 give null and empty slots
    // mix with the entries.
    const auto anyNode = [&]() -> CountedNode* {
        const int32_t i = pick(static_cast<int32_t>(nodes.all.size()) + 4);
        return i < static_cast<int32_t>(nodes.all.size()) ? nodes[static_cast<size_t>(i)] : nullptr;
    };
    List list;
    int32_t longest = 0;
    for (int32_t step = 0; step < 2000; ++step) {
        const int32_t count = list.getCount();
        longest = std::max(longest, count);
        switch (pick(9)) {
        case 0:
        case 1: appendTo(list, anyNode()); break;
        case 2: if (count > 0) list.assignSlot(pick(count), anyNode()); break;
        case 3: if (count > 0) list.removeAt(pick(count)); break;
        case 4: if (count > 0) list.removeAtUnordered(pick(count)); break;
        case 5: list.insertFirst(anyNode()); break;
        // Shortens the list by up to five entries, not below zero, and then adds three or none;
        // ten entries end up as 5 to 13. Half the calls ask for an exact capacity.
        case 6: list.setLength(std::max(0, count - pick(6)) + 3 * pick(2), pick(2) == 0); break;
        case 7: {
            // Builds the reversed order, 2, 1, 0 for three entries. A reversal is its own inverse,
            // so it does not matter which way reorder reads the indices.
            std::vector<int32_t> order(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i)
                order[static_cast<size_t>(i)] = count - 1 - i;
            list.reorder(order);
            break;
        }
        default:
            // Clearing and the round trip through a copy are kept rare and the other draws append,
            // since frequent clearing would keep the list too short to use its index.
            if (pick(100) == 0) {
                list.clear();
            } else if (pick(40) == 0) {
                List copy;
                copy.copyFrom(list);
                list.setLength(0, false);
                list.copyFrom(copy);
            } else {
                appendTo(list, anyNode());
            }
        }
        // Long lists answer from their index, short ones by scanning; both must match the entries.
        for (CountedNode* node : nodes.all)
            ASSERT_EQ(list.contains(node), list.indexOf(node) >= 0) << "step " << step;
    }
    // Checks the test itself: unless the list grew well past kIndexedCount, only the scanning side
    // of contains would have been compared.
    EXPECT_GT(longest, 2 * List::kIndexedCount);
    list.clear();
    for (CountedNode* node : nodes.all)
        EXPECT_EQ(node->refCount(), 1);
}

// The element field of a test node list.
class TestSFNode : public GvSField {
public:
    CountedNode* getValue() const { return value; }
    int32_t getTypeId() const override { return GvFieldTypeId::SFNode; }
    bool readValue(GvTextParser&) override { return false; }
    const GvField& copyFrom(const GvField& other) override { return other; }
    // A plain pointer that takes no reference, so the counts in the tests come from the lists
    // alone.
    CountedNode* value = nullptr;
};

// Puts the generic list code over ArrayNode storage. Reading and single-element access are stubs,
// as the tests below use only resizing and copying.
class TestNodeList : public MF<TestSFNode, CountedNode*, ArrayNode<CountedNode*>> {
public:
    int32_t getTypeId() const override { return GvFieldTypeId::MFNode; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFNode; }
    bool readElement(GvTextParser&, int32_t) override { return false; }
    GvSField* getElementField(int32_t) const override { return nullptr; }
};

// The first allocation already gives room for four, where a plain float list would pass through 1
// and 2. Doubling takes over from there, and 64 holds all forty.
TEST(ArrayNodeTest, NodeListFilledOneAtATimeRoundsToEights)
{
    TestNodeList list;
    std::vector<int32_t> capacities;
    for (int32_t n = 1; n <= 40; ++n) {
        const int32_t before = list.getCapacity();
        list.resize(n, false, false);
        if (list.getCapacity() != before)
            capacities.push_back(list.getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 16, 32, 64}));
}

// Setting from a single field and copying a list both go through counted slots: one reference for
// the list, a second for the copy. Setting the copy's count to zero gives its reference back at
// once, and the node dies with the first list.
TEST(ArrayNodeTest, NodeListCopiesCountReferences)
{
    int32_t destroyed = 0;
    auto* node = new CountedNode(&destroyed);
    {
        TestSFNode single;
        single.value = node;
        TestNodeList list;
        list.setFromSingle(single);
        EXPECT_EQ(node->refCount(), 1);
        TestNodeList copy;
        copy.copyFrom(list);
        EXPECT_EQ(node->refCount(), 2);
        EXPECT_EQ(copy[0], node);
        copy.setCount(0);
        EXPECT_EQ(node->refCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
