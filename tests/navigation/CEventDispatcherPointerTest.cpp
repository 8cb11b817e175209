#include "navigation/CEventDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/CDefaultEventHandler.h"
#include "navigation/CDeviceHandler.h"
#include "navigation/GEventHandler.h"
#include "navigation/GMultiSensorHandler.h"
#include "navigation/IInputHost.h"

namespace {

// Normalises by halving and reports a fixed hit status.
class HalvingHost : public IInputHost {
public:
    Point3<float> windowToNormalized(const Point3<float>& w) override { return {w.x / 2, w.y / 2, w.z}; }
    uint32_t hitStatus() override { return 7; }
    void pickAt(const Point3<float>&, int32_t) override {}
};

// Logs each pointer event it is offered and answers what it is told to.
class PointerHandler : public GEventHandler {
public:
    PointerHandler(char name, std::string& log) : name_(name), log_(log) {}

    int32_t onMouseMove(uint32_t flags, const Point3<float>&, const Point3<float>& n) override
    {
        normalized = n;
        return note('m', flags);
    }
    int32_t onButtonDown(uint32_t modifiers, uint32_t buttons, const Point3<float>&, const Point3<float>&,
                         bool doubleClick) override
    {
        EXPECT_EQ(modifiers, 0u);
        EXPECT_FALSE(doubleClick);
        return note('d', buttons);
    }
    int32_t onButtonUp(uint32_t modifiers, uint32_t buttons, const Point3<float>&, const Point3<float>&) override
    {
        EXPECT_EQ(modifiers, 0u);
        return note('u', buttons);
    }
    int32_t onMouseWheel(uint32_t flags, uint32_t delta, const Point3<float>&, const Point3<float>&) override
    {
        wheel.push_back(delta);
        return note('w', flags);
    }
    int32_t onHitStatus(const Point3<float>& w, const Point3<float>&, uint32_t status) override
    {
        window = w;
        return note('h', status);
    }
    bool acceptsWhileCaptured() override { return accepts; }
    bool holdsCapture() override { return holds; }

    int32_t answer = 0;
    bool accepts = false;
    bool holds = false;
    std::vector<uint32_t> wheel;
    Point3<float> normalized{};
    Point3<float> window{-1.0f, -1.0f, -1.0f};

private:
    int32_t note(char kind, uint32_t value)
    {
        log_ += name_;
        log_ += kind;
        log_ += std::to_string(value);
        log_ += ' ';
        return answer;
    }

    char name_;
    std::string& log_;
};

}  // namespace

// Each event goes to the handlers admitted to its kind, in chain order, until one consumes it.
TEST(CEventDispatcherPointer, OffersEventsByKindUntilConsumed)
{
    std::string log;
    PointerHandler moves('a', log), all('b', log), last('c', log);
    HalvingHost host;
    CEventDispatcher d;
    d.player = &host;
    EXPECT_EQ(d.onMouseMove(0, Point3<float>{5.0f, 6.0f, 0.0f}), 0);
    EXPECT_EQ(d.lastPoint.x, 5.0f);
    d.addHandler(&moves, CEventDispatcher::kMouseMove, 1);
    d.addHandler(&all, CEventDispatcher::kEventMaskAll, 2);
    d.addHandler(&last, CEventDispatcher::kEventMaskAll, 3);
    all.answer = 1;

    const Point3<float> point{10.0f, 20.0f, 0.0f};
    EXPECT_EQ(d.onMouseMove(0x1, point), 1);
    EXPECT_EQ(moves.normalized.x, 5.0f);
    EXPECT_EQ(moves.normalized.y, 10.0f);
    EXPECT_EQ(d.onButtonDown(0x11, point), 1);
    all.answer = 0;
    EXPECT_EQ(d.onButtonUp(0x2, point), 0);
    EXPECT_EQ(log, "am1 bm1 bd17 bu2 cu2 ");
    EXPECT_EQ(d.lastPoint.x, 10.0f);
    EXPECT_EQ(d.lastPoint.y, 20.0f);
}

// The wheel's delta reaches the handlers as its low 16 bits. The sensor-enable mask says which sensor kinds
// react, so switching off a sensor kind whose bit matches an event bit must not drop that event.
TEST(CEventDispatcherPointer, WheelDeltaIsCutAndSensorMaskDoesNotFilterEvents)
{
    std::string log;
    PointerHandler h('h', log);
    CEventDispatcher d;
    d.addHandler(&h, CEventDispatcher::kEventMaskAll, 0);
    d.onMouseWheel(0, static_cast<uint32_t>(-120), Point3<float>{});
    d.onMouseWheel(0, 0x12345u, Point3<float>{});
    EXPECT_EQ(h.wheel, (std::vector<uint32_t>{0xFF88u, 0x2345u}));

    log.clear();
    d.sensorEnable &= ~0x2u;  // touch sensors off
    EXPECT_EQ(d.onMouseMove(0, Point3<float>{3.0f, 4.0f, 0.0f}), 0);
    EXPECT_EQ(log, "hm0 ");
}

// The re-pick offers the last point and the host's hit status to handlers admitted to moves, not to those
// admitted only to the hit-status kind; before any pointer event the point is the origin.
TEST(CEventDispatcherPointer, RePickUsesTheMoveBitAndTheLastPoint)
{
    std::string log;
    PointerHandler moves('m', log), hits('x', log);
    HalvingHost host;
    CEventDispatcher d;
    d.player = &host;
    d.addHandler(&hits, 0x40000, 1);
    d.addHandler(&moves, CEventDispatcher::kMouseMove, 2);
    EXPECT_EQ(d.rePick(), 0);
    EXPECT_EQ(moves.window.x, 0.0f);
    d.onMouseWheel(0, 120, Point3<float>{8.0f, 9.0f, 0.0f});
    d.rePick();
    EXPECT_EQ(moves.window.x, 8.0f);
    EXPECT_EQ(moves.window.y, 9.0f);
    EXPECT_EQ(log, "mh7 mh7 ");
}

// While captured only handlers that accept it hear events; the holder letting go opens the gate.
TEST(CEventDispatcherPointer, CaptureGateHoldsBackAllButAcceptingHandlers)
{
    std::string log;
    PointerHandler shy('s', log), grabber('g', log);
    CEventDispatcher d;
    d.addHandler(&shy, CEventDispatcher::kEventMaskAll, 1);
    d.addHandler(&grabber, CEventDispatcher::kEventMaskAll, 2);
    grabber.accepts = true;
    grabber.holds = true;
    d.onMouseMove(0, Point3<float>{});
    EXPECT_FALSE(d.captured);
    EXPECT_TRUE(d.holder);

    d.captured = true;
    log.clear();
    d.onMouseMove(0, Point3<float>{});
    EXPECT_EQ(log, "gm0 ");
    EXPECT_TRUE(d.captured);
    grabber.holds = false;
    d.onMouseMove(0, Point3<float>{});
    EXPECT_FALSE(d.captured);
    EXPECT_FALSE(d.holder);
    log.clear();
    d.onMouseMove(0, Point3<float>{});
    EXPECT_EQ(log, "sm0 gm0 ");
}

// The standard chain puts the device handler at priority 1 (behind a newer handler of the same priority),
// the multi-sensor handler at 2 and the default handler at 4, and releasing them leaves other handlers in place; releasing twice is
// harmless.
TEST(CEventDispatcherPointer, StandardChainHoldsTheSensorAndDefaultHandlers)
{
    std::string log;
    PointerHandler first('f', log), late('l', log);
    HalvingHost host;
    CEventDispatcher d;
    d.addHandler(&late, CEventDispatcher::kEventMaskAll, 5);
    d.registerStandardHandlers(&host, nullptr);
    d.addHandler(&first, CEventDispatcher::kEventMaskAll, 1);
    ASSERT_EQ(d.entries.size(), 5u);
    EXPECT_EQ(d.entries[0].handler, &first);
    EXPECT_EQ(d.entries[1].handler, static_cast<IEventHandler*>(d.getDeviceHandler()));
    EXPECT_EQ(d.entries[1].mask, 0xBFFFFFFFu);
    EXPECT_EQ(d.entries[1].priority, 1);
    EXPECT_EQ(d.entries[2].handler, static_cast<IEventHandler*>(d.getSensorHandler()));
    EXPECT_EQ(d.entries[2].mask, 0x8080B1Fu);
    EXPECT_EQ(d.entries[2].priority, 2);
    EXPECT_EQ(d.entries[3].handler, static_cast<IEventHandler*>(d.getDefaultHandler()));
    EXPECT_EQ(d.entries[3].mask, 0x2A0BFFu);
    EXPECT_EQ(d.entries[3].priority, 4);
    EXPECT_EQ(d.player, &host);

    // Without a navigation driver the default handler consumes nothing.
    EXPECT_EQ(d.onMouseMove(0, Point3<float>{1.0f, 1.0f, 0.0f}), 0);
    EXPECT_EQ(log, "fm0 lm0 ");
    d.releaseHandlers();
    d.releaseHandlers();
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.getDefaultHandler(), nullptr);
    EXPECT_EQ(d.getSensorHandler(), nullptr);
    EXPECT_EQ(d.getDeviceHandler(), nullptr);
}

// A handler that overrides nothing handles nothing and never holds the pointer.
TEST(CEventDispatcherPointer, BaseHandlerAnswersNothing)
{
    GEventHandler base;
    const Point3<float> p{};
    EXPECT_EQ(base.onMouseMove(1, p, p), 0);
    EXPECT_EQ(base.onButtonDown(0, 1, p, p, true), 0);
    EXPECT_EQ(base.onKeyDown(0, 37), 0);
    EXPECT_FALSE(base.holdsCapture());
    EXPECT_FALSE(base.acceptsWhileCaptured());
    EXPECT_EQ(base.player, nullptr);
}
