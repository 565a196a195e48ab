/*
 * Runs a plug-in as a desktop application: a holder carries a processor state over a rebuild, and
 * a window shows the editor with a menu for audio settings, state files and reset. The window owns
 * the holder, the holder the processor and the content the editor, so teardown runs in a fixed
 * order: audio stops, the editor goes, then the processor. Size travels up from editor to content
 * to window and layout travels back down, with a flag keeping the two apart. The window position
 * and last state file live in the holder's settings, which may be absent.
 */
#include "qel_common/standalone/PluginStandaloneWindow.h"

#include "qel_common/processor/PluginAudioProcessor.h"
#include "qel_common/processor/PluginStateFile.h"

#include <algorithm>

PluginStandalonePluginHolder::PluginStandalonePluginHolder(juce::PropertySet* settingsToUse)
    : juce::StandalonePluginHolder(settingsToUse, false, juce::String(), nullptr, {}, false)
{}

PluginStandalonePluginHolder::~PluginStandalonePluginHolder() = default;

// A virtual call made while the base constructor runs cannot reach this override; it serves
// creations requested on the finished holder, as in resetToDefaultState.
void PluginStandalonePluginHolder::createPlugin()
{
    juce::StandalonePluginHolder::createPlugin();
    // The holder gave the processor a rate and block size before any audio device prepared it.
    if (auto* ours = dynamic_cast<PluginAudioProcessor*>(processor.get()))
        ours->noteHostDetails(processor->getSampleRate(), processor->getBlockSize());
    // A flag, not the block's size, marks a kept state, so an empty block is handed over too. It
    // is used once: clearing it lets a later rebuild start from defaults. With no processor the
    // state stays kept for the next creation.
    if (restorePending && processor != nullptr)
    {
        processor->setStateInformation(pendingState.getData(), (int) pendingState.getSize());
        pendingState.reset();
        restorePending = false;
    }
}

void PluginStandalonePluginHolder::keepStateForRebuild(juce::MemoryBlock state)
{
    // A second call before the next creation replaces the first state.
    pendingState = std::move(state);
    restorePending = true;
}

// The window's content: the notice bar (only while the input is muted and the processor could
// feed its output back into its input) above the editor. Its size follows the editor's.
class PluginStandaloneFilterWindow::Content : public juce::Component, private juce::Value::Listener
{
public:
    // Needs a live holder and processor, since both are dereferenced unchecked. The notice state
    // is settled before followEditorSize, whose height depends on it.
    explicit Content(PluginStandaloneFilterWindow& window) : owner(window)
    {
        auto& holder = *owner.getPluginHolder();
        auto& processor = *holder.processor;
        editor.reset(processor.hasEditor() ? processor.createEditorIfNeeded()
                                           : new juce::GenericAudioProcessorEditor(processor));

        notice.setText("Audio input is muted to avoid a feedback loop", juce::dontSendNotification);
        notice.setColour(juce::Label::textColourId, juce::Colours::black);
        settingsButton.onClick = [this] { owner.getPluginHolder()->showAudioSettingsDialog(); };
        addChildComponent(notice);
        addChildComponent(settingsButton);

        // Only a processor that could feed back binds the mute value; otherwise mutedValue stays a
        // private value and the notice never shows. The current value is read here because the
        // listener only hears later changes.
        if (holder.getProcessorHasPotentialFeedbackLoop())
        {
            mutedValue.referTo(holder.getMuteInputValue());
            mutedValue.addListener(this);
            showNotice = (bool) mutedValue.getValue();
        }
        notice.setVisible(showNotice);
        settingsButton.setVisible(showNotice);

        if (editor != nullptr)
        {
            addAndMakeVisible(*editor);
            followEditorSize();
        }
    }

    // Must run while the processor still exists, so the window clears its content before it
    // deletes the processor or the holder.
    ~Content() override
    {
        mutedValue.removeListener(this);
        if (editor != nullptr)
        {
            // JUCE's wrappers tell the processor before its editor goes.
            if (auto* processor = owner.getAudioProcessor())
                processor->editorBeingDeleted(editor.get());
            editor.reset();
        }
    }

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }
    int getNoticeHeight() const noexcept { return showNotice ? noticeHeight : 0; }

    void paint(juce::Graphics& g) override
    {
        if (showNotice)
        {
            auto bar = getLocalBounds().removeFromTop(noticeHeight);
            g.setColour(juce::Colours::lightgoldenrodyellow);
            g.fillRect(bar);
            g.setColour(juce::Colours::darkgoldenrod);
            // removeFromBottom(1) yields the bar's lowest pixel row, y = 29 of 0 to 29, as a
            // separator above the editor.
            g.fillRect(bar.removeFromBottom(1));
        }
    }

    // With the notice, a 600x430 content gives a 30 pixel bar, a 20 pixel high row inside its 5
    // pixel margin (button 80 wide, label 510), and the editor 600x400 at y = 30.
    void resized() override
    {
        auto area = getLocalBounds();
        if (showNotice)
        {
            auto bar = area.removeFromTop(noticeHeight).reduced(5);
            settingsButton.setBounds(bar.removeFromRight(80));
            notice.setBounds(bar);
        }
        if (editor != nullptr)
        {
            // setBounds calls childBoundsChanged before it returns. The flag marks that call as
            // our own layout; without it the content would resize itself from inside its own
            // resized.
            const juce::ScopedValueSetter<bool> guard(layingOut, true);
            editor->setBounds(area);
        }
    }

    // The editor resized itself (its own size change, not our layout): the window follows.
    void childBoundsChanged(juce::Component* child) override
    {
        if (child == editor.get() && !layingOut)
            followEditorSize();
    }

private:
    // A 600x400 editor makes the content 600x430 with the notice and 600x400 without. The window
    // fits itself to the content, so it changes size as well.
    void followEditorSize() { setSize(editor->getWidth(), editor->getHeight() + getNoticeHeight()); }

    void valueChanged(juce::Value& value) override
    {
        showNotice = (bool) value.getValue();
        notice.setVisible(showNotice);
        settingsButton.setVisible(showNotice);
        // The content takes its new height before the layout runs. Laying out first would shrink a
        // 600x400 editor to 600x370 when the notice appears, and the content would then follow
        // that smaller size.
        if (editor != nullptr)
            followEditorSize();
        // Called directly because setSize runs resized only when the size really changes, and
        // without an editor there is no setSize at all.
        resized();
        repaint();
    }

    PluginStandaloneFilterWindow& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Label notice;
    juce::TextButton settingsButton{"Settings..."};
    juce::Value mutedValue;
    bool showNotice = false;
    bool layingOut = false;
};

PluginStandaloneFilterWindow::PluginStandaloneFilterWindow(const juce::String& title, juce::Colour backgroundColour,
                                                           std::unique_ptr<juce::StandalonePluginHolder> holder,
                                                           std::function<void()> onReset, std::function<void()> onClose)
    : juce::DocumentWindow(title, backgroundColour,
                           juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      pluginHolder(std::move(holder)), resetCallback(std::move(onReset)), closeCallback(std::move(onClose))
{
    jassert(pluginHolder != nullptr && pluginHolder->processor != nullptr);
    setTitleBarButtonsRequired(juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);

    optionsButton.setTriggeredOnMouseDown(true);
    optionsButton.onClick = [this] { showOptionsMenu(); };
    // The button sits in the title bar beside the content, so the call names Component's version
    // to get past the one in ResizableWindow, which is there to discourage adding children
    // directly.
    juce::Component::addAndMakeVisible(optionsButton);

    // Comes before the positioning below, which needs the width and height the editor gives the
    // window.
    updateContent();

    // The remembered position, kept inside the display it falls on; centred when unset.
    constexpr int unset = -100;
    auto* settings = pluginHolder->settings.get();
    const int x = settings != nullptr ? settings->getIntValue("windowX", unset) : unset;
    const int y = settings != nullptr ? settings->getIntValue("windowY", unset) : unset;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (x != unset && y != unset && displays.getDisplayForRect({x, y, getWidth(), getHeight()}) != nullptr)
    {
        const auto area = displays.getDisplayForRect({x, y, getWidth(), getHeight()})->userArea;
        // jlimit needs an upper limit no lower than its lower one, hence std::max. In a work area
        // from 0 to 1920, a 600 wide window remembered at x = 1800 goes to 1320; one 2000 wide
        // goes to 0.
        setTopLeftPosition(juce::jlimit(area.getX(), std::max(area.getX(), area.getRight() - getWidth()), x),
                           juce::jlimit(area.getY(), std::max(area.getY(), area.getBottom() - getHeight()), y));
    }
    else
    {
        centreWithSize(getWidth(), getHeight());
    }
}

PluginStandaloneFilterWindow::~PluginStandaloneFilterWindow()
{
    if (auto* settings = pluginHolder->settings.get())
    {
        settings->setValue("windowX", getX());
        settings->setValue("windowY", getY());
    }
    // The player lets go of the processor first, then the editor goes while its processor can
    // still be told, and the holder with the processor goes last.
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder = nullptr;
}

juce::AudioProcessor* PluginStandaloneFilterWindow::getAudioProcessor() const noexcept
{
    return pluginHolder != nullptr ? pluginHolder->processor.get() : nullptr;
}

void PluginStandaloneFilterWindow::updateContent()
{
    // Old content must be cleared before this call: createEditorIfNeeded returns the processor's
    // active editor if there is one, and two contents would then own the same editor.
    auto* content = new Content(*this);
    setContentOwned(content, true);

    // The editor's own limits, plus the title bar, borders and notice bar, limit the window.
    bool resizable = false;
    if (auto* editor = content->getEditor())
    {
        resizable = editor->isResizable();
        if (auto* limits = editor->getConstrainer())
        {
            const auto border = getContentComponentBorder();
            const int extraWidth = border.getLeftAndRight();
            // For a minimum of 400x300, borders of 8 across and 34 down and a visible notice, the
            // window's minimum becomes 408x364.
            const int extraHeight = border.getTopAndBottom() + content->getNoticeHeight();
            setResizeLimits(limits->getMinimumWidth() + extraWidth, limits->getMinimumHeight() + extraHeight,
                            limits->getMaximumWidth() + extraWidth, limits->getMaximumHeight() + extraHeight);
        }
    }
    // The false asks for resizable borders instead of a corner grip. Without an editor the window
    // has a fixed size.
    setResizable(resizable, false);
}

void PluginStandaloneFilterWindow::detachPlugin()
{
    // The processor itself stays alive in the holder, so getAudioProcessor still returns it
    // afterwards.
    pluginHolder->stopPlaying();
    clearContentComponent();
}

void PluginStandaloneFilterWindow::resetToDefaultState()
{
    pluginHolder->stopPlaying();
    clearContentComponent();
    pluginHolder->deletePlugin();
    if (auto* settings = pluginHolder->settings.get())
        settings->removeValue("filterState");
    // Virtual, so a state kept through keepStateForRebuild is applied here; otherwise the new
    // processor keeps its own initial state. It must precede updateContent, which builds the
    // editor from the new processor.
    pluginHolder->createPlugin();
    updateContent();
    pluginHolder->startPlaying();
}

void PluginStandaloneFilterWindow::placeOptionsButton()
{
    optionsButton.setBounds(8, 6, 60, getTitleBarHeight() - 8);
}

void PluginStandaloneFilterWindow::resized()
{
    juce::DocumentWindow::resized();
    placeOptionsButton();
    // Runs last, on the final size. It only moves the window, so it does not lead back into
    // resized.
    keepInsideWorkArea();
}

void PluginStandaloneFilterWindow::keepInsideWorkArea()
{
    if (!isOnDesktop() || isFullScreen() || isMinimised())
        return;
    const auto bounds = getBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(bounds);
    if (display == nullptr)
        return;
    const auto area = display->userArea;
    const auto placed = workAreaPosition(bounds, area);
    if (placed != bounds.getPosition())
        setTopLeftPosition(placed);
}

juce::Point<int> PluginStandaloneFilterWindow::workAreaPosition(juce::Rectangle<int> window, juce::Rectangle<int> area)
{
    // The outer std::max wins when both edges cannot fit. In an area from y = 25 to 1065, a window
    // at 700 that is 500 high moves to 565; one 1200 high would get -135 and is held at 25.
    return {std::max(area.getX(), std::min(window.getX(), area.getRight() - window.getWidth())),
            std::max(area.getY(), std::min(window.getY(), area.getBottom() - window.getHeight()))};
}

void PluginStandaloneFilterWindow::closeButtonPressed()
{
    // The window never closes itself; without a callback the button does nothing.
    if (closeCallback)
        closeCallback();
}

void PluginStandaloneFilterWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem(1, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem(2, "Save current state...");
    menu.addItem(3, "Load a saved state...");
    menu.addSeparator();
    menu.addItem(4, "Reset to defaults...");

    // Blocks until the menu closes and returns 0 when nothing was chosen, which is why the item
    // numbers start at 1.
    const int result = menu.showMenu(juce::PopupMenu::Options().withTargetComponent(&optionsButton));
    switch (result)
    {
        case 1: pluginHolder->showAudioSettingsDialog(); break;
        case 2: askUserToSaveState(); break;
        case 3: askUserToLoadState(); break;
        case 4:
            // The reset is left to the callback given at construction; the menu does not call
            // resetToDefaultState itself.
            if (resetCallback)
                resetCallback();
            break;
        default: break;
    }
}

juce::File PluginStandaloneFilterWindow::lastStateFile() const
{
    auto* settings = pluginHolder->settings.get();
    const auto remembered = settings != nullptr ? settings->getValue("lastStateFile") : juce::String();
    // Only a full path: a relative one would name a file relative to wherever the process started.
    if (juce::File::isAbsolutePath(remembered))
        return juce::File(remembered);
    return juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

void PluginStandaloneFilterWindow::askUserToSaveState()
{
    // launchAsync returns at once, so the chooser must live on in a member. Saving and loading
    // share that member, and opening one replaces the other's chooser.
    stateFileChooser = std::make_unique<juce::FileChooser>("Save current state", lastStateFile(), juce::String());
    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;
    stateFileChooser->launchAsync(chooserFlags, [this](const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();
        // A cancelled chooser returns an empty File, which leaves the remembered path alone.
        if (file != juce::File())
            saveChosenStateFile(file);
    });
}

juce::Result PluginStandaloneFilterWindow::saveChosenStateFile(const juce::File& file)
{
    // Remembered before writing, so after a failed save the next chooser still starts at this
    // file.
    if (auto* remembered = pluginHolder->settings.get())
        remembered->setValue("lastStateFile", file.getFullPathName());
    const auto saved = saveStateFile(file);
    // The box does not block: the caller gets the result while it may still be on screen.
    if (saved.failed())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error whilst saving",
                                               "Couldn't write to the specified file!\n\n" + saved.getErrorMessage());
    return saved;
}

juce::Result PluginStandaloneFilterWindow::saveStateFile(const juce::File& file)
{
    auto* processor = getAudioProcessor();
    if (processor == nullptr)
        return juce::Result::fail("The standalone window has no processor.");
    return PluginStateFile::saveProcessorState(*processor, file);
}

void PluginStandaloneFilterWindow::askUserToLoadState()
{
    stateFileChooser = std::make_unique<juce::FileChooser>("Load a saved state", lastStateFile(), juce::String());
    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    stateFileChooser->launchAsync(chooserFlags, [this](const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();
        if (file == juce::File())
            return;
        // As with saving, the path is remembered even if loading then fails.
        if (auto* remembered = pluginHolder->settings.get())
            remembered->setValue("lastStateFile", file.getFullPathName());
        if (const auto loaded = loadStateFile(file); loaded.failed())
            juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Error whilst loading",
                                                   loaded.getErrorMessage());
    });
}

juce::Result PluginStandaloneFilterWindow::loadStateFile(const juce::File& file)
{
    auto* processor = getAudioProcessor();
    if (processor == nullptr)
        return juce::Result::fail("The standalone window has no processor.");
    return PluginStateFile::loadProcessorState(*processor, file);
}
