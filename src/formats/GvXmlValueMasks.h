#pragma once

// The long plain attribute values of an X3D XML document, masked before expat reads it. Given spaces, tabs
// and line breaks in a value, expat normalises it token by token; with its white space masked, expat copies
// the value as one run, and the value is normalised in the document's text when its element is reported.
// Error positions are given back in the document as it was read.

#include <cstddef>
#include <cstdint>
#include <vector>

// A masked value (offsets into the document).
struct GvXmlMaskedValue {
    uint32_t tag = 0;        // the element's '<'
    uint32_t begin = 0;      // the value, without its quotes
    uint32_t end = 0;
    uint32_t lines = 0;      // line breaks in the value (CR LF counts once)
    uint32_t lineStart = 0;  // where the value's last line begins, when it has breaks
};

class GvXmlValueMasks {
public:
    // Masks the values in the text, which is changed in place and must outlive the masks.
    void mask(char* text, size_t size);
    // The attribute pairs of the element whose '<' is at tag, its masked values normalised in their place;
    // the pairs as given when it has none. Elements come in document order.
    const char** unmask(uint64_t tag, const char** pairs);
    // Expat's line (from 1) and column of the offset, in the masked text, made those of the text as read.
    void correctPosition(uint64_t offset, int& line, int& column) const;

private:
    char* text_ = nullptr;
    std::vector<GvXmlMaskedValue> values_;
    size_t next_ = 0;
    std::vector<const char*> pairs_;
};
