#pragma once

// A page that serves the files a session asks for, and only those: each LOADURL is answered with its entry
// of a table of files, or with status 404.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/JpegDecode.h"
#include "support/TelvoraServiceClient.h"

namespace servicetest {

// What the page saw.
struct Served {
    std::vector<std::string> asked;
    std::vector<std::string> errors;
    // Every console line, errors included.
    std::vector<std::string> lines;
    bool shown = false;

    // The console lines, one a line, for a failure's message.
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        return all;
    }
};

// Sends message, announcing it first when it passes the 4096 bytes the service takes unannounced.
inline void sendLarge(Page& page, const std::string& message)
{
    if (message.size() > 4096)
        page.send(commandMessage(R"({"0":"COMMANDSIZE","1":)" + std::to_string(message.size()) + "}"));
    page.send(message);
}

// Answers the session's requests from files and reads the frames of the next world to load (from the one
// before its "World loaded:" line on) until shown answers true for one, or ends answers true for a console line, for at most a minute.
inline Served serve(Page& page, const std::map<std::string, std::string>& files,
                    const std::function<bool(const jpegtest::Image&)>& shown,
                    const std::function<bool(const std::string&)>& ends = nullptr)
{
    Served served;
    // A question after each answer keeps messages coming while the loads run, so the wait has an end.
    int32_t questions = 0;
    const auto ask = [&page, &questions] {
        page.send(commandMessage(R"({"0":"getNodeEventOut","1":"","2":"","3":)" + std::to_string(++questions) + "}"));
    };
    ask();
    // Frames count once a world has loaded in this call: until then they may show the world before it.
    bool loaded = false;
    std::string lastFrame;
    const auto judge = [&shown](const std::string& message) {
        const jpegtest::Image frame = jpegtest::decode(reinterpret_cast<const uint8_t*>(message.data()), message.size());
        return frame.ok && shown(frame);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!served.shown && std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> message = page.receive();
        if (!message)
            break;
        if (message->starts_with("RETURN:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ask();
        } else if (message->starts_with("LOADURL:")) {
            const std::string url = message->substr(8);
            served.asked.push_back(url);
            const auto file = files.find(url);
            if (file == files.end()) {
                page.send(commandMessage(R"({"0":"REQFILE","1":"","2":")" + url + R"(","3":"","4":"","5":404})"));
                continue;
            }
            sendLarge(page, commandMessage(R"({"0":"REQFILE","1":"","2":")" + url + R"(","3":"","4":""})", file->second));
        } else if (message->starts_with("TEXT:")) {
            served.lines.push_back(*message);
            if (!loaded && message->starts_with("TEXT:STATUS;World loaded: ")) {
                // The frame of the pass that took the world in came just before this line.
                loaded = true;
                served.shown = !lastFrame.empty() && judge(lastFrame);
            }
            if (message->starts_with("TEXT:ERROR;"))
                served.errors.push_back(*message);
            if (ends && ends(*message))
                break;
        } else if (isFrame(*message)) {
            lastFrame = *message;
            served.shown = loaded && judge(lastFrame);
        }
    }
    return served;
}

// Sends world as the main file base + name, then serves as above.
inline Served serveUntil(Page& page, const std::string& base, const std::string& world,
                         const std::map<std::string, std::string>& files,
                         const std::function<bool(const jpegtest::Image&)>& shown,
                         const std::string& name = "world.wrl",
                         const std::function<bool(const std::string&)>& ends = nullptr)
{
    sendLarge(page, commandMessage(R"({"0":"MAINFILE","1":")" + base + R"(","2":")" + name + R"(","3":"","4":""})", world));
    return serve(page, files, shown, ends);
}

}  // namespace servicetest
