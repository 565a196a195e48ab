#include "qel_loudness/audiofile/LoudnessAudioFile.h"

#include "qel_common/audio/PluginAudioFileReader.h"
#include "qel_common/audio/PluginAudioFormats.h"
#include "qel_common/audio/PluginFloatWavWriter.h"
#include "qel_common/base/PluginUtf8.h"
#include "qel_common/cli/PluginRunMode.h"
#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"
#include "qel_loudness/engine/Loudness.h"
#include "qel_loudness/processor/LoudnessAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace
{
// Raster type "Histogram: Spectral", which a loaded file is shown with.
constexpr int spectralHistogram = 1;

std::function<bool(double)> progressOf(PluginFileJobProgress& progress)
{
    return [&progress](double fraction) {
        if (progress.threadShouldExit())
            return false;
        progress.setProgress(fraction);
        return true;
    };
}

// Runs `action` on the thread that started a job: at once when the job runs there (without a
// window), otherwise on the message thread, which waits in the window's modal loop for the job, while
// the job's thread waits for it. Never a hop to the message thread from a caller that is not it:
// that caller holds the engine mutex, which the message thread may be waiting for. False when it
// did not run: the job was asked to stop (Cancel, or the box closed by a quit) before it could.
bool runOnCallingThread(std::thread::id caller, PluginFileJobProgress& progress, const std::function<void()>& action)
{
    if (std::this_thread::get_id() == caller)
    {
        action();
        return true;
    }
    return progress.runOnMessageThread(action);
}

// With a box, an error stays shown until the user dismisses it; without one nobody could.
void waitForDismissal(PluginFileJobProgress& progress)
{
    if (!progress.hasWindow())
        return;
    while (!progress.threadShouldExit())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
} // namespace

LoudnessAudioFile::~LoudnessAudioFile()
{
    if (getState() != AudioFileState::none)
        close(nullptr, true);
}

//==============================================================================
// Loading

void LoudnessAudioFile::registerFormats()
{
    if (formats.getNumKnownFormats() > 0)
        return;
    formats.clearFormats();
    registerPluginAudioFormats(formats);
}

juce::String LoudnessAudioFile::getWildcard()
{
    registerFormats();
    return formats.getWildcardForAllFormats();
}

bool LoudnessAudioFile::showWarningDialog(PluginFileJobUi& ui, PluginFileJobProgress& progress,
                                          const juce::String& statusText, const juce::String& title,
                                          const juce::String& message, const char* confirmText, const char* cancelText,
                                          const std::function<bool()>& action)
{
    bool result = false;
    // Called on the message thread this runs at once; from another thread, that thread waits,
    // unless the job is asked to stop before the question is up (nobody answers then: declined).
    progress.runOnMessageThread([&] {
        progress.setStatusMessage(statusText);
        if (ui.askQuestion(title, message, confirmText, cancelText) && action)
            result = action();
    });
    return result;
}

juce::String LoudnessAudioFile::largeFileQuestion(juce::int64 bytes, juce::int64 frames, double rate, int channels,
                                                  bool atLeast, juce::int64 heldBytes)
{
    const auto seconds = rate > 0.0 ? static_cast<juce::int64>(static_cast<double>(frames) / rate) : 0;
    const auto unit = [](juce::int64 count, const char* name) {
        return juce::String(count) + " " + name + (count == 1 ? "" : "s");
    };
    const juce::String length = seconds >= 3600 ? unit(seconds / 3600, "hour") + " " + unit(seconds / 60 % 60, "minute")
                                : seconds >= 60 ? unit(seconds / 60, "minute") + " " + unit(seconds % 60, "second")
                                                : unit(seconds, "second");
    const juce::String more = atLeast ? "more than " : "";
    // The loaded file stays until the new one is read whole, so both are held for a while.
    const auto total = PluginAudioFileData::sizeText(bytes + heldBytes);
    const juce::String together = heldBytes > 0 && total != PluginAudioFileData::sizeText(bytes)
                                      ? " (" + more + total + " with the loaded file, until it is replaced)"
                                      : juce::String();
    return "Loading this audio file takes " + more + PluginAudioFileData::sizeText(bytes) + " of memory" + together
           + ": it holds " + more + length + " of audio (" + juce::String(rate / 1000.0, 1) + " kHz, "
           + unit(channels, "channel") + "). Load it anyway?";
}

juce::int64 LoudnessAudioFile::askedFor(juce::int64 bytes, juce::int64 held) const
{
    return bytes <= confirmAboveBytes ? held : 0;
}

int LoudnessAudioFile::hopSize() const
{
    return engine != nullptr ? engine->getBlockSizeSamples() : 0;
}

void LoudnessAudioFile::setStatus(PluginFileJobProgress& progress, const juce::String& text)
{
    lastStatus = text;
    progress.setStatusMessage(text);
}

void LoudnessAudioFile::notifyRebuild()
{
    if (engine != nullptr)
        engine->broadcastRebuildRequested();
}

void LoudnessAudioFile::clearParameterNotice()
{
    if (engine != nullptr)
        engine->notifyParameterContext(LoudnessParameterContext::none, -1);
}

std::unique_ptr<juce::AudioFormatReader> LoudnessAudioFile::openReader(const juce::String& path, juce::String& error)
{
    if (!isValidUtf8Text(path))
    {
        error = malformedNameStatus;
        return {};
    }
    error = unreadableStatus;
    if (!juce::File::isAbsolutePath(path))
        return {};
    auto opened = openAudioFile(juce::File(path));
    if (opened.reader == nullptr)
    {
        // A file no format recognises keeps the player's own wording; a refusal says why.
        if (opened.status != PluginAudioFileOpenStatus::unreadable)
            error = "Error: " + opened.error;
        return {};
    }

    // Refused before anything changes: a file the buffer cannot hold, or one without frames.
    const int hop = hopSize();
    PluginAudioFileData probe;
    probe.memoryLimitBytes = memoryLimitBytes;
    probe.heldBytes = sampleBytes();
    if (!probe.takeReaderFormat(*opened.reader, hop > 0 ? hop : 1))
    {
        error = "Error: " + probe.readError;
        return {};
    }
    if (probe.lengthInSamples <= 0 || probe.sampleRate <= 0.0)
    {
        error = juce::String("Error: ") + badFormatText;
        return {};
    }
    error.clear();
    return std::move(opened.reader);
}

bool LoudnessAudioFile::loadFiles(LoudnessAudioFilePlaybackState& player, const juce::StringArray& given,
                                  bool replaceList, PluginFileJobUi& ui)
{
    if (engine == nullptr)
        return false;
    registerFormats();

    juce::StringArray list = replaceList ? given : paths;
    if (replaceList && given.isEmpty())
    {
        list = ui.chooseFilesToOpen(openDialogTitle, getWildcard());
        if (list.isEmpty())
        {
            if (getState() != AudioFileState::none)
                close(&player, true);
            return false;
        }
    }
    // Without replacing the list a given path is loaded (a batch export steps through the list
    // this way); without one, the first of the kept list.
    const juce::String path = !replaceList && !given.isEmpty() ? given[0] : list[0];
    if (path.isEmpty())
        return false;

    juce::String error;
    auto reader = openReader(path, error);
    if (reader == nullptr)
    {
        // Nothing was changed: a file that is loaded stays loaded and playable.
        ui.runJob(loadingTitle, [this, &error](PluginFileJobProgress& progress) {
            setStatus(progress, error);
            waitForDismissal(progress);
            return false;
        });
        return endRefusedLoad();
    }

    // A file whose length is known is asked about before anything changes; a compressed one
    // while it is decoded, when its audio passes the limit. Both with what is loaded in mind,
    // which stays held until the new file replaces it.
    const int hop = juce::jmax(hopSize(), 1);
    const juce::int64 held = sampleBytes();
    bool largeConfirmed = false;
    if (auto* ours = dynamic_cast<PluginAudioFileReader*>(reader.get()); ours != nullptr && ours->isLengthExact())
    {
        const auto padded = PluginAudioFileData::paddedLength(reader->lengthInSamples, hop);
        const juce::int64 bytes = static_cast<juce::int64>(reader->numChannels) * padded.value_or(0)
                                  * static_cast<juce::int64>(sizeof(float));
        if (bytes > confirmAboveBytes - held)
        {
            if (!ui.askQuestion(largeFileTitle,
                                largeFileQuestion(bytes, reader->lengthInSamples, reader->sampleRate,
                                                  static_cast<int>(reader->numChannels), false, askedFor(bytes, held)),
                                largeFileConfirm, largeFileCancel))
            {
                lastStatus = notConfirmedStatus(bytes, false);
                return false;
            }
            largeConfirmed = true;
        }
    }

    const auto keptLayout = engine->getHostLayout();
    // The file is read into a buffer of its own while what is loaded stays loaded (both are held
    // meanwhile): a file refused while it is read (too long, beyond the memory limit, damaged,
    // declined, cancelled) changes nothing. Only once it is read whole does it replace what was
    // there. The engine mutex stays held while the box's modal loop runs: the audio thread outputs
    // silence while the file is read, the engine re-prepared and the file analysed.
    PluginAudioFileData incoming;
    const auto caller = std::this_thread::get_id();
    incoming.memoryLimitBytes = memoryLimitBytes;
    incoming.confirmAboveBytes = confirmAboveBytes;
    incoming.heldBytes = held;
    bool replaced = false;
    // The file that was loaded, held from the switch-over until the new one is analysed: a cancel
    // during the analysis brings it back, analysed again, with the display parameters it was
    // shown with. Its samples were held beside the new file's while the new one was read.
    struct KeptFile
    {
        PluginAudioFileData data;
        juce::StringArray paths;
        SavedParameters saved, shown;
    };
    std::optional<KeptFile> kept;
    bool keptBack = false;
    juce::String damage;
    const bool result = ui.runJob(loadingTitle, [&](PluginFileJobProgress& progress) {
        setStatus(progress, readingStatus);
        std::optional<juce::String> declined;
        incoming.confirmLargeBuffer = [&](juce::int64 bytes, juce::int64 frames, bool atLeast) {
            if (largeConfirmed
                || showWarningDialog(ui, progress, readingStatus, largeFileTitle,
                                     largeFileQuestion(bytes, frames, reader->sampleRate,
                                                       static_cast<int>(reader->numChannels), atLeast,
                                                       askedFor(bytes, held)),
                                     largeFileConfirm, largeFileCancel, [] { return true; }))
                return true;
            declined = notConfirmedStatus(bytes, atLeast);
            return false;
        };
        if (!readSamples(*reader, incoming, progressOf(progress)))
        {
            if (incoming.readError.isNotEmpty())
            {
                setStatus(progress, "Error: " + incoming.readError);
                waitForDismissal(progress);
            }
            else
            {
                // Declined or cancelled by the user: the box closes, and the reason stays for
                // whoever asks why nothing loaded (the capture's report).
                lastStatus = declined.value_or(juce::String(cancelledStatus));
            }
            return false;
        }
        // Frames the decoder stepped over are silence in their place: the file loads, and the
        // user hears of it once it has.
        if (auto* ours = dynamic_cast<PluginAudioFileReader*>(reader.get()))
            damage = ours->getDamageWarning();

        // What was loaded goes now, on the thread that called (the message thread where there is
        // a window): the history reaction of "histogramHold" runs there at once, where on the
        // box's thread it would be handed to the message thread and wipe the analysis that
        // follows. A failed analysis restores the parameters with the close. A cancel (or a quit)
        // that comes before it keeps what is loaded.
        const auto cancelledNow = [&] {
            lastStatus = cancelledStatus;
            return false;
        };
        if (progress.threadShouldExit())
            return cancelledNow();
        const bool switched = runOnCallingThread(caller, progress, [&] {
            engine->resetMeters();
            if (getState() == AudioFileState::ready)
            {
                kept.emplace();
                kept->paths = paths;
                kept->saved = savedParameters;
                kept->shown = displayParameters();
                kept->data.takeSamplesOf(*this);
            }
            if (getState() != AudioFileState::none)
                close(&player, true);
            if (replaceList)
                paths = list;
            saveParameters();
            engine->setBool(PluginParamBool::showStats, true, false);
            engine->setBool(PluginParamBool::liveMonitoring, false, false);
            engine->setBool(PluginParamBool::histogramHold, true, false);
            engine->setInt(PluginParamInt::rasterType, spectralHistogram, false);
        });
        if (!switched)
            return cancelledNow();
        replaced = true;

        stopPlayback(player, true);
        player.pendingSeek.store(0);
        setState(AudioFileState::loading);
        notifyRebuild();
        takeSamplesOf(incoming);
        directRead = false;
        startForFile(player);
        setStatus(progress, analyzingStatus);
        bool ok = analyze(player, progressOf(progress));
        // The new file stays from here on, and the box no longer offers Cancel. The analysis last
        // looked at Cancel before its workers were done: a click the box took since still counts.
        if (ok && !progress.withdrawCancel())
        {
            ok = false;
            player.stopAndReset();
            setState(AudioFileState::loading);
        }
        if (!ok && kept.has_value() && progress.threadShouldExit())
        {
            // Cancelled (or closed by a quit) while analysing: the kept file comes back. Cancel
            // does not stop its analysis; the box closed from outside (the application quitting,
            // before it or during it) does.
            lastStatus = cancelledStatus;
            takeSamplesOf(kept->data);
            paths = kept->paths;
            startForFile(player);
            keptBack = !progress.closedFromOutside()
                       && analyze(player, [&progress](double) { return !progress.closedFromOutside(); });
        }
        notifyRebuild();
        clearParameterNotice();
        return ok;
    });
    reader.reset();

    if (!replaced)
    {
        // Nothing was changed: a file that is loaded stays loaded and playable.
        return endRefusedLoad();
    }
    auto* processor = player.getProcessor();
    const double hostRate = processor != nullptr ? processor->getHostRate() : 0.0;
    const int hostBlock = processor != nullptr ? processor->getHostBlockSize() : 0;
    player.start(this, keptLayout, layout, numChannels, lengthInSamples, hostRate, sampleRate, hostBlock);
    engine->setHostChannelLayout(keptLayout);
    if (keptBack)
    {
        // As it was shown before the load; closing it writes back what was there before it.
        showParameters(kept->shown);
        savedParameters = kept->saved;
        setWindowTitle(ui, juce::File(paths[0]).getFileName());
        notifyRebuild();
    }
    else if (!result)
        setWindowTitle(ui, {});
    else
    {
        // Named once it has replaced the loaded file, as the player's row names it: until then a
        // Cancel could still bring the loaded one back.
        setWindowTitle(ui, juce::File(path).getFileName());
        if (damage.isNotEmpty())
            ui.tellUser(damagedFileTitle, damage);
    }
    return result;
}

bool LoudnessAudioFile::endRefusedLoad()
{
    if (getState() == AudioFileState::none)
    {
        numChannels = 0;
        sampleRate = 0.0;
        engine->setIdle();
        notifyRebuild();
        clearParameterNotice();
    }
    return false;
}

juce::String LoudnessAudioFile::notConfirmedStatus(juce::int64 bytes, bool atLeast)
{
    return juce::String("Not loaded: the audio file takes ") + (atLeast ? "more than " : "")
           + PluginAudioFileData::sizeText(bytes) + " of memory, and loading it was not confirmed.";
}

void LoudnessAudioFile::startForFile(LoudnessAudioFilePlaybackState& player)
{
    const int hop = hopSize();
    auto* processor = player.getProcessor();
    const double hostRate = processor != nullptr ? processor->getHostRate() : 0.0;
    const int hostBlock = processor != nullptr ? processor->getHostBlockSize() : 0;
    player.start(this, layout, layout, numChannels, lengthInSamples, hostRate, sampleRate, hostBlock);
    engine->setHostChannelLayout(layout);
    // From here on the engine runs at the file's rate with the file's channels.
    engine->prepare(hop, numChannels, numChannels, sampleRate);
    engine->reprepare(numChannels, numChannels, true, sampleRate);
}

bool LoudnessAudioFile::readSamples(juce::AudioFormatReader& reader, PluginAudioFileData& incoming,
                                    const std::function<bool(double)>& progress)
{
    const int hop = hopSize();
    if (!incoming.takeReaderFormat(reader, hop) || !incoming.readSamples(reader, hop, 0, progress))
        return false;
    // A compressed file's header may promise frames its decoder never delivers.
    if (incoming.lengthInSamples <= 0)
    {
        incoming.readError = badFormatText;
        return false;
    }
    // A pass over every sample, needed only where a decoder of floats delivered such a sample.
    const auto* ours = dynamic_cast<const PluginAudioFileReader*>(&reader);
    if (ours == nullptr || ours->hasDeliveredNonFiniteSamples())
        silenceNonFiniteSamples(incoming.samples, incoming.lengthInSamples);
    return true;
}

bool LoudnessAudioFile::analyze(LoudnessAudioFilePlaybackState& player, const std::function<bool(double)>& progress)
{
    // The four display parameters for a loaded file were switched by loadFiles, on the message
    // thread, before this job began.
    engine->prepareHistory(true, true);
    engine->setAnalyzing();
    notifyRebuild();

    // The samples were read in hops of the rate the engine ran at before it was prepared for the
    // file. The analysis takes every hop of its buffer, so that buffer must end with the hop (at
    // the file's rate) that holds the file's last frame: padding beyond it would add hops after
    // the file's end and count them, a buffer short of it would leave that last hop out.
    const bool ok = padToBlocks(hopSize()) && engine->fastAnalyze(samples, [&progress](float fraction) {
        return !progress || progress(fraction);
    });
    if (ok)
    {
        engine->setStopped();
        engine->setInt(PluginParamInt::rasterType, spectralHistogram, false);
        setState(AudioFileState::ready);
    }
    else
    {
        if (getState() != AudioFileState::none)
            player.stopAndReset();
        engine->setStopped();
    }
    return ok;
}

void LoudnessAudioFile::close(LoudnessAudioFilePlaybackState* player, bool restore)
{
    if (player != nullptr)
        player->stopAndReset();
    resetState();
    if (restore)
        restoreParameters();
    releaseSamples();
    directRead = false;
}

LoudnessAudioFile::SavedParameters LoudnessAudioFile::displayParameters() const
{
    SavedParameters now;
    now.histogramHold = engine->getBool(PluginParamBool::histogramHold);
    now.showStats = engine->getBool(PluginParamBool::showStats);
    now.liveMonitoring = engine->getBool(PluginParamBool::liveMonitoring);
    now.rasterType = engine->getInt(PluginParamInt::rasterType);
    now.saved = true;
    return now;
}

void LoudnessAudioFile::showParameters(const SavedParameters& values)
{
    engine->setBool(PluginParamBool::showStats, values.showStats, false);
    engine->setBool(PluginParamBool::liveMonitoring, values.liveMonitoring, false);
    engine->setBool(PluginParamBool::histogramHold, values.histogramHold, false);
    engine->setInt(PluginParamInt::rasterType, values.rasterType, false);
}

void LoudnessAudioFile::saveParameters()
{
    if (engine == nullptr)
        return;
    savedParameters = displayParameters();
}

void LoudnessAudioFile::restoreParameters()
{
    if (engine == nullptr || !savedParameters.saved)
        return;
    showParameters(savedParameters);
    savedParameters.saved = false;
}

//==============================================================================
// Window title

juce::String LoudnessAudioFile::windowTitleFor(const juce::String& fileName)
{
    if (fileName.isEmpty())
        return productName;
    if (fileName.length() <= longestTitle)
        return fileName;
    return fileName.substring(0, cutTitleLength) + "...";
}

void LoudnessAudioFile::setWindowTitle(PluginFileJobUi& ui, const juce::String& fileName)
{
    ui.setWindowTitle(windowTitleFor(fileName));
}

//==============================================================================
// Optimising

bool LoudnessAudioFile::optimize(PluginFileJobUi& ui)
{
    if (getState() != AudioFileState::ready)
        return false;
    return ui.runJob(optimizingTitle, [this](PluginFileJobProgress& progress) {
        setStatus(progress, optimizingStatus);
        return false; // the loudness search is not part of this product
    });
}

//==============================================================================
// Playback transport

void LoudnessAudioFile::preparePlayback(LoudnessAudioFilePlaybackState& player, juce::int64 position, bool roundToBlock)
{
    player.markers[0].store(-1);
    player.markers[1].store(-1);
    if (fadesEnabled.load() && player.isPlaying())
        player.startFadeOut();
    const int hop = hopSize();
    if (roundToBlock && hop > 0)
        position = hop * (position / hop);
    player.pendingSeek.store(
        static_cast<int>(std::clamp<juce::int64>(position, 0, LoudnessAudioFilePlaybackState::maxPosition)),
        std::memory_order_release);
}

void LoudnessAudioFile::restartPlayback(LoudnessAudioFilePlaybackState& player)
{
    seekPlayback(player, 0, true);
}

void LoudnessAudioFile::seekPlayback(LoudnessAudioFilePlaybackState& player, juce::int64 position)
{
    seekPlayback(player, position, true);
}

void LoudnessAudioFile::seekPlayback(LoudnessAudioFilePlaybackState& player, juce::int64 position, bool roundToBlock)
{
    player.markers[0].store(-1);
    player.markers[1].store(-1);
    if (position != -1)
        preparePlayback(player, position, roundToBlock);
    if (engine != nullptr)
        engine->prepareHistory(true, false);
    // Here, off the audio thread, the seek is done at once (the resampler's converter may be
    // rebuilt), unless a fade-out must end first: the block step takes it then, with the spare
    // converter that is made ready here.
    if (player.getState() != AudioFadeState::fadingOut)
    {
        const int seek = player.pendingSeek.exchange(-1, std::memory_order_acq_rel);
        if (seek >= 0)
        {
            if (player.isResampling())
                player.getResampler()->seekResampledPlayback(seek);
            else
                player.setNextReadPosition(seek);
        }
    }
    if (auto* resampler = player.getResampler())
        resampler->refreshSpare();
    if (fadesEnabled.load() && !player.isPlaying())
        player.startFadeIn();
    player.setPlaying(true);
    notifyRebuild();
}

void LoudnessAudioFile::stopPlayback(LoudnessAudioFilePlaybackState& player, bool immediate)
{
    if (!player.isPlaying())
        return;
    if (!fadesEnabled.load() || immediate)
        player.setPlaying(false);
    else
    {
        player.startFadeOut();
        player.setPlaying(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    notifyRebuild();
}

//==============================================================================
// The block step

bool LoudnessAudioFile::blockMayAllocate() const
{
    // Offline renders, capture and test runs drive blocks from threads that may wait and
    // allocate (the built-in cases from a pool thread); so may the message thread.
    static const bool offlineRun = isCaptureMode() || isTestMode() || isUnitTestMode();
    return offlineRun || (engine != nullptr && engine->isOfflineProcessing())
           || juce::MessageManager::existsAndIsCurrentThread();
}

void LoudnessAudioFile::renderPlaybackBlock(LoudnessAudioFilePlaybackState& player, juce::AudioBuffer<float>& output,
                                            bool active)
{
    const int frames = output.getNumSamples();
    if (!active || player.getFile() != this || frames <= 0)
    {
        output.clear();
        return;
    }

    // 2. The pending seek, unless a fade-out still runs.
    if (player.getState() != AudioFadeState::fadingOut)
    {
        const int seek = player.pendingSeek.exchange(-1, std::memory_order_acq_rel);
        if (seek >= 0)
        {
            if (player.isResampling() && !exporting.load())
            {
                if (!player.getResampler()->seekFromBlock(seek))
                    deferredResamplerSeek.store(seek, std::memory_order_release);
            }
            else
                player.setNextReadPosition(seek);
        }
    }

    // 3. A new host rate needs a new resampler: the message thread restarts the player; until
    // then the block is silent. (A new host layout reaches the player through the processor's
    // channel-layout hook, under the engine mutex; the engine's stored layout is not read here,
    // where its writer could be changing it.)
    auto* processor = player.getProcessor();
    if (processor != nullptr && processor->getHostRate() != player.getSampleRate())
        restartRequested.store(true, std::memory_order_release);
    const bool waiting = restartRequested.load(std::memory_order_acquire)
                         || deferredResamplerSeek.load(std::memory_order_acquire) >= 0;
    if (waiting && processor != nullptr && blockMayAllocate())
        serviceFromMessageThread(player, processor->getHostRate(), processor->getHostBlockSize());
    else if (waiting)
    {
        output.clear();
        return;
    }

    // 4. A seek took place: the history restarts as a restart does, on the message thread.
    if (player.readPosition.load() != player.endPosition.load() && player.endPosition.load() >= 0)
        historyRestartRequested.store(true, std::memory_order_release);

    const bool throughResampler = player.isResampling() && !exporting.load();
    const auto& map = player.channelMapper.channelMap;
    const int capacity = player.getBlockCapacity();
    for (int offset = 0; offset < frames;)
    {
        const int count = capacity > 0 ? std::min(capacity, frames - offset) : frames - offset;
        // 5. Read straight into the output (identity map) or into the mapping buffer.
        if (map.empty())
            output.clear(offset, count);
        else if (player.channelMapper.isIdentity)
        {
            const juce::AudioSourceChannelInfo info(&output, offset, count);
            if (throughResampler)
                player.getResampler()->getNextAudioBlock(info);
            else
                player.getNextAudioBlock(info);
        }
        else
        {
            auto& mapping = player.sampleBuffer;
            mapping.setSize(std::max(numChannels, 1), count, false, false, true);
            const juce::AudioSourceChannelInfo info(&mapping, 0, count);
            if (throughResampler)
                player.getResampler()->getNextAudioBlock(info);
            else
                player.getNextAudioBlock(info);
            for (int c = 0; c < output.getNumChannels(); ++c)
            {
                const int entry = c < static_cast<int>(map.size()) ? map[static_cast<std::size_t>(c)]
                                                                   : PluginChannelMapper::noSource;
                if (entry >= 0 && entry < mapping.getNumChannels())
                    output.copyFrom(c, offset, mapping, entry, 0, count);
                else if (entry == PluginChannelMapper::stereoMean && mapping.getNumChannels() >= 2 && c == 0)
                {
                    output.copyFrom(0, offset, mapping, 0, 0, count);
                    output.addFrom(0, offset, mapping, 1, 0, count);
                    output.applyGain(0, offset, count, 0.5f);
                }
                else
                    output.clear(c, offset, count);
            }
        }

        // 6. The end of the file: loop to frame 0 or stop.
        if (player.isFinished() && player.isPlaying())
        {
            if (engine != nullptr && engine->getBool(PluginParamBool::playbackLoop))
                preparePlayback(player, 0, true);
            else
            {
                player.setPlaying(false);
                player.pendingSeek.store(0, std::memory_order_release);
                rebuildNoticeRequested.store(true, std::memory_order_release);
            }
        }
        // 7. Fades, except while exporting.
        if (!exporting.load())
            player.applyFade(output, offset, count, player.isPlayingFlagSet());
        offset += count;
    }
    // 8.
    player.endPosition.store(player.readPosition.load());
}

void LoudnessAudioFile::serviceFromMessageThread(LoudnessAudioFilePlaybackState& player, double hostRate,
                                                 int hostBlockSize)
{
    if (player.getFile() != this || getState() != AudioFileState::ready)
        return;
    if (restartRequested.exchange(false))
        player.start(this, engine != nullptr ? engine->getHostLayout() : std::optional<juce::AudioChannelSet>(), layout,
                     numChannels, lengthInSamples, hostRate, sampleRate, hostBlockSize);
    if (auto* resampler = player.getResampler())
    {
        const int seek = deferredResamplerSeek.exchange(-1);
        if (seek >= 0)
            resampler->seekResampledPlayback(seek);
        resampler->refreshSpare();
    }
    if (historyRestartRequested.exchange(false) && engine != nullptr)
        engine->prepareHistory(true, false);
    if (rebuildNoticeRequested.exchange(false))
        notifyRebuild();
}

//==============================================================================
// Exporting

juce::String LoudnessAudioFile::exportFileName(const juce::String& pattern, const juce::String& inputPath)
{
    const juce::String afterSlash = inputPath.fromLastOccurrenceOf("/", false, false);
    const juce::String name = afterSlash.containsChar('.') ? afterSlash.upToLastOccurrenceOf(".", false, false)
                                                           : afterSlash;
    juce::String base = pattern.replace("%filename%", name, false);
    base = base.replaceCharacter('/', '_').replaceCharacter('\\', '_');
    while (base.contains(".."))
        base = base.replace("..", "");
    // No hidden file, no name of dots alone, and no leading "~", which juce::File reads as a
    // home folder.
    base = base.trim().trimCharactersAtStart(". ~");
    if (base.isEmpty())
        base = "export";
    return base + ".wav";
}

juce::File LoudnessAudioFile::exportFileIn(const juce::File& folder, const juce::String& pattern,
                                           const juce::String& inputPath)
{
    return folder.getChildFile(exportFileName(pattern, inputPath));
}

juce::String LoudnessAudioFile::batchExportRefusal(const juce::String& folder, const juce::String& pattern,
                                                   const juce::StringArray& inputs)
{
    // A relative folder would be resolved against whatever the current folder happens to be.
    if (!juce::File::isAbsolutePath(folder))
        return "The export folder must be given with its full path.";
    const juce::File directory(folder);
    std::vector<juce::File> outputs;
    outputs.reserve(static_cast<std::size_t>(inputs.size()));
    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto output = exportFileIn(directory, pattern, inputs[i]);
        for (std::size_t earlier = 0; earlier < outputs.size(); ++earlier)
            if (outputs[earlier] == output)
                return "Two files would be exported to one name: " + inputs[static_cast<int>(earlier)] + " and "
                       + inputs[i] + " would both be written to " + output.getFullPathName() + ".";
        outputs.push_back(output);
    }
    for (const auto& output : outputs)
        for (const auto& input : inputs)
            if (juce::File(input) == output)
                return "The export would overwrite an input file: " + output.getFullPathName() + ".";
    return {};
}

juce::String LoudnessAudioFile::exportedText(const juce::StringArray& outputs)
{
    if (outputs.isEmpty())
        return {};
    if (outputs.size() == 1)
        return "The audio file was exported to " + outputs[0] + ".";
    const auto folder = juce::File(outputs[0]).getParentDirectory();
    bool oneFolder = true;
    for (const auto& path : outputs)
        oneFolder = oneFolder && juce::File(path).getParentDirectory() == folder;
    // A long batch would make a box taller than the screen.
    constexpr int named = 10;
    juce::StringArray names;
    for (int i = 0; i < std::min(outputs.size(), named); ++i)
        names.add(oneFolder ? juce::File(outputs[i]).getFileName() : outputs[i]);
    auto text = juce::String(outputs.size()) + " audio files were exported"
                + (oneFolder ? " to " + folder.getFullPathName() : juce::String()) + ": " + names.joinIntoString(", ");
    if (outputs.size() > named)
        text << " and " << (outputs.size() - named) << " more";
    return text + ".";
}

LoudnessExportResult LoudnessAudioFile::writeExport(PluginDurableFile& target, PluginFileJobProgress& progress,
                                                    juce::String& error)
{
    using Kind = LoudnessExportResult::Kind;
    setStatus(progress, renderingStatus);
    std::unique_ptr<juce::OutputStream> stream = target.createStream();
    if (target.getStatus().failed())
    {
        error = "The export file could not be created.";
        return Kind::failed;
    }
    // The file's channels keep their order, so the export names the speakers the loaded file
    // named (its reader's channel types); its unnamed channels stay unnamed.
    auto writer = PluginFloatWavWriter::create(stream.get(), sampleRate,
                                               PluginFloatWavWriter::layoutOf(layout, numChannels));
    if (writer == nullptr)
    {
        error = "The export file could not be created.";
        return Kind::failed;
    }
    stream.release(); // the writer owns it now

    // Through the engine at the file's rate; its output is the input delayed by the delay it
    // applies (none with "Delay Compensation" off).
    const int hop = std::max(hopSize(), 1);
    const int delay = std::max(engine->getAppliedDelaySamples(), 0);
    const juce::int64 total = static_cast<juce::int64>(lengthInSamples) + delay;
    juce::AudioBuffer<float> block(numChannels, hop);
    // The file's own layout and an offline file playback for the render (both told to the
    // engine's listeners); the caller puts the host's layout and the playback state back.
    engine->setHostChannelLayout(layout);
    engine->setOfflineProcessing(true);
    engine->setPlaybackState(PlaybackStates::playingFile);
    bool written = true;
    bool cancelled = false;
    for (juce::int64 start = 0; start < total && written; start += hop)
    {
        if (progress.threadShouldExit())
        {
            cancelled = true;
            break;
        }
        progress.setProgress(static_cast<double>(start) / static_cast<double>(total));
        const int count = static_cast<int>(std::min<juce::int64>(hop, total - start));
        block.setSize(numChannels, count, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < count; ++i)
            {
                const juce::int64 frame = start + i;
                block.setSample(c, i, frame < lengthInSamples ? samples.getSample(c, static_cast<int>(frame)) : 0.0f);
            }
        engine->processBlock(numChannels, numChannels, block, start);
        // Frames [delay, delay + length) of the output are the file's.
        const juce::int64 first = std::max<juce::int64>(start, delay);
        const juce::int64 last = std::min<juce::int64>(start + count, total);
        if (first < last)
            written = writer->writeFromAudioSampleBuffer(block, static_cast<int>(first - start),
                                                         static_cast<int>(last - first));
    }
    engine->setOfflineProcessing(false);
    writer.reset(); // completes the header
    if (cancelled)
    {
        error = exportCancelledText;
        return Kind::cancelled;
    }
    if (!written)
    {
        error = "The export file could not be written.";
        return Kind::failed;
    }
    return Kind::done;
}

LoudnessExportResult LoudnessAudioFile::exportFile(LoudnessAudioFilePlaybackState& player,
                                                   const juce::File& destination, PluginFileJobUi& ui,
                                                   juce::String& error)
{
    using Kind = LoudnessExportResult::Kind;
    error.clear();
    if (engine == nullptr || getState() != AudioFileState::ready)
    {
        error = "No audio file is loaded.";
        return Kind::failed;
    }
    for (const auto& input : paths)
        if (juce::File(input) == destination)
        {
            error = "The export would overwrite the loaded file.";
            return Kind::failed;
        }
    if (!destination.getParentDirectory().isDirectory())
    {
        error = "The export folder does not exist.";
        return Kind::failed;
    }

    const bool wasExporting = exporting.exchange(true);
    stopPlayback(player, true);
    player.pendingSeek.store(0);
    player.resetState();

    // Written beside the destination and renamed over it when every byte reached the disk: the
    // final name never holds a partial file. Its destructor removes it on every other path.
    PluginDurableFile temporary(destination);
    const int keptPlaybackState = engine->getPlaybackState();
    // What a listener threw during the render: caught on the job's thread (a progress window
    // runs the job on a thread of its own) and rethrown here once everything below is undone.
    std::exception_ptr thrown;
    LoudnessExportResult result = Kind::failed;
    const auto job = [this, &temporary, &error, &thrown, &result](PluginFileJobProgress& progress) {
        try
        {
            result = writeExport(temporary, progress, error);
        }
        catch (const std::bad_alloc&)
        {
            error = "Not enough memory to export the audio file.";
        }
        catch (...)
        {
            thrown = std::current_exception();
            error = "The export was interrupted.";
        }
        return static_cast<bool>(result);
    };
    setState(AudioFileState::saving);
    try
    {
        if (!ui.runJob(savingTitle, job) && result)
            result = Kind::failed;
    }
    catch (const std::bad_alloc&)
    {
        error = "Not enough memory to export the audio file.";
        result = Kind::failed;
    }
    engine->setOfflineProcessing(false);

    if (result)
        if (const auto moved = temporary.commit(); moved.failed())
        {
            error = "The export file could not be written: " + moved.getErrorMessage() + ".";
            result = Kind::failed;
        }

    setState(AudioFileState::ready);
    stopPlayback(player, false);
    player.pendingSeek.store(0);
    exporting.store(wasExporting);
    if (thrown != nullptr)
    {
        // The listener's exception is the one the caller gets, whatever this notice throws.
        try
        {
            engine->setPlaybackState(keptPlaybackState);
        }
        catch (...)
        {}
        std::rethrow_exception(thrown);
    }
    engine->setPlaybackState(keptPlaybackState);
    notifyRebuild();
    clearParameterNotice();
    return result;
}

bool LoudnessAudioFile::exportFile(LoudnessAudioFilePlaybackState& player, const char* path, bool resetList)
{
    auto* processor = player.getProcessor();
    if (processor == nullptr || &processor->getAudioFile() != this)
        return false;
    return static_cast<bool>(
        processor->exportAudioFiles(juce::String::fromUTF8(path != nullptr ? path : ""), resetList));
}

std::optional<juce::AudioChannelSet> LoudnessAudioFile::getPlaybackChannelSet(
    const LoudnessAudioFilePlaybackState& player) const
{
    return player.getOutputLayout();
}

bool LoudnessAudioFile::isPlaying(const LoudnessAudioFilePlaybackState& player) const
{
    return player.isPlaying();
}
