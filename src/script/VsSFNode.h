#pragma once

// The script's handle on a node: the wrapper of an SFNode field, whose members reach the fields and events
// of the node the field holds. node.name reads one of the node's eventOuts or fields, node.name = v sends
// an event into one of its eventIns or fields, and node.name.x = 1 goes through a wrapper of the node's
// field itself. For a Script node the member "exec" reaches that node's script functions.
//
// The Script's "Browser" variable is a node wrapper of the browser kind: the browser is no scene node, so
// it holds none and reaches the running Script's browser through the execution context; its method calls
// go to the Browser object.

#include <cstdint>

#include "script/VsField.h"

class GvBrowserServices;
class GvNode;
class GvSFNode;

class VsSFNode : public VsField {
public:
    // Over the field (owned unless borrowed), as the factory makes it.
    VsSFNode(GvField* field, bool borrowed) : VsField(field, borrowed) {}
    // Owns a fresh SFNode field holding the node (which may be null).
    explicit VsSFNode(GvNode* node);
    // The Browser variable of a Script: a fresh field that holds no node, of the browser kind.
    static VsSFNode* createBrowser();

    int32_t getTypeId() const override;
    const wchar_t* getTypeName() const override { return L"SFNode"; }
    // Equal when both hold the same node.
    bool equals(VsField* other, VsContext& context) override;

    // Node assignment: null and undefined clear, a number is refused and clears, a node value is taken,
    // anything else follows the generic rule.
    void assign(VsValue& out, const VsValue& value, VsContext& context) override;
    // node.name = v: sends v into the node's eventIn or field of that name.
    void setMember(VsValue& out, GAtom name, const VsValue& value, VsContext& context) override;
    // node.name: numbers as numbers, other types as a wrapper of the node's field.
    void getMember(VsValue& out, GAtom name, VsContext& context) override;
    // The method dispatch by what the wrapper holds: the browser's methods for the browser kind, nothing
    // for an absent node, else the node methods, then by the node's type the NameSpace object of a scene,
    // the Navigator object, a GeoNavigator's error, and the methods every wrapper has.
    void callMethod(VsValue& out, GAtom name, const VsExprList& arguments, VsContext& context) override;
    // A wrapper of the node's field, or a Script node's executive for "exec".
    VsVar* memberRef(GAtom name, VsContext& context) override;
    // new SFNode(): NULL; new SFNode(v): an SFNode copied, else v's text read as nodes.
    void construct(VsValue& out, VsContext& context, const VsExprList& arguments) override;

    // The node the wrapper holds in this context; null for NULL and for the browser kind.
    GvNode* node(VsContext& context);
    bool isBrowser() const { return browser_; }
    // The browser the Browser variable stands for while the running Script is started (from its
    // initialize until the end of its shutdown); null otherwise and for every other node wrapper.
    GvBrowserServices* browser(VsContext& context) const;

private:
    GvSFNode* nodeField(VsContext& context);

    bool browser_ = false;
};
