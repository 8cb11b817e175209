#pragma once

// One element of scoped traversal state. Elements of one kind share a process-wide stack index; a traversal
// keeps the current element of every kind it registered and a free list per kind, so that pushing and
// popping reuse elements instead of allocating them.

#include <atomic>
#include <cstdint>

#include "base/RTRoot.h"

class GTraversal;

// The stack index of one kind: 0 until the kind is first registered on any traversal, then fixed for the
// life of the process.
class GStackIndex {
public:
    int32_t get() const { return value_.load(std::memory_order_acquire); }
    void set(int32_t index) { value_.store(index, std::memory_order_release); }

private:
    std::atomic<int32_t> value_{0};
};

class GStackableAttribute : public RTRoot {
    RT_DECLARE_TYPE(GStackableAttribute);

    ~GStackableAttribute() override = default;
    GStackableAttribute(const GStackableAttribute&) = delete;
    GStackableAttribute& operator=(const GStackableAttribute&) = delete;

    virtual int32_t getStackIndex() const = 0;
    virtual void setStackIndex(int32_t index) = 0;
    // Makes the element's state effective on the traversal; nothing in the base.
    virtual void apply(GTraversal& traversal);
    // The head of the free list, or a new element of this class when the list is empty (or its head is of
    // another class); the payload is reset.
    virtual GStackableAttribute* allocate(GStackableAttribute*& freeList) = 0;
    // Puts the element at the head of the free list.
    virtual void release(GStackableAttribute*& freeList);

    // The traversal depth at which the element was pushed.
    int32_t depth = 0;
    // The element pushed before it; on a free list, the next free element.
    GStackableAttribute* next = nullptr;
    // The element of the same kind that was current before this one.
    GStackableAttribute* previous = nullptr;

protected:
    GStackableAttribute() = default;

    // The free list's head when it is exactly a T, unlinked; else a new T.
    template <class T>
    static T* takeFree(GStackableAttribute*& freeList)
    {
        GStackableAttribute* head = freeList;
        if (head == nullptr || head->getType() != T::classType())
            return new T;
        freeList = head->next;
        head->next = nullptr;
        head->previous = nullptr;
        head->depth = 0;
        return static_cast<T*>(head);
    }
};

// Gives the element's class its stack index under the process-wide lock when it has none yet; the index.
int32_t assignStackIndex(GStackableAttribute& element);
