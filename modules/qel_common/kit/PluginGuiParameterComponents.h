#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PluginAudioParameterState;

// The controls bound to int parameters, one slot per int index; the object owns them.
// [message thread]
class PluginGuiParameterComponents
{
public:
    PluginGuiParameterComponents();
    ~PluginGuiParameterComponents();

    // Takes the box as the control of int index (tooltip: the parameter's description), destroying
    // the one it replaces; with a parent it becomes the parent's visible child. An index outside
    // the int bank is ignored (the box is destroyed).
    void setComboBox(int index, std::unique_ptr<juce::ComboBox> box, juce::Component* parent);
    juce::ComboBox* getComboBox(int index) const;

    // One combo box per int parameter (74, in index order): scroll-wheel selection, read-only text,
    // centred-left, "default" shown while nothing is selected (or the parameter's own
    // placeholder), "(no choices)" for an empty list. Items are the parameter's choice texts with
    // ids 1, 2, ... (an empty text keeps its id) and a closing separator; a parameter without
    // choices but with a host range lists its integers. Highlighted parameters get "highlight".
    void createIntComboBoxes(const PluginAudioParameterState& state, juce::Component* parent);

private:
    std::vector<std::unique_ptr<juce::ComboBox>> intComboBoxes;
};
