#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Where this process's widgets are on the X screen, written down for the tests that drive the
// real application with the X server's own input and read the X server's own pixels: they find a
// widget here instead of guessing its pixels. Nothing is written unless the environment names a
// file (QEL_SCREEN_LAYOUT), which only those tests set.
//
// The file is rewritten, through a temporary file and a rename, whenever its text changes, at
// most ten times a second. One record a line, fields separated by tabs. A widget:
//   kind  id  x  y  w  h  text  [key=value ...]
// kind: window, alert, menu (an open drop-down list or popup menu), item (one entry of it),
// combo, button, tab, label, text (a text editor), slider, callout, colours (a colour selector),
// files (a file browser), component (anything else that has a component ID). id: the component
// ID, else the component's name, else "-". x y w h: the part of the widget that shows (clipped
// by every ancestor; a widget with nothing showing is left out), in pixels of the X screen
// relative to the X window that holds it, which the field xwindow=<id> names: where that window
// is, only the X server knows for sure (JUCE learns where an embedded window went only
// sometimes). Extra fields by kind: alert message=<its message>; combo selected=<item id>;
// button on=0|1; tab front=0|1; item ticked=0|1; slider value=<value>; menu background=#rrggbb
// text=#rrggbb (what its panel and entries are drawn in) open=<milliseconds since this writer
// first listed it: JUCE's menus take a click's release only from 250 ms after they opened, as
// the release of the click that opened them comes sooner>; every widget enabled=0|1 and, when it
// has one, tip=<tooltip>.
// Texts keep no tab or line break. After the widgets one record of where the last mouse event
// this process read left the pointer, in pixels of the X screen (so a test knows its pointer move
// has been read: a move in or out of a window of this process is an event):
//   pointer  x  y
// The owner may add records of its own after it.
//
// Desktop windows are listed topmost first, and a window's widgets front to back within each
// parent, so the first record found at a point is the one drawn there.
//
// [message thread]
class PluginScreenLayout : private juce::Timer
{
public:
    static constexpr const char* environmentVariable = "QEL_SCREEN_LAYOUT";

    // Appends the owner's own records (already formatted lines).
    using ExtraRecords = std::function<void(juce::StringArray&)>;
    // The menu windows listed so far, with when they were first listed (for their open= field).
    using OpenMenus = std::vector<std::pair<juce::Component::SafePointer<juce::Component>, juce::uint32>>;

    // The layout writer the environment asks for, or null (the usual case).
    static std::unique_ptr<PluginScreenLayout> fromEnvironment(ExtraRecords extra);

    PluginScreenLayout(const juce::File& file, ExtraRecords extra);
    ~PluginScreenLayout() override;

    // The records as they stand now.
    juce::String describe() const;
    // Writes the file when the text changed since the last write (the timer calls it).
    void update();

    // An area of a component (in its own coordinates) as pixels of the X window that holds it.
    struct Placement
    {
        juce::Rectangle<int> area;
        juce::uint64 window = 0; // the X window; 0 for a component on no window
    };
    static Placement place(const juce::Component& component, juce::Rectangle<float> area);
    static Placement place(const juce::Component& component)
    {
        return place(component, component.getLocalBounds().toFloat());
    }
    // The fields of a widget's record up to its window's: kind, id, x, y, w, h, text, xwindow=.
    static juce::StringArray placedFields(const juce::String& kind, const juce::String& id, const Placement& placement,
                                          const juce::String& text = {});
    // One tab-separated line; tabs and line breaks inside a field become blanks.
    static juce::String record(const juce::StringArray& fields);
    static juce::String hex(juce::Colour colour);

private:
    void timerCallback() override;

    juce::File file;
    ExtraRecords extraRecords;
    juce::String written;
    mutable OpenMenus openMenus;
};
