#include "qel_common/resources/PluginResources.h"

#include <BinaryData.h>

#include <cstring>

namespace
{
bool isKnownIdentifier(const char* identifier) noexcept
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        if (std::strcmp(BinaryData::namedResourceList[i], identifier) == 0)
            return true;
    return false;
}
} // namespace

const char* findEmbeddedResource(const char* identifier, int& size)
{
    size = 0;
    if (identifier == nullptr || *identifier == '\0')
        return nullptr;

    // The generated lookup switches on a 31-multiplier hash of the name alone, so any unknown
    // name with the hash of a known one would get that resource's bytes; confirm the identifier.
    int found = 0;
    const char* data = BinaryData::getNamedResource(identifier, found);
    if (data == nullptr || !isKnownIdentifier(identifier))
        return nullptr;

    size = found;
    return data;
}

const char* findEmbeddedResourceFilename(const char* identifier)
{
    if (identifier == nullptr)
        return nullptr;
    return BinaryData::getNamedResourceOriginalFilename(identifier);
}

const PrecomputedResponse* findPrecomputedResponse(int contourType, int levelIndex, int levelIndexAgain, int set,
                                                   double /*designRate*/)
{
    // Contour type 0 ("none") is flat: a single centre tap of 1.0 at 0 dB, in both sets, at every
    // design rate. Without it the contour filter's weight would blend toward an empty kernel and
    // fade the signal out as the weight rises, although no contour is selected.
    static constexpr float flatResponse[] = {0.0f, 1.0f};
    static constexpr PrecomputedResponse flat{flatResponse, static_cast<int>(sizeof(flatResponse))};
    if (contourType == 0 && levelIndex == 0 && levelIndexAgain == 0 && (set == 0 || set == 1))
        return &flat;
    return nullptr;
}
