#pragma once

// The node-valued field types: GvSFNode holds one counted node reference and keeps its container in the
// node's parent list; GvMFNode is a list of counted node references with the list operations grouping
// nodes, the scene root and the browser use. None of the list operations notifies the container or fires
// routes unless it says "touches".

#include <cstdint>

#include "vrml/ArrayNode.h"
#include "vrml/GvMField.h"

class GvMFString;
class GvNode;
class PointerHashMap;
struct IDispatch;
struct Node;

class GvSFNode : public GvSField {
    RT_DECLARE_TYPE(GvSFNode);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFNodeTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFNode() = default;
    // Unlinks the container from the node's parents, then releases the node.
    ~GvSFNode() override;

    GvNode* getValue() const { return node_; }
    // Moves the container from the old node's parent list to the new node's (giving the new node the
    // container's browser when it has none), counts references, clears 0x02 and touches when asked.
    void setValue(GvNode* node, bool touch = true);

    int32_t getTypeId() const override { return GvFieldTypeId::SFNode; }
    // a's node when t < 0.5, else b's; touches.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // A node, a USE reference or NULL through the installed node reader; false without one.
    bool readValue(GvTextParser& parser) override;
    // The scene writer writes node values itself.
    bool writeValue(AStream& stream) override;
    // "NULL" (true), or the type name followed by "{ }" (false: only a summary).
    bool toText(GString& text) const override;
    // "NULL" stores NULL; any other text is read as a node.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

    // Typed automation access. setValueFromObject stores the engine node behind the object's Node
    // interface (NULL for none) and touches; getValueAsObject gives the held node's Node interface (with a
    // reference) or null.
    HRESULT setValueFromObject(IDispatch* object);
    HRESULT getValueAsObject(Node** result) const;


private:
    GvNode* node_ = nullptr;
};

class GvMFNode : public MF<GvSFNode, GvNode*, ArrayNode<GvNode*>> {
    RT_DECLARE_TYPE(GvMFNode);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFNodeTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFNode() = default;
    explicit GvMFNode(int32_t n) : MF(n) {}

    int32_t getTypeId() const override { return GvFieldTypeId::MFNode; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFNode; }
    // A skipped node leaves the slot empty.
    bool readElement(GvTextParser& parser, int32_t i) override;
    GvReadOutcome readListElement(GvTextParser& parser, int32_t i) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    bool elementFromText(const wchar_t* text, int32_t i) override;
    // Empties the list first; "[]" marks it default and touches.
    bool fromText(const wchar_t* text) override;
    GvSField* getElementField(int32_t i) const override;
    // ROUTE, PROTO and the other statements that may stand between the nodes of a list, through the
    // parser's body-statement reader; stops before anything else.
    bool readStatementsBetweenElements(GvTextParser& parser) override;

    // Typed automation access; objects are asked for their Node interface and its engine node (NULL where
    // an object gives none). setValueFromObjects makes the list n nodes (a null array empties it), clears
    // 0x02 and touches; set1ValueFromObject grows the list to i + 1 when needed. getValueAsObjects fills
    // at most the list's count of entries with the nodes' dispatch interfaces (null for empty elements)
    // and nulls the caller's entries after them up to n; get1ValueAsObject answers S_FALSE for an index
    // outside the list.
    HRESULT setValueFromObjects(int32_t n, IDispatch* const* objects);
    HRESULT set1ValueFromObject(int32_t i, IDispatch* object);
    HRESULT getSize(int32_t* n) const;
    HRESULT getValueAsObjects(int32_t n, IDispatch** objects) const;
    HRESULT get1ValueAsObject(int32_t i, Node** result) const;

    // Null when i is outside the list.
    GvNode* get1Value(int32_t i) const;
    int32_t indexOf(const GvNode* node) const;
    // Only inside the list: stores, hands over the container's browser, clears 0x02, touches.
    bool set1Value(int32_t i, GvNode* node);
    // Grows the list to i + 1 when needed, stores, clears 0x02 (no touch).
    bool set1ValueGrow(int32_t i, GvNode* node);
    // Stores at the end; clears 0x02, sets 0x04, no touch.
    void append(GvNode* node);
    bool prepend(GvNode* node);
    // False for NULL or a node already held; a light goes first into a non-empty list, others last.
    bool addUnique(GvNode* node);
    void addNodes(const GvMFNode& other);
    bool removeAt(int32_t i);
    bool remove(const GvNode* node);
    // Removes the last entry equal to node: cheap for a node appended last, as a remembered node whose read
    // failed is.
    bool removeLast(const GvNode* node);
    void removeNodes(const GvMFNode& other);
    // Moves the last element into i (order not kept).
    bool removeAtFast(int32_t i);
    // Releases every node and frees the storage; sets 0x04, no touch.
    void removeAll();
    // Removes empty elements and nodes held by this list alone, from the last to the first.
    int32_t removeUnreferenced();
    // Lights, proximity and visibility sensors from the second element on move to the front.
    bool moveLightsAndSensorsToFront();
    GvNode* findByName(GAtom name) const;
    GvNode* findByName(const wchar_t* name) const;
    // Appends the DEF name of every named node; answers the string list's new count.
    int32_t collectNames(GvMFString& names) const;
    bool checkDynamic(PointerHashMap& visited) const;

    // The storage size append requests when the list is full.
    static int32_t appendRequest(int32_t count, int32_t capacity);
};
