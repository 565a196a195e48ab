#pragma once

// What display checks share: screenshots into build/screenshots for a person to look at, and the
// buttons of a progress box.

#include <juce_gui_basics/juce_gui_basics.h>

namespace displaycheck
{
// Writes the component as it is drawn now to <build>/screenshots/<name>.png, scale pixels per
// logical unit (1.5: as at 150 % interface scale); false when the file could not be written.
inline bool writeScreenshot(juce::Component& component, const juce::String& name, float scale = 1.0f)
{
    const juce::File folder(QEL_SCREENSHOT_DIR);
    folder.createDirectory();
    const juce::File file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk()
           && juce::PNGImageFormat().writeImageToStream(
               component.createComponentSnapshot(component.getLocalBounds(), true, scale), out);
}

// The progress box's only button, "Cancel".
inline juce::TextButton* cancelButtonOf(juce::AlertWindow& box)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            return button;
    return nullptr;
}
} // namespace displaycheck
