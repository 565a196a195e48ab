#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class PluginLookAndFeelManager;

// The kit's look and feel: one instance per colour key (0 source, 1 normal, 2 target, 3 output),
// owned by PluginLookAndFeelManager. Each derives a palette from the manager's display colours,
// publishes it to JUCE through LookAndFeel_V4's colour scheme and a fixed list of colour ids, and
// counts its updates, so that components can tell when they hold stale colours. The palette is
// light when the window background is bright (brightness at least 0.5), dark otherwise; every
// drawing override has a light and a dark form and is steered per component by the properties
// of PluginComponentProperties.h.
//
// [message thread]
class PluginLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The fifteen palette colours; all 0 (transparent black) until the first updateColours.
    struct Palette
    {
        bool isLight = false;
        juce::Colour keyColour;         // display colour of the instance's key
        juce::Colour sourceColour;      // display colour 0: the palette's tint
        juce::Colour backgroundColour;  // window background
        juce::Colour textColour;        // text, arrows, carets
        juce::Colour surfaceColour;     // menu background (dark), segmented buttons
        juce::Colour raisedColour;      // table headers, raised surfaces
        juce::Colour fieldColour;       // text editors, combo boxes, lists, buttons
        juce::Colour trackColour;       // slider and progress-bar tracks
        juce::Colour buttonOnColour;    // fill of a text button that is on
        juce::Colour outlineColour;     // combo box and slider text-box outlines
        juce::Colour listOutlineColour; // list and table-header outlines
        juce::Colour headerHighlightColour;
        juce::Colour windowOutlineColour; // tooltip and alert-window outlines
        juce::Colour accentColour;        // selections, bars, focus marks
        juce::Colour headerTextColour;
    };

    PluginLookAndFeel(PluginLookAndFeelManager& owner, int key);
    ~PluginLookAndFeel() override;

    // Recomputes the palette from the manager's display colours, installs the colour scheme and
    // the colour ids, and increments the change counter (also when nothing changed).
    void updateColours();

    int getColourKey() const noexcept { return colourKey; }
    int getChangeCounter() const noexcept { return changeCounter; }
    const Palette& getPalette() const noexcept { return palette; }
    bool isLight() const noexcept { return palette.isLight; }
    PluginLookAndFeelManager& getManager() const noexcept { return manager; }

    juce::Colour getKeyDisplayColour() const;
    juce::Colour getKeyBaseColour() const;

    // ---- Palette operations used by every painter ----
    // Light: colour.brighter(a x 0.74); dark: colour.darker(a x 0.7).
    juce::Colour shadeTowardsBackground(juce::Colour colour, float amount) const;
    // Light: colour.darker(a x 0.48); dark: colour.brighter(a x 0.55).
    juce::Colour shadeAwayFromBackground(juce::Colour colour, float amount) const;

    // ---- Buttons ----
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool highlighted,
                              bool down) override;
    // 13 for a height of 0 or less, else clamp(height - 2, 3, 13); the symbol font for "symbolic".
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton(juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox(juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool isEnabled,
                     bool highlighted, bool down) override;
    // The recessed, rounded field of combo boxes and "comboBoxLike" buttons.
    void drawFieldBackground(juce::Graphics&, juce::Colour fill, bool enabled, bool active, bool down,
                             juce::Rectangle<float> bounds, bool highlight, bool withArrow) const;
    void drawLightButtonBackground(juce::Graphics&, juce::Button&, bool highlighted, bool down) const;
    // Width a "subpage" button reserves for its chevron: 13, half the height above 25 px, 18 from 38 px.
    static int subpageArrowSpace(int height);

    // ---- Text editors ----
    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // ---- Popup menus ----
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    void drawPopupMenuBackgroundWithOptions(juce::Graphics&, int width, int height,
                                            const juce::PopupMenu::Options&) override;
    void drawPopupMenuItem(juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                           bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                           const juce::String& shortcutKeyText, const juce::Drawable* icon,
                           const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    void preparePopupMenuWindow(juce::Component& newWindow) override;
    void drawMenuBackground(juce::Graphics&, int width, int height, bool hasParent) const;
    // The base colour of a popup menu's panel (its gradient runs a little lighter and darker).
    juce::Colour getMenuPanelColour() const;

    // Where a menu item's parts go (drawPopupMenuItem's column rules), for an item area, the
    // menu font, the sub-menu flag and the shortcut text.
    struct MenuItemLayout
    {
        juce::Font font;               // the item font, limited to a height of (h - 2) / 1.3
        juce::Rectangle<int> iconCell; // the icon column
        juce::Rectangle<int> text;     // the text
        juce::Rectangle<int> shortcut; // empty without a shortcut
        juce::Rectangle<int> arrow;    // empty without a sub-menu
    };
    static MenuItemLayout layoutMenuItem(juce::Rectangle<int> area, juce::Font font, bool hasSubMenu,
                                         const juce::String& shortcut);

    // ---- Combo boxes and labels ----
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                      int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu(juce::ComboBox&, juce::Label&) override;
    // The component a drop-down list that `opener` opens becomes a child of:
    // the outermost ancestor of the opener that an OpenGL context paints, else its top-level
    // component. An OpenGL context draws into a native window of its own over its component, so
    // a popup outside that component is hidden under it; inside it, in the outermost such
    // ancestor, nothing that ancestor lays over its children (a page's header) is drawn over the
    // popup.
    static juce::Component& popupParentFor(juce::Component& opener);
    void drawComboBoxTextWhenNothingSelected(juce::Graphics&, juce::ComboBox&, juce::Label&) override;
    void drawLabel(juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    // Nominal text size for a control's height: 13 below 1 px, else clamp(height - 2, 3, 13).
    static float fontSizeForHeight(int height);
    // A label that is the value box of a bar slider, or of one with its text box above or below.
    static bool isSliderValueBox(const juce::Label& label);

    // ---- Sliders ----
    void drawLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                          float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider(juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;
    void drawLightLinearSlider(juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) const;
    // The raised band of the dark linear slider (drop shadow, body, bevel) in base colour B.
    void drawSliderTrack(juce::Graphics&, juce::Component&, juce::Rectangle<float> band, juce::Colour base,
                         float alphaFactor) const;

    // Geometry of the dark linear slider for its drawing area (the thumb's travel).
    struct LinearSliderGeometry
    {
        bool drawn = false;           // false: too narrow (horizontal below 21 px) or empty
        juce::Rectangle<float> track; // the band's track rectangle
        juce::Rectangle<float> channel;
        float channelCorner = 0.0f;
        // Thumb rectangle at a position along the slider's axis.
        juce::Rectangle<float> thumbAt(float position) const;
        bool horizontal = true;
        float thumbOffset = 0.0f, thumbBreadth = 0.0f;
    };
    static LinearSliderGeometry linearSliderGeometry(int x, int y, int width, int height, bool horizontal);
    // Track thickness of the light linear slider for the slider's cross size: 0.18 x size in 4..6.
    static float lightTrackThickness(float crossSize);

    // ---- Windows, tooltips, tabs, groups, table headers ----
    void drawResizableWindowBorder(juce::Graphics&, int w, int h, const juce::BorderSize<int>& border,
                                   juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;
    void drawTooltip(juce::Graphics&, const juce::String& text, int width, int height) override;
    // Wrap width of tooltip text: 388 without a parent area, else clamp(area width - 12, 120, 420).
    static int tooltipWrapWidth(juce::Rectangle<int> parentArea);
    // A w x h tooltip box for a pointer position: left of and above the pointer in the area's
    // lower and right halves, right of and below it otherwise, kept inside the area.
    static juce::Rectangle<int> placeTooltip(juce::Point<int> position, juce::Rectangle<int> area, int w, int h);
    int getTabButtonBestWidth(juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds(const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                          juce::Component& extraComp) override;
    void drawTabButton(juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground(juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawGroupComponentOutline(juce::Graphics&, int w, int h, const juce::String& text, const juce::Justification&,
                                   juce::GroupComponent&) override;
    void drawTableHeaderColumn(juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                               int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                               int columnFlags) override;
    // The 1-pixel line of a tab bar on the side that faces the tab contents.
    static juce::Rectangle<int> tabBarLine(juce::TabbedButtonBar::Orientation, juce::Rectangle<int> bounds);
    // The line of a group without a title: horizontal below 40 px height, else vertical below 40 px
    // width, else none.
    static juce::Rectangle<int> untitledGroupLine(int width, int height);

    // ---- Shared painters ----
    // The kit's soft shadow under a raised rectangle (palette-dependent strength).
    void drawDropShadow(juce::Graphics&, const juce::Component&, juce::Rectangle<float> r) const;
    // A pair of small triangles (up and down) of a combo field, drawn three times for depth.
    static void drawUpDownArrows(juce::Graphics&, juce::Colour c1, juce::Colour c2, juce::Rectangle<float> r,
                                 float blend);
    void drawFieldArrows(juce::Graphics&, float x, float y, float w, float h) const;
    // The texture overlay of the dark themes (no effect on light ones).
    void drawTextureOverlay(juce::Graphics&, juce::Rectangle<float> r, int slot, float strength) const;
    // The same, clipped to a path.
    void drawTextureOverlay(juce::Graphics&, const juce::Path& clip, juce::Rectangle<float> r, int slot,
                            float strength) const;
    // The body of a dark recessed field (toggle fields, combo fields): the gradient in the path,
    // the texture, the recessed edge and the gloss over the given fraction of the height.
    void fillRecessedField(juce::Graphics&, const juce::Path& p, juce::Rectangle<float> area,
                           const juce::ColourGradient& body, bool active, float glossFraction, float glossAlpha) const;

    // Text placement of the kit's labels inside area, in the context's current font and colour:
    // "wordWrap" fits the text with word wrap (at least one line); otherwise one line with an
    // ellipsis, unless "multiline" is set or the text holds a line feed, in which case each line
    // gets an equal share of the height.
    static void drawLabelText(juce::Graphics& g, const juce::Label& label, juce::Rectangle<int> area);

    // The highlighted-text and highlighted-fill colours of the scheme (H and F).
    juce::Colour getHighlightedTextColour() const;
    juce::Colour getHighlightedFillColour() const;

private:
    PluginLookAndFeelManager& manager;
    const int colourKey;
    Palette palette;
    int changeCounter = 0;

    JUCE_DECLARE_NON_COPYABLE(PluginLookAndFeel)
};

// Concentric rounded-rectangle shadow: seven layers (n = 6 .. 0) of alpha A (1 - n/6)^2 grown by
// R n/6, corner grown + 5, where A is 0.8 of the colour's alpha. Nothing for an empty rectangle or
// a radius of 0 or less.
void drawSoftShadow(juce::Graphics&, juce::Colour colour, juce::Rectangle<float> r, juce::Point<float> offset,
                    float radius);
// The same with a step count (below 1: nothing; 1: only the rectangle) and a base corner.
void drawSoftShadowSteps(juce::Graphics&, juce::Colour colour, juce::Rectangle<float> r, int steps, float radius,
                         float baseCorner, juce::Point<float> offset);
// Shadow inside a path along its top-left edge: three strokes of the path moved by (-1, -1).
void drawInnerShadow(juce::Graphics&, const juce::Path& path, juce::Colour colour);
void drawInnerShadowSteps(juce::Graphics&, const juce::Path& path, juce::Colour colour, int steps, float width,
                          juce::Point<float> offset);
// Every value rounded (halves to even).
juce::Rectangle<float> snapRectangle(juce::Rectangle<float> r);
