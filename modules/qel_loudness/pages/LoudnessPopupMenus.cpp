// The option menus over the visualization (members of LoudnessGuiTab). A menu is built from the
// parameters each time it opens and carries its actions on its items; nothing is read back when
// it closes. [message thread]

#include "qel_loudness/pages/LoudnessGuiTab.h"

#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_loudness/engine/Loudness.h"

#include <initializer_list>
#include <utility>

namespace
{
using I = PluginParamInt;
using B = PluginParamBool;

// A sub-menu of an int choice: one item per choice text in value order, ticked at the current
// value, each setting the value (undoable).
juce::PopupMenu choiceMenu(Loudness& engine, int intIndex)
{
    // The position of a text in this list is the parameter value it stands for, so the order of
    // the choices must match the stored values. A current value outside the list leaves every item
    // without a tick.
    const auto texts = PluginParams::getIntChoices(intIndex).choices;
    juce::PopupMenu menu;
    const int current = engine.getInt(intIndex);
    for (int value = 0; value < texts.size(); ++value)
    {
        juce::PopupMenu::Item item(texts[value]);
        item.setTicked(value == current);
        // The item keeps its own copies of the index and value but only a reference to the engine,
        // which must therefore still exist when the item is chosen.
        item.setAction([&engine, intIndex, value] { engine.setInt(intIndex, value, false); });
        menu.addItem(item);
    }
    return menu;
}

// A menu of int choice sub-menus, one per (title, int parameter); empty without an engine.
juce::PopupMenu choiceSubMenus(Loudness* engine, std::initializer_list<std::pair<const char*, int>> subMenus)
{
    juce::PopupMenu menu;
    // The caller may pass its engine pointer unchecked: null ends here with an empty menu, before
    // the loop dereferences it.
    if (engine == nullptr)
        return menu;
    for (const auto& [title, intIndex] : subMenus)
        menu.addSubMenu(title, choiceMenu(*engine, intIndex));
    return menu;
}

// An item that inverts a bool as it is when chosen, ticked with the value of now.
void addSwitch(juce::PopupMenu& menu, Loudness& engine, const char* text, int boolIndex,
               std::function<void()> after = {})
{
    juce::PopupMenu::Item item(text);
    item.setTicked(engine.getBool(boolIndex));
    // The bool is read again on the click, so the tick can be out of date. If the item opened
    // ticked and the parameter has since gone to false, choosing it writes true. The optional
    // follow-up runs last and so sees the new value.
    item.setAction([&engine, boolIndex, after] {
        engine.setBool(boolIndex, !engine.getBool(boolIndex), false);
        if (after)
            after();
    });
    menu.addItem(item);
}

// The word completes the "Copy snapshot to" items. The normal kind has none and gives an empty
// text, which buildSnapshotsMenu never asks for because its list leaves that kind out.
const char* kindWord(MeasurementType kind)
{
    switch (kind)
    {
        case MEASUREMENT_TYPE_SOURCE: return "source";
        case MEASUREMENT_TYPE_TARGET: return "target";
        case MEASUREMENT_TYPE_OUTPUT: return "output";
        case MEASUREMENT_TYPE_NORMAL: break;
    }
    return "";
}

// The engine has one copy method per origin, so the origin picks the method and the destination is
// passed through. From the normal kind nothing is copied.
void copySnapshot(Loudness& engine, MeasurementType from, MeasurementType to)
{
    switch (from)
    {
        case MEASUREMENT_TYPE_SOURCE: engine.copySnapshotFromSource(to); break;
        case MEASUREMENT_TYPE_TARGET: engine.copySnapshotFromTarget(to); break;
        case MEASUREMENT_TYPE_OUTPUT: engine.copySnapshotFromOutput(to); break;
        case MEASUREMENT_TYPE_NORMAL: break;
    }
}
} // namespace

void LoudnessGuiTab::showPopupMenu(juce::PopupMenu menu, juce::Component* target)
{
    // This has to come before the menu is shown. The menu was taken by value, so the look is set
    // on this copy alone.
    if (lookAndFeelManager != nullptr)
        menu.setLookAndFeel(&lookAndFeelManager->getLookAndFeel(PluginLookAndFeelManager::normalKey));
    // The call returns while the menu is still open, and the item actions run later. Whatever they
    // captured by reference or pointer, the engine or this tab, has to outlive the menu.
    menu.showMenuAsync(makePopupMenuOptions(target), [](int) {});
}

juce::PopupMenu LoudnessGuiTab::buildVisualizerMenu()
{
    juce::PopupMenu menu;
    if (engine == nullptr)
        return menu;
    // Lambdas that capture e by reference refer to the engine itself, not to this local name, so
    // they stay valid after the builder returns.
    auto& e = *engine;
    menu.addSubMenu("Source panel", choiceMenu(e, I::layoutSourceMode));
    menu.addSubMenu("Target panel", choiceMenu(e, I::layoutTargetMode));
    menu.addSubMenu("Output panel", choiceMenu(e, I::layoutOutputMode));
    menu.addSubMenu("Raster type", choiceMenu(e, I::rasterType));
    menu.addSubMenu("Raster orientation", choiceMenu(e, I::rasterOrientation));
    addSwitch(menu, e, "Show peak meter", B::showPeakMeter);
    addSwitch(menu, e, "Show axis labels", B::showAxis);
    addSwitch(menu, e, "Show axis lines", B::showAxisLines);
    addSwitch(menu, e, "Show alt axis labels", B::showAltAxis);
    addSwitch(menu, e, "Show alt axis lines", B::showAltAxisLines);
    // Either way the hold starts again from what comes next.
    addSwitch(menu, e, "Show spectrum peak", B::showSpectrumPeak, [&e] { e.resetHistoryPeaks(); });
    juce::PopupMenu::Item reset("Reset spectrum peak");
    // Decided when the menu is built: after the switch above is chosen, the reset item changes its
    // state at the next opening.
    reset.setEnabled(e.getBool(B::showSpectrumPeak));
    reset.setAction([&e] { e.resetHistoryPeaks(); });
    menu.addItem(reset);
    return menu;
}

juce::PopupMenu LoudnessGuiTab::buildSnapshotsMenu()
{
    juce::PopupMenu menu;
    if (engine == nullptr)
        return menu;
    auto& e = *engine;
    // kinds, titles and the three bool arrays share the index k, so another kind needs an entry in
    // each of them and a higher loop bound.
    static constexpr MeasurementType kinds[] = {MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_TARGET,
                                                MEASUREMENT_TYPE_OUTPUT};
    static constexpr const char* titles[] = {"Snapshot: Source", "Snapshot: Target", "Snapshot: Output"};
    // The switches as the menu is built: the items write the opposite of these values even when
    // something changed them while the menu was open.
    bool enabled[3], filled[3], shown[3];
    for (int k = 0; k < 3; ++k)
    {
        enabled[k] = e.getSnapshotEnable(kinds[k]);
        filled[k] = e.getSnapshotFill(kinds[k]);
        shown[k] = e.getSnapshotShow(kinds[k]);
    }
    for (int k = 0; k < 3; ++k)
    {
        const auto kind = kinds[k];
        juce::PopupMenu sub;
        const bool wasEnabled = enabled[k], wasFilled = filled[k], wasShown = shown[k];
        // One switch under two texts, so it carries no tick: with the snapshot enabled the item
        // reads "Clear snapshot" and writes false, otherwise it reads "Save snapshot" and writes
        // true.
        juce::PopupMenu::Item save(wasEnabled ? "Clear snapshot" : "Save snapshot");
        save.setAction([&e, kind, wasEnabled] { e.setSnapshotEnable(kind, !wasEnabled); });
        sub.addItem(save);
        juce::PopupMenu::Item fill("Fill snapshot");
        fill.setTicked(wasFilled);
        fill.setAction([&e, kind, wasFilled] { e.setSnapshotFill(kind, !wasFilled); });
        sub.addItem(fill);
        juce::PopupMenu::Item show("Show snapshot");
        show.setTicked(wasShown);
        show.setAction([&e, kind, wasShown] { e.setSnapshotShow(kind, !wasShown); });
        sub.addItem(show);
        // Each sub-menu gets a copy item for the two other kinds; the one for target offers source
        // and output.
        for (const auto to : kinds)
        {
            if (to == kind)
                continue;
            juce::PopupMenu::Item copy(juce::String("Copy snapshot to ") + kindWord(to));
            copy.setAction([&e, kind, to] { copySnapshot(e, kind, to); });
            sub.addItem(copy);
        }
        sub.addSeparator();
        // Import and export go through the tab instead of the engine, so these two actions capture
        // this.
        juce::PopupMenu::Item import("Import snapshot ...");
        import.setAction([this, kind] { importSnapshot(kind);
    });
    sub.addItem(import);
    juce::PopupMenu::Item exportItem("Export snapshot ...");
    exportItem.setAction([this, kind] { exportSnapshot(kind); });
    sub.addItem(exportItem);
    // The sub-menu is handed over by value, so it must be complete here; items added to sub
    // afterwards would not appear.
    menu.addSubMenu(titles[k], sub);
}
return menu;
}

juce::PopupMenu LoudnessGuiTab::buildFFTMenu()
{
    return choiceSubMenus(engine, {{"FFT window type", I::fftWindowType}, {"FFT window size", I::fftWindowSize}});
}

// What opens here is the choice of ballistics type, the only sub-menu of this menu.
juce::PopupMenu LoudnessGuiTab::buildContourMenu()
{
    return choiceSubMenus(engine, {{"Ballistics type", I::ballisticsType}});
}

void LoudnessGuiTab::triggerVisualizerPopupMenu(juce::Component* target)
{
    showPopupMenu(buildVisualizerMenu(), target);
}

void LoudnessGuiTab::triggerSnapshotsPopupMenu(juce::Component* target)
{
    showPopupMenu(buildSnapshotsMenu(), target);
}

// Without an engine the builder returns an empty menu, for which JUCE opens no window, so the
// click simply does nothing. The same holds for the other three triggers.
void LoudnessGuiTab::triggerFFTPopupMenu(juce::Component* target)
{
    showPopupMenu(buildFFTMenu(), target);
}

void LoudnessGuiTab::triggerContourPopupMenu(juce::Component* target)
{
    showPopupMenu(buildContourMenu(), target);
}
