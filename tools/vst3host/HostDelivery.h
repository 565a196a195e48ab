#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Waiting for what the plug-in tells the host. [message thread]
//
// JUCE's VST3 plug-ins on Linux run a message thread of their own while no editor is open, and a
// plug-in tells its host from there what changed on another thread: the latency its preparation
// set (a restart request, which JUCE's hosting then takes up on this thread's message loop), the
// values a program recall changed, the value in effect after it refused a change. That thread
// runs whenever the machine lets it. A check therefore waits until the host reads what it
// checks, with a limit far beyond any delay of a busy machine, never for a fixed time: the wait
// ends as soon as the delivery arrives, and a delivery that never comes still fails the check.

// Runs the message loop until `arrived` holds (tested first, then after every short turn of the
// loop) or `limitSeconds` pass; true when it held.
bool deliverUntil(const std::function<bool()>& arrived, double limitSeconds);

// The latency the plug-in reports now through its VST3 audio processor, in samples, past the
// copy JUCE's hosting keeps and updates when the plug-in's restart request arrives; -1 when the
// instance is no VST3 plug-in.
int readPluginLatencySamples(juce::AudioPluginInstance& instance);
