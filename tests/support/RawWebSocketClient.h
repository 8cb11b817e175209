#pragma once

// A WebSocket client that writes its frames byte by byte, for connections that break the protocol on
// purpose: unmasked frames, reserved bits and opcodes, bad close frames, bytes that are no frame at all.

#include <cstdint>
#include <optional>
#include <string>

#include <Poco/Exception.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

namespace servicetest {

class RawPage {
public:
    struct Frame {
        int opcode = -1;
        bool fin = false;
        std::string payload;
    };

    // Opens the connection and sends the upgrade request; origin is sent when not empty.
    RawPage(uint16_t port, const std::string& origin = "", int timeoutSeconds = 120)
    {
        socket_.connect(Poco::Net::SocketAddress("127.0.0.1", port));
        socket_.setReceiveTimeout(Poco::Timespan(timeoutSeconds, 0));
        std::string request = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!origin.empty())
            request += "Origin: " + origin + "\r\n";
        sendRaw(request + "\r\n");
        // The status line, then the headers up to the empty line.
        const std::string status = line();
        status_ = status.size() >= 12 ? std::stoi(status.substr(9, 3)) : 0;
        while (!line().empty()) {
        }
    }

    // The HTTP status of the upgrade: 101 when the connection is open.
    int status() const { return status_; }

    // One frame: first is its first byte (FIN, reserved bits, opcode); masked as a client must unless told.
    static std::string frame(uint8_t first, const std::string& payload, bool masked = true)
    {
        std::string bytes(1, char(first));
        const uint8_t maskBit = masked ? 0x80 : 0;
        const uint64_t n = payload.size();
        if (n < 126) {
            bytes += char(maskBit | n);
        } else if (n < 65536) {
            bytes += char(maskBit | 126);
            bytes += {char(n >> 8), char(n)};
        } else {
            bytes += char(maskBit | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                bytes += char(n >> shift);
        }
        if (!masked)
            return bytes + payload;
        const char mask[4] = {'\x37', '\xfa', '\x21', '\x3d'};
        bytes.append(mask, 4);
        for (size_t i = 0; i < payload.size(); ++i)
            bytes += char(payload[i] ^ mask[i & 3]);
        return bytes;
    }
    static std::string closePayload(int code, const std::string& reason = "")
    {
        return std::string{char(code >> 8), char(code & 0xFF)} + reason;
    }

    void sendRaw(const std::string& bytes)
    {
        try {
            socket_.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
        } catch (const Poco::Exception&) {
            // The service may have closed already; what it sent is still read.
        }
    }
    void send(uint8_t first, const std::string& payload) { sendRaw(frame(first, payload)); }

    // The next frame of the service; opcode -1 once the connection ended.
    Frame receive()
    {
        Frame frame;
        std::string head;
        if (!take(head, 2))
            return frame;
        uint64_t n = uint8_t(head[1]) & 0x7F;
        if (n >= 126) {
            std::string extended;
            if (!take(extended, n == 126 ? 2 : 8))
                return frame;
            n = 0;
            for (char c : extended)
                n = n << 8 | uint8_t(c);
        }
        if (!take(frame.payload, static_cast<size_t>(n)))
            return frame;
        frame.opcode = uint8_t(head[0]) & 0x0F;
        frame.fin = (uint8_t(head[0]) & 0x80) != 0;
        return frame;
    }
    // The next frame that is not a binary message (frames, console lines and answers are skipped).
    Frame receiveControl()
    {
        for (;;) {
            Frame frame = receive();
            if (frame.opcode != 0x2)
                return frame;
        }
    }
    // The next binary message beginning with prefix; none when the connection ends first.
    std::optional<std::string> receiveStartingWith(const std::string& prefix)
    {
        for (;;) {
            Frame frame = receive();
            if (frame.opcode < 0 || frame.opcode == 0x8)
                return std::nullopt;
            if (frame.opcode == 0x2 && frame.payload.starts_with(prefix))
                return frame.payload;
        }
    }
    // The status of the service's close frame (0 for one without status); -1 when the connection ended
    // without one.
    int closeCode()
    {
        for (;;) {
            const Frame frame = receive();
            if (frame.opcode < 0)
                return -1;
            if (frame.opcode == 0x8)
                return frame.payload.size() >= 2 ? (uint8_t(frame.payload[0]) << 8 | uint8_t(frame.payload[1])) : 0;
        }
    }

private:
    std::string line()
    {
        std::string text;
        char c = 0;
        while (socket_.receiveBytes(&c, 1) == 1 && c != '\n')
            text += c;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }
    bool take(std::string& into, size_t size)
    {
        into.resize(size);
        size_t done = 0;
        try {
            while (done < size) {
                const int n = socket_.receiveBytes(into.data() + done, static_cast<int>(size - done));
                if (n <= 0)
                    return false;
                done += static_cast<size_t>(n);
            }
        } catch (const Poco::Exception&) {
            return false;
        }
        return true;
    }

    Poco::Net::StreamSocket socket_;
    int status_ = 0;
};

}  // namespace servicetest
