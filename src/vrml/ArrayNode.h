#pragma once

// The storage of node lists: node pointers from the general allocator (not aligned), each
// non-null entry holding one counted reference on its node (addReference / releaseReference of the node,
// GvNodeBase), and storage beyond the count always null. Only GvMFNode stores its nodes here; the list
// growth rule of MF::resize applies on top of the rounding of setLength.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// The capacity a non-exact setLength(n) takes when the storage is too small: 1 below 1, 4 below 4,
// otherwise n rounded up to a multiple of 8, and from 1024 on to a multiple of 1024.
inline int32_t arrayNodeCapacity(int32_t n)
{
    if (n < 1)
        return 1;
    if (n < 4)
        return 4;
    int64_t capacity = (int64_t{n} + 7) / 8 * 8;
    if (capacity >= 1024)
        capacity = (capacity + 1023) / 1024 * 1024;
    return capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
}

template <class T>
    requires std::is_pointer_v<T>
class ArrayNode {
public:
    using value_type = T;

    ArrayNode() = default;
    // n null entries, capacity n.
    explicit ArrayNode(int32_t n)
    {
        if (n > 0)
            setLength(n, true);
    }
    ArrayNode(const ArrayNode&) = delete;
    ArrayNode& operator=(const ArrayNode&) = delete;
    ~ArrayNode() { clear(); }

    int32_t getCount() const { return count_; }
    int32_t getCapacity() const { return capacity_; }
    const T* data() const { return items_; }
    T operator[](int32_t i) const { return items_[i]; }

    // Count n: entries from n up to the count are released; exact makes the capacity exactly n, otherwise
    // a storage that holds n is kept and a larger one is rounded (arrayNodeCapacity). 0 frees the items.
    void setLength(int32_t n, bool exact)
    {
        if (n < 0)
            throw std::bad_array_new_length();
        if (n == 0) {
            clear();
            return;
        }
        if (n < count_)
            releaseSlots(n, count_ - n);
        if (exact ? capacity_ == n : capacity_ >= n) {
            count_ = n;
            return;
        }
        const int32_t capacity = exact ? n : arrayNodeCapacity(n);
        void* items = std::realloc(static_cast<void*>(items_), sizeof(T) * static_cast<size_t>(capacity));
        if (items == nullptr)
            throw std::bad_alloc();
        items_ = static_cast<T*>(items);
        if (capacity > capacity_)
            std::memset(static_cast<void*>(items_ + capacity_), 0, sizeof(T) * static_cast<size_t>(capacity - capacity_));
        capacity_ = capacity;
        count_ = n;
    }

    // Slot takes node (referenced first); the node held before is released, which deletes it when that
    // was its last reference.
    void assignSlot(int32_t slot, T node)
    {
        if (node != nullptr)
            node->addReference();
        T old = items_[slot];
        items_[slot] = node;
        if (old != nullptr)
            old->releaseReference();
    }

    // Releases n slots from first and sets them to null.
    void releaseSlots(int32_t first, int32_t n)
    {
        for (int32_t i = first; i < first + n; ++i) {
            T old = items_[i];
            items_[i] = nullptr;
            if (old != nullptr)
                old->releaseReference();
        }
    }

    // Releases every node and frees the items; count and capacity 0.
    void clear()
    {
        if (items_ != nullptr)
            releaseSlots(0, count_);
        std::free(static_cast<void*>(items_));
        items_ = nullptr;
        count_ = 0;
        capacity_ = 0;
    }

    // Exactly other's count, each node referenced.
    void copyFrom(const ArrayNode& other)
    {
        if (&other == this)
            return;
        setLength(other.count_, true);
        for (int32_t i = 0; i < other.count_; ++i)
            assignSlot(i, other.items_[i]);
    }

    void insertFirst(T node)
    {
        setLength(count_ + 1, false);
        for (int32_t i = count_ - 1; i > 0; --i)
            assignSlot(i, items_[i - 1]);
        assignSlot(0, node);
    }

    // Removes entry i keeping the order; a negative i counts from the end (0 when still negative); an i at
    // or past the count removes nothing.
    void removeAt(int32_t i)
    {
        if (items_ == nullptr)
            return;
        if (i < 0) {
            i += count_;
            if (i < 0)
                i = 0;
        }
        if (i >= count_)
            return;
        for (int32_t j = i; j < count_ - 1; ++j)
            assignSlot(j, items_[j + 1]);
        setLength(count_ - 1, false);
    }

    // Removes entry i by moving the last entry into its place.
    void removeAtUnordered(int32_t i)
    {
        if (items_ == nullptr || i < 0 || i >= count_)
            return;
        if (i != count_ - 1)
            assignSlot(i, items_[count_ - 1]);
        setLength(count_ - 1, false);
    }

    // Index of the first entry equal to node, -1 when absent.
    int32_t indexOf(T node) const
    {
        for (int32_t i = 0; i < count_; ++i) {
            if (items_[i] == node)
                return i;
        }
        return -1;
    }

private:
    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// Storage hooks of the MF template (GvMField.h) for node lists: zeroFill does not apply (new entries are
// always null), there are no raw element bytes, and every store counts references.
template <class T>
void gvStorageResize(ArrayNode<T>& storage, int32_t n, bool, bool exact)
{
    storage.setLength(n, exact);
}

template <class T>
void* gvStorageData(ArrayNode<T>&)
{
    return nullptr;
}

template <class T>
void gvStorageAssign(ArrayNode<T>& storage, int32_t i, std::type_identity_t<T> node)
{
    storage.assignSlot(i, node);
}
