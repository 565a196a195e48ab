#pragma once

// Compile-time switches for optional features. A product inherits
// PluginOptionalBase<Feature, enabled>; the switched-off form is PluginOptionalBaseDisabled,
// an empty class that adds neither state nor virtual operations, so a disabled feature costs
// nothing. The enabled form is declared only; a product that switches a feature on defines it.
template <typename Feature>
class PluginOptionalBaseDisabled
{};

template <typename Feature, bool enabled>
class PluginOptionalBase;

template <typename Feature>
class PluginOptionalBase<Feature, false> : public PluginOptionalBaseDisabled<Feature>
{};
