#pragma once

// Loads a binary X3D document and hands every element to a node handler, with its attributes addressed by
// the vocabulary's ids and readable as text or as the numbers an X3D algorithm encoded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xiot/FastInfosetDecoder.h"
#include "platform/xiot/X3DArrayCodec.h"
#include "platform/xiot/X3DTypes.h"

namespace xiot {

class X3DAttributes {
public:
    // inflater (not owned, may be null): what the document's arrays share.
    X3DAttributes(const std::vector<FiAttribute>& attributes, std::string_view vocabularyUri,
                  ArrayInflater* inflater = nullptr);

    // The position of the attribute with that vocabulary id; negative when it is absent.
    int32_t getAttributeIndex(int32_t id) const;
    int32_t getLength() const { return static_cast<int32_t>(attributes_.size()); }
    std::string_view getAttributeName(int32_t i) const { return attributes_[i].name.localName; }
    // True for a value of an encoding algorithm (numbers), false for text.
    bool isEncoded(int32_t i) const { return attributes_[i].value.kind == FiValue::Kind::kAlgorithm; }
    // The text as written (not zero-terminated), valid while the element is handed over.
    std::string_view getText(int32_t i) const { return attributes_[i].value.bytes; }
    // An encoded value's numbers, at most maxValues of them. Floats read integers and integers floats.
    ArrayDecodeResult getFloats(int32_t i, size_t maxValues, std::vector<float>& out) const;
    ArrayDecodeResult getInts(int32_t i, size_t maxValues, std::vector<int32_t>& out) const;
    // The same into the caller's storage (delta-zlib integers without a copy); count: the values placed.
    ArrayDecodeResult getInts(int32_t i, size_t maxValues, IntStorage& storage, size_t& count) const;
    // For the float arrays whose header tells their count (quantized-zlib and Fast Infoset floats): that count,
    // checked against maxValues; kBroken for other values. getFloats then decodes into room for that count.
    ArrayDecodeResult floatCount(int32_t i, size_t maxValues, size_t& count) const;
    ArrayDecodeResult getFloats(int32_t i, float* out) const;
    // The value as text: its text, or its numbers written out ("%g" and blanks); empty when they do not decode.
    std::string getAttributeValue(int32_t i, size_t maxValues) const;

private:
    const std::vector<FiAttribute>& attributes_;
    std::string_view vocabularyUri_;
    ArrayInflater* inflater_;
};

class X3DNodeHandler {
public:
    virtual ~X3DNodeHandler() = default;
    virtual void startX3DDocument() {}
    virtual void endX3DDocument() {}
    // False stops the load.
    virtual bool startAnyElement(std::string_view name, const X3DAttributes& attributes) = 0;
    virtual bool endAnyElement(std::string_view name) = 0;
    // Character content of the element last started: text, or with cdata a CDATA section's.
    virtual bool characterData(std::string_view text, bool cdata)
    {
        (void)text;
        (void)cdata;
        return true;
    }
};

class X3DLoader {
public:
    void setNodeHandler(X3DNodeHandler* handler) { handler_ = handler; }
    // False, with error set, when the document is broken or is not binary X3D; what was handed over stays.
    bool load(const uint8_t* data, size_t size, std::string& error);

    int32_t maxDepth = 100000;

private:
    X3DNodeHandler* handler_ = nullptr;
};

}  // namespace xiot
