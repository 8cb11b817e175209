/*
 * Keeps a stream's content in a byte vector with a single position, and drains a stream into a
 * vector. Read, Write and Seek share that position, so bytes just written can be read back only
 * after seeking to them. createMemoryStream fills the vector directly and leaves the position at
 * 0. No lock guards the vector or the position, so threads sharing a stream must take turns.
 */
#include "platform/com/MemoryStream.h"

#include "platform/com/ComObject.h"

#include <algorithm>
#include <cstring>
#include <new>

const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);

class MemoryStream final : public IStream {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr)
            return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_ISequentialStream || iid == IID_IStream)
            return comHandOut(static_cast<IStream*>(this), object);
        return E_NOINTERFACE;
    }
    COM_REFERENCE_COUNT();

    HRESULT Read(void* dst, uint32_t count, uint32_t* read) override
    {
        if (dst == nullptr && count != 0)
            return E_POINTER;
        // Seek may have left the position past the end; testing first keeps the unsigned
        // subtraction from wrapping round to a huge count.
        const size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
        const size_t n = std::min<size_t>(count, available);
        if (n != 0)
            std::memcpy(dst, bytes_.data() + position_, n);
        position_ += n;
        if (read != nullptr)
            *read = static_cast<uint32_t>(n);
        // A short read still succeeds, with S_FALSE: 10 bytes asked for with 4 left copies 4, and
        // the next read copies 0.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* src, uint32_t count, uint32_t* written) override
    {
        if (src == nullptr && count != 0)
            return E_POINTER;
        try {
            // Writing past the end grows the vector and fills any gap with zeros: with 4 bytes
            // held and the position at 10, writing 2 gives 12 bytes, of which 4 to 9 are zero.
            if (position_ + count > bytes_.size())
                bytes_.resize(position_ + count);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (count != 0)
            std::memcpy(bytes_.data() + position_, src, count);
        position_ += count;
        if (written != nullptr)
            *written = count;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, uint32_t origin, ULARGE_INTEGER* newPosition) override
    {
        int64_t base = 0;
        if (origin == STREAM_SEEK_CUR)
            base = static_cast<int64_t>(position_);
        else if (origin == STREAM_SEEK_END)
            base = static_cast<int64_t>(bytes_.size());
        else if (origin != STREAM_SEEK_SET)
            return STG_E_INVALIDFUNCTION;
        const int64_t target = base + move.QuadPart;
        // The position changes only after this test, so a refused seek leaves it where it was. A
        // target past the end is accepted.
        if (target < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = static_cast<size_t>(target);
        if (newPosition != nullptr)
            newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        try {
            // Growing adds zero bytes and shrinking cuts the tail. The position stays put, so
            // after shrinking it may lie past the end.
            bytes_.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(uint32_t) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, uint32_t) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG* stat, uint32_t) override
    {
        if (stat == nullptr)
            return E_POINTER;
        *stat = STATSTG{};
        // The other fields stay zero, so pwcsName is null whatever the flags ask for.
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = bytes_.size();
        return S_OK;
    }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // Public so that createMemoryStream can fill it without moving the position.
    std::vector<uint8_t> bytes_;

private:
    ~MemoryStream() = default;
    size_t position_ = 0;
};

}  // namespace

HRESULT createMemoryStream(IStream** stream, const void* bytes, uint32_t count)
{
    if (stream == nullptr)
        return E_POINTER;
    *stream = nullptr;
    auto* created = new (std::nothrow) MemoryStream();
    if (created == nullptr)
        return E_OUTOFMEMORY;
    if (count != 0) {
        const auto* first = static_cast<const uint8_t*>(bytes);
        created->bytes_.assign(first, first + count);
    }
    *stream = created;
    return S_OK;
}

// Starts at the stream's current position, so a caller that wants the whole content must seek to
// the start first. Whatever bytes held before is dropped.
HRESULT readRestOfStream(IStream* stream, std::vector<uint8_t>& bytes, uint32_t limit)
{
    if (stream == nullptr)
        return E_POINTER;
    bytes.clear();
    uint8_t block[16384];
    for (;;) {
        uint32_t read = 0;
        const HRESULT hr = stream->Read(block, sizeof block, &read);
        if (FAILED(hr))
            return hr;
        // Checked before appending, so bytes never grows beyond limit; on this error it still
        // holds the blocks read earlier.
        if (bytes.size() + read > limit)
            return E_OUTOFMEMORY;
        bytes.insert(bytes.end(), block, block + read);
        // A block that is not full counts as the end: 40000 bytes arrive as 16384, 16384 and 7232.
        // For exactly 32768 bytes a third read returning 0 ends the loop.
        if (read < sizeof block)
            return S_OK;
    }
}
