/*
 * Owns the sliders, combo boxes and toggle buttons of a parameter set, one slot per parameter
 * index, and the attachments that tie them to host parameters. Toggle buttons are made in the
 * constructor; sliders and combo boxes are installed later, and installing one drops the
 * attachment of its slot. createAttachments then links whatever controls exist at that moment, so
 * it has to run again after a control is installed or replaced. An attachment refers to both its
 * control and its parameter, so it is released before the control, and the parameters must outlive
 * it.
 */
#include "qel_common/kit/PluginGuiParameterComponents.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/params/PluginParams.h"
#include "qel_common/processor/PluginAudioParameterState.h"

namespace
{
// Empties the slots from the highest index down; the array keeps its size and its slots are left
// null.
template <typename Array>
void releaseBackToFront(Array& array)
{
    for (auto it = array.rbegin(); it != array.rend(); ++it)
        it->reset();
}

// Builds the attachment of one control in the mode the filter chose; the slot ends empty for
// skip and detach.
template <typename Attachment, typename Control>
void attachOne(std::unique_ptr<Attachment>& slot, juce::RangedAudioParameter& parameter, Control& control,
               PluginGuiParameterComponents::AttachmentMode mode)
{
    using Mode = PluginGuiParameterComponents::AttachmentMode;
    // Nothing is built for skip, so the control keeps the value and range it had. The slot isn't
    // cleared here: attachBank has done that before the call.
    if (mode == Mode::skip)
        return;
    // JUCE's attachments send their initial update while they are built.
    auto attachment = std::make_unique<Attachment>(parameter, control, nullptr);
    // For detach the attachment is destroyed when this function returns: the control has taken
    // over the parameter's current value but doesn't follow later changes, nor does it send its
    // own to the parameter.
    if (mode == Mode::attach)
        slot = std::move(attachment);
}
// The control takes the index's place (its component ID the parameter's key, its tooltip the
// parameter's description) and drops the index's attachment; null for an index outside the bank
// or no control.
template <typename Control, typename Attachment, size_t N, typename Describe>
Control* installControl(std::array<std::unique_ptr<Control>, N>& controls,
                        std::array<std::unique_ptr<Attachment>, N>& attachments, int index,
                        std::unique_ptr<Control> control, const char* (*key)(int), Describe describe,
                        juce::Component* parent)
{
    // On this path a control that was passed in is destroyed with the argument, and the slot's
    // present control and attachment stay as they were.
    if (!juce::isPositiveAndBelow(index, static_cast<int>(N)) || control == nullptr)
        return nullptr;
    const auto i = static_cast<size_t>(index);
    control->setComponentID(juce::String::fromUTF8(key(index)));
    control->setTooltip(juce::String::fromUTF8(describe(index)));
    // The old attachment still refers to the old control, which the next line destroys, so it has
    // to go first. The new control stays unlinked until createAttachments runs.
    attachments[i].reset();
    controls[i] = std::move(control);
    // Without a parent the control is owned here but shown nowhere until the caller adds it to a
    // component.
    if (parent != nullptr)
        parent->addAndMakeVisible(*controls[i]);
    return controls[i].get();
}

// Every index of one bank: its old attachment goes, then one is built when the index has both a
// control and a host parameter, in the mode modeOf gives.
template <typename Attachment, typename Control, size_t N, typename GetParameter, typename ModeOf>
void attachBank(std::array<std::unique_ptr<Attachment>, N>& attachments,
                const std::array<std::unique_ptr<Control>, N>& controls, GetParameter&& getParameter, ModeOf&& modeOf)
{
    for (size_t slot = 0; slot < N; ++slot)
    {
        // Clearing comes before the checks below, so a repeated call can't leave two attachments
        // on one control, and a slot that is now skipped or has no parameter loses its old link.
        attachments[slot].reset();
        const int index = static_cast<int>(slot);
        auto* parameter = getParameter(index);
        // modeOf is asked only past this point, so a filter gets to see just those indices that
        // have both a control and a parameter.
        if (controls[slot] == nullptr || parameter == nullptr)
            continue;
        attachOne(attachments[slot], *parameter, *controls[slot], modeOf(index, *controls[slot]));
    }
}
} // namespace

PluginGuiParameterComponents::PluginGuiParameterComponents(PluginAudioParameterState* bridge, juce::Component* parent,
                                                           bool attachNow)
{
    for (int i = 0; i < numBools; ++i)
    {
        auto button = std::make_unique<juce::ToggleButton>(juce::String::fromUTF8(PluginParams::getBoolLabel(i)));
        button->setComponentID(juce::String::fromUTF8(PluginParams::getBoolKey(i)));
        button->setTooltip(juce::String::fromUTF8(PluginParams::getBoolDescription(i)));
        button->changeWidthToFitText();
        if (parent != nullptr)
            parent->addAndMakeVisible(*button);
        buttons[static_cast<size_t>(i)] = std::move(button);
    }
    // Only the toggle buttons can be linked here, since no slider or combo box has been installed
    // yet. Those need a createAttachments call of their own later.
    if (bridge != nullptr && attachNow)
        createAttachments(*bridge);
}

// Attachments go before controls, because an attachment unregisters itself from its control while
// it is being destroyed and needs it alive for that.
PluginGuiParameterComponents::~PluginGuiParameterComponents()
{
    releaseBackToFront(buttonAttachments);
    releaseBackToFront(comboBoxAttachments);
    releaseBackToFront(sliderAttachments);
    releaseBackToFront(buttons);
    releaseBackToFront(comboBoxes);
    releaseBackToFront(sliders);
}

// Takes ownership; the returned pointer is valid until the same index is set again or this object
// is destroyed.
juce::Slider* PluginGuiParameterComponents::setSlider(int floatIndex, std::unique_ptr<juce::Slider> slider,
                                                      juce::Component* parent)
{
    return installControl(sliders, sliderAttachments, floatIndex, std::move(slider), &PluginParams::getFloatKey,
                          &PluginParams::getFloatDescription, parent);
}

juce::ComboBox* PluginGuiParameterComponents::setComboBox(int intIndex, std::unique_ptr<juce::ComboBox> box,
                                                          juce::Component* parent)
{
    return installControl(comboBoxes, comboBoxAttachments, intIndex, std::move(box), &PluginParams::getIntKey,
                          &PluginParams::getIntDescription, parent);
}

std::unique_ptr<juce::ComboBox> PluginGuiParameterComponents::createComboBox()
{
    auto box = std::make_unique<juce::ComboBox>();
    box->setScrollWheelEnabled(true);
    box->setEditableText(false);
    box->setJustificationType(juce::Justification::centredLeft);
    box->setTextWhenNothingSelected("default");
    box->setTextWhenNoChoicesAvailable("(no choices)");
    return box;
}

// Replaces the combo box at every integer index, which also drops their attachments, so
// createAttachments has to follow. The state is only read, for the ranges of parameters that have
// no list of choice texts.
void PluginGuiParameterComponents::createIntComboBoxes(const PluginAudioParameterState& state, juce::Component* parent)
{
    for (int i = 0; i < numInts; ++i)
    {
        auto box = createComboBox();
        const auto choices = PluginParams::getIntChoices(i);
        auto texts = choices.choices;
        // Without choice texts the whole numbers of the range become the entries: a range of 2 to
        // 5 gives "2", "3", "4" and "5" with item IDs 1 to 4. If the parameter is missing too, the
        // box stays without items.
        if (texts.isEmpty())
            if (const auto* parameter = state.getIntParameter(i))
            {
                const auto& range = parameter->getNormalisableRange();
                const int first = static_cast<int>(range.start);
                // An end below the start is raised to it, which leaves a single entry.
                const int last = juce::jmax(static_cast<int>(range.end), first);
                for (int v = first; v <= last; ++v)
                    texts.add(juce::String(v));
            }
        // Replaces the "default" text that createComboBox has set.
        if (choices.placeholder.isNotEmpty())
            box->setTextWhenNothingSelected(choices.placeholder);
        // IDs start at 1 because JUCE reserves 0 for "nothing selected". An empty text adds no
        // item but still uses up its number: "A", "", "C" get the IDs 1 and 3.
        for (int item = 0; item < texts.size(); ++item)
            if (texts[item].isNotEmpty())
                box->addItem(texts[item], item + 1);
        if (!texts.isEmpty())
            box->addSeparator();
        if (choices.highlight)
            PluginProps::set(*box, PluginProps::highlight, true);
        setComboBox(i, std::move(box), parent);
    }
}

// Rebuilds the attachments of all three banks, sliders first, then combo boxes, then buttons. An
// empty filter means attach for its whole bank. As the initial updates are sent during the build,
// controls already show their parameters' values when this returns.
void PluginGuiParameterComponents::createAttachments(PluginAudioParameterState& bridge,
                                                     const SliderFilter& sliderFilter,
                                                     const ComboBoxFilter& comboBoxFilter,
                                                     const ButtonFilter& buttonFilter)
{
    attachBank(
        sliderAttachments, sliders, [&](int i) { return bridge.getFloatParameter(i); },
        [&](int i, juce::Slider& slider) { return sliderFilter ? sliderFilter(i, slider) : AttachmentMode::attach; });
    attachBank(
        comboBoxAttachments, comboBoxes, [&](int i) { return bridge.getIntParameter(i); },
        [&](int i, juce::ComboBox& box) { return comboBoxFilter ? comboBoxFilter(i, box) : AttachmentMode::attach; });
    attachBank(
        buttonAttachments, buttons, [&](int i) { return bridge.getBoolParameter(i); },
        [&](int i, juce::ToggleButton&) { return buttonFilter ? buttonFilter(i) : AttachmentMode::attach; });
}

// Sends the parameter's current value to the slider once more through its attachment. Without one,
// after skip or detach for instance, nothing happens.
void PluginGuiParameterComponents::refreshSlider(int floatIndex)
{
    if (juce::isPositiveAndBelow(floatIndex, numFloats))
        if (auto& attachment = sliderAttachments[static_cast<size_t>(floatIndex)])
            attachment->sendInitialUpdate();
}

void PluginGuiParameterComponents::refreshComboBox(int intIndex)
{
    if (juce::isPositiveAndBelow(intIndex, numInts))
        if (auto& attachment = comboBoxAttachments[static_cast<size_t>(intIndex)])
            attachment->sendInitialUpdate();
}

// Null means either an index out of range or a slot with no slider installed. Ownership stays
// here, so the pointer mustn't be kept across a setSlider call for the same index.
juce::Slider* PluginGuiParameterComponents::getSlider(int floatIndex) const
{
    return juce::isPositiveAndBelow(floatIndex, numFloats) ? sliders[static_cast<size_t>(floatIndex)].get() : nullptr;
}

juce::ComboBox* PluginGuiParameterComponents::getComboBox(int intIndex) const
{
    return juce::isPositiveAndBelow(intIndex, numInts) ? comboBoxes[static_cast<size_t>(intIndex)].get() : nullptr;
}

// The constructor fills each slot below numBools, so within the range a button is there without
// any set call.
juce::ToggleButton* PluginGuiParameterComponents::getButton(int boolIndex) const
{
    return juce::isPositiveAndBelow(boolIndex, numBools) ? buttons[static_cast<size_t>(boolIndex)].get() : nullptr;
}

// Tells whether a live link exists, not whether a slider does: it is false after skip, after
// detach, and between setSlider and the next createAttachments.
bool PluginGuiParameterComponents::hasSliderAttachment(int floatIndex) const
{
    return juce::isPositiveAndBelow(floatIndex, numFloats) && sliderAttachments[static_cast<size_t>(floatIndex)];
}

bool PluginGuiParameterComponents::hasComboBoxAttachment(int intIndex) const
{
    return juce::isPositiveAndBelow(intIndex, numInts) && comboBoxAttachments[static_cast<size_t>(intIndex)];
}

bool PluginGuiParameterComponents::hasButtonAttachment(int boolIndex) const
{
    return juce::isPositiveAndBelow(boolIndex, numBools) && buttonAttachments[static_cast<size_t>(boolIndex)];
}
