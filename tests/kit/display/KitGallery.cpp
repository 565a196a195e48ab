/*
 * Builds a page of widgets at fixed coordinates and writes it, or part of it, as a PNG. The
 * constructor gets controls from the inherited factories or from Parts, gives them properties and
 * values, applies the look and feels and then sets the size, which runs resized(). resized() asks
 * the factories again with the same text and second argument to place what the constructor styled,
 * so the strings in both methods must stay in step. Menus, tooltips, title bars and mouse states
 * are drawn by small preview components that call the look and feel's painters directly. The
 * destructor cuts the links to list models and look and feels before Parts goes.
 */
#include "KitGallery.h"

#include "kit/KitTestSupport.h"

#include "qel_common/kit/PluginComponentProperties.h"
#include "qel_common/kit/PluginFonts.h"
#include "qel_common/params/PluginParams.h"
#include "qel_common/processor/PluginAudioParameterState.h"

namespace
{
// Draws its rows with the colours of another component, because a list box model is not a
// component and has no look and feel of its own.
struct RowsModel : juce::ListBoxModel
{
    juce::StringArray rows{"Momentary", "Short term", "Integrated", "True Peak", "Loudness Range"};
    // Not owned. It is read without a null check when a row is painted, so it must be set before
    // the list is first drawn; the KitGallery constructor does this in its first statement.
    juce::Component* owner = nullptr;
    int getNumRows() override { return rows.size(); }
    void paintListBoxItem(int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        auto& laf = owner->getLookAndFeel();
        // A selected row takes the highlight pair, so its text keeps its contrast in both palettes.
        if (selected)
            g.fillAll(laf.findColour(juce::TextEditor::highlightColourId));
        g.setColour(selected ? laf.findColour(juce::TextEditor::highlightedTextColourId)
                             : laf.findColour(juce::ListBox::textColourId));
        g.setFont(createTextFont(13.0f));
        // The text starts 8 pixels in and is 16 narrower than the row, which leaves 8 free on both
        // sides. The last argument lets long names end in an ellipsis.
        g.drawText(rows[row], 8, 0, w - 16, h, juce::Justification::centredLeft, true);
    }
};

// A popup menu as it would open, drawn through the look and feel's menu painters.
struct MenuPreview : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        // Default options are enough here: no real menu is opened, so there is no target component
        // or parent to describe.
        laf.drawPopupMenuBackgroundWithOptions(g, getWidth(), getHeight(), juce::PopupMenu::Options());
        struct Item
        {
            const char* text;
            const char* shortcut;
            bool separator, active, highlighted, ticked, sub;
        };
        // The flags follow the order of the fields above: separator, active, highlighted, ticked,
        // sub. The entries between them show a highlighted row, a separator, a tick, a submenu
        // arrow and an inactive row.
        const Item items[] = {
            {"Copy snapshot", "Ctrl+C", false, true, false, false, false},
            {"Paste snapshot", "Ctrl+V", false, true, true, false, false},
            {"", "", true, true, false, false, false},
            {"Show peaks", "", false, true, false, true, false},
            {"Export", "", false, true, false, false, true},
            {"Disabled entry", "", false, false, false, false, false},
        };
        // Five entries of 26 and one separator of 10, started at 4, end at 144, inside the 190
        // pixels that resized() gives the preview. Added entries need that height checked again.
        int y = 4;
        for (const auto& item : items)
        {
            const int h = item.separator ? 10 : 26;
            // The two null pointers stand for the icon and the text colour: the entry has no icon
            // and asks for no colour of its own.
            laf.drawPopupMenuItem(g, {2, y, getWidth() - 4, h}, item.separator, item.active, item.highlighted,
                                  item.ticked, item.sub, item.text, item.shortcut, nullptr, nullptr);
            y += h;
        }
    }
};

struct TooltipPreview : juce::Component
{
    juce::String text{"Shows the loudness range of the last 3 seconds, in LU."};
    void paint(juce::Graphics& g) override { getLookAndFeel().drawTooltip(g, text, getWidth(), getHeight()); }
};

struct TitleBarPreview : juce::Component
{
    // The last argument keeps the window off the desktop. It serves as the source of the name and
    // state that the title bar painter reads.
    juce::DocumentWindow window{"QEL Prismeter", juce::Colours::black, juce::DocumentWindow::allButtons, false};
    void paint(juce::Graphics& g) override
    {
        // The window is not a child of this preview, so it would not inherit the page's look and
        // feel. It is lent for the length of the drawing and taken back below, since the
        // destructor of KitGallery clears the children of the page and would not reach this
        // window.
        window.setLookAndFeel(&getLookAndFeel());
        // The title may use the width less 8 pixels at either end, 404 of the 420 given by
        // resized(). There is no icon, and the final false asks for a title that is not set to the
        // left.
        getLookAndFeel().drawDocumentWindowTitleBar(window, g, getWidth(), getHeight(), 8, getWidth() - 16, nullptr,
                                                    false);
        window.setLookAndFeel(nullptr);
    }
};

// Buttons in the states a screenshot cannot reach by itself (mouse over, pressed), drawn through
// the look and feel's own button painters.
struct ButtonStates : juce::Component
{
    // These buttons are not added as children and so receive no mouse events or paint calls; they
    // carry the text, size and properties that the painters read.
    juce::TextButton over{"Hover"}, down{"Pressed"}, segmentOver{"Hover"}, comboDown{"Pressed"};
    ButtonStates()
    {
        for (auto* b : {&over, &down, &segmentOver, &comboDown})
            b->getProperties().set(PluginProps::themed, true);
        segmentOver.getProperties().set(PluginProps::segmented, true);
        comboDown.getProperties().set(PluginProps::comboBoxLike, true);
    }
    void paint(juce::Graphics& g) override
    {
        auto& laf = getLookAndFeel();
        int x = 0;
        // The flag is the pressed state. Mouse over is passed as true for the four of them, as a
        // pressed button also has the pointer on it.
        const std::pair<juce::TextButton*, bool> states[] = {{&over, false},
                                                             {&down, true},
                                                             {&segmentOver, false},
                                                             {&comboDown, true}};
        for (const auto& [button, pressed] : states)
        {
            button->setLookAndFeel(&laf);
            // The painters take the size from the button, while its place on the page comes from
            // the shifted origin below.
            button->setBounds(0, 0, 86, 26);
            // Restores the origin at the end of each pass. Without it the shifts would add up: x
            // runs 0, 92, 184, 276, and the third button would land at 276 instead of 184.
            juce::Graphics::ScopedSaveState state(g);
            g.setOrigin(x, 0);
            // The empty braces pass a default colour, which is transparent, as the background
            // colour.
            laf.drawButtonBackground(g, *button, {}, true, pressed);
            laf.drawButtonText(g, *button, true, pressed);
            button->setLookAndFeel(nullptr);
            x += 92;
        }
    }
};

// Reports no rows, so the table shows its header above an empty body.
struct HeaderModel : juce::TableListBoxModel
{
    int getNumRows() override { return 0; }
    void paintRowBackground(juce::Graphics&, int, int, int, bool) override {}
    void paintCell(juce::Graphics&, int, int, int, int, bool) override {}
};
} // namespace

// Holds what the page needs beyond the factories' controls. The order of the members matters:
// state takes processor, table takes the address of headerModel and progress takes progressValue,
// so each of these sources is declared first and destroyed last. The components are plain members;
// adding them to the page as children does not hand over ownership.
struct KitGallery::Parts
{
    RowsModel rows;
    kittest::ParameterProcessor processor;
    PluginParams store;
    PluginAudioParameterState state{processor, PluginParams::numFloats, PluginParams::numInts, PluginParams::numBools};
    PluginGuiParameterComponents intControls;

    juce::Slider horizontal{juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight};
    juce::Slider bipolar{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Slider range{juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox};
    juce::Slider vertical{juce::Slider::LinearVertical, juce::Slider::NoTextBox};
    juce::Slider knob{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
    juce::Slider knobBipolar{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow};
    juce::ToggleButton toggleOn{"Live monitoring"}, toggleOff{"Hold peaks"}, toggleHighlight{"Highlighted"};
    juce::TabbedButtonBar tabs{juce::TabbedButtonBar::TabsAtTop};
    HeaderModel headerModel;
    juce::TableListBox table{"table", &headerModel};
    // The progress bar keeps a reference to this variable and reads its value from it, so it must
    // live as long as the bar.
    double progressValue = 0.62;
    juce::ProgressBar progress{progressValue};
    juce::ComboBox plainCombo{"combo"};
    MenuPreview menu;
    TooltipPreview tooltip;
    TitleBarPreview title;
    ButtonStates states;
    // The same controls in the source key's look and feel (its key colour is the accent).
    juce::ToggleButton sourceToggle{"Source key"};
    juce::Slider sourceSlider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    juce::Slider sourceKnob{juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox};
    juce::ComboBox disabledCombo{"disabled"};
    juce::Slider disabledSlider{juce::Slider::LinearHorizontal, juce::Slider::NoTextBox};
    // Not owned. Kept in token order so that resized() can lay out the grid without asking for the
    // tokens again.
    std::vector<juce::TextButton*> icons;
};

KitGallery::KitGallery(PluginLookAndFeelManager& managerToUse) : manager(managerToUse), parts(std::make_unique<Parts>())
{
    parts->rows.owner = this;

    // Labels.
    getLabel("Plain label", "")->getProperties().set(PluginProps::themed, false);
    getLabel("Themed label", "");
    getLabel("Accent label", "")->getProperties().set(PluginProps::accent, true);
    getLabel("Muted label", "")->getProperties().set(PluginProps::muted, true);
    getLabel("Highlight label", "")->getProperties().set(PluginProps::highlight, true);
    getLabel("No shadow label", "")->getProperties().set(PluginProps::noshadow, true);
    auto* multi = getLabel("First line\nSecond line", "");
    multi->getProperties().set(PluginProps::multiline, true);
    getLabel("A label whose text is much too long for its box", "");

    // Text editors.
    getTextEditor("-23.0 LUFS", "target");
    getTextEditor("flat editor", "")->getProperties().set(PluginProps::flat, true);
    getTextEditor("disabled editor", "")->setEnabled(false);

    // Text buttons.
    getTextButton("Open", "");
    getTextButton("Load Preset", "");
    getTextButton("Highlighted", "")->getProperties().set(PluginProps::highlight, true);
    auto* on = getTextButton("Toggle on", "");
    on->setClickingTogglesState(true);
    // Set without a notification, as are the other toggle states here: the page shows states and
    // has no listener that should react.
    on->setToggleState(true, juce::dontSendNotification);
    getTextButton("Disabled", "")->setEnabled(false);
    getTextButton("Unthemed", "")->getProperties().set(PluginProps::themed, false);
    getTextButton("Sub-page", "")->getProperties().set(PluginProps::subpage, true);
    auto* back = getTextButton("Back", "");
    back->getProperties().set(PluginProps::subpage, true);
    back->getProperties().set(PluginProps::subpageBack, true);
    getTextButton("Combo-like", "")->getProperties().set(PluginProps::comboBoxLike, true);
    const char* segments[] = {"Source", "Target", "Output"};
    for (int i = 0; i < 3; ++i)
    {
        auto* s = getTextButton(segments[i], "segment");
        s->getProperties().set(PluginProps::segmented, true);
        s->setClickingTogglesState(true);
        // The shared group id makes the three exclude one another; the middle one, "Target",
        // starts as the chosen one.
        s->setRadioGroupId(7);
        s->setToggleState(i == 1, juce::dontSendNotification);
        // Joined edges face the neighbours: the first button is connected on the right, the second
        // on both sides, the third on the left. This fits resized(), which sets them 62 wide and
        // 62 apart, so that they touch.
        s->setConnectedEdges((i > 0 ? juce::Button::ConnectedOnLeft : 0)
                             | (i < 2 ? juce::Button::ConnectedOnRight : 0));
    }
    auto* leveler = getTextButton("Bypass", "leveler");
    leveler->getProperties().set(PluginProps::levelerLimiterMode, true);
    auto* levelerOn = getTextButton("Limit", "leveler");
    levelerOn->getProperties().set(PluginProps::levelerLimiterMode, true);

    // Every icon token as a symbolic button.
    for (const auto& token : pluginIconTokens())
        parts->icons.push_back(getTextButton(token.token, "icons"));

    // Hyperlinks, groups, list.
    getHyperlink("Documentation", "https://qel.example/docs");
    getHyperlink("Unsafe link", "javascript:alert(1)");
    getGroup("Meter", "");
    getGroup("Spectrum", "");
    getGroup("", "spacer");
    getListBox("Measurements", &parts->rows);

    // Int parameter combo boxes: choices, a numeric range, none at all.
    int numeric = -1;
    // Finds the first int parameter without a list of choices and stops there: if 0 and 1 have
    // choices and 2 has none, numeric becomes 2. The page counts on at least one such parameter.
    for (int d = 0; d < PluginParams::numInts && numeric < 0; ++d)
        if (PluginParams::getIntChoices(d).choices.isEmpty())
            numeric = d;
    parts->state.addIntParameter(parts->store, numeric, 0, 4, true);
    parts->intControls.createIntComboBoxes(parts->state, nullptr);
    // Being a child of the page is what marks a box as shown: resized() goes through the int
    // parameters and places those whose parent is this component. A further parameter added to
    // this list therefore gets its place without a change there.
    for (int d : {(int) PluginParamInt::loudnessTypeV2, numeric, (int) PluginParamInt::fftWindowType})
    {
        if (auto* box = parts->intControls.getComboBox(d))
        {
            addAndMakeVisible(*box);
            if (d == PluginParamInt::loudnessTypeV2)
                box->setSelectedItemIndex(1, juce::dontSendNotification);
        }
    }
    // The combo box has one item but no selection, so this text is what it displays.
    parts->plainCombo.setTextWhenNothingSelected("nothing selected");
    parts->plainCombo.addItem("one", 1);
    parts->plainCombo.getProperties().set(PluginProps::highlight, true);
    addAndMakeVisible(parts->plainCombo);

    // JUCE widgets as the look and feel draws them.
    for (auto* s :
         {&parts->horizontal, &parts->bipolar, &parts->range, &parts->vertical, &parts->knob, &parts->knobBipolar})
        addAndMakeVisible(*s);
    // Ranges come before values, because a slider limits a value to its current range. With JUCE's
    // default of 0 to 10 still in force, 64 would be cut to 10.
    parts->horizontal.setRange(0.0, 100.0, 0.1);
    parts->horizontal.setValue(64.0);
    parts->bipolar.setRange(-12.0, 12.0);
    parts->bipolar.setValue(5.0);
    parts->range.setRange(-60.0, 0.0);
    // A two-value slider has a lower and an upper thumb in place of the single value, hence the
    // different call.
    parts->range.setMinAndMaxValues(-40.0, -12.0);
    parts->vertical.setRange(0.0, 1.0);
    parts->vertical.setValue(0.7);
    parts->knob.setRange(0.0, 1.0);
    parts->knob.setValue(0.35);
    parts->knobBipolar.setRange(-12.0, 12.0, 0.1);
    parts->knobBipolar.setValue(-4.5);
    for (auto* t : {&parts->toggleOn, &parts->toggleOff, &parts->toggleHighlight})
        addAndMakeVisible(*t);
    parts->toggleOn.setToggleState(true, juce::dontSendNotification);
    parts->toggleHighlight.getProperties().set(PluginProps::highlight, true);
    parts->toggleHighlight.setToggleState(true, juce::dontSendNotification);
    // The index -1 appends, so the tabs keep the order of the names, and index 1 below selects
    // "Loudness".
    for (const char* name : {"Spectrum", "Loudness", "Settings", "Presets"})
        parts->tabs.addTab(name, juce::Colours::transparentBlack, -1);
    parts->tabs.setCurrentTabIndex(1);
    addAndMakeVisible(parts->tabs);
    auto& header = parts->table.getHeader();
    // The second argument is the column id, which the sort call below refers to: id 2 is
    // "Subtest", sorted forwards. The widths add up to 460, the width resized() gives the table.
    header.addColumn("Test", 1, 160);
    header.addColumn("Subtest", 2, 200);
    header.addColumn("Status", 3, 100);
    header.setSortColumnId(2, true);
    addAndMakeVisible(parts->table);
    addAndMakeVisible(parts->progress);
    addAndMakeVisible(parts->menu);
    addAndMakeVisible(parts->tooltip);
    addAndMakeVisible(parts->title);
    addAndMakeVisible(parts->states);
    parts->disabledCombo.addItem("Disabled combo", 1);
    parts->disabledCombo.setSelectedId(1, juce::dontSendNotification);
    parts->disabledCombo.setEnabled(false);
    addAndMakeVisible(parts->disabledCombo);
    parts->disabledSlider.setValue(0.4);
    parts->disabledSlider.setEnabled(false);
    addAndMakeVisible(parts->disabledSlider);

    parts->sourceToggle.setToggleState(true, juce::dontSendNotification);
    // No range is set for this slider, so JUCE's default of 0 to 10 applies and the thumb stands
    // at 65 percent.
    parts->sourceSlider.setValue(6.5);
    parts->sourceKnob.setRange(0.0, 1.0);
    parts->sourceKnob.setValue(0.7);
    // Every child takes the theme's look and feel (the progress bar and labels by key 1).
    manager.applyLookAndFeel(this);
    // The three source controls join the page after the general pass over its children, so that
    // pass has not reached them and they get the source look and feel directly.
    auto& source = manager.getLookAndFeel(PluginLookAndFeelManager::sourceKey);
    for (juce::Component* c : {(juce::Component*) &parts->sourceToggle, (juce::Component*) &parts->sourceSlider,
                               (juce::Component*) &parts->sourceKnob})
    {
        manager.setLookAndFeel(c, &source, PluginLookAndFeelManager::sourceKey, source.getChangeCounter());
        addAndMakeVisible(c);
    }
    // Sized last: resized() asks the factories for the controls, and the first request makes them.
    setSize(width, height);
}

// Parts, with the rows model in it, is destroyed after this body but before the base class, so
// list boxes made by the factories have to let go of the model here. The look and feels come from
// the manager, which the page does not own, and JUCE wants no component to still refer to one when
// it is destroyed.
KitGallery::~KitGallery()
{
    detachListModels();
    for (auto* child : getChildren())
        child->setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
}

juce::Font KitGallery::getFont()
{
    return manager.getFont(13.0f);
}

void KitGallery::styleComponent(juce::Component& control, int kind)
{
    // The editor's own container does the same: groups and editors key 1, links key 3, lists
    // their colours from the manager and key 3.
    const int key = kind == hyperlinkStyle || kind == listBoxStyle ? 3 : 1;
    auto& laf = manager.getLookAndFeel(key);
    manager.setLookAndFeel(&control, &laf, key, laf.getChangeCounter());
}

void KitGallery::paint(juce::Graphics& g)
{
    g.fillAll(manager.getBackgroundColour());
    // getLocalBounds() returns a copy, so cutting from it yields the 34 pixel strip and changes
    // nothing else. The columns start at 48, below it.
    manager.drawHeaderStrip(g, getLocalBounds().removeFromTop(34).toFloat());
    g.setColour(manager.getLookAndFeel(1).getPalette().textColour);
    g.setFont(getTitleFont(18.0f));
    g.drawText("QEL Prismeter widget gallery", 14, 6, 500, 22, juce::Justification::centredLeft);
}

// Places everything at absolute coordinates meant for the fixed page size; a different size would
// not move or stretch anything. It can run more than once, since it looks controls up and sets
// bounds.
void KitGallery::resized()
{
    // Skips null, so a control that is not there leaves a gap in the layout and nothing more.
    auto place = [](juce::Component* c, int x, int y, int w, int h) {
        if (c != nullptr)
            c->setBounds(x, y, w, h);
    };
    // Column 1: labels and editors.
    int y = 48;
    for (const char* text :
         {"Plain label", "Themed label", "Accent label", "Muted label", "Highlight label", "No shadow label"})
    {
        place(getLabel(text, ""), 14, y, 170, 24);
        y += 30;
    }
    place(getLabel("First line\nSecond line", ""), 14, y, 170, 40);
    y += 46;
    place(getLabel("A label whose text is much too long for its box", ""), 14, y, 170, 24);
    y += 36;
    place(getTextEditor("-23.0 LUFS", "target"), 14, y, 170, 26);
    y += 32;
    place(getTextEditor("flat editor", ""), 14, y, 170, 26);
    y += 32;
    place(getTextEditor("disabled editor", ""), 14, y, 170, 26);
    y += 40;
    place(getHyperlink("Documentation", "https://qel.example/docs"), 14, y, 170, 22);
    y += 26;
    place(getHyperlink("Unsafe link", "javascript:alert(1)"), 14, y, 170, 22);

    // Column 2: buttons.
    y = 48;
    for (const char* text :
         {"Open", "Load Preset", "Highlighted", "Toggle on", "Disabled", "Unthemed", "Sub-page", "Back", "Combo-like"})
    {
        place(getTextButton(text, ""), 204, y, 150, 26);
        y += 32;
    }
    const char* segments[] = {"Source", "Target", "Output"};
    for (int i = 0; i < 3; ++i)
        place(getTextButton(segments[i], "segment"), 204 + i * 62, y, 62, 26);
    y += 34;
    place(getTextButton("Bypass", "leveler"), 204, y, 90, 30);
    place(getTextButton("Limit", "leveler"), 300, y, 90, 30);

    // Column 3: icon grid, combo boxes, list, groups.
    const int gridX = 410;
    int i = 0;
    for (auto* b : parts->icons)
    {
        // Nine icons to a row, 34 pixels apart: icon 10 falls in column 1 of row 1, at x 444 and y
        // 82.
        place(b, gridX + (i % 9) * 34, 48 + (i / 9) * 34, 30, 30);
        ++i;
    }
    // Reserves four rows of icons, which is room for 36, and puts the combo boxes at 196. A 37th
    // icon would start at 184 and run into them, so the 4 has to grow with the token list.
    y = 48 + 4 * 34 + 12;
    int comboY = y;
    for (int d = 0; d < PluginParams::numInts; ++d)
    {
        auto* box = parts->intControls.getComboBox(d);
        // Passes over parameters that have no box and boxes that the constructor did not add. The
        // rest are stacked in the order of their parameter numbers, not in the order they were
        // added.
        if (box != nullptr && box->getParentComponent() == this)
        {
            place(box, gridX, comboY, 200, 26);
            comboY += 32;
        }
    }
    place(&parts->plainCombo, gridX, comboY, 200, 26);
    comboY += 32;
    place(&parts->disabledCombo, gridX, comboY, 200, 26);
    // The model was given in the constructor, so this request for the existing list passes none.
    if (auto* list = getListBox("Measurements", nullptr))
    {
        place(list, gridX + 212, y, 150, 130);
        // Makes the list read its row count from the model before a row is selected. Row 2 is
        // "Integrated", which puts the highlight colours of RowsModel on show.
        list->updateContent();
        list->selectRow(2);
    }
    // The groups hang below the last combo box, so their place depends on how many boxes were
    // shown: with three parameter boxes comboY is 324 and they start at 364.
    place(getGroup("Meter", ""), gridX, comboY + 40, 170, 110);
    place(getGroup("Spectrum", ""), gridX + 180, comboY + 40, 170, 110);
    place(getGroup("", "spacer"), gridX + 360, comboY + 40, 30, 110);
    layoutGroupDividers();

    // Column 4: sliders, toggles.
    const int sx = 790;
    place(&parts->horizontal, sx, 48, 370, 30);
    place(&parts->bipolar, sx, 84, 370, 24);
    place(&parts->range, sx, 114, 370, 24);
    place(&parts->vertical, sx, 150, 40, 150);
    place(&parts->knob, sx + 60, 150, 90, 90);
    place(&parts->knobBipolar, sx + 170, 150, 90, 120);
    place(&parts->toggleOn, sx, 310, 180, 26);
    place(&parts->toggleOff, sx, 340, 180, 26);
    place(&parts->toggleHighlight, sx, 370, 180, 26);
    place(&parts->progress, sx, 410, 370, 22);
    place(&parts->disabledSlider, sx, 444, 370, 24);
    place(&parts->states, sx, 484, 370, 26);
    place(&parts->sourceToggle, sx, 530, 170, 26);
    place(&parts->sourceSlider, sx, 562, 280, 26);
    place(&parts->sourceKnob, sx + 290, 526, 80, 80);

    // Bottom: tabs, table header, menu, tooltip, title bar.
    place(&parts->tabs, 14, 560, 460, 34);
    place(&parts->table, 14, 606, 460, 120);
    place(&parts->menu, 500, 560, 220, 190);
    place(&parts->tooltip, 740, 640, 240, 60);
    place(&parts->title, 740, 720, 420, 28);
}

// An empty area stands for the whole page. The scale multiplies the pixel size: an area of 100 by
// 50 at scale 2 gives an image of 200 by 100, with the widgets drawn larger and not an enlarged
// bitmap.
bool KitGallery::writePng(const juce::File& file, juce::Rectangle<int> area, float scale)
{
    const auto image = createComponentSnapshot(area.isEmpty() ? getLocalBounds() : area, true, scale);
    file.getParentDirectory().createDirectory();
    // A JUCE file output stream adds to the end of an existing file, so an old picture has to go
    // first or the new data would follow it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    // The image is written only if the stream opened; a folder that could not be made thus ends in
    // false here.
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
}
