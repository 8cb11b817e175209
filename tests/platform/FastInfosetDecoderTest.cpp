#include "platform/xiot/FastInfosetDecoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/Corpus.h"

namespace {

using xiot::FastInfosetDecoder;
using xiot::FiAttribute;
using xiot::FiName;
using xiot::FiValue;
using xiot::FiVocabulary;

// Counts what the decoder hands over and checks that every end matches its start.
class CountingHandler : public xiot::FiHandler {
public:
    bool startElement(const FiName& name, const std::vector<FiAttribute>& attributes) override
    {
        names.emplace_back(name.localName);
        open.emplace_back(name.localName);
        ++elements;
        this->attributes += static_cast<int32_t>(attributes.size());
        for (const FiAttribute& attribute : attributes) {
            if (attribute.value.kind == FiValue::Kind::kAlgorithm)
                ++encoded;
        }
        deepest = std::max(deepest, static_cast<int32_t>(open.size()));
        return true;
    }
    bool endElement(const FiName& name) override
    {
        EXPECT_FALSE(open.empty());
        if (!open.empty()) {
            EXPECT_EQ(open.back(), name.localName);
            open.pop_back();
        }
        return true;
    }
    bool characters(const FiValue& value) override
    {
        text += value.bytes;
        return true;
    }

    std::vector<std::string> names;
    std::vector<std::string> open;
    std::string text;
    int32_t elements = 0;
    int32_t attributes = 0;
    int32_t encoded = 0;
    int32_t deepest = 0;
};

// A vocabulary of made-up names, enough for the documents read here.
const FiVocabulary* madeUpVocabulary(std::string_view)
{
    static const FiVocabulary vocabulary = [] {
        FiVocabulary v;
        for (int32_t i = 1; i <= 400; ++i) {
            v.elementNames.push_back("e" + std::to_string(i));
            v.attributeNames.push_back("a" + std::to_string(i));
        }
        return v;
    }();
    return &vocabulary;
}

std::vector<uint8_t> bytesOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool decode(const std::vector<uint8_t>& bytes, CountingHandler& handler, std::string& error)
{
    FastInfosetDecoder decoder(&madeUpVocabulary);
    return decoder.decode(bytes.data(), bytes.size(), handler, error);
}

TEST(FastInfosetDecoderTest, CorpusDocumentsDecodeWhole)
{
    REQUIRE_CORPUS();
    for (const char* file : {"xj3d/parsetest/performance/elevationgrid.x3db",
                             "xj3d/parsetest/filter/TriangulationFilter/ElevationGrid_Large.x3db"}) {
        const std::vector<uint8_t> bytes = bytesOf(testsupport::corpusFolder() / file);
        ASSERT_FALSE(bytes.empty()) << file;
        CountingHandler handler;
        std::string error;
        EXPECT_TRUE(decode(bytes, handler, error)) << file << ": " << error;
        EXPECT_TRUE(handler.open.empty()) << file;
        EXPECT_GT(handler.elements, 3) << file;
        EXPECT_GT(handler.encoded, 0) << file;

        // Cut short anywhere, the document fails without handing over more than it holds.
        for (const size_t cut : {size_t{5}, bytes.size() / 2, bytes.size() - 1}) {
            CountingHandler partial;
            std::string cutError;
            EXPECT_FALSE(decode(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), partial, cutError))
                << file << " cut at " << cut;
            EXPECT_FALSE(cutError.empty());
        }
    }
}

// Literal names ("a", no prefix or namespace), indexes and terminators, and what breaks a document.
TEST(FastInfosetDecoderTest, SmallDocuments)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"no header", {0x3C, 0x61, 0x2F, 0x3E}, false},
        {"an empty document element", {0xE0, 0x00, 0x00, 0x01, 0x00, 0x3C, 0x00, 'a', 0xF0, 0xF0}, true},
        {"two terminators in one octet", {0xE0, 0x00, 0x00, 0x01, 0x00, 0x3C, 0x00, 'a', 0xFF}, true},
        {"an element index past the table", {0xE0, 0x00, 0x00, 0x01, 0x00, 0x01, 0xF0, 0xF0}, false},
        {"a literal name past the end", {0xE0, 0x00, 0x00, 0x01, 0x00, 0x3C, 0x10, 'a'}, false},
        {"a document element never closed", {0xE0, 0x00, 0x00, 0x01, 0x00, 0x3C, 0x00, 'a'}, false},
        {"an unknown external vocabulary",
         {0xE0, 0x00, 0x00, 0x01, 0x20, 0x10, 0x00, 0x00, 'u', 0x3C, 0x00, 'a', 0xFF},
         false},
    };
    for (const auto& c : cases) {
        CountingHandler handler;
        std::string error;
        FastInfosetDecoder decoder([](std::string_view uri) -> const FiVocabulary* {
            return uri == "known" ? madeUpVocabulary(uri) : nullptr;
        });
        EXPECT_EQ(decoder.decode(c.bytes.data(), c.bytes.size(), handler, error), c.ok) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(handler.names, std::vector<std::string>{"a"}) << c.what;
        }
    }
}

}  // namespace
