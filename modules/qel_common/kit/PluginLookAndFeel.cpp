/*
 * Turns the manager's display colours into one palette and hands it to JUCE, first as a colour
 * scheme and then as single colour ids. updateColours derives everything in one pass: background
 * and light flag first, then the colours mixed from them, then the two highlight helpers, which
 * read the finished palette. Painters work from that snapshot, so a colour changed in the manager
 * reaches them only after the next updateColours. drawLabelText stands apart: it keeps no state
 * and picks one of three text layouts from the label's properties and text.
 */
#include "qel_common/kit/PluginLookAndFeel.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"

// Stores the reference and the key without asking the manager for colours. The palette keeps its
// defaults, with isLight false, so painting before the first updateColours would take the dark
// paths with transparent colours.
PluginLookAndFeel::PluginLookAndFeel(PluginLookAndFeelManager& owner, int key) : manager(owner), colourKey(key) {}

PluginLookAndFeel::~PluginLookAndFeel() = default;

// Asks the manager at the time of the call, whereas palette.keyColour holds the answer from the
// last updateColours; the two can differ until the next update.
juce::Colour PluginLookAndFeel::getKeyDisplayColour() const
{
    return manager.getColour(colourKey);
}

juce::Colour PluginLookAndFeel::getKeyBaseColour() const
{
    return manager.getBaseColour(colourKey);
}

juce::Colour PluginLookAndFeel::getHighlightedTextColour() const
{
    return palette.isLight ? juce::Colours::white : palette.backgroundColour;
}

// A dark palette inverts its selection: buttonOnColour equals the text colour there, which is why
// getHighlightedTextColour answers with the background colour. A light palette puts white on a
// slightly darkened accent.
juce::Colour PluginLookAndFeel::getHighlightedFillColour() const
{
    return palette.isLight ? palette.accentColour.darker(0.12f) : palette.buttonOnColour;
}

void PluginLookAndFeel::updateColours()
{
    using M = PluginLookAndFeelManager;
    const auto black = juce::Colours::black;
    const auto white = juce::Colours::white;
    auto& p = palette;

    p.keyColour = manager.getColour(colourKey);
    p.sourceColour = manager.getColour(M::sourceKey);
    const auto normal = manager.getColour(M::normalKey);
    const auto output = manager.getColour(M::outputKey);
    // A bright normal colour moves halfway to white, since JUCE's brighter(1.0f) halves each
    // channel's distance to 255: 200 becomes 227. The light flag is then taken from this result,
    // not from the manager's colour.
    p.backgroundColour = M::brightnessOf(normal) < 0.5f ? normal : normal.brighter(1.0f);
    p.isLight = M::brightnessOf(p.backgroundColour) >= 0.5f;

    const auto bg = p.backgroundColour;
    if (p.isLight)
    {
        p.textColour = output.interpolatedWith(black, 0.045f).withMultipliedSaturation(1.04f).withAlpha(0.98f);
        p.surfaceColour = bg.interpolatedWith(white, 0.55f).interpolatedWith(p.sourceColour, 0.01f);
        p.raisedColour = p.surfaceColour.interpolatedWith(white, 0.42f);
        p.fieldColour = bg.interpolatedWith(white, 0.82f).interpolatedWith(p.sourceColour, 0.004f);
        p.trackColour = bg.interpolatedWith(p.textColour, 0.1f).interpolatedWith(p.sourceColour, 0.008f);
        p.accentColour = p.sourceColour.darker(0.08f);
        p.buttonOnColour = p.fieldColour.interpolatedWith(p.accentColour, 0.16f);
        p.outlineColour = p.textColour.withAlpha(0.22f);
        p.listOutlineColour = p.textColour.withAlpha(0.18f);
        p.headerHighlightColour = p.sourceColour.withAlpha(0.13f);
        p.windowOutlineColour = p.textColour.withAlpha(0.3f);
    }
    else
    {
        p.textColour = output;
        p.surfaceColour = bg.withAlpha(0.91f);
        p.raisedColour = bg.brighter(0.08f);
        p.fieldColour = bg;
        p.trackColour = bg;
        // Here the accent follows the instance's key. In the light branch it comes from the source
        // colour, so light instances differ from each other only in keyColour.
        p.accentColour = p.keyColour;
        p.buttonOnColour = p.textColour;
        p.outlineColour = bg;
        p.listOutlineColour = p.textColour.withAlpha(0.2f);
        p.headerHighlightColour = p.sourceColour.withAlpha(0.18f);
        p.windowOutlineColour = p.textColour;
    }
    p.headerTextColour = p.textColour.withAlpha(0.84f);

    const bool light = p.isLight;
    const auto text = p.textColour;
    // Both helpers read the palette, so they may be called only once isLight, the background, the
    // accent and buttonOnColour are set; earlier they would mix in colours of the previous update.
    const auto highlightedText = getHighlightedTextColour();
    const auto highlightedFill = getHighlightedFillColour();

    auto scheme = getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    scheme.setUIColour(UI::windowBackground, bg);
    scheme.setUIColour(UI::widgetBackground, bg.withAlpha(0.0f));
    scheme.setUIColour(UI::menuBackground, light ? p.fieldColour : p.surfaceColour);
    scheme.setUIColour(UI::outline, text.withAlpha(light ? 0.22f : 0.1f));
    scheme.setUIColour(UI::defaultText, text);
    scheme.setUIColour(UI::defaultFill, light ? p.fieldColour : text);
    scheme.setUIColour(UI::highlightedText, highlightedText);
    scheme.setUIColour(UI::highlightedFill, highlightedFill);
    scheme.setUIColour(UI::menuText, text);
    // setColourScheme makes LookAndFeel_V4 reassign its own colour ids from the scheme, so the
    // setColour calls have to follow it; placed before it, their values would be overwritten.
    setColourScheme(scheme);

    setColour(juce::BooleanPropertyComponent::backgroundColourId, bg);
    setColour(juce::ResizableWindow::backgroundColourId, bg);
    setColour(juce::TabbedButtonBar::tabOutlineColourId, bg.interpolatedWith(text, light ? 0.14f : 0.2f));
    setColour(juce::TooltipWindow::backgroundColourId, p.fieldColour);
    setColour(juce::ProgressBar::backgroundColourId, p.trackColour);
    setColour(juce::AlertWindow::backgroundColourId, bg);
    setColour(juce::TextEditor::backgroundColourId, p.fieldColour);
    setColour(juce::ComboBox::backgroundColourId, p.fieldColour);
    setColour(juce::ComboBox::outlineColourId, p.outlineColour);
    setColour(juce::ListBox::backgroundColourId, p.fieldColour);
    setColour(juce::ListBox::outlineColourId, p.listOutlineColour);
    setColour(juce::TableHeaderComponent::backgroundColourId, p.raisedColour);
    setColour(juce::TableHeaderComponent::outlineColourId, p.listOutlineColour);
    setColour(juce::TableHeaderComponent::highlightColourId, p.headerHighlightColour);
    setColour(juce::Slider::backgroundColourId, p.fieldColour);
    setColour(juce::Slider::textBoxBackgroundColourId, p.fieldColour);
    setColour(juce::Slider::textBoxOutlineColourId, p.outlineColour);
    setColour(juce::Slider::textBoxHighlightColourId, highlightedFill);
    setColour(juce::TextButton::buttonColourId, p.fieldColour);
    setColour(juce::TextButton::buttonOnColourId, p.buttonOnColour);
    setColour(juce::TabbedButtonBar::tabTextColourId, text);
    setColour(juce::TabbedButtonBar::frontOutlineColourId, text.withAlpha(0.6f));
    setColour(juce::TabbedButtonBar::frontTextColourId, text);
    setColour(juce::ScrollBar::thumbColourId, light ? text.withAlpha(0.46f) : text);
    setColour(juce::TooltipWindow::textColourId, text);
    setColour(juce::TooltipWindow::outlineColourId, p.windowOutlineColour);
    setColour(juce::ToggleButton::textColourId, text);
    setColour(juce::ProgressBar::foregroundColourId, light ? p.sourceColour.darker(0.08f) : text);
    setColour(juce::AlertWindow::textColourId, text);
    setColour(juce::AlertWindow::outlineColourId, p.windowOutlineColour);
    setColour(juce::CaretComponent::caretColourId, text);
    setColour(juce::TextEditor::outlineColourId, text.withAlpha(light ? 0.22f : 0.6f));
    setColour(juce::TextEditor::focusedOutlineColourId,
              light ? p.sourceColour.darker(0.08f).withAlpha(0.55f) : text.withAlpha(0.6f));
    setColour(juce::TextEditor::highlightColourId, highlightedFill);
    setColour(juce::TextEditor::highlightedTextColourId, highlightedText);
    setColour(juce::ComboBox::arrowColourId, text);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::Label::textColourId, text);
    setColour(juce::ListBox::textColourId, text);
    setColour(juce::TableHeaderComponent::textColourId, p.headerTextColour);
    setColour(juce::TextEditor::textColourId, text);
    setColour(juce::TextButton::textColourOffId, text);
    setColour(juce::TextButton::textColourOnId, light ? text : bg);
    setColour(juce::HyperlinkButton::textColourId, text);
    setColour(juce::Slider::thumbColourId, p.keyColour);

    // Counted last, so that whoever compares counters finds the palette, the scheme and the ids
    // already renewed.
    ++changeCounter;
}

void PluginLookAndFeel::drawLabelText(juce::Graphics& g, const juce::Label& label, juce::Rectangle<int> area)
{
    const auto text = label.getText();
    const auto justification = label.getJustificationType();
    if (PluginProps::get(label, PluginProps::wordWrap))
    {
        // Whole lines of the current font that fit: 40 px at a font height of 13 give 3. The
        // caller has to set the font on g first, because it decides this count.
        const int maxLines = juce::jmax(1, (int) ((float) area.getHeight() / g.getCurrentFont().getHeight()));
        g.drawFittedText(text, area, justification, maxLines, label.getMinimumHorizontalScale());
        return;
    }
    if (!PluginProps::get(label, PluginProps::multiline) && !text.containsChar('\n'))
    {
        g.drawText(text, area, justification, true);
        return;
    }
    auto lines = juce::StringArray::fromLines(text);
    // An empty text yields no lines at all; adding it back keeps the count at 1 or more.
    if (lines.isEmpty())
        lines.add(text);
    // Integer shares: 3 lines in 40 px get 13 px each and leave 1 px unused at the bottom. With
    // more lines than pixels the share is 1 px, and the loop stops at the lower edge of the area,
    // dropping the remaining lines.
    const int lineHeight = juce::jmax(1, area.getHeight() / juce::jmax(1, lines.size()));
    for (int i = 0; i < lines.size(); ++i)
    {
        const int top = area.getY() + i * lineHeight;
        if (top >= area.getBottom())
            break;
        g.drawText(lines[i], juce::Rectangle<int>(area.getX(), top, area.getWidth(), lineHeight), justification, true);
    }
}
