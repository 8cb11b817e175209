/*
 * Checks how Array, ArrayNew and PtrArray grow, copy, borrow, release and fail. The helpers turn
 * array contents into vectors and record the capacities met while appending, so the growth rules
 * are tested as bounds rather than as one fixed sequence. Small element types make hidden effects
 * visible: Handle counts references, Owned and RayHit log their destruction, Fragile throws on
 * copying and Huge overflows byte counts. BorrowedArrayTest attaches its array to a vector before
 * each test, so a write that reaches the lender shows up there.
 */
#include "base/Array.h"

#include "base/GString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// A null pointer passes as well, since 0 % 16 is 0, so this says nothing about whether storage
// exists.
bool aligned16(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

template <class T>
std::vector<T> values(const Array<T>& a)
{
    return std::vector<T>(a.begin(), a.end());
}

// Counts upward from first: iota(3, 1) gives 1, 2, 3. A negative n would turn into a huge size_t,
// so callers pass 0 or more.
std::vector<int32_t> iota(int32_t n, int32_t first = 0)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = first + i;
    return v;
}

// The capacities met while appending n elements one at a time, the first one included. On the way it
// checks that the capacity holds the count and changes only when an append finds the storage full.
template <class Append, class Capacity>
std::vector<int32_t> capacitiesWhileAppending(int32_t n, Append append, Capacity capacity)
{
    // Starts with the capacity before the first append, so the size of seen minus one is the
    // number of times the storage grew.
    std::vector<int32_t> seen{capacity()};
    for (int32_t count = 0; count < n; ++count) {
        const int32_t before = capacity();
        append();
        const int32_t after = capacity();
        EXPECT_GE(after, count + 1);
        if (after != before) {
            EXPECT_EQ(before, count) << "grown before it was full";
            seen.push_back(after);
        }
    }
    return seen;
}

// An element type whose byte count overflows for any large count.
struct Huge {
    // At 2^34 bytes an element, this type needs a 64-bit size_t. The tests only ask for counts
    // that must be refused, so no element is ever made.
    unsigned char bytes[size_t{1} << 34];
};

TEST(ArrayTest, AppendGrowsGeometricallyAtEverySize)
{
    // Far past the step limit, where growing by whole steps alone would copy the array quadratically often.
    constexpr int32_t kStep = ArrayBase::kMaxGrowthStep;
    constexpr int32_t n = 64 * kStep + 139;
    Array<int32_t> a;
    int32_t next = 0;
    // One flag gathers the alignment of the storage after each append, so a failure is reported
    // once and not thousands of times.
    bool aligned = true;
    const std::vector<int32_t> capacities = capacitiesWhileAppending(
        n,
        [&] {
            a.append(next++);
            aligned = aligned && aligned16(a.data());
        },
        [&] { return a.getCapacity(); });
    EXPECT_TRUE(aligned);
    EXPECT_EQ(values(a), iota(n));

    // Index 0 is the capacity before the first append and index 1 the first allocation, so the
    // first real growth step is the one from index 1 to index 2.
    for (size_t i = 2; i < capacities.size(); ++i) {
        const int32_t old = capacities[i - 1];
        // Below the step limit the capacity must at least double. From there on it must grow by a
        // whole step or by half, whichever is more: half takes over beyond two steps, so four
        // steps must become at least six.
        if (old < kStep)
            EXPECT_GE(capacities[i], 2 * old) << old;
        else
            EXPECT_GE(capacities[i], old + std::max(kStep, old / 2)) << old;
    }
    // Logarithmically many reallocations below the step limit and above it.
    const auto aboveSteps = size_t(std::log(double(n) / kStep) / std::log(1.5));
    // Doubling reaches the step limit in about log2(kStep) reallocations. Above it, growth by half
    // covers the remaining factor of 64 in about 10, as log(64) / log(1.5) is 10.3. The two
    // additions of 2 leave room for the first allocation and for the fractions cut off.
    EXPECT_LE(capacities.size() - 1, size_t(std::log2(kStep)) + 2 + aboveSteps + 2);
}

TEST(ArrayTest, AppendItemsGrowsOnlyWhenNeededAndThenGeometricallyOrByAStep)
{
    struct Case {
        int32_t capacity, count, n;
    };
    const Case cases[] = {
        {4, 3, 1},        // fits
        {4, 3, 5},        // small
        {4, 3, 2000},     // a large batch
        {1024, 1024, 10}, // at the step limit
        {1500, 1400, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.capacity << "/" << c.count << "+" << c.n);
        Array<int32_t> a;
        a.reserve(c.capacity);
        const std::vector<int32_t> head = iota(c.count);
        a.appendItems(c.count, head.data());
        // The checks below compare with this starting capacity, so the case stops here if
        // reserve() gave more or the first batch changed it.
        ASSERT_EQ(a.getCapacity(), c.capacity);
        const int32_t* before = a.data();

        const std::vector<int32_t> tail = iota(c.n, 100000);
        a.appendItems(c.n, tail.data());
        const int32_t capacity = a.getCapacity();
        EXPECT_GE(capacity, c.count + c.n);
        if (c.count + c.n <= c.capacity) {
            EXPECT_EQ(capacity, c.capacity);
            // An unchanged address shows that the batch was written into the spare slot and
            // nothing was reallocated.
            EXPECT_EQ(a.data(), before);
        } else {
            // For {4, 3, 5} the count needs 8 slots and doubling 4 gives 8 too. For {4, 3, 2000}
            // the need of 2003 exceeds this bound, so the check on the count above is the one that
            // matters.
            EXPECT_GE(capacity, std::min(2 * c.capacity, c.capacity + ArrayBase::kMaxGrowthStep));
        }
        std::vector<int32_t> expected = head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(values(a), expected);
    }
}

TEST(ArrayTest, ResizeExactAndZeroFill)
{
    struct Case {
        int32_t n;
        bool zeroFill, exact;
        int32_t expectedCapacity;
    };
    const Case cases[] = {
        {5, true, false, 8},  // fits: zeroes 2..4 in place
        {5, true, true, 5},   // exact: reallocates and zeroes
        {8, true, true, 8},   // exact to the existing capacity: still zeroes what it adds
        {1, false, true, 1},  // exact shrink reallocates
        {1, false, false, 8}, // shrink keeps the capacity
    };
    for (const Case& c : cases) {
        // Count 2, capacity 8, with stale values behind the count.
        Array<int32_t> a;
        a.resize(8, false, true);
        std::fill(a.writableData(), a.writableData() + 8, 99);
        // Shrinking without the exact flag keeps the block, so slots 2 to 7 still hold 99 for the
        // tested resize to find.
        a.resize(2);
        ASSERT_EQ(a.getCapacity(), 8);

        a.resize(c.n, c.zeroFill, c.exact);
        EXPECT_EQ(a.getCount(), c.n);
        EXPECT_EQ(a.getCapacity(), c.expectedCapacity) << c.n << c.zeroFill << c.exact;
        EXPECT_TRUE(aligned16(a.data()));
        // Element 0 survives in each case, including the exact ones that move it to another block.
        EXPECT_EQ(a[0], 99);
        // The cases with n above 2 all ask for zero fill, and those that shrink to 1 never enter
        // the loop. A slot that was missed would show its old 99.
        for (int32_t i = 2; i < c.n; ++i)
            EXPECT_EQ(a[i], 0) << "element " << i << " of case " << c.n << c.zeroFill << c.exact;
    }
}

TEST(ArrayTest, ReserveKeepsCountAndElements)
{
    Array<int32_t> full;
    full.assign(5, iota(5).data());
    // The exact resize trims spare capacity, which makes 5 the known starting point for the
    // reserve below.
    full.resize(5, false, true);
    // Asking for less than the capacity must neither shrink the block nor cut the count to 3.
    full.reserve(3);
    EXPECT_EQ(values(full), iota(5));
    EXPECT_EQ(full.getCapacity(), 5);

    Array<int32_t> a;
    a.assign(2, iota(2).data());
    a.reserve(10);
    EXPECT_EQ(a.getCapacity(), 10);
    EXPECT_EQ(values(a), iota(2));
}

TEST(ArrayTest, RemoveAtKeepsOrderAndCapacity)
{
    Array<int32_t> a;
    a.assign(4, iota(4).data());
    const int32_t capacity = a.getCapacity();
    a.removeAt(1);
    EXPECT_EQ(values(a), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(a.getCapacity(), capacity);

    // Three elements are left, so 3 is the first index past the end. Indices outside the range are
    // ignored, not reported.
    for (int32_t outside : {-1, 3, 100})
        a.removeAt(outside);
    EXPECT_EQ(values(a), (std::vector<int32_t>{0, 2, 3}));

    Array<int32_t> empty;
    empty.removeAt(0);
    EXPECT_EQ(empty.getCount(), 0);
}

TEST(ArrayTest, SourcesInsideTheArraySurviveGrowth)
{
    Array<int32_t> a;
    a.assign(3, iota(3, 1).data());
    // Makes the capacity equal to the count, so the next append has to replace the block.
    a.resize(3, false, true);

    a.append(a[0]);  // full: the element lives in the storage being replaced
    EXPECT_EQ(values(a), (std::vector<int32_t>{1, 2, 3, 1}));

    // Appends the whole array to itself twice, going from 4 to 8 and then to 16 elements. The
    // source has to be read before its block is given up.
    a.appendItems(a.getCount(), a.data());
    a.appendItems(a.getCount(), a.data());
    EXPECT_EQ(values(a), (std::vector<int32_t>{1, 2, 3, 1, 1, 2, 3, 1, 1, 2, 3, 1, 1, 2, 3, 1}));

    // Source and destination overlap by one slot: 2 and 3 move from slots 1 and 2 down to 0 and 1,
    // so 3 must be read correctly although slot 1 is also written.
    a.assign(2, a.data() + 1);
    EXPECT_EQ(values(a), (std::vector<int32_t>{2, 3}));
    a.assign(40, a.data());  // own data: nothing copied, the kept elements stay
    EXPECT_EQ(a.getCount(), 40);
    EXPECT_EQ(a[1], 3);
}

TEST(ArrayTest, CopiesOwnExactlyTheirCount)
{
    Array<int32_t> a;
    for (int32_t i = 0; i < 4; ++i)
        a.append(i);
    // Without spare capacity in the source, the copy's capacity of 4 would not show that copies
    // are trimmed to their count.
    ASSERT_GT(a.getCapacity(), a.getCount());

    Array<int32_t> copy(a);
    EXPECT_EQ(copy.getCapacity(), 4);
    EXPECT_NE(copy.data(), a.data());
    EXPECT_EQ(values(copy), iota(4));

    // Assigning through a second name avoids the warning some compilers give for a plain
    // self-assignment.
    const Array<int32_t>& same = copy;
    copy = same;  // copyFrom itself: nothing happens
    EXPECT_EQ(values(copy), iota(4));

    Array<int32_t> moved(std::move(a));
    EXPECT_EQ(values(moved), iota(4));
    // The moved-from array must let go of the block, or both destructors would free it.
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.getCount(), 0);

    // A count of 0 allocates nothing, and neither does copying such an array.
    const Array<int32_t> none(0);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(Array<int32_t>(none).data(), nullptr);
}

TEST(ArrayTest, FreedArrayIsEmptyAndUsable)
{
    FloatArray a;
    a.append(1.0f);
    a.append(2.0f);
    a.free();
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.getCount(), 0);
    EXPECT_EQ(a.getCapacity(), 0);

    a.resize(2);  // with a stale capacity this would write through the null pointer
    a.append(3.0f);
    EXPECT_EQ(a.getCount(), 3);
    // The append lands behind the two resized elements. Their own values are not checked, because
    // that resize did not ask for zero fill.
    EXPECT_EQ(a[2], 3.0f);
}

TEST(ArrayTest, ImpossibleSizesFailWithoutTouchingTheArray)
{
    Array<int32_t> a;
    a.assign(3, iota(3).data());
    // A negative count must be refused before anything is changed, so the three elements are
    // compared again afterwards.
    EXPECT_THROW(a.resize(-1), std::bad_alloc);
    EXPECT_THROW(a.allocate(-5), std::bad_alloc);
    EXPECT_EQ(values(a), iota(3));

    Array<Huge> huge;
    // 2^30 elements of 2^34 bytes make 2^64 bytes, which wraps to 0 in a 64-bit size_t. An
    // unchecked product would ask for an empty block and seem to succeed.
    EXPECT_THROW(huge.resize(1 << 30), std::bad_alloc);
    EXPECT_THROW(huge.reserve(1 << 30), std::bad_alloc);
    EXPECT_EQ(huge.getCount(), 0);
    EXPECT_EQ(huge.data(), nullptr);
}

// Writes its id to the log on destruction, so the log gives the order of deletion. The log is not
// owned and must outlive the object.
struct Owned {
    explicit Owned(std::vector<int>* log, int id) : log(log), id(id) {}
    virtual ~Owned() { log->push_back(id); }
    std::vector<int>* log;
    int id;
};

TEST(ArrayTest, DeleteItemsDeletesLastFirstAndSkipsNulls)
{
    static_assert(sizeof(AlignedPtrArray::value_type) == sizeof(void*));

    std::vector<int> log;
    Array<Owned*> items;
    items.append(new Owned(&log, 1));
    items.append(nullptr);
    items.append(new Owned(&log, 3));
    items.append(new Owned(&log, 4));
    // Keeps the block's address for reading the slots once the count is 0. That works because
    // deleteItems() keeps the block; deleteItemsAndFree() gives it up.
    const Owned* const* slots = items.data();

    items.deleteItems();
    // Deletion runs from the last slot to the first and passes over the null in slot 1, so ids 4,
    // 3 and 1 are logged.
    EXPECT_EQ(log, (std::vector<int>{4, 3, 1}));
    EXPECT_EQ(items.getCount(), 0);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(slots[3], nullptr);

    items.append(new Owned(&log, 5));
    items.deleteItemsAndFree();
    EXPECT_EQ(log.back(), 5);
    EXPECT_EQ(items.data(), nullptr);
}

// An array reading four floats lent by someone else.
class BorrowedArrayTest : public ::testing::Test {
protected:
    void SetUp() override { array.attach(lent.data(), 4); }

    // Holds after any write to the borrowed array: the lender still has 1 to 4, and the array has
    // left it for aligned storage of its own with the expected contents and capacity.
    void expectOwnCopy(const std::vector<float>& expected, int32_t expectedCapacity)
    {
        EXPECT_EQ(lent, (std::vector<float>{1, 2, 3, 4}));
        EXPECT_FALSE(array.isBorrowed());
        EXPECT_NE(array.data(), lent.data());
        EXPECT_TRUE(aligned16(array.data()));
        EXPECT_EQ(values(array), expected);
        EXPECT_EQ(array.getCapacity(), expectedCapacity);
    }

    // Declared before array, so it is destroyed after it, and the lent storage is still there when
    // the array's destructor runs.
    std::vector<float> lent{1, 2, 3, 4};
    FloatArray array;
};

TEST_F(BorrowedArrayTest, ReadsInPlaceUntilWritten)
{
    EXPECT_TRUE(array.isBorrowed());
    EXPECT_TRUE(array.isCopyOnWrite());
    EXPECT_EQ(array.data(), lent.data());
    EXPECT_EQ(array.getCount(), 4);
    EXPECT_EQ(array.getCapacity(), 4);
    array.makeUnique();
    expectOwnCopy({1, 2, 3, 4}, 4);
}

TEST_F(BorrowedArrayTest, FirstWriteCopiesAndLeavesTheLenderAlone)
{
    const float more[] = {5, 6};
    struct Case {
        const char* name;
        std::function<void(FloatArray&)> write;
        std::vector<float> expected;
        int32_t expectedCapacity;
    };
    // Appending one or two elements to the borrowed four ends at capacity 12 either way. The other
    // writes copy into just what they need: 2 for the shrink and the assign, 6 for the zeroed
    // growth. Reserving 2 still gives 4, since the count must fit, and removeAt keeps 4 slots for
    // its 3 elements.
    const Case cases[] = {
        {"writableData", [](FloatArray& a) { a.writableData()[0] = 10; }, {10, 2, 3, 4}, 4},
        {"append", [](FloatArray& a) { a.append(5); }, {1, 2, 3, 4, 5}, 12},
        {"append own element", [](FloatArray& a) { a.append(a[1]); }, {1, 2, 3, 4, 2}, 12},
        {"appendItems", [&](FloatArray& a) { a.appendItems(2, more); }, {1, 2, 3, 4, 5, 6}, 12},
        {"removeAt", [](FloatArray& a) { a.removeAt(1); }, {1, 3, 4}, 4},
        {"shrink", [](FloatArray& a) { a.resize(2); }, {1, 2}, 2},
        {"grow zeroed", [](FloatArray& a) { a.resize(6, true); }, {1, 2, 3, 4, 0, 0}, 6},
        {"reserve below count", [](FloatArray& a) { a.reserve(2); }, {1, 2, 3, 4}, 4},
        {"assign", [&](FloatArray& a) { a.assign(2, more); }, {5, 6}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case left the array with storage of its own, so each case borrows afresh.
        array.attach(lent.data(), 4);
        c.write(array);
        expectOwnCopy(c.expected, c.expectedCapacity);
    }
}

TEST_F(BorrowedArrayTest, ReleasingNeverFreesTheLentStorage)
{
    // Copying a borrowed array copies the elements at once, so the copy does not depend on the
    // lender.
    FloatArray copy(array);
    EXPECT_FALSE(copy.isBorrowed());
    EXPECT_NE(copy.data(), lent.data());

    // Four ways of ending the loan follow in turn: an exact resize to 0, clear(), free() and,
    // after the last attach, the destructor.
    array.resize(0, false, true);
    array.attach(lent.data(), 4);
    array.clear();
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.getCount(), 0);
    array.attach(lent.data(), 4);
    array.free();
    array.attach(lent.data(), 4);
    // The destructor runs last; the allocator would report a free of the vector's block.
    EXPECT_EQ(lent, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(values(copy), (std::vector<float>{1, 2, 3, 4}));
}

TEST(ArrayTest, NamedInstancesAreAligned)
{
    // Each array here has at least one element, because an array without storage would pass the
    // alignment check with a null pointer.
    PointArray points(3);
    Point4Array points4(1);
    Point2Array points2;
    points2.append(Point2d<float>{1, 2});
    NumericArray<double> doubles;
    doubles.append(0.5);
    EXPECT_TRUE(aligned16(points.data()));
    EXPECT_TRUE(aligned16(points4.data()));
    EXPECT_TRUE(aligned16(points2.data()));
    EXPECT_TRUE(aligned16(doubles.data()));
    EXPECT_EQ(points.at(2) - points.at(0), 2);
}

// A counted reference to a target, like the node handles the engine keeps in ArrayNew.
struct Target {
    // Counts the handles that point here. Reaching 0 deletes nothing, so a test can read the count
    // after the handles are gone.
    int refs = 0;
};

class Handle {
public:
    Handle() noexcept = default;
    explicit Handle(Target* t) : target_(t) { retain(); }
    Handle(const Handle& o) : target_(o.target_) { retain(); }
    // The new target is retained before the old one is released, so self-assignment takes a count
    // of 1 to 2 and back and never through 0.
    Handle& operator=(const Handle& o)
    {
        if (o.target_ != nullptr)
            ++o.target_->refs;
        release();
        target_ = o.target_;
        return *this;
    }
    ~Handle() { release(); }
    Target* get() const { return target_; }

private:
    void retain()
    {
        if (target_ != nullptr)
            ++target_->refs;
    }
    void release()
    {
        if (target_ != nullptr)
            --target_->refs;
    }
    Target* target_ = nullptr;
};

TEST(ArrayNewTest, GrowthAndShrinkKeepReferencesCounted)
{
    Target t;
    ArrayNew<Handle> handles;
    const std::vector<int32_t> capacities = capacitiesWhileAppending(
        25, [&] { handles.append(Handle(&t)); }, [&] { return handles.getCapacity(); });
    // Each growth step adds between 1 and 8 elements.
    for (size_t i = 1; i < capacities.size(); ++i) {
        EXPECT_GT(capacities[i], capacities[i - 1]);
        EXPECT_LE(capacities[i] - capacities[i - 1], 8);
    }
    // Each append passes a temporary handle that gives up its reference afterwards, so 25 counts
    // exactly the stored ones. Old elements not destroyed during growth would raise the count, and
    // elements released twice would lower it.
    EXPECT_EQ(t.refs, 25);

    const int32_t capacity = handles.getCapacity();
    handles.resize(10);  // releases the dropped handles in place
    EXPECT_EQ(t.refs, 10);
    EXPECT_EQ(handles.getCapacity(), capacity);
    handles.resize(12);  // regrown slots are null again
    EXPECT_EQ(handles[11].get(), nullptr);
    EXPECT_EQ(t.refs, 10);

    // Unlike the shrink to 10, which kept the capacity, a resize to 0 gives the block back as
    // well.
    handles.resize(0);
    EXPECT_EQ(t.refs, 0);
    EXPECT_EQ(handles.data(), nullptr);
    EXPECT_EQ(handles.getCount(), 0);
    EXPECT_EQ(handles.getCapacity(), 0);
}

TEST(ArrayNewTest, GrowthMovesElementsInsteadOfCopyingThem)
{
    ArrayNew<GString> strings;
    strings.append(GString(L"a text too long for the inline buffer"));
    // The text is too long for the inline buffer, so it has a block of its own. A move hands this
    // pointer on, while a copy would have to allocate a second block as the first still exists.
    const wchar_t* block = strings[0].text();
    for (int32_t i = 0; i < 40; ++i)
        strings.append(GString(L"x"));
    EXPECT_EQ(strings[0].text(), block);
    EXPECT_STREQ(strings[0].text(), L"a text too long for the inline buffer");

    // An element of the array itself appended while it grows arrives intact.
    while (strings.getCount() < strings.getCapacity())
        strings.append(GString(L"y"));
    strings.append(strings[0]);
    EXPECT_STREQ(strings[strings.getCount() - 1].text(), L"a text too long for the inline buffer");
    EXPECT_STREQ(strings[0].text(), L"a text too long for the inline buffer");
}

TEST(ArrayNewTest, ElementsAlignedBehindThePaddedCount)
{
    struct alignas(16) Wide {
        float v[4];
    };
    ArrayNew<Wide> wide(3);
    ArrayNew<GString> strings(2);
    ArrayNew<char> chars(5);
    EXPECT_TRUE(aligned16(wide.data()));
    // Only what the element type itself requires is asked for here; the 16-byte check above is for
    // a type that demands it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(strings.data()) % alignof(GString), 0u);
    EXPECT_EQ(chars.getCount(), 5);
}

TEST(ArrayNewTest, CopiesAndAppendsOfOwnElementsAreIndependent)
{
    ArrayNew<GString> a;
    a.append(GString(L"first element"));
    a.append(GString(L"second element"));
    a.append(GString(L"third element"));
    // Stops the test if three appends leave spare room, since the next append would then not
    // replace the block that holds its source.
    ASSERT_EQ(a.getCapacity(), a.getCount());
    a.append(a[0]);  // full: the source lives in the block being replaced
    EXPECT_TRUE(a[3].equalsText(L"first element"));

    ArrayNew<GString> b(a);
    // The copy must have its own strings, so changing one here may not show in the original.
    b[0].assignText(L"changed");
    EXPECT_TRUE(a[0].equalsText(L"first element"));
    const ArrayNew<GString>& sameB = b;
    b = sameB;
    EXPECT_TRUE(b[0].equalsText(L"changed"));
    b.copyFrom(a);
    EXPECT_TRUE(b[0].equalsText(L"first element"));
    EXPECT_EQ(b.getCount(), 4);
}

TEST(ArrayNewTest, ImpossibleSizesFailWithoutTouchingTheArray)
{
    Target t;
    ArrayNew<Handle> handles;
    handles.append(Handle(&t));
    EXPECT_THROW(handles.resize(-1), std::bad_alloc);
    EXPECT_EQ(handles.getCount(), 1);
    // The refused resize must neither destroy the stored handle nor copy it, so exactly one
    // reference remains.
    EXPECT_EQ(t.refs, 1);

    ArrayNew<Huge> huge;
    // The byte count is the same 2^64 as in the Array test and wraps to 0, so the size has to be
    // checked before it is multiplied.
    EXPECT_THROW(huge.resize(1 << 30), std::bad_alloc);
    EXPECT_EQ(huge.data(), nullptr);
}

// Copying throws when armed, as a string copy does when memory runs out.
struct Fragile {
    // Shared by all instances, so it affects every copy made while it is set and has to be cleared
    // once the expected throw has happened.
    static inline bool armed = false;
    Fragile() noexcept = default;
    // Declaring the copy operations suppresses the implicit moves, so an element that growth
    // relocates is copied too and can throw.
    Fragile(const Fragile& o) : value(o.value) { check(); }
    Fragile& operator=(const Fragile& o)
    {
        check();
        value = o.value;
        return *this;
    }
    static void check()
    {
        if (armed)
            throw std::bad_alloc();
    }
    std::string value;
};

TEST(ArrayNewTest, FailedGrowthLeavesTheArrayAsItWas)
{
    ArrayNew<Fragile> a;
    Fragile f;
    f.value = "kept";
    a.append(f);
    const Fragile* block = a.data();
    Fragile::armed = true;
    // The old block, count and value are compared afterwards, so the append may not commit
    // anything until its copies have succeeded.
    EXPECT_THROW(a.append(f), std::bad_alloc);
    Fragile::armed = false;
    EXPECT_EQ(a.data(), block);
    EXPECT_EQ(a.getCount(), 1);
    EXPECT_EQ(a[0].value, "kept");
}

// A ray-pick record: two arrays of its own and a path of node references.
struct RayHit {
    // Empties the members by hand before logging. Their own destructors run after this body and
    // meet arrays that have already been freed, which must be harmless.
    ~RayHit()
    {
        points.free();
        normals.free();
        path.resize(0);
        if (log != nullptr)
            log->push_back(id);
    }
    PointArray points;
    PointArray normals;
    ArrayNew<Handle> path;
    std::vector<int>* log = nullptr;
    int id = 0;
};

TEST(ArrayNewTest, FreeingPickRecordsDestroysEachLastFirst)
{
    Target node;
    std::vector<int> log;
    {
        ArrayNew<RayHit> hits(3);
        for (int i = 0; i < 3; ++i) {
            hits[i].points.append({1, 2, 3});
            hits[i].normals.append({0, 1, 0});
            hits[i].path.append(Handle(&node));
            hits[i].log = &log;
            hits[i].id = i;
        }
        // One reference for each record's path; the temporary handles passed to append have
        // dropped theirs.
        EXPECT_EQ(node.refs, 3);
        hits.free();
        // Records are destroyed from index 2 down to 0, and each of them releases its handle on
        // the way.
        EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
        EXPECT_EQ(node.refs, 0);
    }
    // Leaving the scope runs the destructor of the freed array. Still three log entries means no
    // record was destroyed a second time.
    EXPECT_EQ(log.size(), 3u);
}

TEST(PtrArrayTest, CapacityDoubles)
{
    int x = 0;
    PtrArray list;
    const std::vector<int32_t> capacities =
        capacitiesWhileAppending(1000, [&] { list.append(&x); }, [&] { return list.getCapacity(); });
    for (size_t i = 2; i < capacities.size(); ++i)
        EXPECT_GE(capacities[i], 2 * capacities[i - 1]);
    // The log2 of 1000 is cut to 9, so 11 reallocations are allowed. That is just what doubling
    // from 1 up to 1024 takes.
    EXPECT_LE(capacities.size() - 1, size_t(std::log2(1000)) + 2);

    PtrArray reserved;
    reserved.reserve(5);
    // A request for 5 is rounded up to 8, whereas Array's reserve gives the exact number asked
    // for.
    EXPECT_EQ(reserved.getCapacity(), 8);
    EXPECT_EQ(reserved.getCount(), 0);

    // The appends put &x in each of the 1000 slots, so entries 2 and 3 would read &x again if
    // raising the count did not clear them.
    list.setCount(2);
    list.setCount(4);  // entries beyond the old count come back null, not stale
    EXPECT_EQ(list[0], &x);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_EQ(list[3], nullptr);

    list.freeItems();
    EXPECT_EQ(list.getCount(), 0);
    EXPECT_EQ(list.items(), nullptr);
}

TEST(PtrArrayTest, RemoveReportsZeroOrTheCount)
{
    int a = 0, b = 0, c = 0, absent = 0;
    PtrArray list;
    list.append(&a);
    list.append(&b);
    list.append(&c);
    list.append(&b);
    // An absent pointer returns the current count, here 4, and changes nothing. A hit returns 0
    // wherever the entry was, so the result is not an index.
    EXPECT_EQ(list.remove(&absent), 4);
    EXPECT_EQ(list.getCount(), 4);
    EXPECT_EQ(list.remove(&b), 0);
    ASSERT_EQ(list.getCount(), 3);
    EXPECT_EQ(list[0], &a);
    EXPECT_EQ(list[1], &c);
    // Only the first match goes: the &b at index 1 is removed, and the later one moves down from
    // index 3 to 2 with the order kept.
    EXPECT_EQ(list[2], &b);
}

}  // namespace
