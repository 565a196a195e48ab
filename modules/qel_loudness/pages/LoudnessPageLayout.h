#pragma once

// The ids of the layouts a tab builds (LoudnessGuiTab::getLayoutId). The shown pages are the
// spectrum page and 12 .. 16; the others are the optional features' layouts that no tab of this
// product leads to. 0 stands for no layout built yet. Tests and checks look pages up by these
// numbers, so the values never change; 2 and 3 are unused.
namespace PageLayout
{
enum Id : int
{
    none = 0,
    dynamics = 1,
    targets = 4,
    visualizationOnly = 5,
    statistics = 6,
    spectrum = 7,
    contour = 8,
    contourDynamics = 9,
    loudnessWindow = 10,
    limiter = 11,
    visualization = 12,
    theme = 13,
    settings = 14,
    update = 15,
    about = 16,
    contourChannel = 17
};
} // namespace PageLayout
