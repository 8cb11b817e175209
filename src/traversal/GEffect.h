#pragma once
// An effect loaded from an effect file by a render state that runs effects: named parameters, and a
// technique whose passes the caller draws between begin and end.

#include <cstdint>

class GEffect {
public:
    virtual ~GEffect() = default;

    // false when the effect has no parameter of that name.
    virtual bool findParameter(const wchar_t* name, int32_t& handle) = 0;
    virtual bool setFloatArray(int32_t handle, const float* values, int32_t count) = 0;
    // The array length of the parameter (1 for a single value); 0 when unknown.
    virtual int32_t elementCount(int32_t) { return 0; }
    // The passes of the current technique; 0 or less when it cannot run.
    virtual int32_t begin() = 0;
    virtual bool beginPass(int32_t pass) = 0;
    virtual void endPass() = 0;
    virtual void end() = 0;
    // The device goes away: device objects are dropped, the effect stays loadable.
    virtual void onLostDevice() = 0;
};
