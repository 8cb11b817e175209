#pragma once

// The MF template: every list field class derives from one instance
// MF<element field class, element value, storage>. The template only holds the storage and answers the
// storage hooks, the count, copying and the single-element moves; the list algorithms (growth rule, text
// and stream forms, reading) are GvMField's and do not depend on the element type.
//
// Storage kinds: plain aligned arrays (Array<T> and its named instances) and constructed-element
// arrays (ArrayNew<T>) are served by the gvStorage* overloads below; the node list of GvMFNode
// (ArrayNode.h) supplies its own gvStorageResize, gvStorageData and gvStorageAssign, which count the
// nodes' references.
//
// Element field classes offer getValue() (the value) and are the element classes of the field types.

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/Array.h"
#include "vrml/GvField.h"

template <class Storage>
    requires std::is_base_of_v<ArrayBase, Storage>
void gvStorageResize(Storage& storage, int32_t n, bool zeroFill, bool exact)
{
    storage.resize(n, zeroFill, exact);
}

template <class Storage>
    requires std::is_base_of_v<ArrayBase, Storage>
void* gvStorageData(Storage& storage)
{
    return storage.writableData();
}

template <class Storage>
    requires std::is_base_of_v<ArrayBase, Storage>
const void* gvStorageConstData(const Storage& storage)
{
    return storage.data();
}

template <class Storage>
    requires std::is_base_of_v<ArrayBase, Storage>
auto& gvStorageElement(Storage& storage, int32_t i)
{
    return storage.writableData()[i];
}

template <class Storage, class Value>
    requires std::is_base_of_v<ArrayBase, Storage>
void gvStorageAssign(Storage& storage, int32_t i, const Value& value)
{
    storage.writableData()[i] = value;
}

// Constructed elements ignore zeroFill: new elements are default-constructed.
template <class T>
void gvStorageResize(ArrayNew<T>& storage, int32_t n, bool, bool exact)
{
    if (!exact || n >= storage.getCapacity() || n == 0) {
        // ArrayNew grows to exactly n and keeps its block when it shrinks.
        storage.resize(n);
        return;
    }
    ArrayNew<T> trimmed(n);
    const int32_t kept = n < storage.getCount() ? n : storage.getCount();
    for (int32_t i = 0; i < kept; ++i)
        trimmed[i] = std::move(storage[i]);
    storage = std::move(trimmed);
}

template <class T>
void* gvStorageData(ArrayNew<T>&)
{
    return nullptr;
}

template <class T>
const void* gvStorageConstData(const ArrayNew<T>&)
{
    return nullptr;
}

template <class T>
T& gvStorageElement(ArrayNew<T>& storage, int32_t i)
{
    return storage[i];
}

template <class T, class Value>
void gvStorageAssign(ArrayNew<T>& storage, int32_t i, const Value& value)
{
    storage[i] = value;
}

template <class ElementField, class Value, class Storage>
class MF : public GvMField {
public:
    using ElementFieldType = ElementField;
    using ValueType = Value;
    using StorageType = Storage;

    int32_t getCount() const override { return values_.getCount(); }
    int32_t getCapacity() const override { return values_.getCapacity(); }

    // Resizes to other's count, copies element by element, clears 0x02 and touches; answers other.
    const GvField& copyFrom(const GvField& other) override
    {
        const auto& source = static_cast<const MF&>(other);
        if (&source != this) {
            const int32_t n = source.getCount();
            setCount(n);
            for (int32_t i = 0; i < n; ++i)
                gvStorageAssign(values_, i, source.values_[i]);
        }
        touchAfterSet();
        return other;
    }

    // Slot 31: the list becomes the one value of field.
    virtual void setFromSingle(const ElementField& field)
    {
        setCount(1, true);
        gvStorageAssign(values_, 0, field.getValue());
        touchAfterSet();
    }

    // Slot 34: element i takes field's value when 0 <= i < count; fires in every case.
    virtual void setElementFromField(int32_t i, const ElementField& field)
    {
        if (i >= 0 && i < getCount())
            gvStorageAssign(values_, i, field.getValue());
        touchAfterSet();
    }

    // The storage; writers through it store without touching (readers do so).
    Storage& storage() { return values_; }
    const Storage& storage() const { return values_; }
    decltype(auto) operator[](int32_t i) const { return values_[i]; }

protected:
    explicit MF(int32_t n = 0) : values_(n) {}

    void storageResize(int32_t n, bool zeroFill, bool exact) override
    {
        gvStorageResize(values_, n, zeroFill, exact);
    }
    void* rawElementData() override { return gvStorageData(values_); }

public:
    const void* plainElementData() const override { return gvStorageConstData(values_); }

protected:

    Storage values_;
};
