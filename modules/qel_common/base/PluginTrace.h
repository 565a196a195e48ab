#pragma once

// Empty polymorphic base that names the product class it is mixed into. It is the first base of
// the product's processor, so that the processor's own virtual operations follow its destructor.
template <typename Traced>
class PluginTrace
{
public:
    virtual ~PluginTrace() = default;
};
