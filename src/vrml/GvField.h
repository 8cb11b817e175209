#pragma once

// The field framework: every value a node holds and every event a route carries is a field
// object of one class per VRML/X3D field type, derived from GvSField (single values) or GvMField (lists,
// through the MF template of GvMField.h). The base holds the flag word, the containing node (or, without
// one, the field's own reference count) and the list of outgoing connections, and carries every change to
// the container and the connections (GvField::touch).
//
// Contract for value classes: a value setter stores, then calls touchAfterSet (clear the
// default flag 0x02, touch); readers (readValue, readElement) store straight into the value and neither
// clear 0x02 nor touch. Each concrete class has a run-time type record with a create function
// (RT_DECLARE_TYPE / RT_DEFINE_TYPE), which GvField::clone and getTypeName use.

#include <cstdint>

#include "base/GAtom.h"
#include "base/GString.h"
#include "base/RTRoot.h"
#include "platform/com/ComTypes.h"
#include "vrml/GvConnection.h"

class AStream;
enum class GvNumberKind : int32_t;
enum class GvReadOutcome : int32_t;
class GvNodeBase;
class GvTextParser;
class GTraversal;
struct EventOutObserver;
struct IDispatch;

// Type ids answered by getTypeId and getElementTypeId. Ids 26 to 28, 32, 41, 42 and 44 are
// not used.
namespace GvFieldTypeId {
constexpr int32_t GenericList = 0;  // generic list value of the script engine
constexpr int32_t SFBool = 1;
constexpr int32_t SFImage = 2;
constexpr int32_t SFTime = 3;
constexpr int32_t SFColor = 4;
constexpr int32_t MFColor = 5;
constexpr int32_t SFFloat = 6;
constexpr int32_t MFFloat = 7;
constexpr int32_t SFInt32 = 8;
constexpr int32_t MFInt32 = 9;
constexpr int32_t SFNode = 10;
constexpr int32_t MFNode = 11;
constexpr int32_t SFRotation = 12;
constexpr int32_t MFRotation = 13;
constexpr int32_t SFString = 14;  // also SFUrl
constexpr int32_t MFString = 15;  // also MFUrl
constexpr int32_t SFVec2f = 16;
constexpr int32_t MFVec2f = 17;
constexpr int32_t SFVec3f = 18;
constexpr int32_t MFVec3f = 19;
constexpr int32_t SFEnum = 20;
constexpr int32_t SFBitMask = 21;
constexpr int32_t SFMatrix = 22;
constexpr int32_t SFLong = 23;
constexpr int32_t MFLong = 24;
constexpr int32_t MFTime = 25;
constexpr int32_t SFVec4f = 29;
constexpr int32_t MFVec4f = 30;
constexpr int32_t MFBool = 31;
constexpr int32_t SFDouble = 33;
constexpr int32_t MFDouble = 34;
constexpr int32_t SFVec2d = 35;
constexpr int32_t MFVec2d = 36;
constexpr int32_t SFVec3d = 37;
constexpr int32_t MFVec3d = 38;
constexpr int32_t SFColorRGBA = 39;
constexpr int32_t MFColorRGBA = 40;
constexpr int32_t SFPath = 43;
constexpr int32_t SFVec4d = 45;
}  // namespace GvFieldTypeId

class GvField : public RTRoot {
    RT_DECLARE_TYPE(GvField);

    // Flag bits of the flag word.
    static constexpr uint32_t kHasContainer = 0x01;  // the container word points to a node
    static constexpr uint32_t kDefault = 0x02;       // not set since construction or since the node was built
    static constexpr uint32_t kChanged = 0x04;       // set by every touch; owners clear it themselves
    static constexpr uint32_t kStreamable = 0x08;    // forwarded by the event-streaming node while set
    static constexpr uint32_t kReserved = 0x10;      // no reader; kept so a new field's word is 0x3A
    static constexpr uint32_t kPropagate = 0x20;     // clear while the field's own connections fire
    static constexpr uint32_t kInitialFlags = kDefault | kStreamable | kReserved | kPropagate;

    GvField(const GvField&) = delete;
    GvField& operator=(const GvField&) = delete;
    // Deletes every connection (GvField::removeAllConnections) after the value class released its value.
    ~GvField() override;

    // Slots 2 to 9: reference counting and the field's own automation operations. With a
    // container AddRef and Release act on the node; without, on the field's own count, and the Release
    // that reaches 0 deletes the field.
    virtual uint32_t AddRef();
    virtual uint32_t Release();
    // No interface in the base; typed field classes hand out tear-offs.
    virtual HRESULT QueryInterface(REFIID iid, void** object);
    virtual HRESULT getFieldType(int32_t* type);
    virtual HRESULT setValueFromText(const wchar_t* text);
    // Observers hear of every change through an observer connection at the head of the connections;
    // S_FALSE for a null observer or, on removal, when none is attached.
    virtual HRESULT addObserver(EventOutObserver* observer, IDispatch* userData);
    virtual HRESULT removeObserver(EventOutObserver* observer);
    virtual HRESULT getValueText(BSTR* text);

    // Slots 10 to 22.
    // The class name of the type record without a leading "Gv" ("SFVec3f", "MFNode").
    virtual const wchar_t* getTypeName() const;
    virtual int32_t getElementTypeId() const = 0;
    virtual int32_t getTypeId() const = 0;
    // Moves the value through a text stream in its mode: reads in read mode (reporting "Couldn't read
    // value for field "%s"" on failure), writes otherwise.
    virtual bool streamValue(AStream& stream, const wchar_t* fieldName);
    // Sets this field between a (t = 0) and b (t = 1); -1 for classes that do not blend.
    virtual int32_t interpolate(const GvField* a, const GvField* b, float t);
    virtual bool readValue(GvTextParser& parser) = 0;
    virtual bool writeValue(AStream& stream);
    virtual bool toText(GString& text) const;
    // Route connections call this on their target: copyFrom, or only a touch when other is this field.
    virtual int32_t assign(const GvField& other);
    virtual bool fromText(const wchar_t* text);
    // Copies other's value (other is of this field's class), clears 0x02, touches; answers other.
    virtual const GvField& copyFrom(const GvField& other) = 0;
    // A new default instance of this field's class holding this field's value and default flag, without
    // container or connections; owned by the caller.
    virtual GvField* clone() const;

    // Flags.
    uint32_t getFlags() const { return flags_; }
    bool hasFlag(uint32_t flag) const { return (flags_ & flag) != 0; }
    void setFlag(uint32_t flag) { flags_ |= flag; }
    void clearFlag(uint32_t flag) { flags_ &= ~flag; }
    bool isDefault() const { return hasFlag(kDefault); }
    void setDefault(bool isDefault) { isDefault ? setFlag(kDefault) : clearFlag(kDefault); }
    bool isChanged() const { return hasFlag(kChanged); }
    void clearChanged() { clearFlag(kChanged); }

    // The node that holds the field; null when there is none.
    GvNodeBase* getContainer() const { return hasFlag(kHasContainer) ? container_ : nullptr; }
    // Stores the node (0x01 set when it is not null, else cleared) and sets 0x02. Every node constructor
    // calls it once for each of its fields.
    void setContainer(GvNodeBase* node);
    // The field's own reference count; 0 while it has a container.
    uint32_t getOwnRefCount() const { return hasFlag(kHasContainer) ? 0 : ownRefCount_; }

    // Change propagation.
    // Reports a change: the container's fieldChanged (while 0x20 and 0x01 are set), then
    // sendToConnections, whose result it answers.
    int32_t touch();
    // Sets 0x04 and fires the connections newest first, unless there are none or they are firing already
    // (0x20 clear). Answers the last connection's result, 0 when none fired.
    int32_t sendToConnections();
    // Fires every connection in order, holding the container around the loop, reading and changing no
    // flag; the last result, 0 for an empty list.
    int32_t fireConnections();

    // Connection list; connections are owned by the field.
    GvConnectionBase* getConnections() const { return connections_; }
    // Pushes the connection at the head; with fireNow its fire is called at once. Answers 1.
    int32_t addConnection(GvConnectionBase* connection, bool fireNow = false);
    // Unlinks and deletes the connection; 1 when it was in the list, else 0.
    int32_t removeConnection(GvConnectionBase* connection);
    // Unlinks and deletes the first connection that matches; 1 when one was removed, else 0.
    int32_t removeConnectionIf(GvConnectionMatch match, const void* data);
    // The first connection that matches, else null.
    GvConnectionBase* findConnection(GvConnectionMatch match, const void* data) const;
    // Takes the list (the head is null first) and deletes every connection in order.
    void removeAllConnections();

    // Reading from the classic encoding (GvFieldRead.cpp).
    // Reads what follows a field name in a node body: a value, an "=" binding or an IS binding. True when
    // the field is set or bound, false on an error that ends the body.
    bool readFieldValue(GvTextParser& parser, const wchar_t* fieldName);
    // A new field of the named type (compared exactly) with its initial value, no container and no
    // connections; owned by the caller. Null for names outside the 35 field type names.
    static GvField* createByTypeName(GAtom typeName);
    static GvField* createByTypeName(const wchar_t* typeName);

    // The tear-off through which a field presents its automation interfaces (GvFieldAutomation.cpp).
    class GvFieldTearOff;

    // The container's type name and this field's name in it, for messages; empty texts without container.
    const wchar_t* containerTypeName() const;
    const wchar_t* nameInContainer() const;

protected:
    GvField();

    // What every value setter does after storing: clear 0x02, touch.
    int32_t touchAfterSet()
    {
        clearFlag(kDefault);
        return touch();
    }

private:
    uint32_t flags_ = kInitialFlags;
    // The container word: the node while 0x01 is set, else the field's own reference count.
    union {
        GvNodeBase* container_;
        uint32_t ownRefCount_;
    };
    GvConnectionBase* connections_ = nullptr;
};

// Base of the single-value field classes; it adds nothing to the header.
class GvSField : public GvField {
    RT_DECLARE_TYPE(GvSField);

    int32_t getElementTypeId() const override { return getTypeId(); }
    // Slot 23 of single values: the number of components of the value.
    virtual int32_t getNumComponents() const { return 1; }

protected:
    GvSField() = default;
};

// Base of the list field classes. The list algorithms that do not depend on the element type live here
// (growth rule, list text and stream forms, the bracketed-list reader); the MF template (GvMField.h) holds
// the storage and answers the storage hooks.
class GvMField : public GvField {
    RT_DECLARE_TYPE(GvMField);

    // Common slots, in their list form.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // GvMField::readList.
    bool readValue(GvTextParser& parser) override;
    // GvMField::streamList.
    bool writeValue(AStream& stream) override;
    // GvMField::listToText.
    bool toText(GString& text) const override;
    // GvMField::listFromText.
    bool fromText(const wchar_t* text) override;

    // List slots 23 to 36.
    // Storage resize to n, not exact; zeroFill applies to plain elements only.
    virtual void setCount(int32_t n, bool zeroFill = false);
    // With exact: capacity exactly n. Otherwise the list growth rule: below 1024 elements at least double,
    // from 1024 on at least count + 1024 and count + count / 4.
    virtual void resize(int32_t n, bool zeroFill, bool exact);
    virtual void setCountExact(int32_t n, bool zeroFill = false);
    // Reads element i (the list is already sized).
    virtual bool readElement(GvTextParser& parser, int32_t i) = 0;
    // Appends n raw elements of a binary-coded run with the given code; the template answers
    // readBinaryUnsupported, the numeric lists read through readRawElements.
    virtual bool readBinaryElements(GvTextParser& parser, int32_t code, int32_t n);
    virtual int32_t getCount() const = 0;
    virtual int32_t getCapacity() const = 0;
    virtual bool writeElement(AStream& stream, int32_t i);
    virtual bool elementToText(GString& text, int32_t i) const;
    virtual bool elementFromText(const wchar_t* text, int32_t i);
    // A new default element field holding element i (owned by the caller); null outside 0 <= i < count.
    virtual GvSField* getElementField(int32_t i) const = 0;
    // 0; node lists apply the traversal to each node.
    virtual int32_t traverseElements(GTraversal& traversal);
    // When an element is nothing but components numbers of one kind, stored one after the other and read
    // with the parser's number readers: that kind, and the list reader parses such elements in place.
    // kNone otherwise.
    virtual GvNumberKind plainElement(int32_t& components) const;
    // The elements as plainElement describes them, read in place (shared storage stays shared); null where
    // the storage holds no plain element bytes.
    virtual const void* plainElementData() const { return nullptr; }

    // Reading (GvFieldRead.cpp).
    bool readList(GvTextParser& parser);
    // Appends values until terminator (a character code; -1: to the end of the input).
    bool readValues(GvTextParser& parser, int32_t terminator);
    // Reports "%s::binary values not supported for %s fields." and fails.
    bool readBinaryUnsupported(GvTextParser& parser, int32_t code, int32_t n);
    // Called by readValues between two values that are not separated by a terminator: node lists read
    // the statements that may stand between nodes (PROTO, EXTERNPROTO, ROUTE, IMPORT, EXPORT)
    // here, and their failure fails the read. Other lists read nothing.
    virtual bool readStatementsBetweenElements(GvTextParser& parser);
    // readElement as the list readers see it: read or failed; a node list's element may also be skipped,
    // and the readers then drop it and read on.
    virtual GvReadOutcome readListElement(GvTextParser& parser, int32_t i);

    // Text and stream forms.
    bool listToText(GString& text) const;
    bool listFromText(const wchar_t* text);
    bool streamList(AStream& stream);

    // The new capacity MF::resize chooses when n exceeds the capacity.
    static int32_t grownCapacity(int32_t n, int32_t count, int32_t capacity);

protected:
    GvMField() = default;

    // Storage hooks of the MF template: resize the storage itself (exact: capacity exactly n), and the
    // element bytes of plain storage (null for strings and nodes).
    virtual void storageResize(int32_t n, bool zeroFill, bool exact) = 0;
    virtual void* rawElementData() = 0;

    // Appends n raw little-endian elements of elementSize bytes (componentSize bytes per number) from the
    // parser's byte reader: the whole run or nothing. The count is checked against the list's limits first
    // and the bytes are read in bounded chunks, so an untrusted count allocates no more than what arrived.
    // On a short read reports "%s::Couldn't read binary value of %s field %s" and keeps the list as it was.
    bool readRawElements(GvTextParser& parser, int32_t n, int32_t elementSize, int32_t componentSize);
    // Reports "%s::binary values in wrong format for %s field." and fails.
    bool reportBinaryWrongFormat(GvTextParser& parser);
    // Parses the plain number elements that lie whole in the parser's buffer there, from element i on; i
    // counts the elements kept. False when the world's memory limit refuses the growth (count left at i).
    bool readPlainRun(GvTextParser& parser, int32_t& i);
};
