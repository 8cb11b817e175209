#include "platform/xiot/FastInfosetEncoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using xiot::FastInfosetDecoder;
using xiot::FastInfosetEncoder;
using xiot::FiAttribute;
using xiot::FiName;
using xiot::FiValue;
using xiot::FiVocabulary;

// The document as text again: "<name a=value #algorithm:size ...>" for starts, "</name>" for ends, text as is.
class Transcript : public xiot::FiHandler {
public:
    bool startElement(const FiName& name, const std::vector<FiAttribute>& attributes) override
    {
        text += "<" + std::string(name.localName);
        for (const FiAttribute& attribute : attributes) {
            text += " " + std::string(attribute.name.localName) + "=";
            if (attribute.value.kind == FiValue::Kind::kAlgorithm)
                text += "#" + std::to_string(attribute.value.algorithm) + ":" + std::string(attribute.value.bytes);
            else
                text += attribute.value.bytes;
        }
        text += ">";
        return true;
    }
    bool endElement(const FiName& name) override
    {
        text += "</" + std::string(name.localName) + ">";
        return true;
    }
    bool characters(const FiValue& value) override
    {
        text += value.bytes;
        return true;
    }
    std::string text;
};

// Enough names to reach every index form: elements past 2080, attributes past 8256.
const FiVocabulary& bigVocabulary()
{
    static const FiVocabulary vocabulary = [] {
        FiVocabulary v;
        for (int32_t i = 1; i <= 3000; ++i)
            v.elementNames.push_back("e" + std::to_string(i));
        for (int32_t i = 1; i <= 9000; ++i)
            v.attributeNames.push_back("a" + std::to_string(i));
        return v;
    }();
    return vocabulary;
}

std::string decoded(const std::string& bytes, std::string* error = nullptr)
{
    FastInfosetDecoder decoder([](std::string_view uri) -> const FiVocabulary* {
        return uri == "urn:test" ? &bigVocabulary() : nullptr;
    });
    Transcript transcript;
    std::string problem;
    const bool ok = decoder.decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), transcript, problem);
    if (error != nullptr)
        *error = problem;
    return ok ? transcript.text : "failed: " + problem;
}

TEST(FastInfosetEncoderTest, DocumentsReadBackAsWritten)
{
    // Index forms at each range edge, literal names (then by index), value and chunk lengths at each edge.
    FastInfosetEncoder encoder(&bigVocabulary(), "urn:test");
    std::string expected;
    const auto start = [&](const std::string& name) {
        encoder.startElement(name);
        expected += "<" + name;
    };
    const auto attribute = [&](const std::string& name, const std::string& value) {
        encoder.attribute(name, value);
        expected += " " + name + "=" + value;
    };
    start("e1");
    attribute("a1", "x");
    expected += ">";
    for (const char* name : {"e32", "e33", "e2080", "e2081", "e3000", "mine", "mine"}) {
        start(name);
        for (const char* attributeName : {"a64", "a65", "a8256", "a8257", "a9000", "own", "own"})
            attribute(attributeName, std::string(name) + attributeName);
        expected += "></" + std::string(name) + ">";
        encoder.endElement();
    }
    start("e5");
    expected += ">";
    for (const size_t length : {size_t{1}, size_t{2}, size_t{3}, size_t{258}, size_t{259}, size_t{70000}}) {
        const std::string text(length, 'c');
        encoder.characters(text);
        expected += text;
    }
    encoder.endElement();
    expected += "</e5>";
    start("e6");
    for (const size_t length : {size_t{8}, size_t{9}, size_t{264}, size_t{265}, size_t{70000}})
        attribute("a2", std::string(length, 'v'));
    encoder.encodedAttribute("a3", 35, std::string("\x00\x01\x02", 3));
    expected += " a3=#35:" + std::string("\x00\x01\x02", 3);
    attribute("a4", "");
    expected += ">";
    start("e7");
    expected += "></e7></e6>";
    const std::string bytes = encoder.finish();
    expected += "</e1>";
    EXPECT_EQ(decoded(bytes), expected);
    EXPECT_EQ(encoder.depth(), 0u);
}

TEST(FastInfosetEncoderTest, WithoutAVocabularyEveryNameIsLiteralOnce)
{
    FastInfosetEncoder encoder;
    encoder.startElement("X3D");
    encoder.attribute("version", "3.3");
    encoder.startElement("Scene");
    encoder.startElement("Scene");
    const std::string bytes = encoder.finish();
    EXPECT_EQ(decoded(bytes), "<X3D version=3.3><Scene><Scene></Scene></Scene></X3D>");
    // Cut anywhere, the document fails.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::string error;
        decoded(bytes.substr(0, cut), &error);
        EXPECT_FALSE(error.empty()) << cut;
    }
}

}  // namespace
