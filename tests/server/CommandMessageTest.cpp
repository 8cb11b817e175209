#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/CommandMessage.h"

namespace {

std::vector<uint8_t> message(const std::string& json, const std::string& payload = "",
                             std::optional<int32_t> length = std::nullopt)
{
    const uint32_t n = static_cast<uint32_t>(length.value_or(static_cast<int32_t>(json.size())));
    const std::string text = std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + json + payload;
    return std::vector<uint8_t>(text.begin(), text.end());
}

using Outcome = CommandMessage::Outcome;

TEST(CommandMessage, OutcomesOfMalformedMessages)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Outcome outcome;
    };
    const Case cases[] = {
        {"five bytes", {1, 0, 0, 0, '{'}, Outcome::BadLength},
        {"length beyond the message", message(R"({"0":"VERSION"})", "", 1000), Outcome::BadLength},
        {"negative length", message(R"({"0":"VERSION"})", "", -5), Outcome::BadLength},
        {"not JSON", message("{\"0\":", "xx"), Outcome::ParseError},
        {"not an object", message("[1,2]"), Outcome::NoName},
        {"empty object", message("{}"), Outcome::NoName},
        {"name not a string", message(R"({"0":7})"), Outcome::NoName},
        {"four levels", message(R"({"0":"VERSION","2":[[{"a":1}]]})"), Outcome::Command},
        {"five levels", message(R"({"0":"VERSION","2":[[[{}]]]})"), Outcome::TooDeep},
        {"deep and broken", message(std::string(100000, '[')), Outcome::TooDeep},
        {"longer than the limit", message(R"({"0":"VERSION","2":")" + std::string(70000, 'x') + "\"}"),
         Outcome::TooLong},
    };
    for (const Case& c : cases) {
        CommandMessage command;
        EXPECT_EQ(command.parse(c.bytes.data(), c.bytes.size()), c.outcome) << c.what << ": " << command.reason();
        EXPECT_EQ(command.reason().empty(), c.outcome == Outcome::Command) << c.what;
    }
}

// The JSON length splits text and payload; the payload may hold anything, also what looks like JSON.
TEST(CommandMessage, SplitsJsonAndPayload)
{
    const std::string json = R"({"0":"MAINFILE","1":"http://h/","2":"a.wrl","3":"model/vrml"})";
    const std::string payload = std::string("}\0#VRML", 7);
    const std::vector<uint8_t> bytes = message(json, payload);
    CommandMessage command;
    ASSERT_EQ(command.parse(bytes.data(), bytes.size()), Outcome::Command);
    EXPECT_TRUE(command.is("MAINFILE"));
    EXPECT_EQ(command.text(2), "a.wrl");
    EXPECT_EQ(command.text(4), "");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(command.payload()), command.payloadSize()), payload);
}

TEST(CommandMessage, ArgumentsByType)
{
    const std::vector<uint8_t> bytes = message(R"({"0":"VERSIONX","1":12.9,"2":"7","3":4294967296,"4":-3,"5":404,"6":1,"1":"again"})");
    CommandMessage command;
    ASSERT_EQ(command.parse(bytes.data(), bytes.size()), Outcome::Command);
    // Names match whole.
    EXPECT_TRUE(command.is("VERSIONX"));
    EXPECT_FALSE(command.is("VERSION"));
    EXPECT_EQ(command.number(1), 12);
    std::string reason;
    EXPECT_TRUE(command.checkArguments("nsxn", reason)) << reason;
    EXPECT_FALSE(command.checkArguments("nsn", reason));
    EXPECT_EQ(reason, "argument 3 is not a number within 32 bits");
    EXPECT_FALSE(command.checkArguments("s", reason));
    EXPECT_EQ(reason, "argument 1 is not a string");
    EXPECT_FALSE(command.hasNumber(2));
    EXPECT_EQ(command.number(2), 0);
    EXPECT_EQ(command.text(1), "");
    EXPECT_FALSE(command.hasNumber(3));
    EXPECT_EQ(command.number(4), -3);
    EXPECT_EQ(command.number(5), 404);
    EXPECT_FALSE(command.hasNumber(6));
}

}  // namespace
