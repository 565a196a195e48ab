#include "qel_loudness/editor/LoudnessAudioProcessorEditor.h"

#include "qel_common/cli/PluginRunMode.h"
#include "qel_common/kit/PluginLookAndFeelManager.h"
#include "qel_common/kit/PluginProgressWindow.h"
#include "qel_common/kit/PluginScreenLayout.h"
#include "qel_common/kit/PluginUiScaleWidgets.h"
#include "qel_common/settings/PluginSettingsDamage.h"
#include "qel_common/settings/PluginUiScale.h"
#include "qel_common/tests/PluginTestGui.h"
#include "qel_common/tests/PluginUnitTestRegistry.h"
#include "qel_loudness/editor/LoudnessAudioFileExportDialog.h"
#include "qel_loudness/editor/LoudnessFileTransport.h"
#include "qel_loudness/editor/LoudnessGui.h"
#include "qel_loudness/editor/LoudnessGuiStandard.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"
#include "qel_loudness/visualization/LoudnessVisualizationComponent.h"
#include "qel_loudness/tests/LoudnessTest.h"

namespace
{
using B = PluginParamBool;

// The host may make the editor as large as it likes; JUCE's limits still need a maximum, and the
// standalone window adds its border to it, so it stays far below INT_MAX.
void limitEditorSize(juce::AudioProcessorEditor& editor, int width, int height)
{
    // The standalone window has its own border to drag; a host gets the corner resizer.
    editor.setResizable(true, !juce::JUCEApplicationBase::isStandaloneApp());
    editor.setResizeLimits(width, height, LoudnessAudioProcessorEditor::maximumWidth,
                           LoudnessAudioProcessorEditor::maximumHeight);
}

// Snapshot switches by key and modifier: Ctrl enable, Ctrl+Alt fill, Ctrl+Shift show.
int snapshotSwitch(int signal, bool alt, bool shift)
{
    static constexpr int enable[] = {B::snapshotEnableSrc, B::snapshotEnableTrg, B::snapshotEnableOut};
    static constexpr int fill[] = {B::snapshotFillSrc, B::snapshotFillTrg, B::snapshotFillOut};
    static constexpr int show[] = {B::snapshotShowSrc, B::snapshotShowTrg, B::snapshotShowOut};
    return alt ? fill[signal] : shift ? show[signal] : enable[signal];
}
} // namespace

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor(LoudnessAudioProcessor& owner, int width, int height)
    : juce::AudioProcessorEditor(owner), LoudnessInterfaceManager(nullptr, nullptr, nullptr, nullptr),
      loudnessProcessor(owner), frame(*this, *this, interfaceMutex)
{
    if (isUnitTestMode())
    {
        testGui = std::make_unique<PluginTestGui>();
        content = testGui.get();
    }
    else
    {
        mainGui = std::make_unique<LoudnessGui>(owner);
        content = mainGui.get();
    }

    publishInterfaces();
    exportUi = std::make_unique<LoudnessEditorExportUi>(this, lookAndFeelManager);
    owner.setExportUi(exportUi.get());
    setEditorSize(width, height);
    applyWindowLookAndFeel();
    addAndMakeVisible(*content);
    startTimer(requestPollMs);

    // Loading and exporting show a progress window with the theme's look; capture and
    // "--unit-tests" runs keep the processor's windowless jobs.
    if (mainGui != nullptr && !isCaptureMode())
    {
        auto* laf = lookAndFeelManager != nullptr
                        ? &lookAndFeelManager->getLookAndFeel(PluginLookAndFeelManager::normalKey)
                        : nullptr;
        fileJobUi = std::make_shared<PluginProgressWindowJobUi>(this, laf);
        loudnessProcessor.setFileJobUi(fileJobUi);
    }

    // Drawing starts once the GUI, and with it the visualization, is built.
    if (mainGui != nullptr)
    {
        frame.setTexturesRebuiltCallback([this] { requestTextureRebuild(); });
        frame.attach();
    }
    if (mainGui != nullptr)
        screenLayout = PluginScreenLayout::fromEnvironment(
            [this](juce::StringArray& lines) { addScreenRecords(lines); });

    if (testGui != nullptr)
    {
        // The run starts on the message thread; the registry only lives for this call, the posted
        // jobs go on running on the results table's pool.
        PluginUnitTestRegistry registry;
        registry.add(&LoudnessTest::startAllTests);
        registry.startAllTests(&testGui->getResults());
    }
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    stopTimer();
    screenLayout.reset();
    // The application window outlives this editor; the look and feel it was lent goes back.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow(0))
            window->setLookAndFeel(nullptr);
    // First: no thread may find this editor in the processor's list any more.
    loudnessProcessor.removeEditor(this);
    if (loudnessProcessor.getExportUi() == exportUi.get())
        loudnessProcessor.setExportUi(nullptr);
    // A job that runs now (this editor closes inside its progress window's modal loop) keeps its
    // own reference to the UI; the UI's pointer to this editor is a safe pointer.
    loudnessProcessor.releaseFileJobUi(fileJobUi.get());
    fileJobUi.reset();
    // The render thread stops before any renderer or interface pointer goes.
    frame.detach();

    // The block once more, so observers hear of the closing before their parts go.
    publishInterfaces();
    // The processor's own block forgets this editor and its GUI parts.
    loudnessProcessor.updateInterfaces(&loudnessProcessor.getEngine(), &loudnessProcessor,
                                       &loudnessProcessor.getAudioFile(), nullptr);

    if (mainGui != nullptr)
        removeObserver(mainGui.get());

    // Destroying the test content waits for the run's remaining jobs.
    content = nullptr;
    testGui.reset();
    mainGui.reset();
}

void LoudnessAudioProcessorEditor::applyWindowLookAndFeel()
{
    auto* manager = lookAndFeelManager;
    if (manager == nullptr)
        return;
    auto& laf = manager->getLookAndFeel(PluginLookAndFeelManager::normalKey);
    const int counter = laf.getChangeCounter();
    manager->setLookAndFeel(this, &laf, PluginLookAndFeelManager::normalKey, counter);
    if (auto* top = getTopLevelComponent(); top != this)
        manager->setLookAndFeel(top, &laf, PluginLookAndFeelManager::normalKey, counter);
    // The application's window draws its title bar and menus with the same look.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow(0))
            manager->setLookAndFeel(window, &laf, PluginLookAndFeelManager::normalKey, counter);
}

void LoudnessAudioProcessorEditor::addScreenRecords(juce::StringArray& lines) const
{
    const auto& store = loudnessProcessor.getEngine();
    for (int i = 0; i < PluginParameterState::numInts; ++i)
    {
        const int value = store.getInt(i);
        lines.add(PluginScreenLayout::record(juce::StringArray("param", PluginParams::getIntKey(i), juce::String(value),
                                                               PluginParams::getIntChoices(i).choices[value])));
    }
    for (int i = 0; i < PluginParameterState::numBools; ++i)
        lines.add(PluginScreenLayout::record(
            juce::StringArray("param", PluginParams::getBoolKey(i), store.getBool(i) ? "1" : "0")));
    // The UI scaling setting, and how many pixels of the X screen one unit of the editor takes (that
    // setting times the display's scale and a host's content scale).
    const auto placed = PluginScreenLayout::place(*this, {0.0f, 0.0f, 100.0f, 100.0f});
    lines.add(PluginScreenLayout::record(
        juce::StringArray("scale", "-", juce::String(juce::Desktop::getInstance().getGlobalScaleFactor()),
                          juce::String(placed.area.getWidth() / 100.0))));
    if (mainGui == nullptr)
        return;
    // The frames: how many the OpenGL context was asked for and how many of those requests the
    // window shows, whether the display owes the screen a frame it has not asked for yet, and how
    // often it heard that a window closed over it. Whatever this record shows is on the screen
    // once the window shows as many requests as were asked for here, one more if a frame was owed.
    auto* display = mainGui->getStandard().getVisualizationComponent();
    const auto counts = frame.getFrameCounts();
    lines.add(PluginScreenLayout::record(
        juce::StringArray("frames", juce::String(counts.asked), juce::String(counts.shown),
                          display != nullptr && display->isFrameOwed() ? "1" : "0",
                          juce::String(display != nullptr ? display->getUncoveredScreen().getSigns() : 0))));
    if (display != nullptr && display->isShowing())
    {
        // Whether the display draws: an OpenGL context it cannot use shows a message instead.
        auto fields = PluginScreenLayout::placedFields("view", display->getComponentID(),
                                                       PluginScreenLayout::place(*display, display->getViewArea()));
        fields.add(juce::String("frame=")
                   + (frame.getContextState() == LoudnessFrameRenderer::ContextState::unusable ? "unusable" : "drawn"));
        lines.add(PluginScreenLayout::record(fields));
    }
    if (auto* transport = mainGui->getStandard().getFileTransport(); transport != nullptr && transport->isShowing())
        transport->addScreenRecords(lines);
}

void LoudnessAudioProcessorEditor::publishInterfaces()
{
    std::lock_guard lock(interfaceMutex);
    LoudnessInterfaceManager::interfacesChanging();
    fillInterfaces(&loudnessProcessor.getEngine(), &loudnessProcessor, &loudnessProcessor.getAudioFile(), this);
    if (mainGui != nullptr)
    {
        guiStandard = &mainGui->getStandard();
        guiComponents = &mainGui->getStandard().getComponents();
        guiRanges = &mainGui->getStandard().getRanges();
    }
    LoudnessInterfaceManager::interfacesChanged();
}

void LoudnessAudioProcessorEditor::setEditorSize(int width, int height)
{
    const bool sizeGiven = width != -1 && height != -1;
    // Capture runs draw at scale 1 until the capture tool asks for more.
    const float scale = isCaptureMode() ? 1.0f : PluginUiScale().getScaleFactor();
    if (scale == uiScale && !sizeGiven && getWidth() > 0)
        return;
    uiScale = scale;

    const bool unitTests = testGui != nullptr;
    const int minimumWidth = unitTests ? testMinimumWidth : defaultWidth;
    const int minimumHeight = unitTests ? testMinimumHeight : defaultHeight;
    limitEditorSize(*this, minimumWidth, minimumHeight);
    if (mainGui != nullptr && !hasObserver(mainGui.get()))
        addObserver(mainGui.get()); // builds the whole GUI
    const int newWidth = sizeGiven ? juce::jlimit(minimumWidth, maximumWidth, width) : minimumWidth;
    const int newHeight = sizeGiven ? juce::jlimit(minimumHeight, maximumHeight, height) : minimumHeight;
    applyUiScale(*this, newWidth, newHeight, scale);
}

void LoudnessAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void LoudnessAudioProcessorEditor::paintOverChildren(juce::Graphics&)
{
    frame.widgetsPainted();
}

void LoudnessAudioProcessorEditor::resized()
{
    if (content != nullptr)
        content->setBounds(getLocalBounds());
    if (isTestMode() || loudnessProcessor.getEngine().getMiniMode())
        return;
    rememberEditorSize(loudnessProcessor, *this);
}

bool LoudnessAudioProcessorEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (!mods.isCtrlDown())
        return false;
    const int code = key.getKeyCode();
    if (code == 'Z' || code == 'z' || code == 'Y' || code == 'y')
    {
        // A host keeps these keys for its own undo.
        if (!PluginParams::isRunningAsStandaloneApplication())
            return false;
        if ((code == 'Z' || code == 'z') && !mods.isShiftDown())
            loudnessProcessor.undo();
        else
            loudnessProcessor.redo();
        return true;
    }
    int signal = -1;
    if (code == '1' || code == juce::KeyPress::numberPad1)
        signal = 0;
    else if (code == '2' || code == juce::KeyPress::numberPad2)
        signal = 1;
    else if (code == '3' || code == juce::KeyPress::numberPad3)
        signal = 2;
    if (signal < 0 || (mods.isAltDown() && mods.isShiftDown()))
        return false;
    toggleBool(snapshotSwitch(signal, mods.isAltDown(), mods.isShiftDown()));
    return true;
}

void LoudnessAudioProcessorEditor::toggleBool(int boolIndex)
{
    auto& store = loudnessProcessor.getParams();
    store.setBool(boolIndex, !store.getBool(boolIndex), false);
}

void LoudnessAudioProcessorEditor::requestRefresh()
{
    if (refreshRequests.fetch_or(rebuildRequest | syncRequest) == 0)
        postRefresh(rebuildCommand);
}

void LoudnessAudioProcessorEditor::requestTextureRebuild()
{
    if (refreshRequests.fetch_or(rebuildRequest | syncRequest | repaintRequest) == 0)
        postRefresh(rebuildCommand);
}

void LoudnessAudioProcessorEditor::requestSync()
{
    if (refreshRequests.fetch_or(syncRequest) == 0)
        postRefresh(syncCommand);
}

void LoudnessAudioProcessorEditor::requestCommand(int commandId)
{
    if (commandId == syncCommand)
        requestSync();
    else if (commandId == rebuildCommand)
        requestRefresh();
    else if (!juce::isPositiveAndBelow(commandId, numCommands))
        return;
    else if (juce::MessageManager::existsAndIsCurrentThread())
        postCommand(commandId);
    else
        requestedCommands.fetch_or(1u << commandId);
}

void LoudnessAudioProcessorEditor::postRefresh(int commandId)
{
    // Inside a refresh the message would be taken in the same turn of the message loop, and a
    // change arriving during every refresh would keep the loop there for as long as it lasts.
    if (juce::MessageManager::existsAndIsCurrentThread() && !refreshing)
        postCommand(commandId);
    else
        requestedCommands.fetch_or(1u << commandId);
    if (juce::MessageManager::existsAndIsCurrentThread())
        pollSoon();
}

void LoudnessAudioProcessorEditor::pollSoon()
{
    pollsWithoutRequest = 0;
    if (getTimerInterval() != requestPollMs)
        startTimer(requestPollMs);
}

void LoudnessAudioProcessorEditor::postCommand(int commandId)
{
    commandsInFlight.fetch_add(1);
    postCommandMessage(commandId);
}

void LoudnessAudioProcessorEditor::timerCallback()
{
    auto requested = requestedCommands.exchange(0);
    if (requested != 0)
        pollSoon();
    else if (++pollsWithoutRequest >= pollsBeforeIdle && getTimerInterval() != idlePollMs)
        startTimer(idlePollMs);
    // A refresh waits until the loop has had a poll interval without one.
    constexpr unsigned refreshBits = (1u << rebuildCommand) | (1u << syncCommand);
    if ((requested & refreshBits) != 0
        && juce::Time::getMillisecondCounter() - lastRefreshEndMs < static_cast<juce::uint32>(requestPollMs))
    {
        requestedCommands.fetch_or(requested & refreshBits);
        requested &= ~refreshBits;
    }
    // A page rebuild first: it pulls the values too.
    static constexpr int order[] = {rebuildCommand, syncCommand, readTestModeCommand, slotsResetCommand,
                                    loadFilesCommand};
    static_assert(std::size(order) == numCommands, "every command the timer may post");
    for (const int command : order)
        if ((requested & (1u << command)) != 0)
            postCommand(command);
    tellSettingsNotices();
}

void LoudnessAudioProcessorEditor::tellSettingsNotices()
{
    // Where the product's other notices appear, once the editor is on the screen to carry the box.
    if (fileJobUi == nullptr || !PluginSettingsNotices::hasPending() || !isShowing())
        return;
    if (const auto notices = PluginSettingsNotices::take(); !notices.isEmpty())
        fileJobUi->tellUser(PluginSettingsNotices::title, notices.joinIntoString("\n\n"));
}

void LoudnessAudioProcessorEditor::handleCommandMessage(int commandId)
{
    // Only this editor's own messages were counted (a caller may hand one in directly).
    if (commandsInFlight.load() > 0)
        commandsInFlight.fetch_sub(1);
    switch (commandId)
    {
        case syncCommand:
        case rebuildCommand: handleRefresh(); return;
        case slotsResetCommand:
            ++handled[commandId];
            if (mainGui != nullptr)
                mainGui->refreshAfterSlotChange();
            return;
        case readTestModeCommand:
            ++handled[commandId];
            isUnitTestMode();
            return;
        case loadFilesCommand:
            ++handled[commandId];
            loadPendingFiles();
            return;
        default: return;
    }
}

void LoudnessAudioProcessorEditor::handleRefresh()
{
    // Requests from here on belong to the next refresh.
    const auto requests = refreshRequests.exchange(0);
    if (requests == 0)
        return;
    const bool layout = (requests & rebuildRequest) != 0;
    ++handled[syncCommand];
    if (layout)
        ++handled[rebuildCommand];
    if (content == nullptr)
        return;
    const juce::ScopedValueSetter<bool> inside(refreshing, true);
    content->handleCommandMessage(layout ? rebuildCommand : syncCommand);
    if ((requests & repaintRequest) != 0)
        repaint();
    lastRefreshEndMs = juce::Time::getMillisecondCounter();
}

bool LoudnessAudioProcessorEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    return !files.isEmpty();
}

void LoudnessAudioProcessorEditor::filesDropped(const juce::StringArray& files, int, int)
{
    if (files.isEmpty())
        return;
    // The player takes one dropped file, the first; the others are named to the user once the
    // load has run (a refused drag would leave them wondering why nothing happened).
    for (int i = 1; i < files.size(); ++i)
        if (files[i] != files[0])
            droppedFilesLeft.addIfNotAlreadyThere(files[i]);
    addPendingFiles(juce::StringArray(files[0]));
}

juce::String LoudnessAudioProcessorEditor::droppedFilesLeftText(const juce::String& loaded,
                                                                const juce::StringArray& left)
{
    juce::StringArray names;
    for (const auto& path : left)
        names.add(juce::File(path).getFileName());
    return "The player takes one dropped file at a time, the first: " + juce::File(loaded).getFileName()
           + ". Not loaded: " + names.joinIntoString(", ") + ".";
}

void LoudnessAudioProcessorEditor::addPendingFiles(const juce::StringArray& paths)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (paths.isEmpty())
        return;
    const bool ignoreCase = !juce::File::areFileNamesCaseSensitive();
    for (const auto& path : paths)
        if (path.isNotEmpty() && !pendingFiles.contains(path, ignoreCase))
            pendingFiles.add(path);
    postCommand(loadFilesCommand);
}

void LoudnessAudioProcessorEditor::loadPendingFiles()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::StringArray paths, left;
    paths.swapWith(pendingFiles);
    left.swapWith(droppedFilesLeft);
    if (paths.isEmpty())
        return;
    // The last use of this editor: see the header. The note is a window of its own.
    auto& owner = loudnessProcessor;
    owner.loadAudioFiles(paths);
    if (!left.isEmpty())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::InfoIcon, droppedFilesLeftTitle,
                                               droppedFilesLeftText(paths[0], left));
}

int LoudnessAudioProcessorEditor::getHandledCount(int commandId) const
{
    return juce::isPositiveAndBelow(commandId, numCommands) ? handled[commandId].load() : 0;
}
