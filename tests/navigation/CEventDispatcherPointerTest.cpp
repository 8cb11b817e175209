#include "navigation/CEventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/IEventHandler.h"

namespace {

// Logs each pointer event it is offered and answers what it is told to.
class PointerHandler : public IEventHandler {
public:
    PointerHandler(char name, std::string& log) : name_(name), log_(log) {}

    void onIdle() override {}
    int32_t onMouseMove(uint32_t buttons, const Point3<float>&) override { return note('m', buttons); }
    int32_t onButtonDown(uint32_t buttons, const Point3<float>&) override { return note('d', buttons); }
    int32_t onButtonUp(uint32_t buttons, const Point3<float>&) override { return note('u', buttons); }
    int32_t onMouseWheel(uint32_t buttons, uint32_t delta, const Point3<float>&) override
    {
        wheel.push_back(delta);
        return note('w', buttons);
    }

    int32_t answer = 0;
    std::vector<uint32_t> wheel;

private:
    int32_t note(char kind, uint32_t buttons)
    {
        log_ += name_;
        log_ += kind;
        log_ += std::to_string(buttons);
        log_ += ' ';
        return answer;
    }

    char name_;
    std::string& log_;
};

// Each event goes to the handlers admitted to its kind, in chain order, until one consumes it.
TEST(CEventDispatcherPointer, OffersEventsByKindUntilConsumed)
{
    std::string log;
    PointerHandler moves('a', log), all('b', log), last('c', log);
    CEventDispatcher d;
    d.addHandler(&moves, CEventDispatcher::kMouseMove, 1);
    d.addHandler(&all, CEventDispatcher::kEventMaskAll, 2);
    d.addHandler(&last, CEventDispatcher::kEventMaskAll, 3);
    all.answer = 1;

    const Point3<float> point{10.0f, 20.0f, 0.0f};
    EXPECT_EQ(d.onMouseMove(0x1, point), 1);
    EXPECT_EQ(d.onButtonDown(0x11, point), 1);
    all.answer = 0;
    EXPECT_EQ(d.onButtonUp(0x2, point), 0);
    EXPECT_EQ(log, "am1 bm1 bd17 bu2 cu2 ");
    EXPECT_EQ(d.lastPoint.x, 10.0f);
    EXPECT_EQ(d.lastPoint.y, 20.0f);
}

// The wheel's delta reaches the handlers as its low 16 bits; a kind the sensors have off reaches none.
TEST(CEventDispatcherPointer, WheelDeltaIsCutAndDisabledKindsAreDropped)
{
    std::string log;
    PointerHandler h('h', log);
    CEventDispatcher d;
    d.addHandler(&h, CEventDispatcher::kEventMaskAll, 0);
    d.onMouseWheel(0, static_cast<uint32_t>(-120), Point3<float>{});
    d.onMouseWheel(0, 0x12345u, Point3<float>{});
    EXPECT_EQ(h.wheel, (std::vector<uint32_t>{0xFF88u, 0x2345u}));

    log.clear();
    d.sensorEnable &= ~CEventDispatcher::kMouseMove;
    const Point3<float> point{3.0f, 4.0f, 0.0f};
    EXPECT_EQ(d.onMouseMove(0, point), 0);
    EXPECT_EQ(log, "");
    EXPECT_EQ(d.lastPoint.x, 3.0f);
}

}  // namespace
