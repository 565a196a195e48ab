#pragma once

#include "qel_common/kit/GuiComponentManager.h"
#include "qel_common/kit/PluginGuiParameterComponents.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

#include <memory>
#include <vector>

// Every widget the kit makes, laid out on one page for a screenshot: the factories' labels,
// editors, buttons, icon buttons, hyperlinks, groups and lists, the int parameters' combo boxes,
// and JUCE's own widgets as the look and feel draws them.
class KitGallery : public GuiComponentManager
{
public:
    explicit KitGallery(PluginLookAndFeelManager& manager);
    ~KitGallery() override;

    juce::Font getFont() override;
    void styleComponent(juce::Component& control, int kind) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The page (or a part of it, magnified) as a PNG file; false when it cannot be written.
    bool writePng(const juce::File& file, juce::Rectangle<int> area = {}, float scale = 1.0f);

    static constexpr int width = 1180;
    static constexpr int height = 860;

private:
    struct Parts;
    PluginLookAndFeelManager& manager;
    std::unique_ptr<Parts> parts;
};
