#pragma once

// The NameSpace automation interface a scene hands out: its DEF names and the events of named nodes.

#include <cstdint>

#include "platform/com/IDispatch.h"
#include "vrml/GvNode.h"

extern const IID IID_NameSpace;

// The NameSpace automation interface of a scene, after IUnknown and IDispatch.
struct NameSpace : IDispatch {
    // The node of that DEF name as a Node object; null when none. 0.
    virtual HRESULT getNode(BSTR name, Node** result) = 0;
    // All DEF names (ordered by 16-bit character codes) as an EventOutMFString object and their nodes,
    // in the same order, as an EventOutMFNode object; either may be null. 0.
    virtual HRESULT getNames(IDispatch** names, IDispatch** nodes) = 0;
    virtual HRESULT getNamespaceParent(IDispatch** result) = 0;  // E_NOTIMPL
    virtual HRESULT setNamespaceParent(IDispatch* parent) = 0;   // E_NOTIMPL
    // The named node's eventOut value; an empty VARIANT for an unknown node or eventOut. 0.
    virtual HRESULT getEventOutValue(BSTR nodeName, BSTR eventOutName, VARIANT* value) = 0;
    virtual HRESULT getEventOutValueByName(BSTR nodeName, BSTR eventOutName, VARIANT* value) = 0;
    // Sets the named node's eventIn; ok tells whether it was set (0 for an unknown node or eventIn).
    virtual HRESULT setEventInValue(BSTR nodeName, BSTR eventInName, VARIANT value, int16_t* ok) = 0;
    virtual HRESULT setEventInValueByName(BSTR nodeName, BSTR eventInName, VARIANT value, int16_t* ok) = 0;

protected:
    ~NameSpace() override = default;
};
