#include "base/Array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
// No block may be larger than the address space can index.
constexpr size_t kMaxBlockBytes = static_cast<size_t>(std::numeric_limits<ptrdiff_t>::max());

char* bytes(void* p)
{
    return static_cast<char*>(p);
}

// Byte count of n elements, or bad_array_new_length when there is no such block.
size_t elementBytes(int64_t n, size_t elementSize, size_t headerBytes)
{
    if (n < 0 || n > kMaxCount)
        throw std::bad_array_new_length();
    if (static_cast<size_t>(n) > (kMaxBlockBytes - headerBytes - ArrayBase::kAlignment) / elementSize)
        throw std::bad_array_new_length();
    return static_cast<size_t>(n) * elementSize;
}

// Own aligned storage for exactly n elements; null for none.
void* allocateAligned(int32_t n, size_t elementSize)
{
    const size_t size = elementBytes(n, elementSize, 0);
    if (size == 0)
        return nullptr;
    const size_t rounded = (size + ArrayBase::kAlignment - 1) & ~(ArrayBase::kAlignment - 1);
    void* storage = std::aligned_alloc(ArrayBase::kAlignment, rounded);
    if (storage == nullptr)
        throw std::bad_alloc();
    return storage;
}

// realloc's block for n elements (n > 0): grows or shrinks in place where it can.
void* reallocateBlock(void* data, int32_t n, size_t elementSize)
{
    const size_t size = elementBytes(n, elementSize, 0);
    const size_t rounded = (size + ArrayBase::kAlignment - 1) & ~(ArrayBase::kAlignment - 1);
    void* storage = std::realloc(data, rounded);
    if (storage == nullptr)
        throw std::bad_alloc();
    return storage;
}

// Growth of a large array: a whole step, or half the capacity once that is more, so that appending stays
// amortised constant time however long the array gets.
int64_t largeGrowthStep(int32_t capacity)
{
    return std::max(int64_t{ArrayBase::kMaxGrowthStep}, int64_t{capacity} / 2);
}

int32_t toCount(int64_t n)
{
    if (n < 0 || n > kMaxCount)
        throw std::bad_array_new_length();
    return static_cast<int32_t>(n);
}

}  // namespace

void ArrayBase::free() noexcept
{
    if (!borrowed_)
        std::free(data_);
    data_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    borrowed_ = 0;
}

void ArrayBase::constructWithCount(int32_t n, size_t elementSize)
{
    data_ = allocateAligned(n, elementSize);
    count_ = n;
    capacity_ = n;
}

void ArrayBase::copyConstruct(const ArrayBase& other, size_t elementSize)
{
    data_ = allocateAligned(other.count_, elementSize);
    if (other.count_ > 0)
        std::memcpy(data_, other.data_, static_cast<size_t>(other.count_) * elementSize);
    count_ = other.count_;
    capacity_ = other.count_;
}

void ArrayBase::takeOver(ArrayBase& other) noexcept
{
    if (this == &other)
        return;
    free();
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    borrowed_ = std::exchange(other.borrowed_, 0);
    copyOnWrite_ = std::exchange(other.copyOnWrite_, 0);
}

void ArrayBase::allocate(int32_t n, size_t elementSize)
{
    void* storage = allocateAligned(n, elementSize);
    free();
    data_ = storage;
    count_ = n;
    capacity_ = n;
    copyOnWrite_ = 0;
}

void ArrayBase::resize(int32_t n, bool zeroFill, bool exact, size_t elementSize)
{
    if (n < 0)
        throw std::bad_array_new_length();
    const int32_t oldCount = count_;
    const bool fits = exact ? capacity_ == n : capacity_ >= n;
    if (!borrowed_ && !fits && data_ != nullptr && n > 0) {
        data_ = reallocateBlock(data_, n, elementSize);
        capacity_ = n;
        if (reinterpret_cast<uintptr_t>(data_) % kAlignment != 0) {
            // The rare block realloc returns off the alignment moves to an aligned one.
            void* storage = allocateAligned(n, elementSize);
            std::memcpy(storage, data_, static_cast<size_t>(std::min(oldCount, n)) * elementSize);
            std::free(data_);
            data_ = storage;
        }
    } else if (borrowed_ || !fits) {
        // The lender's storage is only read; own storage is replaced (the copy keeps the count's elements).
        void* storage = allocateAligned(n, elementSize);
        const int32_t kept = std::min(oldCount, n);
        if (kept > 0)
            std::memcpy(storage, data_, static_cast<size_t>(kept) * elementSize);
        if (!borrowed_)
            std::free(data_);
        data_ = storage;
        borrowed_ = 0;
        capacity_ = n;
    }
    if (zeroFill && n > oldCount)
        std::memset(bytes(data_) + static_cast<size_t>(oldCount) * elementSize, 0,
                    static_cast<size_t>(n - oldCount) * elementSize);
    count_ = n;
}

void ArrayBase::reserve(int32_t n, size_t elementSize)
{
    const int32_t count = count_;
    resize(std::max(n, count), false, false, elementSize);
    count_ = count;
}

void ArrayBase::makeUnique(size_t elementSize)
{
    if (borrowed_ && copyOnWrite_)
        resize(count_, false, true, elementSize);
}

ptrdiff_t ArrayBase::ownOffset(const void* p, size_t elementSize) const
{
    if (borrowed_ || data_ == nullptr || p == nullptr)
        return -1;
    const auto begin = reinterpret_cast<uintptr_t>(data_);
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < begin || at >= begin + static_cast<size_t>(capacity_) * elementSize)
        return -1;
    return static_cast<ptrdiff_t>(at - begin);
}

const void* ArrayBase::growFor(int64_t needed, int64_t newCapacity, const void* source, size_t elementSize)
{
    toCount(needed);
    newCapacity = std::min(std::max(newCapacity, needed), kMaxCount);
    // A source inside own storage moves with it; a lender's storage stays where it is.
    const ptrdiff_t offset = ownOffset(source, elementSize);
    const int32_t count = count_;
    resize(static_cast<int32_t>(newCapacity), false, false, elementSize);
    count_ = count;
    return offset >= 0 ? bytes(data_) + offset : source;
}

void ArrayBase::assign(int32_t n, const void* source, size_t elementSize)
{
    if (source != nullptr && source == data_) {
        resize(n, false, false, elementSize);
        return;
    }
    const ptrdiff_t offset = ownOffset(source, elementSize);
    resize(n, false, false, elementSize);
    if (offset >= 0)
        source = bytes(data_) + offset;
    if (n > 0 && source != nullptr)
        std::memmove(data_, source, static_cast<size_t>(n) * elementSize);
}

void ArrayBase::copyFrom(const ArrayBase& other, size_t elementSize)
{
    if (this == &other)
        return;
    resize(other.count_, false, false, elementSize);
    if (other.data_ != nullptr && other.count_ > 0)
        std::memmove(data_, other.data_, static_cast<size_t>(other.count_) * elementSize);
}

void ArrayBase::append(const void* element, size_t elementSize)
{
    // Borrowed copy-on-write storage is copied here too, keeping room for the new element.
    if (count_ == capacity_ || (borrowed_ && copyOnWrite_)) {
        int64_t newCapacity = capacity_;
        if (count_ == capacity_)
            newCapacity = int64_t{count_} + (capacity_ >= kMaxGrowthStep ? largeGrowthStep(capacity_)
                                                                         : std::max(2 * int64_t{capacity_}, int64_t{1}));
        element = growFor(int64_t{count_} + 1, newCapacity, element, elementSize);
    }
    std::memcpy(bytes(data_) + static_cast<size_t>(count_) * elementSize, element, elementSize);
    ++count_;
}

void ArrayBase::appendItems(int32_t n, const void* source, size_t elementSize)
{
    if (n <= 0 || source == nullptr)
        return;
    const int64_t needed = int64_t{count_} + n;
    if (needed > capacity_ || (borrowed_ && copyOnWrite_)) {
        int64_t newCapacity = capacity_;
        if (needed > capacity_) {
            if (n >= kMaxGrowthStep)
                newCapacity = needed;
            else if (capacity_ >= kMaxGrowthStep)
                newCapacity = int64_t{capacity_} + largeGrowthStep(capacity_);
            else
                newCapacity = int64_t{count_} + std::max(2 * int64_t{capacity_}, int64_t{n});
        }
        source = growFor(needed, newCapacity, source, elementSize);
    }
    std::memmove(bytes(data_) + static_cast<size_t>(count_) * elementSize, source,
                 static_cast<size_t>(n) * elementSize);
    count_ += n;
}

void ArrayBase::removeAt(int32_t index, size_t elementSize)
{
    if (data_ == nullptr || index < 0 || index >= count_)
        return;
    makeUnique(elementSize);
    char* at = bytes(data_) + static_cast<size_t>(index) * elementSize;
    std::memmove(at, at + elementSize, static_cast<size_t>(count_ - index - 1) * elementSize);
    resize(count_ - 1, false, false, elementSize);
}

void ArrayBase::attach(void* elements, int32_t n) noexcept
{
    free();
    if (elements == nullptr || n <= 0)
        return;
    data_ = elements;
    count_ = n;
    capacity_ = n;
    borrowed_ = 1;
    copyOnWrite_ = 1;
}

namespace {

size_t headerBytes(size_t elementAlignment)
{
    return std::max(sizeof(int32_t), elementAlignment);
}

std::align_val_t blockAlignment(size_t elementAlignment)
{
    return std::align_val_t{std::max(alignof(int32_t), elementAlignment)};
}

}  // namespace

void* ArrayNewBase::allocateBlock(int32_t n, size_t elementSize, size_t elementAlignment)
{
    const size_t header = headerBytes(elementAlignment);
    const size_t size = header + elementBytes(n, elementSize, header);
    char* block = static_cast<char*>(::operator new(size, blockAlignment(elementAlignment)));
    std::memcpy(block, &n, sizeof n);
    return block + header;
}

void ArrayNewBase::freeBlock(void* elements, size_t elementAlignment) noexcept
{
    ::operator delete(bytes(elements) - headerBytes(elementAlignment), blockAlignment(elementAlignment));
}

int32_t ArrayNewBase::blockCount(const void* elements, size_t elementAlignment) noexcept
{
    int32_t n = 0;
    std::memcpy(&n, static_cast<const char*>(elements) - headerBytes(elementAlignment), sizeof n);
    return n;
}

int32_t ArrayNewBase::grownCapacity(int32_t count, int32_t capacity)
{
    const int64_t step = capacity >= 8 ? 8 : std::max(2 * int64_t{capacity}, int64_t{1});
    const int64_t grown = std::min(int64_t{count} + step, kMaxCount);
    if (grown <= count)
        throw std::bad_array_new_length();
    return static_cast<int32_t>(grown);
}

void ArrayNewBase::takeOver(ArrayNewBase& other) noexcept
{
    data_ = std::exchange(other.data_, nullptr);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
}

PtrArray::PtrArray(PtrArray&& other) noexcept
    : items_(std::move(other.items_)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0))
{
}

PtrArray& PtrArray::operator=(PtrArray&& other) noexcept
{
    if (this != &other) {
        items_ = std::move(other.items_);
        count_ = std::exchange(other.count_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void PtrArray::reserve(int32_t n)
{
    int64_t capacity = capacity_ == 0 ? 1 : capacity_;
    while (capacity < n)
        capacity *= 2;
    capacity = std::min(capacity, kMaxCount);
    auto items = std::make_unique<void*[]>(static_cast<size_t>(capacity));
    std::copy_n(items_.get(), count_, items.get());
    items_ = std::move(items);
    capacity_ = static_cast<int32_t>(capacity);
}

void PtrArray::setCount(int32_t n)
{
    n = std::max(n, 0);
    if (capacity_ < n)
        reserve(n);
    std::fill(items_.get() + std::min(count_, n), items_.get() + n, nullptr);
    count_ = n;
}

void PtrArray::append(void* item)
{
    if (count_ == capacity_)
        reserve(count_ + 1);
    items_[count_++] = item;
}

int32_t PtrArray::remove(void* item)
{
    void** begin = items_.get();
    void** end = begin + count_;
    void** found = std::find(begin, end, item);
    if (found == end)
        return count_;
    std::copy(found + 1, end, found);
    --count_;
    return 0;
}

void PtrArray::freeItems() noexcept
{
    items_.reset();
    count_ = 0;
    capacity_ = 0;
}
