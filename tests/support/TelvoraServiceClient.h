#pragma once

// telvora-service as a separate process and a page's WebSocket connection to it, for end-to-end tests.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>

#include "support/JpegDecode.h"

extern char** environ;

namespace servicetest {

namespace fs = std::filesystem;
using Poco::Net::WebSocket;

// Generous: the service runs under the sanitizers on a machine that may have two cores.
constexpr int kTimeoutSeconds = 120;

// The service process: started on a free port with its temporary and data folders in a test folder.
class ServiceProcess {
public:
    // settingsFile, when given, is passed with --settings.
    explicit ServiceProcess(const std::string& home, const std::string& portArgument = "0",
                            const std::string& settingsFile = "")
    {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path() / "telvora-service";
        int out[2];
        if (pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> environment{"TMPDIR=" + home + "/tmp", "XDG_DATA_HOME=" + home + "/data",
                                             "HOME=" + home};
        fs::create_directories(home + "/tmp", error);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (!text.starts_with("TMPDIR=") && !text.starts_with("XDG_DATA_HOME=") && !text.starts_with("HOME="))
                environment.push_back(text);
        }
        std::vector<char*> envp;
        for (std::string& text : environment)
            envp.push_back(text.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        std::string portFlag = "--port";
        std::string port = portArgument;
        std::string settingsFlag = "--settings";
        std::string settings = settingsFile;
        char* argv[] = {path.data(), portFlag.data(), port.data(), settingsFlag.data(), settings.data(), nullptr};
        if (settings.empty())
            argv[3] = nullptr;
        if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        output_ = fdopen(out[0], "r");
        char line[256] = {};
        if (pid_ > 0 && output_ != nullptr && std::fgets(line, sizeof(line), output_) != nullptr)
            address_ = line;
        while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r'))
            address_.pop_back();
        // The later lines are read as they come, so the service never waits for a full pipe; the thread
        // may outlive this object while a worker keeps the pipe open.
        if (output_ != nullptr) {
            std::thread([output = output_, lines = lines_] {
                char text[1024];
                while (std::fgets(text, sizeof(text), output) != nullptr) {
                    const std::lock_guard<std::mutex> hold(lines->lock);
                    lines->text.emplace_back(text);
                }
                std::fclose(output);
            }).detach();
            output_ = nullptr;
        }
    }
    ~ServiceProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ != nullptr)
            std::fclose(output_);
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    const std::string& address() const { return address_; }
    // The first line after the address that starts with prefix, waiting for it; empty when none came.
    std::string waitForLine(const std::string& prefix) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                const std::lock_guard<std::mutex> hold(lines_->lock);
                for (const std::string& line : lines_->text)
                    if (line.starts_with(prefix))
                        return line;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::string();
    }
    pid_t pid() const { return pid_; }
    uint16_t port() const
    {
        const size_t colon = address_.rfind(':');
        return colon == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(address_.substr(colon + 1)));
    }
    // Sends the signal (0 sends none) and waits for the exit status; -1 when it did not exit normally in time.
    int terminate(int signal)
    {
        kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    struct Lines {
        std::mutex lock;
        std::vector<std::string> text;
    };
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string address_;
    std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

// Runs a shell command line, its standard error joined to its output; the exit status, -1 when it did not
// run or end normally.
inline int runCommand(const std::string& command, std::string& output)
{
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char chunk[512];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A JPEG frame of the session, told from text messages by its first two bytes.
inline bool isFrame(const std::string& message)
{
    return message.size() > 2 && uint8_t(message[0]) == 0xFF && uint8_t(message[1]) == 0xD8;
}

inline std::string commandMessage(const std::string& json, const std::string& payload = "")
{
    const uint32_t n = static_cast<uint32_t>(json.size());
    std::string bytes{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    return bytes + json + payload;
}

// One page connection.
class Page {
public:
    Page(uint16_t port, const std::string& host)
        : session_("127.0.0.1", port), request_(Poco::Net::HTTPRequest::HTTP_GET, "/ws", Poco::Net::HTTPRequest::HTTP_1_1)
    {
        request_.set("Host", host);
        // The handshake's answer may be slow on a loaded machine.
        session_.setTimeout(Poco::Timespan(kTimeoutSeconds, 0));
        socket_ = std::make_unique<WebSocket>(session_, request_, response_);
        socket_->setReceiveTimeout(Poco::Timespan(kTimeoutSeconds, 0));
    }
    explicit Page(uint16_t port) : Page(port, "localhost:" + std::to_string(port)) {}

    // The message in two frames: the first without the final bit, the rest as its continuation.
    void sendInTwoFrames(const std::string& message, size_t split)
    {
        socket_->sendFrame(message.data(), static_cast<int>(split), WebSocket::FRAME_OP_BINARY);
        socket_->sendFrame(message.data() + split, static_cast<int>(message.size() - split),
                           static_cast<int>(WebSocket::FRAME_FLAG_FIN) | static_cast<int>(WebSocket::FRAME_OP_CONT));
    }
    // One frame of a message sent in parts: the first has the binary opcode, the later ones continue it.
    void sendFragment(const std::string& part, bool first, bool last)
    {
        const int opcode = first ? WebSocket::FRAME_OP_BINARY : WebSocket::FRAME_OP_CONT;
        socket_->sendFrame(part.data(), static_cast<int>(part.size()),
                           (last ? static_cast<int>(WebSocket::FRAME_FLAG_FIN) : 0) | opcode);
    }
    void ping(const std::string& payload)
    {
        socket_->sendFrame(payload.data(), static_cast<int>(payload.size()),
                           static_cast<int>(WebSocket::FRAME_FLAG_FIN) | static_cast<int>(WebSocket::FRAME_OP_PING));
    }
    // Sends a close frame (status 1000); the service answers with its own.
    void close() { socket_->shutdown(); }
    void send(const std::string& message)
    {
        socket_->sendFrame(message.data(), static_cast<int>(message.size()), WebSocket::FRAME_BINARY);
    }
    // The next message; none when the connection ended.
    std::optional<std::string> receive()
    {
        Poco::Buffer<char> buffer(0);
        int flags = 0;
        try {
            for (;;) {
                buffer.resize(0);
                const int n = socket_->receiveFrame(buffer, flags);
                const int opcode = flags & WebSocket::FRAME_OP_BITMASK;
                // The service's pings are answered as a browser does.
                if (opcode == WebSocket::FRAME_OP_PING) {
                    socket_->sendFrame(buffer.begin(), n,
                                       static_cast<int>(WebSocket::FRAME_FLAG_FIN) |
                                           static_cast<int>(WebSocket::FRAME_OP_PONG));
                    continue;
                }
                if (n <= 0 && opcode != WebSocket::FRAME_OP_BINARY && opcode != WebSocket::FRAME_OP_PONG)
                    return std::nullopt;
                if (opcode == WebSocket::FRAME_OP_CLOSE)
                    return std::nullopt;
                break;
            }
        } catch (const Poco::Exception&) {
            return std::nullopt;
        }
        std::string message(buffer.begin(), buffer.size());
        if (isFrame(message))
            latestFrame_ = message;
        return message;
    }
    // Returns once the session thread has begun a pass after everything sent so far: each pass first answers
    // the questions that came before it, then hands on the input that came before them. False when no answer
    // came.
    bool nextPass()
    {
        const std::string id = std::to_string(++barrierId_);
        send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + id + "}"));
        return receiveStartingWith("RETURN:" + id + ";").has_value();
    }
    // The picture once the session has run every command sent so far: two questions that the session
    // thread answers, one pass after the other, and the latest frame that came before the second answer. A
    // still world sends no frame, so it may be one received earlier.
    jpegtest::Image currentFrame()
    {
        for (int round = 0; round < 2; ++round) {
            if (!nextPass())
                return {};
        }
        return jpegtest::decode(reinterpret_cast<const uint8_t*>(latestFrame_.data()), latestFrame_.size());
    }
    // Skips console lines and frames up to the first message that begins with prefix.
    std::optional<std::string> receiveStartingWith(const std::string& prefix)
    {
        for (;;) {
            std::optional<std::string> message = receive();
            if (!message || message->starts_with(prefix))
                return message;
        }
    }
    // The next JPEG frame, decoded.
    jpegtest::Image receiveFrame()
    {
        for (;;) {
            std::optional<std::string> message = receive();
            if (!message)
                return {};
            if (isFrame(*message))
                return jpegtest::decode(reinterpret_cast<const uint8_t*>(message->data()), message->size());
        }
    }
    // Skips messages up to a close frame: its code (1005 when it has none); -1 when the connection ended
    // without one.
    int receiveCloseCode()
    {
        for (;;) {
            Poco::Buffer<char> buffer(0);
            int flags = 0;
            try {
                const int n = socket_->receiveFrame(buffer, flags);
                if ((flags & WebSocket::FRAME_OP_BITMASK) == WebSocket::FRAME_OP_CLOSE)
                    return buffer.size() >= 2 ? (uint8_t(buffer[0]) << 8) | uint8_t(buffer[1]) : 1005;
                if (n <= 0 && flags == 0)
                    return -1;
            } catch (const Poco::Exception&) {
                return -1;
            }
        }
    }
    // Answers a close frame: the closing handshake's second half.
    void close(uint16_t code) { socket_->shutdown(code); }
    // A page that stops reading: the socket keeps only this many bytes of what comes in.
    void setReceiveBufferSize(int bytes) { socket_->setReceiveBufferSize(bytes); }
    // The connection has ended: the next receive finds it closed.
    bool endsBeforeAnswer(const std::string& prefix)
    {
        const std::optional<std::string> message = receiveStartingWith(prefix);
        return !message.has_value();
    }

private:
    Poco::Net::HTTPClientSession session_;
    Poco::Net::HTTPRequest request_;
    Poco::Net::HTTPResponse response_;
    std::unique_ptr<WebSocket> socket_;
    std::string latestFrame_;
    int barrierId_ = 900000;
};

}  // namespace servicetest
