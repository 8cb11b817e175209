#pragma once

// One scope of names: the DEF names of the nodes read in it and the PROTO and EXTERNPROTO declarations
// made in it, with a link to the enclosing scope. USE, ROUTE, IMPORT and EXPORT look names up in one
// scope only; PROTO names are also looked up through the enclosing scopes.
//
// The name map holds weak references: it does not count its nodes, and a node's destruction takes its
// names out (through a record on the node's record list), so a lookup never answers a freed node.

#include <cstdint>
#include <memory>

#include "base/GAtom.h"
#include "vrml/GvFieldTable.h"
#include "vrml/GvNode.h"
#include "vrml/GvNodeFields.h"
#include "vrml/PointerHashMap.h"

class GvMFString;
class GvParser;

class GvNameSpace : public GvNode {
    RT_DECLARE_TYPE(GvNameSpace);
    GV_DECLARE_FIELD_TABLE();

    GvNameSpace();
    ~GvNameSpace() override;

    // names[name] = node, keeping the node alive with the scope when remember is set. True when the name
    // was new; a second definition replaces the first silently.
    bool defineName(GAtom name, GvNode* node, bool remember);
    // Removes the name when it maps to this very node (true then); forget also drops the node from the
    // remembered nodes.
    bool undefineName(GAtom name, GvNode* node, bool forget);
    // Drops every remembered node at once; the names stay as weak links.
    void forgetNodes() { nodes_.removeAll(); }
    // Unregisters a node whose reading failed: its DEF name, and with forget its remembered entry.
    bool removeNode(GvNode* node, bool forget);
    // This scope only; null when the name is not defined here.
    GvNode* findNode(GAtom name) const;
    // As findNode for a text, without interning it: a text in neither the process table nor the scope's
    // name table finds nothing.
    GvNode* findNodeByText(const wchar_t* text) const;
    // The table the names of this scope come from: its world's, set by the scene or the first reader
    // that makes the scope current.
    void setNameTable(std::shared_ptr<GAtomTable> names) { nameTable_ = std::move(names); }
    // Every DEF name of the scope, sorted by text (ordinal), one element each.
    void listNames(GvMFString& names) const;

    // Appends the PROTO to the list and sets protos[name]; true when the name was new.
    bool addProto(GAtom name, GvNode* proto);
    // This scope, then with searchParents the enclosing ones; null when none has it.
    GvNode* findProto(GAtom name, bool searchParents) const;

    // Empties both maps and both lists.
    void clear();

    GvNameSpace* getParent() const { return parent_; }
    void setParent(GvNameSpace* parent) { parent_ = parent; }
    const GvMFNode& getNodes() const { return nodes_; }
    const GvMFNode& getProtoList() const { return protoList_; }

    // Makes scope current in the parser, with the current one as its parent.
    static void push(GvParser& parser, GvNameSpace* scope);
    // Makes the parent of the current scope current again and clears the link.
    static void pop(GvParser& parser);

private:
    class NameLink;

    // Drops the weak link of a name, leaving its node as it is.
    void unlinkName(GAtom name);
    // A named node is going: its name goes with it.
    void nodeDestroyed(GAtom name, const GvNode* node);

    std::shared_ptr<GAtomTable> nameTable_;
    PointerHashMap names_;
    PointerHashMap protos_;
    GvMFNode nodes_;
    GvMFNode protoList_;
    GvNameSpace* parent_ = nullptr;
    // Name to its NameLink, the record on the named node that makes the reference weak.
    PointerHashMap links_;
};
