/*
 * Turns parameter callbacks into a list of comparable events, so that a test can check what was
 * reported and in which order. The three typed callbacks build an Event and pass it to add(),
 * while resets are only counted and leave no place in the list.
 */
#pragma once

#include "qel_common/params/PluginParamsListener.h"

#include <cmath>
#include <mutex>
#include <ostream>
#include <vector>

// One reported change; values are widened to double so that one record serves all three kinds.
struct Event
{
    enum Kind
    {
        Float,
        Int,
        Bool
    };
    Kind kind;
    int index;
    double oldValue;
    double newValue;
    bool noUndo;

    bool operator==(const Event& o) const
    {
        // NaN differs from itself, so two NaNs are matched explicitly. Otherwise equality is
        // exact: a reported 0.1f does not equal an expected 0.1.
        auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return kind == o.kind && index == o.index && same(oldValue, o.oldValue) && same(newValue, o.newValue)
               && noUndo == o.noUndo;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Event& e)
{
    // Indexed by Kind, so the names must keep the enum's order.
    static const char* kinds[]{"float", "int", "bool"};
    return os << kinds[e.kind] << " " << e.index << ": " << e.oldValue << " -> " << e.newValue
              << (e.noUndo ? " (no undo)" : "");
}

// Records every change the store reports, in order.
struct RecordingListener : PluginParamsListener
{
    void floatParamChanged(int index, float oldValue, float newValue, bool noUndo) override
    {
        add({Event::Float, index, oldValue, newValue, noUndo});
    }
    void intParamChanged(int index, int oldValue, int newValue, bool noUndo) override
    {
        add({Event::Int, index, (double) oldValue, (double) newValue, noUndo});
    }
    void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo) override
    {
        add({Event::Bool, index, oldValue ? 1.0 : 0.0, newValue ? 1.0 : 0.0, noUndo});
    }
    void paramsReset() override { ++resets; }

    void add(const Event& e)
    {
        // Keeps callbacks from different threads from appending to the vector at once.
        std::lock_guard lock(mutex);
        events.push_back(e);
    }

    std::mutex mutex;
    std::vector<Event> events;
    int resets = 0;
};
