#pragma once

// The engine's link to the GUI kit's look-and-feel manager, without any GUI header: the engine
// owns a manager and forwards its theme parameters to the one in use, but builds and tests
// without the GUI modules in its own includes.
//
// [message thread] for everything here, as for the manager itself.

#include <memory>

class PluginLookAndFeelManager;
class PluginParams;

struct PluginLookAndFeelManagerDeleter
{
    void operator()(PluginLookAndFeelManager* manager) const noexcept;
};
using PluginLookAndFeelManagerPtr = std::unique_ptr<PluginLookAndFeelManager, PluginLookAndFeelManagerDeleter>;

// A new manager: colours 0, no look and feel, empty texture slots and font caches.
PluginLookAndFeelManagerPtr createPluginLookAndFeelManager();

// The process-wide manager (the standalone application's while it lives), or null. [any thread]
PluginLookAndFeelManager* getProcessLookAndFeelManager() noexcept;
// Registers a manager as the process-wide one; null clears the registration.
void setProcessLookAndFeelManager(PluginLookAndFeelManager* manager) noexcept;
// Clears the registration only when it still points at this manager.
void clearProcessLookAndFeelManager(const PluginLookAndFeelManager* manager) noexcept;

// The theme hooks of the manager (see PluginLookAndFeelManager): the engine calls these from its
// preparation and its parameter reactions.
void lookAndFeelUpdateFromParameters(PluginLookAndFeelManager& manager, const PluginParams& params);
void lookAndFeelFloatParameterChanged(PluginLookAndFeelManager& manager, const PluginParams& params, int index);
void lookAndFeelBoolParameterChanged(PluginLookAndFeelManager& manager, int index, bool value);
