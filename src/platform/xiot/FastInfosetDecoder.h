#pragma once

// A decoder of Fast Infoset documents (ITU-T X.891): the binary form of an XML information set whose names
// and repeated strings are table indexes. It reads a whole document held in memory and hands elements,
// attributes and character chunks to a handler, in document order, without recursion. Names and strings
// given by index resolve through the document's tables, which start from an external vocabulary the caller
// supplies by URI. Every length and index is checked against what the document and its tables hold.
//
// Not read (the document fails): notations, unparsed entities, namespace attributes and name surrogates.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xiot {

// A string value as the document encodes it: UTF-8 or UTF-16 text, characters of a restricted alphabet
// (already turned into text), or octets of an encoding algorithm.
struct FiValue {
    enum class Kind : uint8_t { kText, kAlgorithm };
    Kind kind = Kind::kText;
    // For kAlgorithm: the algorithm's index (1 to 256; 1 to 31 are X.891's own).
    int32_t algorithm = 0;
    // UTF-8 text, or the algorithm's octets: in the document, the vocabulary or the decoder's own store, valid
    // until the decode returns.
    std::string_view bytes;
};

// A qualified name: its index in the element or attribute name table (1-based) and its parts, valid until the
// decode returns.
struct FiName {
    int32_t index = 0;
    std::string_view prefix;
    std::string_view namespaceName;
    std::string_view localName;
};

struct FiAttribute {
    FiName name;
    FiValue value;
};

// The tables an external vocabulary starts a document with; each list's first entry gets index 1.
struct FiVocabulary {
    std::vector<std::string> elementNames;
    std::vector<std::string> attributeNames;
    std::vector<std::string> attributeValues;
    std::vector<std::string> encodingAlgorithms;
};

class FiHandler {
public:
    virtual ~FiHandler() = default;
    // False stops the decoding (reported as the handler's stop).
    virtual bool startElement(const FiName& name, const std::vector<FiAttribute>& attributes) = 0;
    virtual bool endElement(const FiName& name) = 0;
    virtual bool characters(const FiValue& value)
    {
        (void)value;
        return true;
    }
};

class FastInfosetDecoder {
public:
    // The vocabulary of an external vocabulary URI; null for one the caller does not know.
    using VocabularyLookup = std::function<const FiVocabulary*(std::string_view uri)>;

    explicit FastInfosetDecoder(VocabularyLookup vocabularies = {});

    // Decodes the document; false with error set when it is broken, uses what is not read here, nests
    // deeper than maxDepth or the handler stopped. Elements already handed over stay handed over.
    bool decode(const uint8_t* data, size_t size, FiHandler& handler, std::string& error);

    int32_t maxDepth = 100000;
    // The external vocabulary's URI of the last document.
    const std::string& externalVocabulary() const { return externalVocabulary_; }

    // The decoder's working parts, defined where it is.
    class Bits;
    struct Tables;

private:
    VocabularyLookup vocabularies_;
    std::string externalVocabulary_;
};

// True when the bytes start like a Fast Infoset document (an optional XML declaration, then E0 00 00 01).
bool looksLikeFastInfoset(const uint8_t* data, size_t size);

}  // namespace xiot
