#pragma once

// The engine's own run-time type records. Every engine class derives from RTRoot and is described by one
// static RTTypeInfo that names it, links it to its base class, and (for concrete classes) creates a default
// instance. Type tests, class names shown to users and "new instance of the same class" all go through
// these records, not through the compiler's RTTI. A record registers nowhere: the class tables
// (base/RTClassTable.h) name the classes that factories make by name.
//
// A class takes part with one line in its body and one in its .cpp:
//
//     class GvTransform : public GvGroup {
//         RT_DECLARE_TYPE(GvTransform);            // leaves the access at public
//         ...
//     };
//
//     RT_DEFINE_TYPE(GvTransform, GvGroup)            // GvTransform.cpp; needs a default constructor
//     RT_DEFINE_ABSTRACT_TYPE(GvGroupingNode, GvChildNode)  // no create function
//
// The define macros must appear in the namespace that holds the class.

#include <cstdint>

class RTRoot;

struct RTTypeInfo {
    static constexpr uint32_t kCheckValue = 1234567;

    const wchar_t* name;               // the class name, e.g. "GvTransform"
    const wchar_t* nameAgain;          // the same text
    uint32_t reserved;                 // 0
    const RTTypeInfo* const* bases;    // direct bases, null-terminated; exactly one, none for the root
    RTTypeInfo* next;                  // null: the class tables, not a linked registry, list the records
    uint32_t instanceSize;
    RTRoot* (*create)();               // null for abstract classes
    uint32_t check;                    // kCheckValue
};

// True when record is other or derives from it through its bases, searched in list order.
bool rtTypeInherits(const RTTypeInfo& record, const RTTypeInfo& other);

// The name shown to users: the record name without a leading "Gv", else without a leading "G", else
// whole ("GvTransform" -> "Transform", "GPlayer" -> "Player"). Points into the record's name.
const wchar_t* rtTypeName(const RTTypeInfo& record);

// A type record handed around by value; what RTRoot::getType returns.
class RTType {
public:
    constexpr RTType(const RTTypeInfo& record) : info_(&record) {}  // NOLINT: implicit by design

    const RTTypeInfo& info() const { return *info_; }
    const wchar_t* name() const { return info_->name; }
    const wchar_t* typeName() const { return rtTypeName(*info_); }
    bool isAbstract() const { return info_->create == nullptr; }
    bool inherits(RTType other) const { return rtTypeInherits(*info_, *other.info_); }

    // A default-constructed instance owned by the caller, or null for an abstract class.
    RTRoot* createInstance() const { return info_->create ? info_->create() : nullptr; }

    friend bool operator==(RTType a, RTType b) { return a.info_ == b.info_; }

private:
    const RTTypeInfo* info_;
};

class RTRoot {
public:
    static RTTypeInfo rtTypeInfo;  // named "RtRoot"
    static RTType classType() { return RTType(rtTypeInfo); }

    RTRoot() = default;
    virtual ~RTRoot() = default;

    virtual RTType getType() const;

    // True when this object's class is type or derives from it.
    bool isOfType(RTType type) const { return rtTypeInherits(getType().info(), type.info()); }

protected:
    RTRoot(const RTRoot&) = default;
    RTRoot& operator=(const RTRoot&) = default;
};

// The object as a T when it is of type T (or derives from it), else null.
template <class T>
T* rtCast(RTRoot* object)
{
    return object && object->isOfType(T::rtTypeInfo) ? static_cast<T*>(object) : nullptr;
}

template <class T>
const T* rtCast(const RTRoot* object)
{
    return object && object->isOfType(T::rtTypeInfo) ? static_cast<const T*>(object) : nullptr;
}

#define RT_DECLARE_TYPE(Class)                                 \
public:                                                        \
    static RTTypeInfo rtTypeInfo;                              \
    static RTType classType() { return RTType(rtTypeInfo); }   \
    RTType getType() const override

#define RT_WIDEN_(text) L##text
#define RT_WIDE_NAME_(Class) RT_WIDEN_(#Class)

#define RT_DEFINE_TYPE_WITH_(Class, Base, createFunction)                                          \
    namespace {                                                                                    \
    const RTTypeInfo* const rtBasesOf##Class[] = {&Base::rtTypeInfo, nullptr};                     \
    }                                                                                              \
    constinit RTTypeInfo Class::rtTypeInfo{                                                        \
        RT_WIDE_NAME_(Class), RT_WIDE_NAME_(Class), 0, rtBasesOf##Class, nullptr,                  \
        static_cast<uint32_t>(sizeof(Class)), createFunction, RTTypeInfo::kCheckValue};            \
    RTType Class::getType() const { return RTType(rtTypeInfo); }

#define RT_DEFINE_TYPE(Class, Base) \
    RT_DEFINE_TYPE_WITH_(Class, Base, []() -> RTRoot* { return new Class; })

#define RT_DEFINE_ABSTRACT_TYPE(Class, Base) RT_DEFINE_TYPE_WITH_(Class, Base, nullptr)
