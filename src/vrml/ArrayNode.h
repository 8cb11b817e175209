#pragma once

// The storage of node lists: node pointers from the general allocator (not aligned), each
// non-null entry holding one counted reference on its node (addReference / releaseReference of the node,
// GvNodeBase), and storage beyond the count always null. Only GvMFNode stores its nodes here; the list
// growth rule of MF::resize applies on top of the rounding of setLength.
//
// A reference is released only once the list is consistent again (entries moved, count final), because
// a node's destruction may add to or remove from the very list that held it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// How many entries of a long list hold each non-null node (ArrayNode::contains); out of line so that
// the list header stays light.
class ArrayNodeIndex;
struct ArrayNodeIndexDelete {
    void operator()(ArrayNodeIndex* index) const noexcept;
};
using ArrayNodeIndexPtr = std::unique_ptr<ArrayNodeIndex, ArrayNodeIndexDelete>;
ArrayNodeIndexPtr makeArrayNodeIndex(int32_t expected);
void arrayNodeIndexAdd(ArrayNodeIndex& index, const void* node);
void arrayNodeIndexRemove(ArrayNodeIndex& index, const void* node);
bool arrayNodeIndexHas(const ArrayNodeIndex& index, const void* node);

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
    // From this count on, contains keeps an index of the entries.
    static constexpr int32_t kIndexedCount = 32;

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
        Detached dropped;
        if (n < count_)
            detachTail(n, dropped);
        if (!(exact ? capacity_ == n : capacity_ >= n))
            reallocate(exact ? n : arrayNodeCapacity(n));
        count_ = n;
    }

    // Slot takes node (referenced first); the node held before is released, which deletes it when that
    // was its last reference.
    void assignSlot(int32_t slot, T node)
    {
        indexAdd(node);
        if (node != nullptr)
            node->addReference();
        T old = items_[slot];
        items_[slot] = node;
        indexRemove(old);
        if (old != nullptr)
            old->releaseReference();
    }

    // Releases every node and frees the items; count and capacity 0.
    void clear()
    {
        T* items = std::exchange(items_, nullptr);
        const int32_t count = std::exchange(count_, 0);
        capacity_ = 0;
        index_.reset();
        for (int32_t i = 0; i < count; ++i) {
            if (items[i] != nullptr)
                items[i]->releaseReference();
        }
        std::free(static_cast<void*>(items));
    }

    // Exactly other's count, each node referenced.
    void copyFrom(const ArrayNode& other)
    {
        if (&other == this)
            return;
        ArrayNode copy;
        if (other.count_ > 0)
            copy.reallocate(other.count_);
        for (int32_t i = 0; i < other.count_; ++i) {
            if (T node = other.items_[i]; node != nullptr)
                node->addReference();
            copy.items_[i] = other.items_[i];
        }
        copy.count_ = other.count_;
        swap(copy);
    }

    void insertFirst(T node)
    {
        if (count_ == capacity_)
            reallocate(arrayNodeCapacity(count_ + 1));
        indexAdd(node);
        if (node != nullptr)
            node->addReference();
        std::memmove(static_cast<void*>(items_ + 1), static_cast<const void*>(items_), sizeof(T) * static_cast<size_t>(count_));
        items_[0] = node;
        ++count_;
    }

    // Removes entry i keeping the order; a negative i counts from the end (0 when still negative); an i at
    // or past the count removes nothing. The last entry gone frees the items.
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
        Detached dropped;
        detachSlot(i, dropped);
        std::memmove(static_cast<void*>(items_ + i), static_cast<const void*>(items_ + i + 1),
                     sizeof(T) * static_cast<size_t>(count_ - i - 1));
        shrinkByOne();
    }

    // Removes entry i by moving the last entry into its place.
    void removeAtUnordered(int32_t i)
    {
        if (items_ == nullptr || i < 0 || i >= count_)
            return;
        Detached dropped;
        detachSlot(i, dropped);
        items_[i] = items_[count_ - 1];
        shrinkByOne();
    }

    // Rearranges the entries without touching their references: entry i becomes the old entry order[i].
    // order holds every index below the count once.
    void reorder(const std::vector<int32_t>& order)
    {
        const std::vector<T> old(items_, items_ + count_);
        for (int32_t i = 0; i < count_; ++i)
            items_[i] = old[static_cast<size_t>(order[static_cast<size_t>(i)])];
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

    // Whether node is an entry. A list of kIndexedCount entries or more builds an index of its nodes at
    // the first question and keeps it up to date, so that adding many nodes uniquely stays linear.
    bool contains(T node)
    {
        if (node == nullptr)
            return indexOf(node) >= 0;
        if (!index_ && count_ < kIndexedCount)
            return indexOf(node) >= 0;
        if (!index_) {
            ArrayNodeIndexPtr index = makeArrayNodeIndex(count_);
            for (int32_t i = 0; i < count_; ++i) {
                if (items_[i] != nullptr)
                    arrayNodeIndexAdd(*index, items_[i]);
            }
            index_ = std::move(index);
        }
        return arrayNodeIndexHas(*index_, node);
    }

private:
    // Nodes taken out of the list; their references go, first to last, when it is destroyed.
    class Detached {
    public:
        Detached() = default;
        Detached(const Detached&) = delete;
        Detached& operator=(const Detached&) = delete;
        ~Detached()
        {
            if (first_ != nullptr)
                first_->releaseReference();
            for (T node : rest_) {
                if (node != nullptr)
                    node->releaseReference();
            }
        }
        void take(T node)
        {
            if (first_ == nullptr && rest_.empty())
                first_ = node;
            else
                rest_.push_back(node);
        }
        void reserve(int32_t n) { rest_.reserve(static_cast<size_t>(n)); }

    private:
        T first_ = nullptr;
        std::vector<T> rest_;
    };

    // Takes entry i out of the list; its slot becomes null.
    void detachSlot(int32_t i, Detached& dropped)
    {
        dropped.take(items_[i]);
        indexRemove(items_[i]);
        items_[i] = nullptr;
    }

    // Takes the entries from n on out of the list: their slots become null and the count n.
    void detachTail(int32_t n, Detached& dropped)
    {
        dropped.reserve(count_ - n);
        for (int32_t i = n; i < count_; ++i)
            detachSlot(i, dropped);
        count_ = n;
    }

    // Drops the last slot after an entry was taken out and the others moved up; an empty list frees its
    // items.
    void shrinkByOne()
    {
        items_[--count_] = nullptr;
        if (count_ == 0) {
            std::free(static_cast<void*>(std::exchange(items_, nullptr)));
            capacity_ = 0;
            index_.reset();
        }
    }

    // Storage of exactly capacity slots, keeping the entries below it; new slots are null.
    void reallocate(int32_t capacity)
    {
        void* items = std::realloc(static_cast<void*>(items_), sizeof(T) * static_cast<size_t>(capacity));
        if (items == nullptr)
            throw std::bad_alloc();
        items_ = static_cast<T*>(items);
        if (capacity > capacity_)
            std::memset(static_cast<void*>(items_ + capacity_), 0, sizeof(T) * static_cast<size_t>(capacity - capacity_));
        capacity_ = capacity;
    }

    void indexAdd(T node)
    {
        if (index_ && node != nullptr)
            arrayNodeIndexAdd(*index_, node);
    }

    void indexRemove(T node)
    {
        if (index_ && node != nullptr)
            arrayNodeIndexRemove(*index_, node);
    }

    void swap(ArrayNode& other) noexcept
    {
        std::swap(items_, other.items_);
        std::swap(count_, other.count_);
        std::swap(capacity_, other.capacity_);
        std::swap(index_, other.index_);
    }

    T* items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    ArrayNodeIndexPtr index_;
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
const void* gvStorageConstData(const ArrayNode<T>&)
{
    return nullptr;
}

template <class T>
void gvStorageAssign(ArrayNode<T>& storage, int32_t i, std::type_identity_t<T> node)
{
    storage.assignSlot(i, node);
}
