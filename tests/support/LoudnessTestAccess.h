#pragma once

#include "qel_loudness/engine/Loudness.h"

#include <mutex>

// The engine's internals for tests that must stand in for a block in progress (holding
// processMutex), fill a store directly, or look at the FIFOs. Everything else in a test goes
// through the engine's public entry points, as the editor does.
struct LoudnessTestAccess
{
    static std::mutex& processMutex(Loudness& engine) { return engine.processMutex; }
    static std::mutex& analysisMutex(Loudness& engine) { return engine.analysisMutex; }
    static std::mutex& historyMutex(Loudness& engine) { return engine.historyMutex; }
    static std::mutex& snapshotMutex(Loudness& engine) { return engine.snapshotMutex; }

    // The stores; the caller takes the store's mutex where another thread may be running.
    static LoudnessTimeline& timeline(Loudness& engine) { return engine.timeline; }
    static LoudnessReferenceDistribution& referenceDistribution(Loudness& engine)
    {
        return engine.referenceDistribution;
    }
    static LoudnessStatisticsTable& statisticsTable(Loudness& engine) { return engine.statisticsTable; }
    static LoudnessHistory& history(Loudness& engine) { return engine.history; }
    static LoudnessSnapshots& snapshots(Loudness& engine) { return engine.snapshots; }
    static LoudnessProcessState& processState(Loudness& engine) { return engine.processState; }

    // Calls fn(LoudnessSnapshots&) under snapshotMutex.
    template <typename Fn>
    static void editSnapshots(Loudness& engine, Fn&& fn)
    {
        std::lock_guard lock(engine.snapshotMutex);
        fn(engine.snapshots);
    }

    // Makes every block take the re-preparation path (silence) without re-preparing.
    static void setRepreparing(Loudness& engine, bool on) { engine.repreparing.store(on); }
    static void setMaxBlockSize(Loudness& engine, int size) { engine.maxBlockSize = size; }
    // Rebuilds the FIFOs of the engine's own processing state; takes processMutex.
    static void setupFifos(Loudness& engine, int hop, double sampleRate)
    {
        std::lock_guard lock(engine.processMutex);
        engine.setupFifos(engine.processState, hop, sampleRate);
    }
};
