#pragma once

// Index of the resources built into the module: fonts, images and default data files, held as
// read-only byte arrays (generated into namespace BinaryData of "BinaryData.h"). Code that knows
// a resource uses its array directly; code that has only a name looks it up here.
//
// An identifier is the resource's file name with every character that cannot appear in a C++
// identifier dropped and the dot before the extension turned into an underscore:
// "presets.json" is "presets_json", "qel-48x48.png" is "qel48x48_png".
//
// All functions are thread-safe and allocation-free; the returned pointers stay valid for the
// life of the process.

// The bytes of the resource with this identifier and, in size, their count. Null and size 0 when
// no resource has the identifier (a null or empty identifier included). Not NUL-terminated.
const char* findEmbeddedResource(const char* identifier, int& size);

// The source file name of the resource with this identifier ("qel-48x48.png" for
// "qel48x48_png"); null when no resource has it.
const char* findEmbeddedResourceFilename(const char* identifier);

// A stored contour response: 32-bit floats (gain in dB, then half of a symmetric kernel) and
// their size in bytes.
struct PrecomputedResponse
{
    const float* data = nullptr;
    int sizeInBytes = 0;
};

// The stored response of one contour type, listening level and kernel set (0 = set A for positive
// contour weights, 1 = set B for negative ones) at a design sample rate in Hz. Callers pass the
// same level index twice. The one stored response is the flat kernel of contour type 0 ("none"),
// level 0, in both sets at every rate; every other lookup gives null and the contour kernel store
// leaves that kernel empty.
const PrecomputedResponse* findPrecomputedResponse(int contourType, int levelIndex, int levelIndexAgain, int set,
                                                   double designRate);
