#pragma once

// The browser's world as the navigation controller's frame step sees it: clock, avatar, collision, ground
// and pick queries. Lives for one frame step.

#include "navigation/INavigationWorld.h"

class GPlayer;

class GPlayerNavigationWorld final : public INavigationWorld {
public:
    explicit GPlayerNavigationWorld(GPlayer& player) : player_(player) {}

    double worldTime() override;
    float collisionRadius() const override;
    float avatarHeight() const override;
    float stepHeight() const override;
    bool collisionQuery(const Point3<float>& from, const Point3<float>& to, Point3<float>& touch,
                        Point3<float>& normal) override;
    int32_t findGround(const Point3<float>& eye, Point3<float>& standing, Point3<float>& normal) override;
    bool pickPoint(float x, float y, Point3<float>& hit) override;
    void setOnGround(bool) override {}
    void report(const wchar_t* text) override;

private:
    GPlayer& player_;
};
