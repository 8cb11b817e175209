#include "base/RTRoot.h"

namespace {

const RTTypeInfo* const rtRootBases[] = {nullptr};

bool startsWith(const wchar_t* text, const wchar_t* prefix)
{
    while (*prefix != 0) {
        if (*text++ != *prefix++)
            return false;
    }
    return true;
}

}  // namespace

constinit RTTypeInfo RTRoot::rtTypeInfo{
    L"RtRoot", L"RtRoot", 0, rtRootBases, nullptr, static_cast<uint32_t>(sizeof(RTRoot)), nullptr,
    RTTypeInfo::kCheckValue};

RTType RTRoot::getType() const
{
    return RTType(rtTypeInfo);
}

bool rtTypeInherits(const RTTypeInfo& record, const RTTypeInfo& other)
{
    if (&record == &other)
        return true;
    for (const RTTypeInfo* const* base = record.bases; *base != nullptr; ++base) {
        if (rtTypeInherits(**base, other))
            return true;
    }
    return false;
}

const wchar_t* rtTypeName(const RTTypeInfo& record)
{
    const wchar_t* name = record.name;
    if (startsWith(name, L"Gv"))
        return name + 2;
    if (startsWith(name, L"G"))
        return name + 1;
    return name;
}
