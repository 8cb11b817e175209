/*
 * Evaluates the script Math functions on doubles and rounds doubles to single precision.
 * vsMathApply picks the function in one switch and takes random draws from the caller's generator.
 * Its noise case goes through vsToSingle first, so that the narrowing to float is always defined.
 */
#include "script/VsMath.h"

#include <cmath>
#include <limits>

#include "base/GNoise.h"
#include "script/VsRandom.h"

double vsToSingle(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Values just above the largest float still round to it; only those past the rounding edge overflow.
    if (std::isfinite(value) && std::fabs(value) > kMax) {
        // The edge is half a float step above the largest float, where the tie rounds away to
        // infinity. Converting such a double directly would be undefined, so both outcomes are
        // returned by hand.
        const double edge = kMax + std::ldexp(1.0, 103);
        if (std::fabs(value) >= edge) return std::copysign(std::numeric_limits<double>::infinity(), value);
        return std::copysign(kMax, value);
    }
    return static_cast<double>(static_cast<float>(value));
}

// Must list exactly the cases of vsMathApply that read b.
bool vsMathTakesTwo(VsMathFunction function) {
    switch (function) {
    case VsMathFunction::Max:
    case VsMathFunction::Min:
    case VsMathFunction::Pow:
    case VsMathFunction::Atan2:
    case VsMathFunction::RoundDecimals:
        return true;
    default:
        return false;
    }
}

double vsMathApply(VsMathFunction function, double a, double b, VsRandom& random) {
    using F = VsMathFunction;
    switch (function) {
    case F::Abs: return std::fabs(a);
    case F::Acos: return std::acos(a);
    case F::Asin: return std::asin(a);
    case F::Atan: return std::atan(a);
    case F::Ceil: return std::ceil(a);
    case F::Cos: return std::cos(a);
    case F::Exp: return std::exp(a);
    case F::Floor: return std::floor(a);
    case F::Log: return std::log(a);
    case F::Sin: return std::sin(a);
    case F::Sqrt: return std::sqrt(a);
    case F::Tan: return std::tan(a);
    case F::Sinh: return std::sinh(a);
    case F::Cosh: return std::cosh(a);
    case F::Tanh: return std::tanh(a);
    case F::Max: return a > b ? a : b;
    case F::Min: return b > a ? a : b;
    case F::Pow: return std::pow(a, b);
    case F::Atan2: return std::atan2(a, b);
    case F::RoundDecimals: {
        // Rounds half away from zero at the given decimal, working one digit further.
        const double decimals = std::trunc(b);
        // With a = 1.25 and b = 1: 125, plus 5 is 130, a tenth is 13, and the result is 1.3.
        double scaled = a * std::pow(10.0, decimals + 1.0);
        scaled += a < 0.0 ? -5.0 : 5.0;
        return std::trunc(scaled / 10.0) / std::pow(10.0, decimals);
    }
    // Halves go up, not away from zero: -2.5 gives -2, where RoundDecimals with b = 0 gives -3.
    case F::Round: return std::floor(a + 0.5);
    case F::Random: return random.next() / static_cast<double>(kVsRandomMax);
    case F::RandomGaussian: return random.gaussian();
    case F::Noise: return noise1(static_cast<float>(vsToSingle(a)));
    case F::IsNan: return std::isnan(a) ? 1.0 : 0.0;
    case F::IsFinite: return std::isfinite(a) ? 1.0 : 0.0;
    case F::Logb: return std::logb(a);
    case F::Unknown: break;
    }
    return std::numeric_limits<double>::quiet_NaN();
}
