#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// [any thread, before the manager is shared] Registers every format the product reads, in the
// order they are probed: WAV (the default format), AIFF, FLAC, Ogg Vorbis, Opus, then MP3.
// MP3 comes last because JUCE's MP3 reader searches a stream for frame headers and could take
// another format's bytes for them. Files are opened through openAudioFile (PluginAudioFileReader.h).
void registerPluginAudioFormats(juce::AudioFormatManager& formats);
