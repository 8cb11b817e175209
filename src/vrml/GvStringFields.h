#pragma once

// The text field types: SFString and MFString, and the URL types that node classes declare their url
// fields with. Values are wide strings stored exactly as read or given (no trimming, quotes and line
// breaks kept). The URL classes report the string classes' type records and type ids, so that they read,
// write, clone and name themselves as strings.

#include <cstdint>

#include "base/Array.h"
#include "base/GString.h"
#include "platform/com/ComTypes.h"
#include "vrml/GvField.h"
#include "vrml/GvMField.h"

class AStream;
class GvTextParser;

class GvSFString : public GvSField {
    RT_DECLARE_TYPE(GvSFString);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFStringTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFString() = default;
    ~GvSFString() override = default;

    const GString& getValue() const { return value_; }
    // Store, clear 0x02, touch.
    void setValue(const wchar_t* text);
    void setValue(const GString& text);
    void setValue(GString&& text);

    int32_t getTypeId() const override { return GvFieldTypeId::SFString; }
    // The text of a when t < 0.5, else b's; always 1.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    bool readValue(GvTextParser& parser) override;
    // Quoted, XML-escaped in the X3D XML and X3DOM syntaxes; false on a reading stream.
    bool writeValue(AStream& stream) override;
    // The text itself, without quotes.
    bool toText(GString& text) const override;
    // The text unchanged; clears 0x02 and touches.
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

    // Typed automation access (EventInSFString / EventOutSFString); getValue hands out a new BSTR that
    // the caller frees.
    HRESULT automationSetValue(const wchar_t* text);
    HRESULT automationGetValue(BSTR* text) const;

    // Readers store here without touching.
    GString& value() { return value_; }

private:
    GString value_;
};

class GvSFUrl : public GvSFString {
public:
    GvSFUrl() = default;
};

class GvMFString : public MF<GvSFString, GString, ArrayNew<GString>> {
    RT_DECLARE_TYPE(GvMFString);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFStringTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFString() = default;
    ~GvMFString() override = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFString; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFString; }

    bool readElement(GvTextParser& parser, int32_t i) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    // Assigns element i without clearing 0x02 or touching: the list's routes do not fire.
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;

    // Route connections keep GvField::assign; the typed overload below is for list-to-list copies.
    using GvField::assign;
    // Copy of other's strings; clears 0x02, touches.
    void assign(const GvMFString& other);
    // The list becomes the one text (which may be this list's own element); clears 0x02, touches.
    void setValue(const GString& text);
    // Count n, each text assigned (null gives an empty string); clears 0x02, touches.
    void setValues(int32_t n, const wchar_t* const* texts);
    // Appends while a reader collects a list: clears 0x02 and sets 0x04 without firing; the owner sends.
    void appendWithoutTouch(const GString& text);

    // Parameter lists of "key=value" entries: the value of the first entry that is the key followed by
    // "=" (the rest) or exactly the key (empty). False, and value untouched, when no entry matches.
    bool findParameter(const wchar_t* key, GString& value) const;

    // Typed automation access (EventInMFString / EventOutMFString). Out-of-range get1Value answers
    // S_FALSE and leaves text untouched; handed-out BSTRs are the caller's.
    HRESULT automationSetValue(int32_t n, const BSTR* texts);
    HRESULT automationSet1Value(int32_t i, const wchar_t* text);
    HRESULT automationGetSize(int32_t* size) const;
    HRESULT automationGetValue(int32_t n, BSTR* texts) const;
    HRESULT automationGet1Value(int32_t i, BSTR* text) const;
};

class GvMFUrl : public GvMFString {
public:
    GvMFUrl() = default;
};

// The url list of shader and Script nodes: remembers where it was read, for messages and relative loads.
// It keeps the string list's type record, so it is typed, written in declarations and cloned as MFString.
class GvMFStringWithFileLocation : public GvMFString {
public:
    GvMFStringWithFileLocation() = default;

    // Reading element 0 first records the parser's file location ("name:line").
    bool readElement(GvTextParser& parser, int32_t i) override;

    const GString& getLocation() const { return location_; }
    void setLocation(const GString& location) { location_ = location; }

private:
    GString location_;
};
