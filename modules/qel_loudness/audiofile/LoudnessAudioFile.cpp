#include "qel_loudness/audiofile/LoudnessAudioFile.h"

#include "qel_loudness/audiofile/LoudnessAudioFilePlaybackState.h"
#include "qel_loudness/engine/Loudness.h"

LoudnessAudioFile::~LoudnessAudioFile()
{
    if (getState() != AudioFileState::none)
        close(nullptr, false);
}

void LoudnessAudioFile::close(LoudnessAudioFilePlaybackState* player, bool restore)
{
    if (player != nullptr)
        player->stopAndReset();
    resetState();
    if (restore)
        restoreParameters();
    samples.setSize(0, 0); // frees the memory
    directRead = false;
}

void LoudnessAudioFile::restoreParameters()
{
    if (engine == nullptr || !savedParameters.saved)
        return;
    engine->setBool(PluginParamBool::histogramHold, savedParameters.histogramHold, false);
    engine->setBool(PluginParamBool::showStats, savedParameters.showStats, false);
    engine->setBool(PluginParamBool::liveMonitoring, savedParameters.liveMonitoring, false);
    engine->setInt(PluginParamInt::rasterType, savedParameters.rasterType, false);
    savedParameters.saved = false;
}
