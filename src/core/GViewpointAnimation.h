#pragma once

// The built-in Script "ScrAnim" that interpolates a view transition around a rotation centre: the centre
// keeps a steady, linearly moving place in the view while the camera swings around it, and the field of
// view moves evenly in arctangent space. The browser makes it once, from built-in text, and keeps it.

#include <cstdint>

#include "base/GPoint.h"
#include "vrml/GvNode.h"

class GPlayer;
class GvField;
struct ViewState;

class GViewpointAnimation {
public:
    // The Script read by the browser's internal create-from-string; an empty wrapper when that fails.
    explicit GViewpointAnimation(GPlayer& player);

    // Whether the Script and every field it needs are there.
    bool usable() const;
    // Sends both ends, the centre and the fraction through the Script and reads the state reached into
    // out's position, orientation and field of view; false when the Script is not usable.
    bool run(const ViewState& from, const ViewState& to, const Point3<float>& centre, double t, ViewState& out);

    GvNode* script() const { return script_.get(); }

    // The Script's text and the name it is read under.
    static const wchar_t* const kText;
    static const wchar_t* const kName;

private:
    enum Input : int32_t { kFromPos, kFromOri, kFromFov, kDestPos, kDestOri, kDestFov, kCenterPos, kFraction,
                           kInputCount };

    bool send(Input input, GvField& value);

    GvNodeHandle script_;
    int32_t inputs_[kInputCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    GvField* currPos_ = nullptr;
    GvField* currOri_ = nullptr;
    GvField* currFov_ = nullptr;
};
