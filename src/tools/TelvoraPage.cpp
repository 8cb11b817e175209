// telvora-page: a page in a terminal. Connects to a running telvora-service, hands it WORLD as the main
// file with the world's folder as its file: base (announcing a message larger than 4096 bytes with
// "COMMANDSIZE"), prints the session id, the console lines and the file requests, answers the requests for
// files in the world's folder or a --root folder (and below them) and refuses the others with status 404,
// and writes a frame of the asked size to FRAME.jpg: the first after the load (the Nth with --frames N; the
// tenth after the last file it supplied), or the latest once the service has been quiet a second after the
// load. Exit status: 0 once the frame is written; 1 when the world is not loaded, the asked frame size is
// refused, the connection fails or ends, or no frame comes within a minute; 2 for bad arguments or an
// unreadable world.

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/WebSocket.h>
#include <Poco/URI.h>

#include <jpeglib.h>

#include "core/GFramePass.h"
#include "tools/ToolArguments.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kSmallMessage = 4096;
constexpr size_t kFragmentBytes = size_t{1} << 20;
constexpr int kWaitSeconds = 60;
// Seconds without a message after which the latest frame is taken.
constexpr int kQuietSeconds = 1;

// Frames counted after the last file supplied, so that the frame shows what the file brought.
constexpr int kFramesAfterSupply = 10;

const char* const kUsage =
    "usage: telvora-page WORLD --out FRAME.jpg [--address ws://127.0.0.1:9980/ws] [--size WxH] [--frames N]\n"
    "                    [--root FOLDER]...\n"
    "Hands WORLD to a running telvora-service as a web page does, answers its requests for files below the\n"
    "world's folder and each --root FOLDER, prints the service's messages and writes the first frame after\n"
    "the load (or the Nth) to FRAME.jpg. Exit status: 0 written, 1 not loaded or no frame, 2 bad arguments or\n"
    "unreadable world.\n";

struct Options {
    std::string world;
    std::string out;
    std::string address = "ws://127.0.0.1:9980/ws";
    // The folders whose files (and those below them) the page hands over: the world's, and each --root.
    std::vector<std::filesystem::path> roots;
    int32_t width = 0;
    int32_t height = 0;
    int frames = 1;
};

// Reads the command line into options; what is wrong with it, or empty.
std::string parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool valued = i + 1 < argc;
        std::string problem;
        if (argument == "--frames" && valued) {
            char* end = nullptr;
            const long frames = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || frames < 1 || frames > 100000)
                return "--frames takes a number from 1 to 100000";
            options.frames = static_cast<int>(frames);
        } else if (argument == "--out" && valued) {
            options.out = argv[++i];
        } else if (argument == "--address" && valued) {
            options.address = argv[++i];
        } else if (argument == "--root" && valued) {
            std::error_code error;
            const std::string given = argv[++i];
            const std::filesystem::path root = std::filesystem::canonical(given, error);
            if (error || !std::filesystem::is_directory(root, error))
                return "--root " + given + " is no folder";
            options.roots.push_back(root);
        } else if (argument == "--size" && valued) {
            // The service bounds the size by its own settings, which may raise it to this.
            if (!parseFrameSize(argv[++i], GFrameSizeLimit::kLargestSide, GFrameSizeLimit::kLargestSide,
                                options.width, options.height, problem))
                return problem;
        } else {
            problem =
                takeWorldArgument(argument, {"--frames", "--out", "--address", "--root", "--size"}, options.world);
            if (!problem.empty())
                return problem;
        }
    }
    return missingWorldOrOut(options.world, options.out);
}

std::string commandMessage(const std::string& json, const std::string& payload = "")
{
    const uint32_t n = static_cast<uint32_t>(json.size());
    std::string bytes{char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    return bytes + json + payload;
}

// Quotes text as a JSON string.
std::string jsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct HeaderError {
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

// The size of a JPEG image from its header; false when it is none.
bool jpegSize(const std::string& bytes, int& width, int& height)
{
    if (bytes.size() < 4 || static_cast<unsigned char>(bytes[0]) != 0xFF || static_cast<unsigned char>(bytes[1]) != 0xD8)
        return false;
    jpeg_decompress_struct decoder{};
    HeaderError error{};
    decoder.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr library) {
        std::longjmp(reinterpret_cast<HeaderError*>(library->err)->recovery, 1);
    };
    if (setjmp(error.recovery) != 0) {
        jpeg_destroy_decompress(&decoder);
        return false;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const bool ok = jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK;
    width = static_cast<int>(decoder.image_width);
    height = static_cast<int>(decoder.image_height);
    jpeg_destroy_decompress(&decoder);
    return ok;
}

void send(Poco::Net::WebSocket& socket, const std::string& message)
{
    socket.sendFrame(message.data(), static_cast<int>(message.size()), Poco::Net::WebSocket::FRAME_BINARY);
}

// A command with a file's bytes, announced first when it is large. The command and the bytes go as fragments of
// one message, read from the file a fragment at a time: the whole file is never held.
bool sendWithFile(Poco::Net::WebSocket& socket, const std::string& json, std::ifstream& in, size_t size)
{
    using Poco::Net::WebSocket;
    const std::string head = commandMessage(json);
    const size_t total = head.size() + size;
    if (total > kSmallMessage)
        send(socket, commandMessage("{\"0\":\"COMMANDSIZE\",\"1\":" + std::to_string(total) + "}"));
    socket.sendFrame(head.data(), static_cast<int>(head.size()),
                     WebSocket::FRAME_OP_BINARY | (size == 0 ? WebSocket::FRAME_FLAG_FIN : 0));
    std::vector<char> fragment(std::min(kFragmentBytes, size));
    for (size_t at = 0; at < size; at += fragment.size()) {
        const size_t count = std::min(fragment.size(), size - at);
        // A file that shrank meanwhile still ends its message with the size announced.
        if (!in.read(fragment.data(), static_cast<std::streamsize>(count)))
            std::fill(fragment.begin() + in.gcount(), fragment.begin() + static_cast<ptrdiff_t>(count), '\0');
        const bool last = at + count == size;
        socket.sendFrame(fragment.data(), static_cast<int>(count),
                         WebSocket::FRAME_OP_CONT | (last ? WebSocket::FRAME_FLAG_FIN : 0));
    }
    return static_cast<bool>(in);
}

// The size of a file opened for reading, its read position left at its start; false when it has none.
bool fileSize(std::ifstream& in, size_t& size)
{
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.seekg(0);
    if (!in || end < 0)
        return false;
    size = static_cast<size_t>(end);
    return true;
}

// Opens a file: URL that lies in one of the folders or below it; false for anything else.
bool openBelowRoots(const std::vector<std::filesystem::path>& roots, const std::string& url, std::ifstream& in)
{
    try {
        const Poco::URI uri(url);
        if (uri.getScheme() != "file" || !(uri.getHost().empty() || uri.getHost() == "localhost"))
            return false;
        std::error_code error;
        const std::filesystem::path path = std::filesystem::weakly_canonical(uri.getPath(), error);
        if (error)
            return false;
        const auto below = [&path](const std::filesystem::path& folder) {
            return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
        };
        if (std::none_of(roots.begin(), roots.end(), below) || !std::filesystem::is_regular_file(path, error))
            return false;
        in.open(path, std::ios::binary);
        return static_cast<bool>(in);
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Answers the service's request for url: the file when it lies below one of the roots, else status 404.
void answerRequest(Poco::Net::WebSocket& socket, const std::vector<std::filesystem::path>& roots,
                   const std::string& url)
{
    std::ifstream in;
    size_t size = 0;
    if (openBelowRoots(roots, url, in) && fileSize(in, size)) {
        sendWithFile(socket, "{\"0\":\"REQFILE\",\"1\":\"\",\"2\":" + jsonText(url) + ",\"3\":\"\",\"4\":\"\"}", in,
                     size);
        return;
    }
    send(socket, commandMessage("{\"0\":\"REQFILE\",\"1\":\"\",\"2\":" + jsonText(url) +
                                ",\"3\":\"\",\"4\":\"\",\"5\":404}"));
}

int run(Options& options)
{
    std::ifstream world(options.world, std::ios::binary);
    size_t worldSize = 0;
    if (!world || !fileSize(world, worldSize)) {
        std::fprintf(stderr, "%s: cannot open\n", options.world.c_str());
        return kExitUsage;
    }
    const Poco::URI uri(options.address);
    Poco::Net::HTTPClientSession session(uri.getHost(), uri.getPort());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, uri.getPathEtc(),
                                   Poco::Net::HTTPRequest::HTTP_1_1);
    request.set("Host", uri.getHost() + ":" + std::to_string(uri.getPort()));
    Poco::Net::HTTPResponse response;
    Poco::Net::WebSocket socket(session, request, response);
    socket.setReceiveTimeout(Poco::Timespan(kWaitSeconds, 0));

    if (options.width > 0)
        send(socket, commandMessage("{\"0\":\"SCREENSIZE\",\"1\":" + std::to_string(options.width) +
                                    ",\"2\":" + std::to_string(options.height) + "}"));
    // The world's folder is its file: base, so the service asks for the files beside it by their file: URLs.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::weakly_canonical(options.world, error);
    const std::filesystem::path folder = path.parent_path();
    options.roots.push_back(folder);
    Poco::URI base;
    base.setScheme("file");
    base.setPath((folder / "").generic_string());
    Poco::URI name;
    name.setPath(path.filename().generic_string());
    if (!sendWithFile(socket,
                      "{\"0\":\"MAINFILE\",\"1\":" + jsonText(base.toString()) + ",\"2\":" +
                          jsonText(name.toString()) + ",\"3\":\"\",\"4\":\"\"}",
                      world, worldSize)) {
        std::fprintf(stderr, "%s: cannot read\n", options.world.c_str());
        return kExitUsage;
    }
    world.close();

    const int wantWidth = options.width > 0 ? (options.width + 1) & ~1 : 0;
    const int wantHeight = options.height > 0 ? (options.height + 1) & ~1 : 0;
    // The service sends a frame only when the picture changes, and draws none before the first world has
    // loaded: the load's result line follows the frame of its pass (and that pass's other lines), so a frame
    // before it is the first after the load. A still world sends no more, and a second without messages
    // after the load takes the latest.
    std::string frame;
    int frameWidth = 0;
    int frameHeight = 0;
    bool worldLoaded = false;
    bool supplied = false;
    int framesCounted = 0;
    const auto write = [&]() {
        std::ofstream out(options.out, std::ios::binary | std::ios::trunc);
        out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", options.out.c_str());
            return kExitFailed;
        }
        std::printf("frame %dx%d, %zu bytes, written to %s\n", frameWidth, frameHeight, frame.size(),
                    options.out.c_str());
        return kExitOk;
    };
    const auto enough = [&]() {
        return worldLoaded && !frame.empty() &&
               framesCounted >= (supplied ? std::max(options.frames, kFramesAfterSupply) : options.frames);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        Poco::Buffer<char> buffer(0);
        int flags = 0;
        const bool settling = worldLoaded && !frame.empty();
        socket.setReceiveTimeout(Poco::Timespan(settling ? kQuietSeconds : kWaitSeconds, 0));
        int received = 0;
        try {
            received = socket.receiveFrame(buffer, flags);
        } catch (const Poco::TimeoutException&) {
            if (settling)
                return write();
            break;
        }
        const int opcode = flags & Poco::Net::WebSocket::FRAME_OP_BITMASK;
        if ((received <= 0 && flags == 0) || opcode == Poco::Net::WebSocket::FRAME_OP_CLOSE) {
            std::fprintf(stderr, "%s: the service closed the connection\n", options.address.c_str());
            return kExitFailed;
        }
        // The service closes a page that does not answer its pings.
        if (opcode == Poco::Net::WebSocket::FRAME_OP_PING) {
            socket.sendFrame(buffer.begin(), received,
                             static_cast<int>(Poco::Net::WebSocket::FRAME_FLAG_FIN) |
                                 static_cast<int>(Poco::Net::WebSocket::FRAME_OP_PONG));
            continue;
        }
        std::string message(buffer.begin(), buffer.size());
        int width = 0;
        int height = 0;
        if (jpegSize(message, width, height)) {
            if ((wantWidth != 0 && width != wantWidth) || (wantHeight != 0 && height != wantHeight))
                continue;
            frame.swap(message);
            frameWidth = width;
            frameHeight = height;
            if (worldLoaded)
                ++framesCounted;
        } else {
            std::string line = message;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            if (line.starts_with("LOADURL:")) {
                // A refusal too: the world may try another file, and its failure line comes later.
                answerRequest(socket, options.roots, line.substr(8));
                supplied = true;
                framesCounted = 0;
            } else if (line.starts_with("TEXT:ERROR;World not loaded:") ||
                       line.starts_with("TEXT:ERROR;Frame size")) {
                // No frame of the asked size would come.
                return kExitFailed;
            } else if (line.starts_with("TEXT:STATUS;World loaded:")) {
                worldLoaded = true;
                framesCounted = frame.empty() ? 0 : 1;
            }
        }
        if (enough())
            return write();
    }
    std::fprintf(stderr, "%s: %s within %d s\n", options.address.c_str(),
                 worldLoaded ? "the world loaded but no frame arrived" : "the world's load result did not arrive",
                 kWaitSeconds);
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    if (helpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    Options options;
    if (const std::string problem = parseOptions(argc, argv, options); !problem.empty()) {
        refuseCommandLine(argv[0], problem, kUsage);
        return kExitUsage;
    }
    try {
        return run(options);
    } catch (const Poco::Exception& exception) {
        std::fprintf(stderr, "%s: %s\n", options.address.c_str(), exception.displayText().c_str());
        return kExitFailed;
    }
}
