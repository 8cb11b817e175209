#pragma once

// The base of every node that turns a fraction into a value by looking it up among its keys: it holds
// "key", the guard against a fraction routed back into the node during its own evaluation, and the key
// searches all of them share.

#include <cstdint>
#include <utility>

#include "base/GPoint.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvNumericFields.h"

class GvInterpolatorNode : public GvChildNode {
    RT_DECLARE_TYPE(GvInterpolatorNode);
    GV_DECLARE_FIELD_TABLE();

    // Interpolators draw nothing and register nowhere. 0.
    int32_t doRender(GTraversal& traversal) override;
    int32_t doGeneric(GTraversal& traversal) override;
    bool framesFollowFields() const override { return false; }

    // "set_fraction": evaluates unless the node is evaluating already.
    int32_t setFraction(GvField* value);
    // Computes "value" for the fraction and sends it; nothing when "keyValue" is empty.
    virtual void evaluate(float fraction) = 0;

    // The pair of keys among the first n (n >= 1) around f, and how far f lies between them.
    static void findKeyInterval(int32_t n, const float* keys, float f, int32_t& lo, int32_t& hi, float& t);
    // The same for n values at even spacing over 0 to 1; a negative f is mirrored. Every result stays in
    // 0 .. n - 1, also for a fraction that is no number.
    static void evenKeyInterval(int32_t n, float f, int32_t& lo, int32_t& hi, float& t);
    // The lookup of the single-value interpolators over valueCount values: -1 without values, 0 when the
    // value at lo is used as it is, 1 when lo and hi are blended with weights 1 - t and t.
    int32_t locateValue(int32_t valueCount, float f, int32_t& lo, int32_t& hi, float& t) const;

    int32_t evaluationDepth() const { return evaluationDepth_; }

    GvMFFloat key;

protected:
    GvInterpolatorNode();

    // The bounds of a keyValue without any: the whole float range.
    static constexpr std::pair<float, float> kNoBound{-3.4028235e38f, 3.4028235e38f};

    // Raised for the length of one evaluation, on every path out of it.
    class Evaluation {
    public:
        explicit Evaluation(GvInterpolatorNode& node) : node_(node) { ++node_.evaluationDepth_; }
        ~Evaluation() { --node_.evaluationDepth_; }
        Evaluation(const Evaluation&) = delete;
        Evaluation& operator=(const Evaluation&) = delete;

    private:
        GvInterpolatorNode& node_;
    };

    // The entries of a concrete interpolator's table, in order, with their codes: "set_fraction", "key",
    // "keyValue" (quantisation category and bounds per class), "value", then "metadata" after the coding.
    // Also sets kWantsAfterRead, so that reading gives "value" its first content.
    void registerFields(GvFieldTableBuilder& table, GvField& keyValue, int32_t keyValueCategory, float minimum,
                        float maximum, GvField& value);

    // Sends an output written straight into its storage.
    static void send(GvField& value);

    // Runs a setter of field with its propagation off: the value changes and nothing is sent.
    template <class Set>
    static void storeQuietly(GvField& field, Set set)
    {
        const bool propagates = field.hasFlag(GvField::kPropagate);
        field.clearFlag(GvField::kPropagate);
        set();
        if (propagates)
            field.setFlag(GvField::kPropagate);
    }

    // w0 a + w1 b per component, in single precision.
    static float blend(float a, float b, float w0, float w1) { return w0 * a + w1 * b; }
    static Point2d<float> blend(const Point2d<float>& a, const Point2d<float>& b, float w0, float w1)
    {
        return {w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y};
    }
    static Point3<float> blend(const Point3<float>& a, const Point3<float>& b, float w0, float w1)
    {
        return {w0 * a.x + w1 * b.x, w0 * a.y + w1 * b.y, w0 * a.z + w1 * b.z};
    }

    // The single-value evaluation: the value at lo, or blendValues(lo, hi, t), goes to assign and is sent.
    template <class AtKey, class Blend, class Assign>
    void evaluateSingle(int32_t valueCount, float f, AtKey atKey, Blend blendValues, Assign assign)
    {
        if (valueCount < 1)
            return;
        const Evaluation running(*this);
        int32_t lo = 0;
        int32_t hi = 0;
        float t = 0.0f;
        if (locateValue(valueCount, f, lo, hi, t) == 1)
            assign(blendValues(lo, hi, t));
        else
            assign(atKey(lo));
    }

    // The array evaluation over lists of points: with two or more keys each key owns keyValue / key
    // elements, else each element is a key of its own. The blend is written straight into "value"'s
    // storage, finish (normalising, or nothing) sees each element, and one event is sent.
    template <class List, class Finish>
    void evaluateArray(const List& keyValue, List& value, float f, Finish finish)
    {
        const int32_t n = keyValue.getCount();
        if (n == 0)
            return;
        const Evaluation running(*this);
        auto& out = value.storage();
        const auto& in = keyValue.storage();
        if (n == 1) {
            out.assign(1, in.data());
            send(value);
            return;
        }
        int32_t lo = 0;
        int32_t hi = 0;
        float t = 0.0f;
        int32_t perKey = 1;
        const int32_t keyCount = key.getCount();
        if (keyCount >= 2) {
            findKeyInterval(keyCount, key.getValues(), f, lo, hi, t);
            perKey = n / keyCount;
        } else {
            evenKeyInterval(n, f, lo, hi, t);
        }
        out.resize(perKey);
        auto* target = out.writableData();
        const float w0 = 1.0f - t;
        for (int32_t j = 0; j < perKey; ++j) {
            target[j] = blend(in[lo * perKey + j], in[hi * perKey + j], w0, t);
            finish(target[j]);
        }
        send(value);
    }

    // What reading leaves in an array interpolator's "value": the first keyValue / key elements (all of
    // them without keys), without an event.
    template <class List>
    void firstArrayValue(const List& keyValue, List& value) const
    {
        const int32_t n = keyValue.getCount();
        if (n == 0)
            return;
        const int32_t keyCount = key.getCount();
        const int32_t perKey = keyCount >= 1 ? n / keyCount : n;
        value.storage().assign(perKey, keyValue.storage().data());
    }

private:
    int32_t evaluationDepth_ = 0;
};
