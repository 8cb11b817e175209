#pragma once

// The base of the sound-effect nodes: a node holds one DirectSound effect's parameters as fields. The
// sound node that plays its buffer through the effect hands the node the effect's interface; the node
// pushes its fields into it whenever they changed. Values go to the effect unchanged, so the effect, not
// the node, refuses those outside its ranges.

#include "platform/com/ComRef.h"
#include "platform/dsound/DSound.h"
#include "vrml/GvAbstractNodes.h"
#include "vrml/GvBoolEnumFields.h"

class GvSoundFx : public GvAttribute {
    RT_DECLARE_TYPE(GvSoundFx);
    GV_DECLARE_FIELD_TABLE();

    GvSoundFx();

    // Marks the parameters changed and asks for a frame.
    int32_t fieldChanged(GvField* field) override;

    // The effect's class and interface identifiers; the base answers with the chorus pair.
    virtual const GUID& effectClassId() const;
    virtual const IID& effectInterfaceId() const;
    // Hands the fields to the effect: E_POINTER without one, else the effect's answer (E_NOTIMPL in the base).
    virtual HRESULT applyParameters();
    // applyParameters when a field changed since the last time; S_FALSE when none did.
    virtual HRESULT applyIfChanged();

    // The effect interface (effectInterfaceId) of the sound buffer's chain, counted; null detaches it.
    void setEffect(IUnknown* effect) { effect_.assign(effect); }
    IUnknown* getEffect() const { return effect_.get(); }

    bool parametersChanged = false;

protected:
    // SetAllParameters with record on the attached effect.
    template <class Parameters>
    HRESULT setAllParameters(const Parameters& record)
    {
        if (!effect_)
            return E_POINTER;
        parametersChanged = false;
        return static_cast<IDirectSoundFX<Parameters>*>(effect_.get())->SetAllParameters(&record);
    }
    // Adds enabled and the fields after it, codes in field order.
    void addEffectFields(GvFieldTableBuilder& table, std::initializer_list<std::pair<const wchar_t*, GvField*>> fields);

    ComRef<IUnknown> effect_;

public:
    GvSFBool enabled;
};

// The chorus and the flanger hand the same fields to records of the same shape.
template <class Record, class Node>
Record modulatedDelayRecord(const Node& node)
{
    return Record{node.wetDryMix.getValue(), node.depth.getValue(),    node.feedback.getValue(),
                  node.frequency.getValue(), node.waveform.getValue(), node.delay.getValue(),
                  node.phase.getValue()};
}
