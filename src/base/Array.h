#pragma once

// The engine's growable arrays.
//
// Array<T> and its named instances hold plain elements that are copied bytewise (no constructor or
// destructor runs). Storage is 16-byte aligned so SIMD code and the render back ends read points and
// matrices in place. An array may borrow storage it does not own (attach): borrowed storage is never freed
// or resized in place, and with copy-on-write it is copied into own storage before the first write through
// the array. Appending triples the capacity below 1024 elements and from there on adds 1024 or half the
// capacity, whichever is more.
//
// ArrayNew<T> holds elements with constructors and destructors (strings, node handles, paths, pick
// records) in one block with the element count in front; it grows by at most 8 elements per step.
//
// PtrArray is a plain list of pointers whose capacity doubles.
//
// Counts are signed 32-bit. A size that cannot be allocated (negative, or a byte count that does not fit
// in memory) and a failed allocation throw std::bad_alloc and leave the array as it was. Element sources
// passed to append, appendItems and assign may lie inside the array itself.

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "base/GPoint.h"

class Matrix;

// The storage and the algorithms of Array<T>, for any element size.
class ArrayBase {
public:
    static constexpr size_t kAlignment = 16;
    static constexpr int32_t kMaxGrowthStep = 1024;

    ArrayBase(const ArrayBase&) = delete;
    ArrayBase& operator=(const ArrayBase&) = delete;

    int32_t getCount() const { return count_; }
    int32_t getCapacity() const { return capacity_; }
    bool isEmpty() const { return count_ == 0; }
    bool isBorrowed() const { return borrowed_ != 0; }
    bool isCopyOnWrite() const { return copyOnWrite_ != 0; }

    // Both free own storage (never borrowed storage) and leave data, count, capacity and the borrowed flag
    // 0; copy-on-write stays.
    void free() noexcept;
    void clear() noexcept { free(); }

protected:
    ArrayBase() = default;
    ~ArrayBase() { free(); }

    void constructWithCount(int32_t n, size_t elementSize);
    void copyConstruct(const ArrayBase& other, size_t elementSize);
    void takeOver(ArrayBase& other) noexcept;

    void allocate(int32_t n, size_t elementSize);
    void resize(int32_t n, bool zeroFill, bool exact, size_t elementSize);
    void reserve(int32_t n, size_t elementSize);
    void makeUnique(size_t elementSize);
    void assign(int32_t n, const void* source, size_t elementSize);
    void copyFrom(const ArrayBase& other, size_t elementSize);
    void append(const void* element, size_t elementSize);
    void appendItems(int32_t n, const void* source, size_t elementSize);
    void removeAt(int32_t index, size_t elementSize);
    void attach(void* elements, int32_t n) noexcept;

    void* data_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    uint8_t borrowed_ = 0;
    uint8_t copyOnWrite_ = 0;

private:
    // Byte offset of p inside own (not borrowed) storage, or -1.
    ptrdiff_t ownOffset(const void* p, size_t elementSize) const;
    // Room for at least needed elements, keeping the count; returns source, moved along when it lay in
    // own storage.
    const void* growFor(int64_t needed, int64_t newCapacity, const void* source, size_t elementSize);
};

template <class T>
class Array : public ArrayBase {
public:
    using value_type = T;

    Array() = default;
    // count elements, contents undefined.
    explicit Array(int32_t count) { ArrayBase::constructWithCount(count, elementSize()); }
    // Own storage of exactly other's count; flags clear.
    Array(const Array& other) : ArrayBase() { ArrayBase::copyConstruct(other, elementSize()); }
    Array(Array&& other) noexcept { takeOver(other); }
    Array& operator=(const Array& other)
    {
        copyFrom(other);
        return *this;
    }
    Array& operator=(Array&& other) noexcept
    {
        takeOver(other);
        return *this;
    }

    // Checked where an operation needs the element, so arrays of incomplete types can be declared.
    static constexpr size_t elementSize()
    {
        static_assert(std::is_trivially_copyable_v<T>, "Array copies its elements bytewise");
        static_assert(alignof(T) <= kAlignment, "Array storage is aligned to 16 bytes");
        return sizeof(T);
    }

    // Reading never unshares borrowed storage.
    const T* data() const { return static_cast<const T*>(data_); }
    const T& operator[](int32_t index) const { return data()[index]; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count_; }
    // The address of an element, no bounds check and no unsharing: write through writableData().
    T* at(int32_t index) { return static_cast<T*>(data_) + index; }
    const T* at(int32_t index) const { return data() + index; }

    T* writableData()
    {
        makeUnique();
        return static_cast<T*>(data_);
    }

    // Discards the contents: own storage of exactly n elements, contents undefined, flags clear.
    void allocate(int32_t n) { ArrayBase::allocate(n, elementSize()); }

    // Sets the count to n. exact: the capacity becomes exactly n; otherwise storage that holds n is kept.
    // zeroFill: elements added beyond the old count are zero. Borrowed storage is copied into own storage.
    void resize(int32_t n, bool zeroFill = false, bool exact = false)
    {
        ArrayBase::resize(n, zeroFill, exact, elementSize());
    }
    void setCount(int32_t n) { resize(n); }
    void resizeZeroed(int32_t n, bool zeroFill) { resize(n, zeroFill, false); }
    // Capacity at least n; the count and the elements stay.
    void reserve(int32_t n) { ArrayBase::reserve(n, elementSize()); }
    // Borrowed copy-on-write storage becomes own storage of exactly count elements.
    void makeUnique() { ArrayBase::makeUnique(elementSize()); }

    // Count n, elements copied from source (nothing copied when source is this array's data).
    void assign(int32_t n, const T* source) { ArrayBase::assign(n, source, elementSize()); }
    void copyFrom(const Array& other) { ArrayBase::copyFrom(other, elementSize()); }
    void append(const T& element)
    {
        // Room left in storage this array may write: no call, no growth.
        if (count_ < capacity_ && !(borrowed_ != 0 && copyOnWrite_ != 0)) {
            std::memcpy(static_cast<void*>(static_cast<T*>(data_) + count_), &element, elementSize());
            ++count_;
            return;
        }
        ArrayBase::append(&element, elementSize());
    }
    void appendItems(int32_t n, const T* source) { ArrayBase::appendItems(n, source, elementSize()); }
    // Appends n bytes of a byte array; the capacity at least doubles when it grows. False, with the array
    // unchanged, when the storage cannot be had.
    bool appendBytes(int32_t n, const void* source)
        requires(sizeof(T) == 1)
    {
        if (n <= 0 || source == nullptr)
            return n == 0;
        const int64_t needed = int64_t{count_} + n;
        if (needed > INT32_MAX)
            return false;
        try {
            if (needed > capacity_)
                reserve(static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(needed, 2 * int64_t{capacity_}), INT32_MAX)));
            appendItems(n, static_cast<const T*>(source));
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Keeps the order and the capacity; an index outside the count removes nothing.
    void removeAt(int32_t index) { ArrayBase::removeAt(index, elementSize()); }

    // Borrows n elements that someone else owns, copy-on-write; own storage is freed first. The elements
    // must outlive the borrowing (or the first write).
    void attach(T* elements, int32_t n) noexcept { ArrayBase::attach(elements, n); }

    // For arrays that own the objects they point to: deletes every non-null element, last first, and
    // leaves the count 0.
    void deleteItems()
        requires std::is_pointer_v<T>
    {
        using Object = std::remove_pointer_t<T>;
        static_assert(std::has_virtual_destructor_v<Object>, "owned objects are deleted through their base");
        T* items = writableData();
        for (int32_t i = count_ - 1; i >= 0; --i) {
            delete items[i];
            items[i] = nullptr;
        }
        count_ = 0;
    }
    void deleteItemsAndFree()
        requires std::is_pointer_v<T>
    {
        deleteItems();
        free();
    }
};

template <class T>
class NumericArray : public Array<T> {
public:
    using Array<T>::Array;
};

class FloatArray : public NumericArray<float> {
public:
    using NumericArray<float>::NumericArray;
};

struct Plane;

class PointArray : public NumericArray<Point3<float>> {
public:
    using NumericArray<Point3<float>>::NumericArray;

    // Replaces every point by its image under m.
    void transform(const Matrix& m);
    // Stores p at index, growing the array to index + 1 when needed; borrowed or copy-on-write storage is
    // first copied into own storage. A negative index stores nothing.
    void setAt(int32_t index, const Point3<float>& p)
    {
        if (index < 0)
            return;
        if (isBorrowed() || isCopyOnWrite())
            resize(getCount(), false, true);
        if (index >= getCount()) {
            if (index >= getCapacity())
                reserve(index < getCapacity() * 2 ? getCapacity() * 2 : index + 1);
            resize(index + 1, true);
        }
        *at(index) = p;
    }
    // Side of all points relative to plane, as pointsPlaneSide answers it.
    int planeSide(const Plane& plane) const;

    // The damper's value operations, which count missing elements as zero vectors: whether a and b
    // differ; out := a (1 - w) + b w over the longer length (out may be a); the Euclidean distance.
    static bool differs(const PointArray& a, const PointArray& b);
    static void blend(const PointArray& a, double w, const PointArray& b, PointArray& out);
    static double distance(const PointArray& a, const PointArray& b);
};

class Point2Array : public NumericArray<Point2d<float>> {
public:
    using NumericArray<Point2d<float>>::NumericArray;

    // As PointArray's.
    static bool differs(const Point2Array& a, const Point2Array& b);
    static void blend(const Point2Array& a, double w, const Point2Array& b, Point2Array& out);
    static double distance(const Point2Array& a, const Point2Array& b);
};

class Point4Array : public NumericArray<Point4<float>> {
public:
    using NumericArray<Point4<float>>::NumericArray;
};

// Aligned list of pointer-sized entries.
using AlignedPtrArray = Array<void*>;
using MatrixArray = Array<Matrix>;

// The block management of ArrayNew<T>, for any element type. A block is a header holding the number of
// constructed elements, padded to the element alignment, followed by the elements.
class ArrayNewBase {
public:
    ArrayNewBase(const ArrayNewBase&) = delete;
    ArrayNewBase& operator=(const ArrayNewBase&) = delete;

    int32_t getCount() const { return count_; }
    int32_t getCapacity() const { return capacity_; }
    bool isEmpty() const { return count_ == 0; }

protected:
    ArrayNewBase() = default;
    ~ArrayNewBase() = default;

    // Raw room for n elements with the header filled in; throws std::bad_alloc (nothing allocated) when
    // n is negative or the byte count does not fit.
    static void* allocateBlock(int32_t n, size_t elementSize, size_t elementAlignment);
    static void freeBlock(void* elements, size_t elementAlignment) noexcept;
    static int32_t blockCount(const void* elements, size_t elementAlignment) noexcept;
    // Capacity after an append into a full array: +8 from 8 on, else count + max(2 x capacity, 1).
    static int32_t grownCapacity(int32_t count, int32_t capacity);

    void takeOver(ArrayNewBase& other) noexcept;

    void* data_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

template <class T>
class ArrayNew : public ArrayNewBase {
public:
    using value_type = T;

    ArrayNew() = default;
    explicit ArrayNew(int32_t count) { resize(count); }
    ArrayNew(const ArrayNew& other) : ArrayNewBase() { copyFrom(other); }
    ArrayNew(ArrayNew&& other) noexcept { takeOver(other); }
    ArrayNew& operator=(const ArrayNew& other)
    {
        copyFrom(other);
        return *this;
    }
    ArrayNew& operator=(ArrayNew&& other) noexcept
    {
        if (this != &other) {
            free();
            takeOver(other);
        }
        return *this;
    }
    ~ArrayNew() { free(); }

    T* data() { return static_cast<T*>(data_); }
    const T* data() const { return static_cast<const T*>(data_); }
    T& operator[](int32_t index) { return data()[index]; }
    const T& operator[](int32_t index) const { return data()[index]; }
    T* begin() { return data(); }
    T* end() { return data() + count_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + count_; }

    // Shrinking resets the dropped elements in place and keeps the capacity; growing beyond the capacity
    // moves to a block of exactly n elements; 0 frees the block.
    void resize(int32_t n)
    {
        if (n < 0)
            throw std::bad_array_new_length();
        if (n == 0) {
            free();
            return;
        }
        if (n > capacity_) {
            replaceBlock(n, nullptr);
        } else {
            for (int32_t i = n; i < count_; ++i) {
                std::destroy_at(data() + i);
                std::construct_at(data() + i);
            }
        }
        count_ = n;
    }

    void append(const T& element)
    {
        if (count_ == capacity_)
            replaceBlock(grownCapacity(count_, capacity_), &element);
        else
            data()[count_] = element;
        ++count_;
    }

    void copyFrom(const ArrayNew& other)
    {
        if (this == &other)
            return;
        resize(other.count_);
        for (int32_t i = 0; i < other.count_; ++i)
            data()[i] = other.data()[i];
    }

    void free() noexcept
    {
        if (data_ != nullptr)
            deleteBlock(data());
        data_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

private:
    static T* newBlock(int32_t n)
    {
        // Dropped elements are destroyed and default-constructed in place, which must not fail.
        static_assert(std::is_nothrow_default_constructible_v<T> && std::is_nothrow_destructible_v<T>);
        T* block = static_cast<T*>(allocateBlock(n, sizeof(T), alignof(T)));
        for (int32_t i = 0; i < n; ++i)
            std::construct_at(block + i);
        return block;
    }

    static void deleteBlock(T* block) noexcept
    {
        for (int32_t i = blockCount(block, alignof(T)) - 1; i >= 0; --i)
            std::destroy_at(block + i);
        freeBlock(block, alignof(T));
    }

    // Moves the elements into a new block of exactly capacity elements; appended (which may lie in the
    // old block) is copied to index count first. Elements that cannot throw while moving are moved, the
    // others copied. Strong guarantee.
    void replaceBlock(int32_t capacity, const T* appended)
    {
        T* block = newBlock(capacity);
        try {
            if (appended != nullptr)
                block[count_] = *appended;
            const int32_t kept = count_ < capacity ? count_ : capacity;
            for (int32_t i = 0; i < kept; ++i) {
                if constexpr (std::is_nothrow_move_assignable_v<T>)
                    block[i] = std::move(data()[i]);
                else
                    block[i] = data()[i];
            }
        } catch (...) {
            deleteBlock(block);
            throw;
        }
        if (data_ != nullptr)
            deleteBlock(data());
        data_ = block;
        capacity_ = capacity;
    }
};

// A list of pointers from the general allocator; it does not own what they point to.
class PtrArray {
public:
    PtrArray() = default;
    PtrArray(const PtrArray&) = delete;
    PtrArray& operator=(const PtrArray&) = delete;
    PtrArray(PtrArray&& other) noexcept;
    PtrArray& operator=(PtrArray&& other) noexcept;
    ~PtrArray() = default;

    int32_t getCount() const { return count_; }
    int32_t getCapacity() const { return capacity_; }
    void* const* items() const { return items_.get(); }
    void** items() { return items_.get(); }
    void* operator[](int32_t index) const { return items_[index]; }

    // Doubles the capacity (from 1) until it holds n, then moves the items to a new block.
    void reserve(int32_t n);
    // Entries added beyond the old count are null.
    void setCount(int32_t n);
    void append(void* item);
    // Removes the first entry equal to item keeping the order: 0 when removed, the count when absent.
    int32_t remove(void* item);
    void freeItems() noexcept;

private:
    std::unique_ptr<void*[]> items_;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};
