#pragma once

#include <string_view>

// Weighting and equal-loudness contours that the contour processors and the equaliser offer.
// Stored as int: a value outside 0..8 is tolerated everywhere and reads as "none" (flat).
// Identifiers are the stable texts used in files ("ecma418", "itu468"); the meter's own contour
// vocabulary ("ecma-418", "itu-468") lives with the meter weightings (LoudnessMeterContours.h).
enum LoudnessContourType : int
{
    LOUDNESS_CONTOUR_TYPE_NONE = 0,
    LOUDNESS_CONTOUR_TYPE_K_WEIGHTING = 1,
    LOUDNESS_CONTOUR_TYPE_ECMA418 = 2,
    LOUDNESS_CONTOUR_TYPE_ISO226_2003 = 3,
    LOUDNESS_CONTOUR_TYPE_ISO226_2023 = 4,
    LOUDNESS_CONTOUR_TYPE_FLETCHER_MUNSON = 5,
    LOUDNESS_CONTOUR_TYPE_ITU468 = 6,
    LOUDNESS_CONTOUR_TYPE_A_WEIGHTING = 7,
    LOUDNESS_CONTOUR_TYPE_C_WEIGHTING = 8,
    LOUDNESS_CONTOUR_TYPE_COUNT = 9
};

// "none", "k-weighting", "ecma418", "iso226-2003", "iso226-2023", "fletcher-munson", "itu468",
// "a-weighting", "c-weighting"; "none" outside 0..8.
std::string_view getLoudnessContourTypeId(int type);

// Display name, the choice text of the contour parameter ("Unknown" outside 0..8).
const char* getLoudnessContourTypeName(int type);

// Parses an identifier: blanks around it are ignored, case does not matter and "_" reads as
// "-". Besides the identifiers, "flat" and "off" give 0, "ecma" and "ecma-418" give 2. Any other
// text (among them "itu-468") returns false and leaves type untouched.
[[nodiscard]] bool parseLoudnessContourType(std::string_view text, int& type);

// True for the equal-loudness contours (ISO 226:2003, ISO 226:2023, Fletcher-Munson).
bool isEqualLoudnessContour(int type);
