#pragma once

// The connection base as far as fields use it: a field keeps a singly linked list of connections, newest
// first, deletes them through their virtual destructor and calls fire with itself as the source. The
// connection kinds (routes, IS records, observers, callbacks) belong to the route code.

#include <cstdint>

#include "base/RTRoot.h"

class GvField;

class GvConnectionBase : public RTRoot {
    RT_DECLARE_TYPE(GvConnectionBase);

    GvConnectionBase() = default;
    GvConnectionBase(const GvConnectionBase&) = delete;
    GvConnectionBase& operator=(const GvConnectionBase&) = delete;
    ~GvConnectionBase() override = default;

    // Reports 0 in every class of this system.
    virtual int32_t match(void* value);
    // Delivers a change of source; the base reports 0. A connection may delete itself while it fires
    // (GvField::removeConnection), but not the connection after it.
    virtual int32_t fire(GvField* source);

    GvConnectionBase* next() const { return next_; }

private:
    friend class GvField;  // the list link belongs to the field's list
    friend class GvNode;   // and to the node's record list
    GvConnectionBase* next_ = nullptr;
};

// Match function of GvField::removeConnectionIf and GvField::findConnection.
using GvConnectionMatch = bool (*)(const GvConnectionBase* connection, const void* data);
