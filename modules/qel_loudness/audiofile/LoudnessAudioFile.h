#pragma once

#include "qel_common/audio/PluginAudioFileData.h"
#include "qel_common/state/StateMachine.h"
#include "qel_loudness/engine/LoudnessInterfaces.h"

#include <juce_audio_basics/juce_audio_basics.h>

class LoudnessAudioFilePlaybackState;

// Load state of the processor's audio file: the processor uses the host's audio only below ready.
enum class AudioFileState : int
{
    none = 0,
    loading = 1,
    ready = 2
};

// Fade state of the file player.
enum class AudioFadeState : int
{
    steady = 0,
    fadingIn = 1,
    fadingOut = 2
};

class PluginAudioFileState : public StateMachine<AudioFileState>
{
};

// The processor's audio file. This build carries the file's state and data and closes it; reading
// and analysing a file belong to the file player, which this product does not have yet, so the
// state never leaves "none" here.
class LoudnessAudioFile : public LoudnessInterfaces<false, false, false, false>,
                          public PluginAudioFileState,
                          public PluginAudioFileData,
                          public StateMachine<AudioFadeState>::StateMachineListener
{
public:
    LoudnessAudioFile() = default;
    // A file that is still open is closed once more, without a player.
    ~LoudnessAudioFile() override;

    // Stops and resets the player when one is given, returns to "none", writes the saved
    // parameters back when asked and frees the samples. [message thread, under the processor's
    // engine mutex]
    void close(LoudnessAudioFilePlaybackState* player, bool restoreParameters);

    // Writes back the display parameters that loading a file changed.
    void restoreParameters();

    void fadeStateChanged(AudioFadeState, AudioFadeState) {}

private:
    struct SavedParameters
    {
        bool histogramHold = false;
        bool showStats = false;
        bool liveMonitoring = false;
        int rasterType = 0;
        bool saved = false;
    };
    SavedParameters savedParameters;
    bool directRead = false;

    JUCE_DECLARE_NON_COPYABLE(LoudnessAudioFile)
};
