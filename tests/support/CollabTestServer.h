#pragma once
// A collaboration server for tests on 127.0.0.1 (port 0): single-threaded, pumped by the test. It frames,
// escapes and enciphers with code of its own (Crypto++ directly), so a fault the client's wire code shares
// with it cannot hide. Also the tests' keys, a byte builder for server messages and a cursor that reads
// what clients send.

#include "net/CWireCipher.h"

#include <Poco/Net/NetException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Util/AbstractConfiguration.h>
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace collabtest {

// The tests' keys and IVs, as the settings hold them.
inline constexpr const char* kSendKey = "2b7e151628aed2a6abf7158809cf4f3c";
inline constexpr const char* kSendIV = "000102030405060708090a0b0c0d0e0f";
inline constexpr const char* kReceiveKey = "603deb1015ca71be2b73aef0857d7781";
inline constexpr const char* kReceiveIV = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

inline void addTestKeys(Poco::Util::AbstractConfiguration& settings)
{
    settings.setString("Collaboration.sendKey", kSendKey);
    settings.setString("Collaboration.sendIV", kSendIV);
    settings.setString("Collaboration.receiveKey", kReceiveKey);
    settings.setString("Collaboration.receiveIV", kReceiveIV);
}

inline CCipherKeys::Block block(const char* hex)
{
    CCipherKeys::Block out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return out;
}

inline CCipherKeys testKeys()
{
    return {block(kSendKey), block(kSendIV), block(kReceiveKey), block(kReceiveIV)};
}

inline void cfb(bool encipher, const CCipherKeys::Block& key, const CCipherKeys::Block& iv, uint8_t* bytes,
                size_t count)
{
    if (encipher) {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cipher(key.data(), key.size(), iv.data());
        cipher.ProcessData(bytes, bytes, count);
    } else {
        CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cipher(key.data(), key.size(), iv.data());
        cipher.ProcessData(bytes, bytes, count);
    }
}

// Builds a message the server sends: type byte first.
struct Bytes {
    std::vector<uint8_t> data;

    explicit Bytes(uint8_t type) { raw(&type, 1); }
    Bytes& u8(uint8_t v) { return raw(&v, 1); }
    Bytes& u16(uint16_t v) { return raw(&v, 2); }
    Bytes& i32(int32_t v) { return raw(&v, 4); }
    Bytes& f32(float v) { return raw(&v, 4); }
    Bytes& f64(double v) { return raw(&v, 8); }
    Bytes& varint(uint32_t v)
    {
        uint8_t out[5];
        int groups = 1;
        while (groups < 5 && (v >> (7 * groups)) != 0)
            ++groups;
        for (int i = groups - 1; i >= 0; --i)
            out[groups - 1 - i] = static_cast<uint8_t>(((v >> (7 * i)) & 0x7F) | (i > 0 ? 0x80 : 0));
        return raw(out, static_cast<size_t>(groups));
    }
    // The text and its zero.
    Bytes& zstr(const std::string& text) { return raw(text.c_str(), text.size() + 1); }
    // A token definition, and the end marker of a token list.
    Bytes& define(uint32_t number, const std::string& name) { return u8(0).varint(number).zstr(name); }
    Bytes& endMarker() { return u8(0).u8(0); }
    Bytes& pose(float x, float y, float z, float ax = 0, float ay = 0, float az = 0)
    {
        return f32(x).f32(y).f32(z).f32(ax).f32(ay).f32(az);
    }
    // Little-endian host: the bytes as they lie. Kept out of line: GCC 12 at -O3 reports overflows in the
    // inlined vector growth that cannot happen.
    [[gnu::noinline]] Bytes& raw(const void* bytes, size_t count)
    {
        const auto* p = static_cast<const uint8_t*>(bytes);
        data.insert(data.end(), p, p + count);
        return *this;
    }
};

// Reads a message a client sent (type byte first), with the client's token definitions of its connection.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    std::map<uint32_t, std::string>& tokens;
    size_t at = 1;

    void need(size_t count) const
    {
        if (at + count > bytes.size())
            throw std::runtime_error("client message too short");
    }
    uint8_t u8()
    {
        need(1);
        return bytes[at++];
    }
    template <class T>
    T take()
    {
        need(sizeof(T));
        T v;
        std::memcpy(&v, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return v;
    }
    uint16_t u16() { return take<uint16_t>(); }
    int32_t i32() { return take<int32_t>(); }
    int64_t i64() { return take<int64_t>(); }
    float f32() { return take<float>(); }
    uint32_t varint()
    {
        uint32_t v = 0;
        for (;;) {
            const uint8_t b = u8();
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0)
                return v;
        }
    }
    std::string zstr()
    {
        std::string text;
        for (uint8_t b = u8(); b != 0; b = u8())
            text.push_back(static_cast<char>(b));
        return text;
    }
    // A token's name; "#def:N:" prefixes a definition so tests can tell the forms apart.
    std::string token(bool* defined = nullptr, uint32_t* number = nullptr)
    {
        uint32_t n = varint();
        bool definition = false;
        if (n == 0) {
            n = varint();
            tokens[n] = zstr();
            definition = true;
        }
        if (defined != nullptr)
            *defined = definition;
        if (number != nullptr)
            *number = n;
        return tokens.at(n);
    }
    size_t remaining() const { return bytes.size() - at; }
};

// One message a client sent: type byte and body (trailing bytes dropped), and the frame's unescaped bytes
// as they came (enciphered, the hello's first three bytes clear).
struct Received {
    std::vector<uint8_t> message;
    std::vector<uint8_t> frame;
    uint8_t type() const { return message.empty() ? 0 : message[0]; }
};

class CollabTestServer {
public:
    struct Connection {
        Poco::Net::StreamSocket socket;
        std::vector<uint8_t> pending;
        bool first = true;
        bool closed = false;
        std::vector<Received> messages;
        std::map<uint32_t, std::string> tokens;
    };

    explicit CollabTestServer(const CCipherKeys& keys = testKeys())
        : keys_(keys), listener_(Poco::Net::SocketAddress("127.0.0.1", 0))
    {
        listener_.setBlocking(false);
    }

    uint16_t port() const { return listener_.address().port(); }
    size_t connectionCount() const { return connections_.size(); }
    Connection& connection() { return *connections_.back(); }
    Connection& connection(size_t index) { return *connections_.at(index); }
    std::vector<Received>& messages() { return connection().messages; }

    // While false, pump accepts but reads nothing: a server that stops reading.
    bool reading = true;

    // Accepts waiting connections and reads and decodes what the clients sent.
    void pump()
    {
        while (listener_.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
            auto connection = std::make_unique<Connection>();
            connection->socket = listener_.acceptConnection();
            connection->socket.setBlocking(true);
            connections_.push_back(std::move(connection));
        }
        if (!reading)
            return;
        for (auto& connection : connections_) {
            while (!connection->closed && connection->socket.available() > 0) {
                uint8_t chunk[16384];
                const int count = connection->socket.receiveBytes(chunk, sizeof chunk);
                if (count <= 0) {
                    connection->closed = true;
                    break;
                }
                connection->pending.insert(connection->pending.end(), chunk, chunk + count);
                decode(*connection);
            }
        }
    }

    // Sends a message (type byte and body) to the newest connection as a server does: two trailing bytes
    // (bit 1 of the last one the attention flag), enciphered, escaped, terminated.
    void send(const std::vector<uint8_t>& message, bool attention = false) { sendTo(connection(), message, attention); }
    void sendTo(Connection& target, const std::vector<uint8_t>& message, bool attention = false)
    {
        std::vector<uint8_t> bytes = message;
        bytes.push_back(0x5A);
        bytes.push_back(attention ? 0x02 : 0x00);
        cfb(true, keys_.receiveKey, keys_.receiveIV, bytes.data(), bytes.size());
        std::vector<uint8_t> frame = escape(bytes);
        frame.push_back(0);
        frame.push_back(0);
        sendRawTo(target, frame);
    }
    void send(const Bytes& message, bool attention = false) { send(message.data, attention); }

    void sendRaw(const std::vector<uint8_t>& bytes) { sendRawTo(connection(), bytes); }
    void sendRawTo(Connection& target, const std::vector<uint8_t>& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size())
            sent += static_cast<size_t>(
                target.socket.sendBytes(bytes.data() + sent, static_cast<int>(bytes.size() - sent), MSG_NOSIGNAL));
    }

    void closeNewest()
    {
        connection().socket.close();
        connection().closed = true;
    }

    // The escaping rule, written apart from the client's.
    static std::vector<uint8_t> escape(const std::vector<uint8_t>& bytes)
    {
        std::vector<uint8_t> out;
        size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] != 0) {
                out.push_back(bytes[i++]);
                continue;
            }
            uint8_t run = 0;
            while (i < bytes.size() && bytes[i] == 0 && run < 31) {
                ++run;
                ++i;
            }
            out.push_back(0);
            out.push_back(run);
        }
        return out;
    }

private:
    void decode(Connection& connection)
    {
        std::vector<uint8_t>& pending = connection.pending;
        size_t start = 0;
        for (size_t i = 0; i + 1 < pending.size();) {
            if (pending[i] != 0) {
                ++i;
                continue;
            }
            if ((pending[i + 1] & 0x1F) != 0) {
                i += 2;
                continue;
            }
            std::vector<uint8_t> frame;
            for (size_t k = start; k < i; ++k) {
                if (pending[k] != 0)
                    frame.push_back(pending[k]);
                else
                    frame.insert(frame.end(), pending[++k], 0);
            }
            Received received;
            received.frame = frame;
            const size_t clear = connection.first ? 3 : 0;
            connection.first = false;
            cfb(false, keys_.sendKey, keys_.sendIV, frame.data() + clear, frame.size() - clear);
            frame.resize(frame.size() - 2);
            received.message = std::move(frame);
            connection.messages.push_back(std::move(received));
            i += 2;
            start = i;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
    }

    CCipherKeys keys_;
    Poco::Net::ServerSocket listener_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace collabtest
