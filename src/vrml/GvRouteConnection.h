#pragma once

// Routes: a connection on the source node's field that delivers each change to a field or an event
// handler of the target node, plus a record on the target node (GvRouteFromConnection) through which the
// target's destruction removes the route from its source. addRoute, deleteRoute and sendEventIn are the
// entry points; the connection classes are public so that the PROTO, scene and writer code can inspect
// a field's list.

#include <cstdint>

#include "vrml/GvConnection.h"
#include "vrml/GvFieldTable.h"

class GvField;
class GvNode;

class GvRouteToConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvRouteToConnection);

    GvRouteToConnection() = default;
    GvRouteToConnection(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex);
    // Drops the route's record from the target node.
    ~GvRouteToConnection() override;

    GvNode* sourceNode = nullptr;
    int32_t sourceIndex = -1;
    GvNode* targetNode = nullptr;
    int32_t targetIndex = -1;

protected:
    // The "ROUTE SET FIELD: " line to the browser's reporter, when both nodes are known.
    void writeTrace(const GvField* source) const;
};

// A route into a field of the target; the plain and the tracing connection differ only in the trace line.
class GvSetFieldRoute : public GvRouteToConnection {
public:
    GvSetFieldRoute() = default;
    GvSetFieldRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex, GvField* field)
        : GvRouteToConnection(source, sourceIndex, target, targetIndex), targetField(field)
    {
    }

    // Assigns the source's value to the target field, which touches it and carries the change on.
    int32_t fire(GvField* source) override;

    GvField* targetField = nullptr;
};

class GvSetFieldConnection : public GvSetFieldRoute {
    RT_DECLARE_TYPE(GvSetFieldConnection);
    using GvSetFieldRoute::GvSetFieldRoute;
};

class GvSetFieldConnectionTrace : public GvSetFieldRoute {
    RT_DECLARE_TYPE(GvSetFieldConnectionTrace);
    using GvSetFieldRoute::GvSetFieldRoute;

    // The trace line first, before the target changes.
    int32_t fire(GvField* source) override;
};

// A route into an event handler of the target; plain and tracing as above.
class GvNodeMethodRoute : public GvRouteToConnection {
public:
    GvNodeMethodRoute() = default;
    GvNodeMethodRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex,
                      GvEventHandler eventHandler, int32_t adjustment)
        : GvRouteToConnection(source, sourceIndex, target, targetIndex),
          handler(eventHandler),
          thisAdjustment(adjustment)
    {
    }

    // Calls the handler on the target node with the source field; 1, or 0 without target or handler.
    int32_t fire(GvField* source) override;

    GvEventHandler handler = nullptr;
    int32_t thisAdjustment = 0;
};

class GvNodeMethodConnection : public GvNodeMethodRoute {
    RT_DECLARE_TYPE(GvNodeMethodConnection);
    using GvNodeMethodRoute::GvNodeMethodRoute;
};

class GvNodeMethodConnectionTrace : public GvNodeMethodRoute {
    RT_DECLARE_TYPE(GvNodeMethodConnectionTrace);
    using GvNodeMethodRoute::GvNodeMethodRoute;

    int32_t fire(GvField* source) override;
};

// The target node's record of a route that ends at it; never fired.
class GvRouteFromConnection : public GvConnectionBase {
    RT_DECLARE_TYPE(GvRouteFromConnection);

    GvRouteFromConnection() = default;
    explicit GvRouteFromConnection(GvRouteToConnection* connection) : route(connection) {}

    GvRouteToConnection* route = nullptr;
};

// Calls handler on node (plus the this-adjustment) with value; 0 without a handler.
int32_t gvCallEventHandler(GvNode* node, GvEventHandler handler, int32_t thisAdjustment, GvField* value);

// Makes a route from a field of source to a field or handler of target (indices are field-table
// entries). True when it was made or when nothing needed to be made; false for a missing source field or
// target entry, a field routed to itself, a set-field route to an entry without a field object and a
// duplicate. trace applies to set-field routes only.
bool addRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex, bool trace);
// Removes a route; true when its ends exist, whether or not a connection was found.
bool deleteRoute(GvNode* source, int32_t sourceIndex, GvNode* target, int32_t targetIndex);
// Delivers value into the node's event or field at index; false for a null value or a missing field.
bool sendEventIn(GvField* value, GvNode* node, int32_t index);

// The node base's view of its route records: the route connection a GvRouteFromConnection belongs to (null
// for records of other kinds), and detaching a route from its source field when its target node goes.
GvConnectionBase* gvRouteOfRecord(const GvConnectionBase* record);
void gvDetachRoute(GvConnectionBase* route);
