#pragma once

// Empty marker bases of the framework's long-lived objects (the engine among them).
class PluginBase
{};

class PluginAllocMonitor
{};
