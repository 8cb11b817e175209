#pragma once
// Helpers shared by the stream tests: a scripted source stream, gzip data made with zlib and file helpers.

#include "io/GStream.h"
#include "platform/win32/CodePage.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zip.h>
#include <zlib.h>

namespace streamtest {

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A source over fixed bytes that records what it was asked for. Reads may be capped (short reads), and
// a result can be scripted for the read with a given index.
class ScriptedSource : public GStream {
public:
    explicit ScriptedSource(Bytes data) : data_(std::move(data)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override { return queryStreamInterface(iid, object); }

    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override
    {
        requests.push_back(count);
        const size_t index = requests.size() - 1;
        if (index < failures.size() && failures[index] != S_OK) {
            if (read)
                *read = 0;
            return failures[index];
        }
        size_t n = std::min<size_t>(count, data_.size() - position_);
        if (maxRead > 0)
            n = std::min<size_t>(n, maxRead);
        if (n > 0)
            std::memcpy(dst, data_.data() + position_, n);
        position_ += n;
        if (read)
            *read = uint32_t(n);
        return resultWithData;
    }

    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override
    {
        seeks.push_back(move.QuadPart);
        if (!seekable)
            return E_NOTIMPL;
        const int64_t base = origin == STREAM_SEEK_SET   ? 0
                             : origin == STREAM_SEEK_CUR ? int64_t(position_)
                                                         : int64_t(data_.size());
        const int64_t target = base + move.QuadPart;
        if (target < 0 || target > int64_t(data_.size()))
            return E_FAIL;
        position_ = size_t(target);
        if (newPosition)
            newPosition->QuadPart = uint64_t(target);
        return S_OK;
    }

    HRESULT Stat(STATSTG* stat, uint32_t) override
    {
        if (statResult != S_OK)
            return statResult;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = reportedSize;
        return S_OK;
    }

    size_t position() const { return position_; }

    std::vector<uint32_t> requests;
    std::vector<int64_t> seeks;
    std::vector<HRESULT> failures;  // by read index; S_OK entries read normally
    HRESULT resultWithData = S_OK;
    HRESULT statResult = S_OK;
    uint64_t reportedSize = 0;
    size_t maxRead = 0;
    bool seekable = true;

private:
    Bytes data_;
    size_t position_ = 0;
};

// Owns one reference and releases it at scope end.
template <class T>
class Ref {
public:
    explicit Ref(T* p = nullptr) : p_(p) {}
    ~Ref()
    {
        if (p_)
            p_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    T** out() { return &p_; }

private:
    T* p_;
};

// One gzip member of text (zlib's own gzip framing).
inline Bytes gzipMember(const Bytes& data, int level = Z_DEFAULT_COMPRESSION)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline Bytes gzipOf(const std::string& text)
{
    return gzipMember(bytesOf(text));
}

// Raw deflate data, for hand-made gzip headers.
inline Bytes rawDeflate(const Bytes& data)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, uLong(data.size())) + 64);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline void appendWord(Bytes& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

inline Bytes pseudoRandomBytes(size_t count, uint32_t seed)
{
    Bytes out(count);
    uint32_t state = seed;
    for (auto& b : out) {
        state = state * 1664525u + 1013904223u;
        // Mix in a little structure so the data compresses a bit.
        b = static_cast<unsigned char>((state >> 24) % 40 + 'A');
    }
    return out;
}

using testsupport::TempFolder;

inline void writeFile(const std::string& path, const Bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a stream until a read brings nothing or fails; the last result goes to lastResult.
inline Bytes drain(IStream* stream, uint32_t chunk, HRESULT* lastResult = nullptr)
{
    Bytes out;
    Bytes buffer(chunk);
    HRESULT hr;
    for (;;) {
        uint32_t got = 0;
        hr = stream->Read(buffer.data(), chunk, &got);
        out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        if (hr != S_OK || got == 0)
            break;
    }
    if (lastResult)
        *lastResult = hr;
    return out;
}

// One entry of a zip archive made by writeZip.
struct Entry {
    std::string name;
    std::string content;
};

inline void writeZip(const std::string& path, const std::vector<Entry>& entries)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const Entry& e : entries) {
        zip_fileinfo info{};
        info.tmz_date = {14, 30, 10, 2, 5, 2021};  // 2021-06-02 10:30:14 local time
        ASSERT_EQ(zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        Z_DEFAULT_COMPRESSION, 0),
                  ZIP_OK);
        if (!e.content.empty()) {
            ASSERT_EQ(zipWriteInFileInZip(zip, e.content.data(), unsigned(e.content.size())), ZIP_OK);
        }
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

}  // namespace streamtest
