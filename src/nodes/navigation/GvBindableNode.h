#pragma once

// The base of the nodes of which one of a kind is bound at a time (NavigationInfo, viewpoints, Camera,
// backgrounds, fogs): the set_bind event and the isBound output. The bind stacks are the browser's; a node
// only forwards set_bind to it, and the browser sets isBound.

#include <cstdint>

#include "traversal/GvSceneInfoNode.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"

class GvBindableNode : public GvChildNode, public GvSceneInfoNode {
    RT_DECLARE_TYPE(GvBindableNode);
    GV_DECLARE_FIELD_TABLE();

    // The received set_bind event; empty here, concrete classes forward it to the browser.
    virtual void onSetBind(GvField* value);
    // The set_bind handler of every bindable class's table.
    int32_t setBindHandler(GvField* value);

    GvSFBool isBound;

protected:
    GvBindableNode();

    // Asks the browser to bind or unbind the node by the event's value; a node without a browser, or an
    // event that is not an SFBool, changes nothing.
    void requestBind(GvField* value);
    // The set_bind entry, for the concrete classes' tables.
    static void addSetBind(GvFieldTableBuilder& table, int32_t inCode = -1);
    // An output the browser sets: not streamed by the event-streaming node.
    static void markOutputOnly(GvField& field);
};
