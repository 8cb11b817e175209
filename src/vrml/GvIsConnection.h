#pragma once

// Records that bind fields to other fields without being routes of their own: the "=" binding of a field
// to another node's eventOut, and the IS mappings between a prototype's interface and the nodes of its
// body. The IS records are applied when a prototype instance is made.

#include <cstdint>
#include <vector>

#include "base/GAtom.h"
#include "vrml/GvConnection.h"

class GvField;
class GvNode;
class GvTextParser;

// The record of a "=" binding, kept on the bound field; the binding itself is a set-field connection on
// the named node's eventOut.
class GvIsFieldConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvIsFieldConnection);

    GvIsFieldConnection() = default;

    // Reads "node . field" after the "=" (the node by its DEF name in the parser's scope).
    bool read(GvTextParser& parser, const wchar_t* boundFieldName);

    GvNode* node = nullptr;
    GAtom fieldName;
};

// Reads what follows "=" in a field value and binds the field; GvField::equalsBindingReader.
bool gvReadEqualsBinding(GvTextParser& parser, GvField& field, const wchar_t* fieldName);

// An IS mapping of a body field, kept on that field's list.
class GvProtoIsConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvProtoIsConnection);

    GvProtoIsConnection() = default;

    GvNode* prototype = nullptr;
    int32_t interfaceIndex = -1;
};

// The instance's map from interface index to its own field index; an instance without one uses the
// interface index as it is.
using GvInterfaceIndexMap = std::vector<int32_t>;

// An event IS mapping, kept on the body node's record list.
class GvProtoEventIsConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvProtoEventIsConnection);

    GvProtoEventIsConnection() = default;

    // Routes between the instance's interface event and the body node's event; with copyValue the
    // instance's field also takes the body field's value once, without firing. The result of the last
    // route made; false when the mapped index is negative.
    bool apply(GvNode* instance, GvNode* body, const GvInterfaceIndexMap* indexMap) const;

    GvNode* prototype = nullptr;
    int32_t interfaceIndex = -1;
    int32_t bodyFieldIndex = -1;
    uint8_t routeIn = 1;
    uint8_t routeOut = 0;
    uint8_t copyValue = 0;
};

// A field IS mapping, kept on the body node's record list.
class GvProtoFieldIsConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvProtoFieldIsConnection);

    GvProtoFieldIsConnection() = default;

    // The body field takes the instance's value (or the prototype's interface default when the mapped
    // index is negative) without firing. False when there is no value to take.
    bool apply(GvNode* instance, GvNode* body, const GvInterfaceIndexMap* indexMap) const;

    GvNode* prototype = nullptr;
    int32_t interfaceIndex = -1;
    int32_t bodyFieldIndex = -1;
    uint8_t enabled = 1;
};

// The interface index through the instance's map; -1 outside it.
int32_t gvMapInterfaceIndex(int32_t interfaceIndex, const GvInterfaceIndexMap* indexMap);
