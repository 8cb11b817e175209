#pragma once

// Class tables: a folder whose classes are made or found by name lists them in one table, and the hosts
// hand the tables to the factories (vrml/GvNodeFactory.h), which read them once. A class is part of a
// program because a table names it; nothing registers itself at start-up.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/RTRoot.h"

// What a class a world can name does here.
enum class RTClassStatus : uint8_t {
    kDrawn,             // does all its kind does
    kFieldsOnly,        // reads and keeps its fields; draws or does nothing here
    kNotHeard,          // does its work, but its sound reaches no page
    kNotStepped,        // builds its bodies, but no simulation moves them
};

struct RTClassEntry {
    const wchar_t* name;     // the record's class name, e.g. "GvTransform"
    const RTTypeInfo* type;
    uint32_t flags;          // which factories take the class; the family's factory defines the bits
    RTClassStatus status;
};

using RTClassTable = std::span<const RTClassEntry>;
// The tables a host hands to the factories.
using RTClassTables = std::span<const RTClassTable>;

// The entry of the class of that name, or null.
const RTClassEntry* rtFindClass(RTClassTable table, std::wstring_view name);

// The entry of Class; its name and its record's name come from the same token.
#define RT_CLASS(Class, flags) RT_CLASS_AS(Class, flags, RTClassStatus::kDrawn)
#define RT_CLASS_AS(Class, flags, status) RTClassEntry{RT_WIDE_NAME_(Class), &Class::rtTypeInfo, flags, status}
