// What a collaboration server sends, handed to one client. The first byte chooses the form. Even: the rest
// is a run of deciphered messages, each a little-endian uint16 length and that many bytes, so that the
// token tables carry from one message to the next. Odd: the rest is the byte stream as the socket gives
// it (escaped frames enciphered with the keys below), cut into reads of the size the byte after the first
// gives.
#include "net/CColaborateClient_impl.h"
#include "net/CFieldValue.h"
#include "net/IStreamer.h"
#include "net/IStreamerList.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The keys of the seeds' enciphered streams (tests only).
const CCipherKeys kFuzzKeys = {
    {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6, 0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f},
    {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81},
    {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xfb, 0xfc, 0xfd, 0xfe, 0xff},
};

// Every stream has one listener, which reads what it is given.
class ListeningDirectory : public IStreamerList, public IStreamer {
public:
    void findStreamers(const GString&, std::vector<Entry>& out) override { out.emplace_back(this, 1); }
    void onStreamValue(int32_t, const GString& field, const CFieldValue& value, bool) override
    {
        seen_ += static_cast<size_t>(field.length()) + value.count + value.texts.size() + value.raw.size();
    }
    void onStreamInitialized(int32_t) override {}
    void onLockAnswer(int32_t, bool) override {}
    void onLockOwner(int32_t, int32_t) override {}

private:
    size_t seen_ = 0;
};

}  // namespace

int fuzzCollaborationMessage(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    CClientEnvironment environment;
    environment.clock = [] { return int64_t{1700000000000000}; };
    environment.seed = 1;
    ComRef<CColaborateClient_impl> held = CColaborateClient_impl::create(kFuzzKeys, environment);
    CColaborateClient_impl& client = *held.get();
    ListeningDirectory directory;
    client.setStreamDirectory(&directory);

    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    if ((data[0] & 1) != 0) {
        const size_t read = std::max<size_t>(1, size_t{at[0]} * 64);
        for (++at; at < end;) {
            const size_t count = std::min(read, static_cast<size_t>(end - at));
            client.acceptReceivedBytes(at, count);
            at += count;
        }
        return 0;
    }
    while (end - at >= 2) {
        const size_t length = std::min<size_t>(at[0] | (size_t{at[1]} << 8), static_cast<size_t>(end - at - 2));
        client.acceptMessage(at + 2, length);
        at += 2 + length;
    }
    return 0;
}
