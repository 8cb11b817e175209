#pragma once

// The field types whose values are transforms: SFRotation and its list (axis and angle in radians, the
// axis kept as given, not normalised) and SFMatrix (a Matrix with its kind byte). With them come the two
// transform functions that interpolators, transforms and scripts use: the spherical blend of two
// rotations and the split of a matrix into translation, rotation, scale and shear.

#include <cstdint>
#include <memory>

#include "base/Array.h"
#include "base/GPoint.h"
#include "base/Matrix.h"
#include "base/Rotation.h"
#include "vrml/GvMField.h"

// result := the rotation t of the way from a (t = 0) to b (t = 1) along the shorter arc, computed on unit
// quaternions in double precision; an axis shorter than 1e-10 counts as no rotation.
void slerpRotation(Rotation& result, const Rotation& a, const Rotation& b, float t);

// Splits a matrix (points as row vectors, translation in row 3) into scale, shear (xy, xz, yz),
// rotation and translation. A mirroring matrix gives negative scales. Answers true.
bool decomposeMatrix(const Matrix& matrix, Point3<float>& scale, Point3<float>& shear, Rotation& rotation,
                     Point3<float>& translation);

class GvSFRotation : public GvSField {
    RT_DECLARE_TYPE(GvSFRotation);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFRotationTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFRotation() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::SFRotation; }
    int32_t getNumComponents() const override { return 4; }
    // The spherical blend of a and b (slerpRotation); clears 0x02, touches.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // x, y, z, angle; fails at the first missing number.
    bool readValue(GvTextParser& parser) override;
    bool writeValue(AStream& stream) override;
    // "%g %g %g %g".
    bool toText(GString& text) const override;
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

    const Rotation& getValue() const { return value_; }
    void setValue(const Rotation& value);
    void setValue(float x, float y, float z, float angle);
    // Typed automation access: x, y, z and angle in order.
    HRESULT setValueFloats(const float* components);
    HRESULT getValue(float* components) const;

private:
    Rotation value_{0.0f, 0.0f, 1.0f, 0.0f};
};

// Binary-coded runs use code 3 with 16-byte elements.
class GvMFRotation : public MF<GvSFRotation, Rotation, NumericArray<Rotation>> {
    RT_DECLARE_TYPE(GvMFRotation);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvMFRotationTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvMFRotation() = default;

    int32_t getTypeId() const override { return GvFieldTypeId::MFRotation; }
    int32_t getElementTypeId() const override { return GvFieldTypeId::SFRotation; }
    bool readElement(GvTextParser& parser, int32_t i) override;
    bool readBinaryElements(GvTextParser& parser, int32_t code, int32_t n) override;
    bool writeElement(AStream& stream, int32_t i) override;
    bool elementToText(GString& text, int32_t i) const override;
    bool elementFromText(const wchar_t* text, int32_t i) override;
    GvSField* getElementField(int32_t i) const override;

    // Count n, the rotations copied (clears 0x02, touches); answers the count.
    int32_t setValues(int32_t n, const Rotation* values);
    // Element i; outside the list a shared rotation (0, 0, 1, 0), which callers only read.
    const Rotation& itemOrDefault(int32_t i) const;

    // Typed automation access: four floats per rotation. set1Value and get1Value answer S_FALSE for a
    // negative index.
    HRESULT setValue(int32_t n, const float* values);
    HRESULT set1Value(int32_t i, const float* value);
    HRESULT getSize(int32_t* n) const;
    HRESULT getValue(int32_t n, float* values) const;
    HRESULT get1Value(int32_t i, float* value) const;
};

// Every value taken from outside (reading, text, automation) makes the kind general (63); copies keep
// the source's kind.
class GvSFMatrix : public GvSField {
    RT_DECLARE_TYPE(GvSFMatrix);

    // A new tear-off for each request (GvFieldAutomation.cpp).
    class GvSFMatrixTearOff;
    HRESULT QueryInterface(REFIID iid, void** object) override;

    GvSFMatrix() = default;
    // A new field holding a copy of the matrix with its kind byte, untouched.
    static std::unique_ptr<GvSFMatrix> constructFromMatrix(const Matrix& matrix);

    int32_t getTypeId() const override { return GvFieldTypeId::SFMatrix; }
    int32_t getNumComponents() const override { return 16; }
    // a's matrix when t < 0.5, else b's, kinds included; clears 0x02, touches.
    int32_t interpolate(const GvField* a, const GvField* b, float t) override;
    // 16 numbers in storage order; fails at the first missing one.
    bool readValue(GvTextParser& parser) override;
    // Each element with the stream's fixed "%.7f" writer.
    bool writeValue(AStream& stream) override;
    // Four groups of four "%g" numbers, each group ended by a tab.
    bool toText(GString& text) const override;
    bool fromText(const wchar_t* text) override;
    const GvField& copyFrom(const GvField& other) override;

    const Matrix& getValue() const { return value_; }
    // Copies the matrix with its kind; clears 0x02, touches.
    void setValue(const Matrix& value);
    // Typed automation access: the 16 floats in storage order; E_POINTER for a null buffer.
    HRESULT setValue(const float* values);
    HRESULT getValue(float* values) const;

private:
    Matrix value_;
};
