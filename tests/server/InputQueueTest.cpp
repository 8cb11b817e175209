#include "server/InputQueue.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

// Stands in for the input dispatcher: records each call with the buttons held and the position.
struct RecordingDispatcher {
    std::vector<std::string> calls;

    void record(const std::string& name, uint32_t buttons, const Point3<float>& at)
    {
        calls.push_back(name + " " + std::to_string(buttons) + " " + std::to_string(int(at.x)) + "," +
                        std::to_string(int(at.y)));
    }
    void onMouseMove(uint32_t buttons, const Point3<float>& at) { record("move", buttons, at); }
    void onButtonDown(uint32_t buttons, const Point3<float>& at) { record("down", buttons, at); }
    void onButtonUp(uint32_t buttons, const Point3<float>& at) { record("up", buttons, at); }
    void onMouseWheel(uint32_t buttons, uint32_t delta, const Point3<float>& at)
    {
        record("wheel " + std::to_string(delta), buttons, at);
    }
};

// Three wheel steps and a press, release and press within one pass: the steps add up, the buttons keep
// their order, and the button is held at the end (a double click).
TEST(InputQueue, KeepsPressReleaseAndWheelInOrder)
{
    InputQueue input;
    RecordingDispatcher dispatcher;
    for (int i = 0; i < 3; ++i)
        input.wheel(120);
    input.press(0);
    input.release(0);
    input.press(0);
    input.deliver(dispatcher);
    EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"wheel 360 0 0,0", "down 1 0,0", "up 1 0,0", "down 1 0,0"}));
    EXPECT_EQ(input.buttons(), 0x1u);

    dispatcher.calls.clear();
    input.deliver(dispatcher);
    EXPECT_TRUE(dispatcher.calls.empty());
}

// Moves coalesce only with the move just before them; a press between two moves happens where the pointer
// was; a wheel sum stays a 16-bit delta, sent as its low bits.
TEST(InputQueue, MovesCoalesceAroundButtons)
{
    InputQueue input;
    RecordingDispatcher dispatcher;
    input.move(1, 1);
    input.move(5, 6);
    input.press(2);
    input.move(9, 9);
    input.move(10, 12);
    input.release(2);
    input.press(1);
    input.wheel(-120);
    input.wheel(std::numeric_limits<int32_t>::min());
    input.deliver(dispatcher);
    EXPECT_EQ(dispatcher.calls, (std::vector<std::string>{"move 0 5,6", "down 2 5,6", "move 2 10,12", "up 2 10,12",
                                                           "down 16 10,12", "wheel 32768 16 10,12"}));
    // The same position again is no move.
    dispatcher.calls.clear();
    input.move(10, 12);
    input.deliver(dispatcher);
    EXPECT_TRUE(dispatcher.calls.empty());
}

}  // namespace
