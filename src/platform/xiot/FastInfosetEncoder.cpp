#include "platform/xiot/FastInfosetEncoder.h"

#include <algorithm>

namespace xiot {

FastInfosetEncoder::FastInfosetEncoder(const FiVocabulary* vocabulary, std::string_view vocabularyUri)
{
    out_ = std::string("\xE0\x00\x00\x01", 4);
    const bool external = vocabulary != nullptr && !vocabularyUri.empty();
    // No additional data; an initial vocabulary when there is an external one; nothing else.
    putBits(external ? 0x20 : 0x00, 8);
    if (!external)
        return;
    putBits(0, 3);
    putBits(0x1000, 13);
    putBits(0, 1);
    writeOctetStringFromSecondBit(vocabularyUri);
    for (const std::string& name : vocabulary->elementNames)
        elementNames_.try_emplace(name, ++elementCount_);
    for (const std::string& name : vocabulary->attributeNames)
        attributeNames_.try_emplace(name, ++attributeCount_);
}

void FastInfosetEncoder::putBits(uint32_t value, int32_t count)
{
    // Up to an octet's worth at a time.
    while (count > 0) {
        const int32_t take = std::min(count, 8 - bitCount_);
        count -= take;
        bitBuffer_ = bitBuffer_ << take | ((value >> count) & ((1u << take) - 1));
        bitCount_ += take;
        if (bitCount_ == 8) {
            out_ += static_cast<char>(bitBuffer_);
            bitBuffer_ = 0;
            bitCount_ = 0;
        }
    }
}

void FastInfosetEncoder::align()
{
    if (bitCount_ != 0)
        putBits(0, 8 - bitCount_);
}

void FastInfosetEncoder::writeIntegerFromBit(uint32_t value, int32_t smallBits)
{
    const uint32_t second = (1u << smallBits) + 1;
    const uint32_t third = second + (1u << (smallBits + 7));
    if (value < second) {
        putBits(0, 1);
        putBits(value - 1, smallBits);
    } else if (value < third) {
        putBits(0x2, 2);
        putBits(value - second, smallBits + 7);
    } else {
        putBits(0x6, 3);
        putBits(value - third, smallBits + 14);
    }
}

void FastInfosetEncoder::writeIntegerFromThirdBit(uint32_t value)
{
    if (value <= 32) {
        putBits(0, 1);
        putBits(value - 1, 5);
    } else if (value <= 2080) {
        putBits(0x4, 3);
        putBits(value - 33, 11);
    } else if (value <= 526368) {
        putBits(0x5, 3);
        putBits(value - 2081, 19);
    } else {
        putBits(0x6, 3);
        putBits(0, 7);
        putBits(value - 526369, 20);
    }
}

void FastInfosetEncoder::writeLength(uint64_t length, int32_t smallBits, int32_t padding)
{
    const uint64_t small = uint64_t{1} << smallBits;
    if (length <= small) {
        putBits(0, 1);
        putBits(static_cast<uint32_t>(length - 1), smallBits);
    } else if (length <= small + 256) {
        putBits(0x2, 2);
        putBits(0, padding);
        putBits(static_cast<uint32_t>(length - small - 1), 8);
    } else {
        putBits(0x3, 2);
        putBits(0, padding);
        putBits(static_cast<uint32_t>(length - small - 257), 32);
    }
}

void FastInfosetEncoder::writeOctetStringFromSecondBit(std::string_view octets)
{
    writeLength(octets.size(), 6, 6);
    out_.append(octets);
}

void FastInfosetEncoder::writeName(std::string_view name, NameTable& table, bool element)
{
    const auto found = table.find(name);
    if (found != table.end()) {
        if (element)
            writeIntegerFromThirdBit(found->second);
        else
            writeIntegerFromBit(found->second, 6);
        return;
    }
    // A literal name without prefix or namespace, numbered next in its table.
    if (element)
        putBits(0x3C, 6);
    else
        putBits(0x78, 7);
    putBits(0, 1);
    writeOctetStringFromSecondBit(name);
    table.emplace(std::string(name), element ? ++elementCount_ : ++attributeCount_);
}

void FastInfosetEncoder::flushStart(bool hasChildren)
{
    pending_ = false;
    const bool hasAttributes = !pendingAttributes_.empty();
    putBits(0, 1);
    putBits(hasAttributes ? 1 : 0, 1);
    writeName(pendingName_, elementNames_, true);
    for (const PendingAttribute& attribute : pendingAttributes_) {
        putBits(0, 1);
        writeName(attribute.name, attributeNames_, false);
        if (attribute.octets.empty()) {
            // The empty string.
            putBits(0xFF, 8);
            continue;
        }
        // A literal value, not added to the table.
        putBits(0, 2);
        if (attribute.algorithm > 0) {
            putBits(0x3, 2);
            putBits(static_cast<uint32_t>(attribute.algorithm - 1), 8);
        } else {
            putBits(0, 2);
        }
        writeLength(attribute.octets.size(), 3, 2);
        out_.append(attribute.octets);
    }
    pendingAttributes_.clear();
    if (hasAttributes) {
        putBits(0xF, 4);
        putBits(hasChildren ? 0x0 : 0xF, 4);
    } else if (!hasChildren) {
        putBits(0xF0, 8);
    }
}

void FastInfosetEncoder::startElement(std::string_view name)
{
    if (pending_)
        flushStart(true);
    pending_ = true;
    pendingName_ = name;
    ++open_;
}

void FastInfosetEncoder::attribute(std::string_view name, std::string_view text)
{
    if (pending_)
        pendingAttributes_.push_back({std::string(name), 0, std::string(text)});
}

void FastInfosetEncoder::encodedAttribute(std::string_view name, int32_t algorithm, std::string octets)
{
    if (pending_ && algorithm >= 1 && algorithm <= 256)
        pendingAttributes_.push_back({std::string(name), algorithm, std::move(octets)});
}

void FastInfosetEncoder::characters(std::string_view text, bool cdata)
{
    if (open_ == 0 || text.empty())
        return;
    if (pending_)
        flushStart(true);
    // A literal chunk, not added to the table: UTF-8, or the octets of the algorithm "cdata" (10).
    constexpr uint32_t kCdataAlgorithm = 10;
    putBits(0x8, 4);
    putBits(cdata ? 0x3 : 0x0, 2);
    if (cdata)
        putBits(kCdataAlgorithm - 1, 8);
    writeLength(text.size(), 1, 0);
    out_.append(text);
}

void FastInfosetEncoder::endElement()
{
    if (open_ == 0)
        return;
    if (pending_)
        flushStart(false);
    else
        putBits(0xF0, 8);
    --open_;
}

std::string FastInfosetEncoder::finish()
{
    if (!finished_) {
        while (open_ > 0)
            endElement();
        putBits(0xF0, 8);
        align();
        finished_ = true;
    }
    return out_;
}

}  // namespace xiot
