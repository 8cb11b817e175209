// Bytes through the Fast Infoset decoder with a vocabulary of made-up names for any external URI; every start
// it hands over is matched by an end, and nothing nests deeper than its limit.
#include "FuzzSupport.h"

#include "platform/xiot/FastInfosetDecoder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

class BalanceCheck : public xiot::FiHandler {
public:
    bool startElement(const xiot::FiName&, const std::vector<xiot::FiAttribute>&) override
    {
        ++depth;
        fuzzsupport::check(depth <= 64, "an element past the nesting limit");
        return true;
    }
    bool endElement(const xiot::FiName&) override
    {
        fuzzsupport::check(depth > 0, "an end without its start");
        --depth;
        return true;
    }
    int32_t depth = 0;
};

}  // namespace

int fuzzFastInfosetDocuments(const uint8_t* data, size_t size)
{
    static const xiot::FiVocabulary vocabulary = [] {
        xiot::FiVocabulary v;
        for (int32_t i = 1; i <= 300; ++i) {
            v.elementNames.push_back("e" + std::to_string(i));
            v.attributeNames.push_back("a" + std::to_string(i));
        }
        return v;
    }();
    xiot::FastInfosetDecoder decoder([](std::string_view) { return &vocabulary; });
    decoder.maxDepth = 64;
    BalanceCheck handler;
    std::string error;
    const bool ok = decoder.decode(data, size, handler, error);
    fuzzsupport::check(!ok || handler.depth == 0, "a document read whole with elements left open");
    return 0;
}
