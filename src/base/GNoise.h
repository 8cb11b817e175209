#pragma once

// Gradient noise in one and three dimensions, with the turbulence and fractional Brownian motion sums
// built on it. The lattice tables are process-wide and filled on the first call from the runtime's
// shared pseudo-random generator, so their contents depend on that generator's state at the time.

#include "base/GPoint.h"

// 1D noise of x.
float noise1(float x);

// 3D noise of point, roughly in [-1, 1]; 0 at every integer lattice point.
float gradientNoise3(const Point3<float>& point);

// Sum of |noise| / f over the frequencies f, f/2, ... while f >= 1; 0 when frequency starts below 1.
float turbulence(const Point3<float>& point, float frequency);

// Fractional Brownian motion: the absolute noise of each octave weighted by lacunarity^(-k H), the point
// scaled by lacunarity per octave. A fractional octave count adds that fraction of the next octave.
// Counts above 32 are taken as 32 (the weight table's size); negative counts as 0.
float fbmNoise(const Point3<float>& point, float H, float lacunarity, float octaves);
