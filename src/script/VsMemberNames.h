#pragma once

// The member and method names the script objects know, interned once before any script is parsed, so that
// a member lookup compares atoms by identity (names are case-sensitive). The Browser object's method
// table maps its method names to ids; it is made with the names and filled by the Browser object.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "base/GAtom.h"

constexpr int32_t kVsBrowserMethodCount = 145;

struct VsMemberNames {
    // Members and methods of the field wrappers, the node wrapper, the Date object and the collaboration
    // node.
    GAtom toString, getType, x, y, add, divide, dot, length, multiply, negate, normalize, subtract, z, cross;
    GAtom w, r, g, b, angle, comp, array, getGlobalMatrix, exec, getBBox, getBBoxCached, copy, getEventIn;
    GAtom hasEventIn, getEventOut, hasEventOut, getField, hasField, getProto, getMatrix, setMatrix;
    GAtom getNumFields, getFieldInfo, getFieldDefault, getNamedChildren, setEventIn, createPixelTexture;
    GAtom remove, find, findByName, findByType, getNamedNodes, setByVertexTransform;
    GAtom setByVertexTransformWeighted, getDate, getDay, getHours, getMinutes, getMonth, getSeconds;
    GAtom getTimezoneOffset, getYear, parse, setHours, setMinutes, setMonth, setSeconds, setTime, setYear;
    GAtom toGMTString, toLocaleString, UTC, createUniqueId;
    // Shared with the Browser object's methods: the same atoms.
    GAtom getName, getTime;
    // The Browser object's method names by id 1 .. 145 (index 0 is the empty atom).
    std::array<GAtom, kVsBrowserMethodCount + 1> browserMethods;
};

class VsBrowserMethodTable {
public:
    // The id of a method name; 0 when the table has none.
    int32_t find(GAtom name) const;
    void add(GAtom name, int32_t id) { ids_[name.entry()] = id; }
    bool empty() const { return ids_.empty(); }

private:
    std::unordered_map<const GAtomEntry*, int32_t> ids_;
};

// The names, interned on the first call (thread-safe); the compiler asks for them before it parses, so no
// static initialiser of another file is relied on.
const VsMemberNames& vsMemberNames();
// The Browser method table, made together with the names.
const VsBrowserMethodTable& vsBrowserMethodTable();
// Fills the Browser method table from the names; run once, right after they are interned.
void initBrowserMethodTable(VsBrowserMethodTable& table, const VsMemberNames& names);
