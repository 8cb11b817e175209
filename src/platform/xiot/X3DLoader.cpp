#include "platform/xiot/X3DLoader.h"

#include <algorithm>
#include <charconv>

namespace xiot {

namespace {

class ElementRelay final : public FiHandler {
public:
    ElementRelay(X3DNodeHandler& handler, const FastInfosetDecoder& decoder) : handler_(handler), decoder_(decoder) {}

    bool startElement(const FiName& name, const std::vector<FiAttribute>& attributes) override
    {
        return handler_.startAnyElement(name.localName,
                                        X3DAttributes(attributes, decoder_.externalVocabulary(), &inflater_));
    }
    bool endElement(const FiName& name) override { return handler_.endAnyElement(name.localName); }
    bool characters(const FiValue& value) override
    {
        // Text, or a CDATA section in the built-in algorithm "cdata"; the octets of other algorithms are no
        // character content of X3D.
        constexpr int32_t kCdataAlgorithm = 10;
        if (value.kind == FiValue::Kind::kText)
            return handler_.characterData(value.bytes, false);
        return value.algorithm != kCdataAlgorithm || handler_.characterData(value.bytes, true);
    }

private:
    X3DNodeHandler& handler_;
    const FastInfosetDecoder& decoder_;
    ArrayInflater inflater_;
};

// Each number in its shortest text that reads back as the same number.
template <class T>
void appendNumbers(std::string& text, const std::vector<T>& values)
{
    char buffer[32];
    text.reserve(values.size() * 8);
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += ' ';
        text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, values[i]).ptr);
    }
}

}  // namespace

X3DAttributes::X3DAttributes(const std::vector<FiAttribute>& attributes, std::string_view vocabularyUri,
                             ArrayInflater* inflater)
    : attributes_(attributes), vocabularyUri_(vocabularyUri), inflater_(inflater)
{
}

int32_t X3DAttributes::getAttributeIndex(int32_t id) const
{
    const std::string_view name = X3DTypes::getAttributeByID(id);
    if (name.empty())
        return -1;
    for (size_t i = 0; i < attributes_.size(); ++i) {
        if (attributes_[i].name.localName == name && attributes_[i].name.prefix.empty())
            return static_cast<int32_t>(i);
    }
    return -1;
}

ArrayDecodeResult X3DAttributes::getFloats(int32_t i, size_t maxValues, std::vector<float>& out) const
{
    const FiValue& value = attributes_[i].value;
    out.clear();
    if (value.kind != FiValue::Kind::kAlgorithm)
        return ArrayDecodeResult::kBroken;
    switch (X3DTypes::algorithm(vocabularyUri_, value.algorithm)) {
    case X3DAlgorithm::kQuantizedZlibFloatArray:
        return decodeQuantizedZlibFloats(value.bytes, maxValues, out, inflater_);
    case X3DAlgorithm::kDeltaZlibIntArray:
    case X3DAlgorithm::kNone:
        break;
    }
    if (value.algorithm == 7)
        return decodeFastInfosetFloats(value.algorithm, value.bytes, maxValues, out);
    std::vector<int32_t> ints;
    const ArrayDecodeResult result = getInts(i, maxValues, ints);
    out.assign(ints.begin(), ints.end());
    return result;
}

ArrayDecodeResult X3DAttributes::getInts(int32_t i, size_t maxValues, std::vector<int32_t>& out) const
{
    const FiValue& value = attributes_[i].value;
    out.clear();
    if (value.kind != FiValue::Kind::kAlgorithm)
        return ArrayDecodeResult::kBroken;
    switch (X3DTypes::algorithm(vocabularyUri_, value.algorithm)) {
    case X3DAlgorithm::kDeltaZlibIntArray:
        return decodeDeltaZlibInts(value.bytes, maxValues, out);
    case X3DAlgorithm::kQuantizedZlibFloatArray: {
        std::vector<float> floats;
        const ArrayDecodeResult result = decodeQuantizedZlibFloats(value.bytes, maxValues, floats, inflater_);
        out.assign(floats.begin(), floats.end());
        return result;
    }
    case X3DAlgorithm::kNone:
        break;
    }
    if (value.algorithm == 7) {
        std::vector<float> floats;
        const ArrayDecodeResult result = decodeFastInfosetFloats(value.algorithm, value.bytes, maxValues, floats);
        out.assign(floats.begin(), floats.end());
        return result;
    }
    return decodeFastInfosetInts(value.algorithm, value.bytes, maxValues, out);
}

ArrayDecodeResult X3DAttributes::getInts(int32_t i, size_t maxValues, IntStorage& storage, size_t& count) const
{
    const FiValue& value = attributes_[i].value;
    count = 0;
    if (value.kind == FiValue::Kind::kAlgorithm &&
        X3DTypes::algorithm(vocabularyUri_, value.algorithm) == X3DAlgorithm::kDeltaZlibIntArray)
        return decodeDeltaZlibInts(value.bytes, maxValues, storage, count);
    std::vector<int32_t> ints;
    const ArrayDecodeResult result = getInts(i, maxValues, ints);
    if (result != ArrayDecodeResult::kOk)
        return result;
    int32_t* out = ints.empty() ? nullptr : storage.reserve(ints.size());
    if (out == nullptr && !ints.empty())
        return ArrayDecodeResult::kBroken;
    std::copy(ints.begin(), ints.end(), out);
    count = ints.size();
    return ArrayDecodeResult::kOk;
}

ArrayDecodeResult X3DAttributes::floatCount(int32_t i, size_t maxValues, size_t& count) const
{
    const FiValue& value = attributes_[i].value;
    count = 0;
    if (value.kind != FiValue::Kind::kAlgorithm)
        return ArrayDecodeResult::kBroken;
    if (X3DTypes::algorithm(vocabularyUri_, value.algorithm) == X3DAlgorithm::kQuantizedZlibFloatArray)
        return quantizedZlibFloatCount(value.bytes, maxValues, count);
    if (value.algorithm != 7 || value.bytes.size() % 4 != 0)
        return ArrayDecodeResult::kBroken;
    if (value.bytes.size() / 4 > maxValues)
        return ArrayDecodeResult::kTooLarge;
    count = value.bytes.size() / 4;
    return ArrayDecodeResult::kOk;
}

ArrayDecodeResult X3DAttributes::getFloats(int32_t i, float* out) const
{
    const FiValue& value = attributes_[i].value;
    if (value.kind != FiValue::Kind::kAlgorithm)
        return ArrayDecodeResult::kBroken;
    if (X3DTypes::algorithm(vocabularyUri_, value.algorithm) == X3DAlgorithm::kQuantizedZlibFloatArray)
        return decodeQuantizedZlibFloats(value.bytes, out, inflater_);
    return decodeFastInfosetFloats(value.algorithm, value.bytes, out);
}

std::string X3DAttributes::getAttributeValue(int32_t i, size_t maxValues) const
{
    if (!isEncoded(i))
        return std::string(attributes_[i].value.bytes);
    std::string text;
    const int32_t algorithm = attributes_[i].value.algorithm;
    const X3DAlgorithm x3d = X3DTypes::algorithm(vocabularyUri_, algorithm);
    if (x3d == X3DAlgorithm::kDeltaZlibIntArray || (x3d == X3DAlgorithm::kNone && algorithm != 7)) {
        std::vector<int32_t> ints;
        if (getInts(i, maxValues, ints) == ArrayDecodeResult::kOk) {
            if (algorithm == 6 && x3d == X3DAlgorithm::kNone) {
                for (size_t k = 0; k < ints.size(); ++k)
                    text += k > 0 ? (ints[k] != 0 ? " true" : " false") : (ints[k] != 0 ? "true" : "false");
            } else {
                appendNumbers(text, ints);
            }
        }
        return text;
    }
    std::vector<float> floats;
    if (getFloats(i, maxValues, floats) == ArrayDecodeResult::kOk)
        appendNumbers(text, floats);
    return text;
}

bool X3DLoader::load(const uint8_t* data, size_t size, std::string& error)
{
    if (handler_ == nullptr) {
        error = "no node handler";
        return false;
    }
    FastInfosetDecoder decoder([](std::string_view uri) { return X3DTypes::vocabulary(uri); });
    decoder.maxDepth = maxDepth;
    ElementRelay relay(*handler_, decoder);
    handler_->startX3DDocument();
    const bool ok = decoder.decode(data, size, relay, error);
    if (ok)
        handler_->endX3DDocument();
    return ok;
}

}  // namespace xiot
