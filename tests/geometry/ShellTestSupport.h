#pragma once

// Shells for the geometry tests: nodes are reference counted, so a test holds them through a handle.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/Array.h"
#include "base/GPoint.h"
#include "geometry/GShell.h"
#include "vrml/GvNode.h"

namespace shelltest {

template <class T>
class Held {
public:
    template <class... Args>
    explicit Held(Args&&... args) : object_(new T(std::forward<Args>(args)...)), handle_(object_)
    {
    }
    // Takes over an object nothing holds yet.
    static Held adopt(T* object) { return Held(object, 0); }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }

private:
    Held(T* object, int) : object_(object), handle_(object) {}

    T* object_;
    GvNodeHandle handle_;
};

using HeldShell = Held<GShell>;

inline HeldShell makeShell(const std::vector<Point3<float>>& points, const std::vector<int32_t>& faces)
{
    return HeldShell(static_cast<int32_t>(points.size()), points.data(), static_cast<int32_t>(faces.size()),
                     faces.data());
}

// The unit square (counter-clockwise seen from +z) as one quad face.
inline std::vector<Point3<float>> unitSquare()
{
    return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
}

template <class T>
std::vector<T> toVector(const Array<T>& array)
{
    return std::vector<T>(array.begin(), array.end());
}

inline std::vector<int32_t> toVector(const int32_t* data, int32_t count)
{
    return data == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(data, data + count);
}

}  // namespace shelltest
