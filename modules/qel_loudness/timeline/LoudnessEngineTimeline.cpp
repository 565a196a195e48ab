// The timeline's copy of an engine's timeline, taken through the engine's guarded read.
#include "qel_loudness/engine/Loudness.h"

void LoudnessTimeline::copyFromEngine(Loudness& engine)
{
    engine.readTimeline([this](const LoudnessTimeline& t) { *this = t; });
}
