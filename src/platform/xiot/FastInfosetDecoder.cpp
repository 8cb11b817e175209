#include "platform/xiot/FastInfosetDecoder.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace xiot {

namespace {

// What stops a decode: the message goes to the caller's error text.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& what)
{
    throw DecodeError(what);
}

// The built-in restricted alphabets: numeric and date-time.
constexpr std::string_view kNumericAlphabet = "0123456789-+.e ";
constexpr std::string_view kDateTimeAlphabet = "0123456789-:TZ ";

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16ToUtf8(std::string_view bytes)
{
    if (bytes.size() % 2 != 0)
        fail("odd UTF-16 length");
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        uint32_t c = static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1]);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low = static_cast<uint8_t>(bytes[i + 2]) << 8 | static_cast<uint8_t>(bytes[i + 3]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, c);
    }
    return out;
}

// Characters packed in the fewest bits that number the alphabet's characters, the last octet filled with ones.
std::string unpackAlphabet(std::string_view alphabet, std::string_view bytes)
{
    int32_t bits = 1;
    while ((size_t{1} << bits) <= alphabet.size())
        ++bits;
    std::string out;
    uint32_t buffer = 0;
    int32_t held = 0;
    for (const char byte : bytes) {
        buffer = buffer << 8 | static_cast<uint8_t>(byte);
        held += 8;
        while (held >= bits) {
            const uint32_t code = (buffer >> (held - bits)) & ((1u << bits) - 1);
            held -= bits;
            if (code == (1u << bits) - 1)
                continue;
            if (code >= alphabet.size())
                fail("a character outside its alphabet");
            out += alphabet[code];
        }
    }
    return out;
}

}  // namespace

// Reads bits and octets from the front of the document, most significant bit first.
class FastInfosetDecoder::Bits {
public:
    Bits(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The bit position inside the current octet, 0 to 7.
    int32_t bitInOctet() const { return bit_; }
    bool atEnd() const { return at_ >= size_; }
    size_t remaining() const { return at_ < size_ ? size_ - at_ : 0; }

    // Up to 32 bits, taken a whole octet's worth at a time.
    uint32_t read(int32_t count)
    {
        uint64_t value = 0;
        while (count > 0) {
            if (at_ >= size_)
                fail("the document ends early");
            const int32_t left = 8 - bit_;
            const int32_t take = count < left ? count : left;
            value = value << take | ((data_[at_] >> (left - take)) & ((1u << take) - 1));
            count -= take;
            bit_ += take;
            if (bit_ == 8) {
                bit_ = 0;
                ++at_;
            }
        }
        return static_cast<uint32_t>(value);
    }
    // The next count bits without taking them.
    uint32_t peek(int32_t count) const
    {
        Bits copy = *this;
        return copy.read(count);
    }
    // The padding up to the next octet.
    void align()
    {
        if (bit_ != 0)
            read(8 - bit_);
    }
    // The octets in place.
    std::string_view octets(uint64_t count)
    {
        if (bit_ != 0)
            fail("octets off their boundary");
        if (count > remaining())
            fail("a length past the end of the document");
        const std::string_view out(reinterpret_cast<const char*>(data_ + at_), static_cast<size_t>(count));
        at_ += static_cast<size_t>(count);
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
    int32_t bit_ = 0;
};

struct FastInfosetDecoder::Tables {
    std::vector<std::string_view> prefixes;
    std::vector<std::string_view> namespaceNames;
    std::vector<std::string_view> localNames;
    std::vector<std::string_view> otherNcNames;
    std::vector<std::string_view> otherUris;
    std::vector<FiValue> attributeValues;
    std::vector<FiValue> chunks;
    std::vector<FiValue> otherStrings;
    std::vector<std::string_view> alphabets;
    std::vector<std::string_view> algorithms;
    std::vector<FiName> elementNames;
    std::vector<FiName> attributeNames;
    // Text the document does not hold as it is read (UTF-16 and alphabet characters turned into UTF-8); a
    // deque, so that what views see stays in place.
    std::deque<std::string> converted;
    // Each converted string of an element's attributes or a chunk that no table keeps is let go once read.
    size_t convertedKept = 0;
    // What the tables may hold in all: no more entries than the document has octets, and a few.
    size_t entries = 0;
    size_t maxEntries = 0;

    template <class T>
    void add(std::vector<T>& table, std::type_identity_t<T> value)
    {
        if (++entries > maxEntries)
            fail("more table entries than the document can hold");
        table.push_back(std::move(value));
    }
};

namespace {

using Bits = FastInfosetDecoder::Bits;

template <class T>
const T& entryAt(const std::vector<T>& table, uint32_t index)
{
    if (index == 0 || index > table.size())
        fail("a table index past its table");
    return table[index - 1];
}

// Integers in 1 to 2^20 starting on the second or fourth bit of an octet: '0' and smallBits bits, '10' and
// seven more, '110' and fourteen more, each range starting where the one before ends.
uint32_t integerFromBit(Bits& bits, int32_t smallBits)
{
    if (bits.read(1) == 0)
        return bits.read(smallBits) + 1;
    const uint32_t second = (1u << smallBits) + 1;
    if (bits.read(1) == 0)
        return bits.read(smallBits + 7) + second;
    if (bits.read(1) != 0)
        fail("a bad integer");
    return bits.read(smallBits + 14) + second + (1u << (smallBits + 7));
}

uint32_t integerFromSecondBit(Bits& bits)
{
    return integerFromBit(bits, 6);
}

uint32_t integerFromFourthBit(Bits& bits)
{
    return integerFromBit(bits, 4);
}

// From the third bit the ranges differ: '0' and 5 bits, '100' and 11, '101' and 19, '110', padding and 20.
uint32_t integerFromThirdBit(Bits& bits)
{
    if (bits.read(1) == 0)
        return bits.read(5) + 1;
    switch (bits.read(2)) {
    case 0:
        return bits.read(11) + 33;
    case 1:
        return bits.read(19) + 2081;
    case 2:
        bits.read(7);
        return bits.read(20) + 526369;
    default:
        fail("a bad integer");
    }
}

// The length of a non-empty octet string: smallBits wide up to 2^smallBits, else one octet or four after the
// padding that brings them onto an octet boundary (from the second bit: 6 and 6; fifth: 3 and 2; seventh: 1, 0).
uint64_t octetLength(Bits& bits, int32_t smallBits, int32_t padding)
{
    const uint64_t small = uint64_t{1} << smallBits;
    if (bits.read(1) == 0)
        return bits.read(smallBits) + 1;
    const bool oneOctet = bits.read(1) == 0;
    bits.read(padding);
    return oneOctet ? bits.read(8) + small + 1 : uint64_t{bits.read(32)} + small + 257;
}

uint64_t lengthFromSecondBit(Bits& bits)
{
    return octetLength(bits, 6, 6);
}

uint64_t lengthFromFifthBit(Bits& bits)
{
    return octetLength(bits, 3, 2);
}

uint64_t lengthFromSeventhBit(Bits& bits)
{
    return octetLength(bits, 1, 0);
}

// A sequence-of length, from the first bit.
uint32_t sequenceLength(Bits& bits)
{
    if (bits.read(1) == 0)
        return bits.read(7) + 1;
    if (bits.read(3) != 0)
        fail("a bad sequence length");
    return bits.read(20) + 129;
}

std::string_view octetStringFromSecondBit(Bits& bits)
{
    return bits.octets(lengthFromSecondBit(bits));
}

// An identifying string from the first bit: a literal (added to table) or an index into it.
std::string_view identifyingString(Bits& bits, FastInfosetDecoder::Tables& tables,
                                   std::vector<std::string_view>& table)
{
    if (bits.read(1) == 0) {
        const std::string_view text = octetStringFromSecondBit(bits);
        tables.add(table, text);
        return text;
    }
    return entryAt(table, integerFromSecondBit(bits));
}

// The characters of an encoded character string once its kind and length are read.
FiValue characterString(Bits& bits, FastInfosetDecoder::Tables& tables, uint32_t kind, uint32_t table,
                        uint64_t length)
{
    FiValue value;
    const std::string_view octets = bits.octets(length);
    switch (kind) {
    case 0:
        value.bytes = octets;
        break;
    case 1:
        value.bytes = tables.converted.emplace_back(utf16ToUtf8(octets));
        break;
    case 2: {
        std::string_view alphabet;
        if (table == 1)
            alphabet = kNumericAlphabet;
        else if (table == 2)
            alphabet = kDateTimeAlphabet;
        else if (table >= 16)
            alphabet = entryAt(tables.alphabets, table - 15);
        else
            fail("an unknown alphabet");
        value.bytes = tables.converted.emplace_back(unpackAlphabet(alphabet, octets));
        break;
    }
    default:
        value.kind = FiValue::Kind::kAlgorithm;
        value.algorithm = static_cast<int32_t>(table);
        value.bytes = octets;
        break;
    }
    return value;
}

// An encoded character string starting on the third bit (attribute values and table strings).
FiValue stringFromThirdBit(Bits& bits, FastInfosetDecoder::Tables& tables)
{
    const uint32_t kind = bits.read(2);
    const uint32_t table = kind >= 2 ? bits.read(8) + 1 : 0;
    return characterString(bits, tables, kind, table, lengthFromFifthBit(bits));
}

// The same starting on the fifth bit (character chunks).
FiValue stringFromFifthBit(Bits& bits, FastInfosetDecoder::Tables& tables)
{
    const uint32_t kind = bits.read(2);
    const uint32_t table = kind >= 2 ? bits.read(8) + 1 : 0;
    return characterString(bits, tables, kind, table, lengthFromSeventhBit(bits));
}

// A table keeps the value: so does the store its converted text is in.
void keep(FastInfosetDecoder::Tables& tables, const FiValue& value, std::vector<FiValue>& table)
{
    tables.add(table, value);
    tables.convertedKept = tables.converted.size();
}

// A non-identifying string from the first bit: literal (maybe added to table), index, or the empty string.
FiValue valueFromFirstBit(Bits& bits, FastInfosetDecoder::Tables& tables, std::vector<FiValue>& table)
{
    if (bits.read(1) == 0) {
        const bool addToTable = bits.read(1) != 0;
        FiValue value = stringFromThirdBit(bits, tables);
        if (addToTable)
            keep(tables, value, table);
        return value;
    }
    if (bits.peek(7) == 0x7F) {
        bits.read(7);
        return FiValue{};
    }
    return entryAt(table, integerFromSecondBit(bits));
}

// A literal qualified name once its presence bits are read: prefix, namespace name, local name.
FiName literalName(Bits& bits, FastInfosetDecoder::Tables& tables, bool hasPrefix, bool hasNamespace)
{
    FiName name;
    if (hasPrefix)
        name.prefix = identifyingString(bits, tables, tables.prefixes);
    if (hasNamespace)
        name.namespaceName = identifyingString(bits, tables, tables.namespaceNames);
    name.localName = identifyingString(bits, tables, tables.localNames);
    return name;
}

// A qualified name: a literal (marked by its first bits, then presence bits and strings, added to the table) or
// an index into the table.
FiName qualifiedName(Bits& bits, FastInfosetDecoder::Tables& tables, std::vector<FiName>& table, uint32_t mark,
                     int32_t markBits, uint32_t (*index)(Bits&))
{
    FiName name;
    if (bits.peek(markBits) == mark) {
        bits.read(markBits);
        const bool hasPrefix = bits.read(1) != 0;
        const bool hasNamespace = bits.read(1) != 0;
        name = literalName(bits, tables, hasPrefix, hasNamespace);
        tables.add(table, name);
        name.index = static_cast<int32_t>(table.size());
        return name;
    }
    const uint32_t at = index(bits);
    // A name past the tables: most likely a vocabulary larger than the one this reader knows.
    if (at == 0 || at > table.size())
        fail("name index " + std::to_string(at) + " past the " + std::to_string(table.size()) + " names known");
    name = entryAt(table, at);
    name.index = static_cast<int32_t>(at);
    return name;
}

FiName elementName(Bits& bits, FastInfosetDecoder::Tables& tables)
{
    return qualifiedName(bits, tables, tables.elementNames, 0xF, 4, &integerFromThirdBit);
}

FiName attributeName(Bits& bits, FastInfosetDecoder::Tables& tables)
{
    return qualifiedName(bits, tables, tables.attributeNames, 0x1E, 5, &integerFromSecondBit);
}

void readStringList(Bits& bits, FastInfosetDecoder::Tables& tables, std::vector<std::string_view>& table)
{
    const uint32_t count = sequenceLength(bits);
    for (uint32_t i = 0; i < count; ++i) {
        if (bits.read(1) != 0)
            fail("a bad vocabulary string");
        tables.add(table, octetStringFromSecondBit(bits));
    }
}

void readValueList(Bits& bits, FastInfosetDecoder::Tables& tables, std::vector<FiValue>& table)
{
    const uint32_t count = sequenceLength(bits);
    for (uint32_t i = 0; i < count; ++i) {
        bits.read(2);
        keep(tables, stringFromThirdBit(bits, tables), table);
    }
}

// A processing instruction, comment or document type declaration is passed over.
void skipItem(Bits& bits, FastInfosetDecoder::Tables& tables, uint32_t head)
{
    if (head == 0xE1) {
        identifyingString(bits, tables, tables.otherNcNames);
        valueFromFirstBit(bits, tables, tables.otherStrings);
        return;
    }
    if (head == 0xE2) {
        valueFromFirstBit(bits, tables, tables.otherStrings);
        return;
    }
    fail("an item that is not read here");
}

}  // namespace

FastInfosetDecoder::FastInfosetDecoder(VocabularyLookup vocabularies) : vocabularies_(std::move(vocabularies)) {}

bool looksLikeFastInfoset(const uint8_t* data, size_t size)
{
    size_t at = 0;
    if (size >= 5 && std::memcmp(data, "<?xml", 5) == 0) {
        const void* end = std::memchr(data, '>', size);
        if (end == nullptr)
            return false;
        at = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
    }
    return size - at >= 4 && data[at] == 0xE0 && data[at + 1] == 0 && data[at + 2] == 0 && data[at + 3] == 1;
}

bool FastInfosetDecoder::decode(const uint8_t* data, size_t size, FiHandler& handler, std::string& error)
{
    externalVocabulary_.clear();
    if (data == nullptr || !looksLikeFastInfoset(data, size)) {
        error = "not a Fast Infoset document";
        return false;
    }
    size_t start = 0;
    if (data[0] == '<')
        start = static_cast<size_t>(static_cast<const uint8_t*>(std::memchr(data, '>', size)) - data) + 1;
    Bits bits(data + start + 4, size - start - 4);
    Tables tables;
    tables.maxEntries = size + 4096;
    try {
        if (bits.read(1) != 0)
            fail("a bad document header");
        const uint32_t present = bits.read(7);
        if ((present & 0x40) != 0) {
            const uint32_t count = sequenceLength(bits);
            for (uint32_t i = 0; i < count; ++i) {
                bits.read(1);
                octetStringFromSecondBit(bits);
                bits.read(1);
                octetStringFromSecondBit(bits);
            }
        }
        if ((present & 0x20) != 0) {
            bits.read(3);
            const uint32_t parts = bits.read(13);
            if ((parts & 0x1000) != 0) {
                bits.read(1);
                externalVocabulary_ = octetStringFromSecondBit(bits);
                const FiVocabulary* vocabulary = vocabularies_ ? vocabularies_(externalVocabulary_) : nullptr;
                if (vocabulary == nullptr)
                    fail("an unknown external vocabulary");
                tables.maxEntries += vocabulary->elementNames.size() + vocabulary->attributeNames.size() +
                                     vocabulary->attributeValues.size() + vocabulary->encodingAlgorithms.size();
                for (const std::string& name : vocabulary->elementNames)
                    tables.add(tables.elementNames, FiName{0, {}, {}, name});
                for (const std::string& name : vocabulary->attributeNames)
                    tables.add(tables.attributeNames, FiName{0, {}, {}, name});
                for (const std::string& value : vocabulary->attributeValues)
                    tables.add(tables.attributeValues, FiValue{FiValue::Kind::kText, 0, value});
                for (const std::string& uri : vocabulary->encodingAlgorithms)
                    tables.add(tables.algorithms, uri);
            }
            std::vector<std::string_view>* stringTables[] = {&tables.alphabets,  &tables.algorithms,   &tables.prefixes,
                                                       &tables.namespaceNames, &tables.localNames, &tables.otherNcNames,
                                                       &tables.otherUris};
            for (int32_t k = 0; k < 7; ++k) {
                if ((parts & (0x800u >> k)) != 0)
                    readStringList(bits, tables, *stringTables[k]);
            }
            std::vector<FiValue>* valueTables[] = {&tables.attributeValues, &tables.chunks, &tables.otherStrings};
            for (int32_t k = 0; k < 3; ++k) {
                if ((parts & (0x10u >> k)) != 0)
                    readValueList(bits, tables, *valueTables[k]);
            }
            if ((parts & 0x3) != 0)
                fail("name surrogates are not read here");
        }
        if ((present & 0x18) != 0)
            fail("notations and unparsed entities are not read here");
        if ((present & 0x4) != 0) {
            bits.read(1);
            octetStringFromSecondBit(bits);
        }
        if ((present & 0x2) != 0)
            bits.read(8);
        if ((present & 0x1) != 0)
            valueFromFirstBit(bits, tables, tables.otherStrings);

        // The open elements; items start on an octet, and a terminator closes the innermost.
        std::vector<FiName> open;
        std::vector<FiAttribute> attributes;
        int32_t pendingTerminators = 0;
        bool documentEnded = false;
        const auto closeOne = [&] {
            if (open.empty()) {
                documentEnded = true;
                return;
            }
            if (!handler.endElement(open.back()))
                fail("the handler stopped");
            open.pop_back();
        };
        while (!documentEnded) {
            if (pendingTerminators > 0) {
                --pendingTerminators;
                closeOne();
                continue;
            }
            const uint32_t head = bits.peek(8);
            if ((head & 0x80) == 0) {
                bits.read(1);
                const bool hasAttributes = bits.read(1) != 0;
                if (bits.peek(6) == 0x38)
                    fail("namespace attributes are not read here");
                FiName name = elementName(bits, tables);
                attributes.clear();
                bool empty = false;
                if (hasAttributes) {
                    for (;;) {
                        if (bits.peek(4) == 0xF) {
                            bits.read(4);
                            // A second terminator in the same octet ends the element too.
                            empty = bits.read(4) == 0xF;
                            break;
                        }
                        if (bits.read(1) != 0)
                            fail("a bad attribute");
                        FiAttribute attribute;
                        attribute.name = attributeName(bits, tables);
                        attribute.value = valueFromFirstBit(bits, tables, tables.attributeValues);
                        attributes.push_back(std::move(attribute));
                    }
                }
                if (open.size() >= static_cast<size_t>(maxDepth))
                    fail("elements nested too deep");
                if (!handler.startElement(name, attributes))
                    fail("the handler stopped");
                tables.converted.resize(tables.convertedKept);
                open.push_back(std::move(name));
                if (empty)
                    closeOne();
            } else if ((head & 0xC0) == 0x80) {
                bits.read(2);
                FiValue value;
                if (bits.read(1) == 0) {
                    const bool addToTable = bits.read(1) != 0;
                    value = stringFromFifthBit(bits, tables);
                    if (addToTable)
                        keep(tables, value, tables.chunks);
                } else {
                    value = entryAt(tables.chunks, integerFromFourthBit(bits));
                }
                if (open.empty())
                    fail("characters outside the document element");
                if (!handler.characters(value))
                    fail("the handler stopped");
                tables.converted.resize(tables.convertedKept);
            } else if ((head & 0xF0) == 0xF0) {
                bits.read(4);
                pendingTerminators = bits.read(4) == 0xF ? 1 : 0;
                closeOne();
            } else {
                bits.read(8);
                skipItem(bits, tables, head);
            }
        }
        if (!open.empty() || pendingTerminators > 0)
            fail("elements left open");
        return true;
    } catch (const DecodeError& e) {
        error = std::string(e.what()) + " at byte " + std::to_string(size - bits.remaining());
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    return false;
}

}  // namespace xiot
