#include "navigation/CSessionPointer.h"

#include <gtest/gtest.h>

#include "navigation/CEventDispatcher.h"
#include "navigation/GEventHandler.h"
#include "navigation/IInputHost.h"

namespace {

// A host whose pointer is a session pointer, as the service's is.
class PointerHost : public IInputHost {
public:
    Point3<float> windowToNormalized(const Point3<float>& w) override { return w; }
    uint32_t hitStatus() override { return 0; }
    void pickAt(const Point3<float>&, int32_t) override {}
    Point3<float> followPointer(const Point3<float>& page) override { return pointer.follow(page); }
    CSessionPointer pointer;
};

class MoveRecorder : public GEventHandler {
public:
    int32_t onMouseMove(uint32_t, const Point3<float>& w, const Point3<float>&) override
    {
        seen = w;
        return 0;
    }
    Point3<float> seen{};
};

}  // namespace

// The page's first position is the pointer; after a placement the page's later steps move the placed
// pointer by the same amounts, so the handlers see where the session's pointer is, not the page's, until
// the pointer is released.
TEST(CSessionPointer, PageStepsContinueFromThePlacedPointer)
{
    PointerHost host;
    MoveRecorder recorder;
    CEventDispatcher dispatcher;
    dispatcher.player = &host;
    dispatcher.addHandler(&recorder, CEventDispatcher::kMouseMove, 1);

    dispatcher.onMouseMove(0, Point3<float>{300, 200, 0});
    EXPECT_EQ(recorder.seen.x, 300.0f);
    host.pointer.place(Point3<float>{100, 50, 0});
    dispatcher.onMouseMove(0, Point3<float>{305, 190, 0});
    EXPECT_EQ(recorder.seen.x, 105.0f);
    EXPECT_EQ(recorder.seen.y, 40.0f);
    EXPECT_EQ(dispatcher.lastPoint.x, 105.0f);
    // A press where the page's pointer rests keeps the session's pointer.
    dispatcher.onButtonDown(0x1, Point3<float>{305, 190, 0});
    EXPECT_EQ(dispatcher.lastPoint.x, 105.0f);
    EXPECT_EQ(dispatcher.lastPoint.y, 40.0f);
    // Released, the pointer is the page's again.
    host.pointer.release();
    dispatcher.onMouseMove(0, Point3<float>{310, 190, 0});
    EXPECT_EQ(recorder.seen.x, 310.0f);
    EXPECT_EQ(recorder.seen.y, 190.0f);
    dispatcher.removeHandler(&recorder);
}
