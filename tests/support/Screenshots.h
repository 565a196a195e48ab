#pragma once

// What display checks share: screenshots into build/screenshots for a person to look at, and the
// buttons of a progress box.

#include <juce_gui_basics/juce_gui_basics.h>

namespace displaycheck
{
// Writes the component as it is drawn now to <build>/screenshots/<name>.png; false when the file
// could not be written.
inline bool writeScreenshot(juce::Component& component, const juce::String& name)
{
    const juce::File folder(QEL_SCREENSHOT_DIR);
    folder.createDirectory();
    const juce::File file = folder.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk()
           && juce::PNGImageFormat().writeImageToStream(
               component.createComponentSnapshot(component.getLocalBounds(), true, 1.0f), out);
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
