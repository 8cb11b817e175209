#pragma once
// Helpers shared by the field tests: parsers over test input, output streams and temporary files whose
// text can be read back, a counting connection and a decimal-comma locale.

#include "base/GString.h"
#include "core/EngineClasses.h"
#include "io/GMemoryStreams.h"
#include "io/GReporter.h"
#include "support/RecordingReporter.h"
#include "support/TempFolder.h"
#include "vrml/AStream.h"
#include "vrml/GvByteReader.h"
#include "vrml/GvConnection.h"
#include "vrml/GTraversal.h"
#include "vrml/GvNodeFactory.h"
#include "vrml/GvProto.h"
#include "vrml/GvTextParser.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

namespace fieldtest {

// Creates the engine's node factories once; answers true so that it can run in a member initializer.
inline bool factoriesReady()
{
    if (defaultNodeFactory.load() == nullptr)
        createEngineFactories(engineClassTables());
    return true;
}

// The text as a gzip file holds it.
inline std::string gzipped(const std::string& text)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

using testsupport::Level;
using testsupport::RecordingReporter;

// A parser over bytes through a byte reader, as a file is read; the header line is part of the bytes.
class ByteInput {
public:
    explicit ByteInput(const std::string& body)
        : bytes_("#VRML V2.0 utf8\n" + body), stream_(bytes_.data(), static_cast<uint32_t>(bytes_.size())),
          reader_(&stream_)
    {
        parser.setInputReader(&reader_);
        parser.reporter = &log;
        parser.sourceName = L"test.wrl";
    }

    RecordingReporter log;
    GvTextParser parser;

private:
    std::string bytes_;
    GStreamOnByteArray stream_;
    GvByteReader reader_;
};

// Runs writes through a real output stream in the given syntax and hands back the UTF-8 file text.
class StreamOutput {
public:
    explicit StreamOutput(int32_t syntax) : stream_(std::make_unique<AStream>(path_.wstring().c_str(), "w"))
    {
        stream_->syntax = syntax;
    }

    AStream& stream() { return *stream_; }

    std::string text()
    {
        stream_.reset();
        std::ifstream file(path_, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

private:
    testsupport::TempFolder folder_{"fieldtest"};
    std::filesystem::path path_{folder_.file("out.txt")};
    std::unique_ptr<AStream> stream_;
};

// What a write-mode stream in the given syntax received, with the scene writer's list punctuation.
inline std::string written(int32_t syntax, const std::function<void(AStream&)>& write)
{
    StreamOutput out(syntax);
    out.stream().listOpen = L'[';
    out.stream().listClose = L']';
    out.stream().itemSeparator = L',';
    write(out.stream());
    return out.text();
}

inline std::string littleEndian32(int32_t value)
{
    const auto bits = static_cast<uint32_t>(value);
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
    return bytes;
}

inline std::string floatBytes(const std::vector<float>& values)
{
    std::string bytes;
    for (float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        bytes += littleEndian32(static_cast<int32_t>(bits));
    }
    return bytes;
}

// A binary run of the readers: "$", the code byte, the little-endian count and the raw elements.
inline std::string binaryRun(char code, int32_t count, const std::string& elements)
{
    return std::string("$") + code + littleEndian32(count) + elements;
}

// A file in a temporary folder of its own, removed with the object.
class TempFile {
public:
    explicit TempFile(const std::string& contents = "") { std::ofstream(path_, std::ios::binary) << contents; }

    GString widePath() const { return stringFromUtf8(path_); }
    std::string contents() const
    {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    testsupport::TempFolder folder_{"gvfield"};
    std::string path_{folder_.file("file")};
};

class CountingConnection : public GvConnectionBase {
public:
    explicit CountingConnection(int32_t* fired) : fired_(fired) {}
    int32_t fire(GvField*) override
    {
        ++*fired_;
        return 0;
    }

private:
    int32_t* fired_;
};

// Sets a process locale whose decimal point is a comma for the object's lifetime, when one is installed.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() : saved_(std::setlocale(LC_ALL, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
            if (std::setlocale(LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',') {
                active_ = true;
                return;
            }
        }
        std::setlocale(LC_ALL, saved_.c_str());
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

// Expands every instance reached from the nodes through node fields and expansions, as the reading tool
// does, each once; the number of expansions built.
inline int32_t expandAll(const GvMFNode& roots, GTraversal& traversal)
{
    std::vector<GvNode*> pending;
    std::unordered_set<GvNode*> seen;
    auto reach = [&](GvNode* node) {
        if (node != nullptr && seen.insert(node).second)
            pending.push_back(node);
    };
    for (int32_t i = 0; i < roots.getCount(); ++i)
        reach(roots.get1Value(i));
    int32_t expanded = 0;
    while (!pending.empty()) {
        GvNode* node = pending.back();
        pending.pop_back();
        if (auto* instance = rtCast<GvProtoInstance>(node)) {
            if (!instance->isExpanded() && instance->expand(&traversal))
                ++expanded;
            for (int32_t i = 0; i < instance->expansion().getCount(); ++i)
                reach(instance->expansion().get1Value(i));
        }
        const GvFieldTable* table = node->getFieldTable();
        for (int32_t i = 0; table != nullptr && i < table->getNumFields(); ++i) {
            const GvField* field = node->getField(i);
            if (const GvNode::NodeFieldAccess* access = GvNode::nodeFieldAccessOf(field)) {
                for (int32_t k = 0; k < access->count(*field); ++k)
                    reach(access->node(*field, k));
            }
        }
    }
    return expanded;
}

}  // namespace fieldtest
