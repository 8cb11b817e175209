#pragma once

// Writes binary X3D: elements and attributes named as in the X3D XML encoding, written by their vocabulary
// index where the vocabulary has them, number lists through the X3D algorithms (floats quantized-zlib at
// full precision, integers delta-zlib) and other values as text.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/xiot/FastInfosetEncoder.h"

namespace xiot {

class X3DWriterFI {
public:
    X3DWriterFI();

    void startElement(std::string_view name);
    void setText(std::string_view attribute, std::string_view text);
    void setMFFloat(std::string_view attribute, const float* values, size_t count);
    // tuple: the values per record (3 for a triangle list), for the differences to the record before.
    void setMFInt32(std::string_view attribute, const int32_t* values, size_t count, int32_t tuple = 1);
    // A number list encoded ahead, for an element whose attributes are not all known yet.
    struct Encoded {
        int32_t algorithm = 0;
        std::string octets;
    };
    static Encoded encodeFloats(const float* values, size_t count);
    static Encoded encodeInts(const int32_t* values, size_t count, int32_t tuple = 1);
    void setEncoded(std::string_view attribute, Encoded encoded);
    // Character content of the element last started (a Script's source); cdata for a CDATA section's.
    void characters(std::string_view text, bool cdata = false);
    void endElement();
    // Ends the document, closing what is open, and hands over its bytes.
    std::string finish();

private:
    FastInfosetEncoder encoder_;
};

}  // namespace xiot
