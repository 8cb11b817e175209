/*
 * Passes elements, attributes and text on to one Fast Infoset encoder, whose bytes finish hands
 * over. Number lists are first turned into octets paired with the index of their X3D algorithm. A
 * list encoded ahead by the static functions and one given as plain values both end in setEncoded,
 * so they are written the same way.
 */
#include "platform/xiot/X3DWriterFI.h"

#include <utility>

#include "platform/xiot/X3DArrayCodec.h"
#include "platform/xiot/X3DTypes.h"

namespace xiot {

// The encoder starts from the X3D tables and is given the same URI, since a reader needs those
// very tables to turn an index back into its name.
X3DWriterFI::X3DWriterFI() : encoder_(X3DTypes::vocabulary(X3DTypes::kVocabularyUri), X3DTypes::kVocabularyUri) {}

void X3DWriterFI::startElement(std::string_view name)
{
    encoder_.startElement(name);
}

void X3DWriterFI::setText(std::string_view attribute, std::string_view text)
{
    encoder_.attribute(attribute, text);
}

void X3DWriterFI::setMFFloat(std::string_view attribute, const float* values, size_t count)
{
    setEncoded(attribute, encodeFloats(values, count));
}

void X3DWriterFI::setMFInt32(std::string_view attribute, const int32_t* values, size_t count, int32_t tuple)
{
    setEncoded(attribute, encodeInts(values, count, tuple));
}

X3DWriterFI::Encoded X3DWriterFI::encodeFloats(const float* values, size_t count)
{
    return {X3DTypes::algorithmIndex(X3DAlgorithm::kQuantizedZlibFloatArray), encodeQuantizedZlibFloats(values, count)};
}

X3DWriterFI::Encoded X3DWriterFI::encodeInts(const int32_t* values, size_t count, int32_t tuple)
{
    return {X3DTypes::algorithmIndex(X3DAlgorithm::kDeltaZlibIntArray), encodeDeltaZlibInts(values, count, tuple)};
}

void X3DWriterFI::setEncoded(std::string_view attribute, Encoded encoded)
{
    // The pair came in by value, so its octets can be given up here without the caller losing any.
    encoder_.encodedAttribute(attribute, encoded.algorithm, std::move(encoded.octets));
}

void X3DWriterFI::characters(std::string_view text, bool cdata)
{
    encoder_.characters(text, cdata);
}

void X3DWriterFI::endElement()
{
    encoder_.endElement();
}

std::string X3DWriterFI::finish()
{
    return encoder_.finish();
}

}  // namespace xiot
