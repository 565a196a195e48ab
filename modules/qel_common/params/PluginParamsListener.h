#pragma once

// Receives every change of a PluginParams store. Hooks run synchronously on the thread that made
// the change ([any thread], the audio thread included) while the store holds its listener lock
// shared, so several threads may be inside hooks at once. A hook must not add or remove
// listeners of the same store (that would wait for the exclusive lock it is itself blocking).
//
// noUndo is the setter's flag passed through unchanged; listeners decide from it whether a change
// becomes an undo step.
class PluginParamsListener
{
public:
    virtual ~PluginParamsListener() = default;

    virtual void floatParamChanged(int index, float oldValue, float newValue, bool noUndo);
    virtual void intParamChanged(int index, int oldValue, int newValue, bool noUndo);
    virtual void boolParamChanged(int index, bool oldValue, bool newValue, bool noUndo);
    // A bulk change (preset or theme applied) has finished.
    virtual void paramsReset();
};
