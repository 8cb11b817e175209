#pragma once

// Per-class field tables: each node class describes its fields and events once, in a table shared by all
// its instances and built once, by the first instance; later constructors read it without a lock.
// Everything that reaches a node's fields by name or index (readers, writers, routes, automation) goes
// through it. Nodes that declare their interface in the scene text fill a table of their own with the
// declaration readers here.
//
// A node class takes part with one line in its body, one in its .cpp and a builder in its constructor:
//
//     class GvMetadataString : public GvMetadataObject {
//         RT_DECLARE_TYPE(GvMetadataString);
//         GV_DECLARE_FIELD_TABLE();
//         GvMetadataString();
//         GvMFString value;
//     };
//
//     GV_DEFINE_FIELD_TABLE(GvMetadataString)
//     GvMetadataString::GvMetadataString()
//     {
//         GvFieldTableBuilder table(this, fieldTable, firstInstance, &destroyFieldTable);
//         table.addField(L"metadata", metadata, GvFieldEntry::kExposedField);
//         table.addField(L"value", value, GvFieldEntry::kExposedField);
//     }

#include <cstdint>
#include <memory>
#include <vector>

#include "base/GAtom.h"
#include "base/GCriticalSection.h"
#include "base/GString.h"
#include "base/RTRoot.h"

class GvField;
class GvNode;
class GvTextParser;
class PointerHashMap;

// Handler of incoming events, a member function of the node class cast to GvNode's:
// static_cast<GvEventHandler>(&GvTimeSensor::setEnabled).
using GvEventHandler = int32_t (GvNode::*)(GvField* value);

class GvFieldEntry {
public:
    // Access kinds.
    static constexpr int32_t kField = 0;         // initializeOnly
    static constexpr int32_t kExposedField = 1;  // inputOutput
    static constexpr int32_t kEventIn = 2;       // inputOnly
    static constexpr int32_t kEventOut = 3;      // outputOnly
    static constexpr int32_t kHandlerEventIn = 4;  // inputOnly served by a handler, no field object
    // Flag bits.
    static constexpr uint32_t kX3dField = 0x02;  // not written to VRML97

    GvFieldEntry();
    ~GvFieldEntry();
    GvFieldEntry(const GvFieldEntry&) = delete;
    GvFieldEntry& operator=(const GvFieldEntry&) = delete;

    // Every member but the default, which becomes null.
    void copyFrom(const GvFieldEntry& other);
    // Calls the handler on node (plus the this-adjustment) with value; 0 without a handler.
    int32_t callHandler(GvNode* node, GvField* value) const;
    bool hasFieldObject() const { return offset > 0; }

    GAtom name;
    int32_t offset = 0;
    const RTTypeInfo* type = nullptr;
    int32_t kind = kField;
    int32_t typeId = 0;
    std::unique_ptr<GvField> defaultValue;
    uint32_t flags = 0;
    GvEventHandler handler = nullptr;
    int32_t thisAdjustment = 0;
    int16_t defCode = -1;
    int16_t inCode = -1;
    int16_t outCode = -1;
    int16_t dynCode = -1;
    int16_t codingValue = -1;
    uint8_t category1 = 0;
    uint8_t category2 = 0;
    int8_t animationCategory = -1;
    uint8_t valid = 1;
    float minimum = -3.4028235e38f;
    float maximum = 3.4028235e38f;
};

// A named value set of SFEnum fields.
struct GvFieldEnumeration {
    GAtom name;
    std::vector<int32_t> values;
    std::vector<GAtom> labels;
};

class GvFieldTable {
public:
    GvFieldTable();
    GvFieldTable(int32_t nodeTag, int32_t defCount, int32_t inCount, int32_t outCount, int32_t dynCount);
    ~GvFieldTable();
    GvFieldTable(const GvFieldTable&) = delete;
    GvFieldTable& operator=(const GvFieldTable&) = delete;

    // Taken only while a class table is first built (and by its clean-up), never once it is complete.
    static GCriticalSection& tableLock();

    // Building. Defaults are owned by the new entry.
    GvFieldEntry* addField(const GvNode* node, const wchar_t* name, const GvField& field, int32_t kind,
                           GvField* defaultValue = nullptr, uint32_t flags = 0);
    GvFieldEntry* addFieldWithCodes(const GvNode* node, const wchar_t* name, const GvField& field, int32_t kind,
                                    uint32_t flags, int32_t defCode, int32_t inCode, int32_t outCode,
                                    int32_t dynCode, int32_t category1, int32_t category2,
                                    int32_t animationCategory, int32_t codingValue, float minimum, float maximum,
                                    GvEventHandler handler = nullptr, int32_t thisAdjustment = 0);
    GvFieldEntry* addEventIn(const wchar_t* name, const RTTypeInfo& type, int32_t typeId, uint32_t flags,
                             int32_t inCode, int32_t category1, int32_t category2, int32_t codingValue,
                             GvEventHandler handler, int32_t thisAdjustment = 0);
    // Appends an entry made elsewhere (prototype interfaces); the table owns it.
    GvFieldEntry* appendEntry(std::unique_ptr<GvFieldEntry> entry);
    // Appends copies (without defaults) of source's entries from first on: a node with an interface of its
    // own starts from its class table and a copy takes the original's declarations.
    void appendCopies(const GvFieldTable& source, int32_t first);
    // Sets the entry count and last index to the entries registered and computes the code widths.
    void completeCoding();
    void computeCodingBits();
    // Renumbers the codes in entry order, for tables built at run time.
    void recomputeCodes();
    // Appends a label to the named enumeration (made when absent); answers the interned label.
    GAtom addEnumerationValue(const wchar_t* enumerationName, const wchar_t* label, int32_t value);
    const GvFieldEnumeration* findEnumeration(GAtom name) const;
    void destroy();

    // Entries.
    int32_t getNumFields() const { return static_cast<int32_t>(entries_.size()); }
    GvFieldEntry* getEntry(int32_t index) const
    {
        return index >= 0 && index < getNumFields() ? entries_[static_cast<size_t>(index)].get() : nullptr;
    }

    // Lookups compare names as exact text; -1 or null when nothing matches.
    int32_t indexOf(const wchar_t* name) const;
    GvField* getFieldByName(const GvNode* node, const wchar_t* name) const;
    // Entries that accept events: exposedFields and eventIns by name, plain fields with fieldsToo,
    // handler entries by name or "set_" + name; a name starting "set_" is retried without it.
    int32_t findEventIn(const wchar_t* name, bool fieldsToo) const;
    // As findEventIn among entries of exactly that type, plain fields included.
    int32_t findEventInOfType(const wchar_t* name, const RTTypeInfo& type) const;
    // exposedFields and eventOuts by name, plain fields with fieldsToo; a name ending "_changed" is
    // retried without it.
    int32_t findEventOut(const wchar_t* name, bool fieldsToo) const;
    int32_t findEventOutOfType(const wchar_t* name, const RTTypeInfo& type) const;
    // "set_" + name for fields and exposedFields, the name itself for events.
    GString eventInName(int32_t index) const;
    // name + "_changed" for fields and exposedFields, the name itself for events.
    GString eventOutName(int32_t index) const;

    static bool acceptsEvents(const GvFieldEntry& entry);
    // "SFVec3f" for GvSFVec3f.
    static const wchar_t* fieldTypeName(const GvFieldEntry& entry);
    static const wchar_t* kindName(const GvFieldEntry& entry, bool x3d);
    static const wchar_t* kindName(int32_t kind, bool x3d);
    // A new field of the entry's type holding its default when there is one; owned by the caller.
    static GvField* newField(const GvFieldEntry& entry);

    // The field objects of a node with an interface of its own, index-aligned with this table and null
    // below first: each entry gives up the value the reader prepared, else the field takes its type's
    // default. The fields hold node as their container and are not at their default, so they are written.
    void makeInstanceFields(int32_t first, GvNode* node, std::vector<std::unique_ptr<GvField>>& fields);
    // Whether a node held by the node's node-valued fields (the node itself aside) is dynamic.
    bool checkDynamicFields(GvNode* node, PointerHashMap& visited) const;
    // The same for the nodes held by the entries' defaults.
    bool checkDynamicDefaults(PointerHashMap& visited) const;

    // Reading from the classic encoding; messages go through the parser at level 9.
    static bool readBody(GvTextParser& parser, GvNode* node);
    static bool readField(GvTextParser& parser, GvNode* node, GAtom name, bool& found);
    static bool readDeclaration(GvTextParser& parser, bool declareOnly, GvNode* node, bool readDefault);
    static bool readDeclarationList(GvTextParser& parser, GvNode* node, bool noDefaults);
    static bool readBodyWithDeclarations(GvTextParser& parser, GvNode* node);
    // The kind of an access-type word (VRML97 or X3D); false for any other word.
    static bool accessTypeToKind(const wchar_t* word, int32_t& kind);

    // Class flags: 0x01 the class's nodes are ticked each frame; 0x08 is set by the time sensor and the
    // viewpoint classes, with no reader in this build.
    static constexpr uint32_t kTimeDependentClass = 0x01;
    static constexpr uint32_t kClassFlag8 = 0x08;
    uint32_t classFlags = 0;

    // MPEG-4 coding data.
    int32_t nodeTag = -1;
    int16_t defCount = 0;
    int16_t inCount = 0;
    int16_t outCount = 0;
    int16_t dynCount = 0;
    int16_t entryCount = 0;
    int16_t lastIndex = -1;
    uint8_t defBits = 0;
    uint8_t inBits = 0;
    uint8_t outBits = 0;
    uint8_t dynBits = 0;
    uint8_t entryBits = 0;
    std::vector<int16_t> defMap;
    std::vector<int16_t> inMap;
    std::vector<int16_t> outMap;
    std::vector<int16_t> dynMap;

private:
    GvFieldEntry* append(std::unique_ptr<GvFieldEntry> entry);
    void enterCode(std::vector<int16_t>& map, int32_t code, int32_t index);

    std::vector<std::unique_ptr<GvFieldEntry>> entries_;
    std::vector<GvFieldEnumeration> enumerations_;
};

// Clean-up of a class table: destroys and frees it and sets the first-instance flag back to 1, so that the
// next instance builds it again. Not to be run while instances of the class are being made.
void gvDestroyFieldTable(GvFieldTable*& table, int32_t& firstInstance);

// Builds (first instance) or reuses a class table from a node constructor. Once the table is complete
// (firstInstance 0) it takes no lock; the first instance holds the table lock while it registers. Every
// field is given the node as its container whether or not the table is being built.
class GvFieldTableBuilder {
public:
    GvFieldTableBuilder(GvNode* node, GvFieldTable*& table, int32_t& firstInstance, void (*cleanUp)(),
                        int32_t nodeTag = -1, int32_t defCount = 0, int32_t inCount = 0, int32_t outCount = 0,
                        int32_t dynCount = 0);
    ~GvFieldTableBuilder();
    GvFieldTableBuilder(const GvFieldTableBuilder&) = delete;
    GvFieldTableBuilder& operator=(const GvFieldTableBuilder&) = delete;

    // True while the table is being filled (the first instance).
    bool registering() const { return registering_; }
    GvFieldTable& table() const { return *table_; }

    // defaultValue is taken by the entry, or deleted when the table exists already.
    void addField(const wchar_t* name, GvField& field, int32_t kind, GvField* defaultValue = nullptr,
                  uint32_t flags = 0);
    void addFieldWithCodes(const wchar_t* name, GvField& field, int32_t kind, uint32_t flags, int32_t defCode,
                           int32_t inCode, int32_t outCode, int32_t dynCode, int32_t category1 = 0,
                           int32_t category2 = 0, int32_t animationCategory = -1, int32_t codingValue = -1,
                           float minimum = -3.4028235e38f, float maximum = 3.4028235e38f,
                           GvEventHandler handler = nullptr, int32_t thisAdjustment = 0);
    void addEventIn(const wchar_t* name, const RTTypeInfo& type, int32_t typeId, GvEventHandler handler,
                    uint32_t flags = 0, int32_t inCode = -1, int32_t category1 = 0, int32_t category2 = 0,
                    int32_t codingValue = -1, int32_t thisAdjustment = 0);
    // Classes with MPEG-4 coding data call this after their last field.
    void completeCoding();

private:
    GvNode* node_;
    GvFieldTable* table_;
    bool registering_;
};

// The per-class statics of a node class: the table pointer and the first-instance flag.
#define GV_DECLARE_FIELD_TABLE()                 \
public:                                          \
    static GvFieldTable* fieldTable;             \
    static int32_t firstInstance;                \
    static void destroyFieldTable();             \
    GvFieldTable* getFieldTable() const override

#define GV_DEFINE_FIELD_TABLE(Class)                                                       \
    GvFieldTable* Class::fieldTable = nullptr;                                             \
    int32_t Class::firstInstance = 1;                                                      \
    void Class::destroyFieldTable() { gvDestroyFieldTable(fieldTable, firstInstance); }    \
    GvFieldTable* Class::getFieldTable() const { return fieldTable; }
