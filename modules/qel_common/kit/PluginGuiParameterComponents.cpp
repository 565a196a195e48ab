#include "qel_common/kit/PluginGuiParameterComponents.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/params/PluginParams.h"
#include "qel_common/processor/PluginAudioParameterState.h"

PluginGuiParameterComponents::PluginGuiParameterComponents() : intComboBoxes((std::size_t) PluginParams::numInts)
{
}

PluginGuiParameterComponents::~PluginGuiParameterComponents() = default;

void PluginGuiParameterComponents::setComboBox(int index, std::unique_ptr<juce::ComboBox> box, juce::Component* parent)
{
    if (index < 0 || index >= (int) intComboBoxes.size() || box == nullptr)
        return;
    box->setTooltip(juce::String::fromUTF8(PluginParams::getIntDescription(index)));
    auto& slot = intComboBoxes[(std::size_t) index];
    slot = std::move(box);
    if (parent != nullptr)
        parent->addAndMakeVisible(*slot);
}

juce::ComboBox* PluginGuiParameterComponents::getComboBox(int index) const
{
    if (index < 0 || index >= (int) intComboBoxes.size())
        return nullptr;
    return intComboBoxes[(std::size_t) index].get();
}

void PluginGuiParameterComponents::createIntComboBoxes(const PluginAudioParameterState& state,
                                                       juce::Component* parent)
{
    for (int d = 0; d < PluginParams::numInts; ++d)
    {
        auto box = std::make_unique<juce::ComboBox>(juce::String());
        box->setScrollWheelEnabled(true);
        box->setEditableText(false);
        box->setJustificationType(juce::Justification::centredLeft);
        box->setTextWhenNothingSelected("default");
        box->setTextWhenNoChoicesAvailable("(no choices)");

        const auto choices = PluginParams::getIntChoices(d);
        auto texts = choices.choices;
        if (texts.isEmpty())
        {
            if (const auto* parameter = state.getIntParameter(d))
            {
                const auto& range = parameter->getNormalisableRange();
                const int first = (int) range.start;
                const int last = juce::jmax((int) range.end, first);
                for (int v = first; v <= last; ++v)
                    texts.add(juce::String(v));
            }
        }
        if (choices.placeholder.isNotEmpty())
            box->setTextWhenNothingSelected(choices.placeholder);

        for (int i = 0; i < texts.size(); ++i)
            if (texts[i].isNotEmpty())
                box->addItem(texts[i], i + 1);
        if (!texts.isEmpty())
            box->addSeparator();
        if (choices.highlight)
            PluginProps::set(*box, PluginProps::highlight, true);

        setComboBox(d, std::move(box), parent);
    }
}
