#pragma once

// An encoder of Fast Infoset documents (ITU-T X.891), the writing twin of FastInfosetDecoder: elements,
// attributes and character chunks in document order. Names of the external vocabulary are written by their
// index, other names literally the first time (and by index after that, as the decoder numbers them).
// Attribute values are UTF-8 text or the octets of an encoding algorithm; character chunks are UTF-8 text.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/xiot/FastInfosetDecoder.h"

namespace xiot {

class FastInfosetEncoder {
    // Names are looked up by view, without a string made for each.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    using NameTable = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

public:
    // The document names the vocabulary's URI as its external vocabulary when one is given.
    explicit FastInfosetEncoder(const FiVocabulary* vocabulary = nullptr, std::string_view vocabularyUri = {});

    void startElement(std::string_view name);
    // Attributes of the element last started, before its children.
    void attribute(std::string_view name, std::string_view text);
    // algorithm: 1 to 256.
    void encodedAttribute(std::string_view name, int32_t algorithm, std::string octets);
    // A character chunk: UTF-8 text, or with cdata the built-in "cdata" algorithm's (a CDATA section).
    void characters(std::string_view text, bool cdata = false);
    void endElement();
    // Ends the document (closing what is open) and hands over its bytes.
    std::string finish();

    // Open elements.
    size_t depth() const { return open_; }

private:
    void putBits(uint32_t value, int32_t count);
    void align();
    // Writes the started element's head and attributes; hasChildren: whether more follows before its end.
    void flushStart(bool hasChildren);
    void writeName(std::string_view name, NameTable& table, bool element);
    void writeLength(uint64_t length, int32_t smallBits, int32_t padding);
    void writeOctetStringFromSecondBit(std::string_view octets);
    void writeIntegerFromBit(uint32_t value, int32_t smallBits);
    void writeIntegerFromThirdBit(uint32_t value);

    struct PendingAttribute {
        std::string name;
        int32_t algorithm;
        std::string octets;
    };

    std::string out_;
    uint32_t bitBuffer_ = 0;
    int32_t bitCount_ = 0;
    NameTable elementNames_;
    NameTable attributeNames_;
    uint32_t elementCount_ = 0;
    uint32_t attributeCount_ = 0;
    bool pending_ = false;
    std::string pendingName_;
    std::vector<PendingAttribute> pendingAttributes_;
    size_t open_ = 0;
    bool finished_ = false;
};

}  // namespace xiot
