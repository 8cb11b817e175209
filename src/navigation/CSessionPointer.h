#pragma once

// A session's own pointer, in window pixels. The page's pointer cannot be placed from here, so the session
// keeps a pointer of its own: each page position moves it by the page's step since the previous one, and
// placing it moves it alone. Mouse-look and the alternate mode place the pointer; every later page step
// continues from there, as after a desktop pointer was placed, until the pointer is released.

#include "base/GPoint.h"

class CSessionPointer {
public:
    // The session's pointer after the page's pointer moved to page. The page's first position is the
    // pointer, unless the pointer was placed before: then that position makes no step.
    const Point3<float>& follow(const Point3<float>& page)
    {
        if (started_) {
            position_.x += page.x - lastPage_.x;
            position_.y += page.y - lastPage_.y;
        } else if (!placed_) {
            position_ = page;
        }
        started_ = true;
        position_.z = page.z;
        lastPage_ = page;
        return position_;
    }
    void place(const Point3<float>& window)
    {
        position_ = window;
        placed_ = true;
    }
    // The next page position becomes the pointer again.
    void release()
    {
        started_ = false;
        placed_ = false;
    }
    // Whether the pointer has a position yet.
    bool known() const { return started_ || placed_; }
    const Point3<float>& position() const { return position_; }

private:
    Point3<float> position_{};
    Point3<float> lastPage_{};
    bool started_ = false;
    bool placed_ = false;
};
