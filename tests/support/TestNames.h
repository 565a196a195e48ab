#pragma once

#include <cctype>
#include <string>

// GoogleTest parameter names from a row's readable name: every character that is not a letter or
// a digit becomes '_'.
struct ReadableRowName
{
    template <typename Info>
    std::string operator()(const Info& testInfo) const
    {
        std::string n = testInfo.param.name;
        for (auto& ch : n)
            if (!std::isalnum((unsigned char) ch))
                ch = '_';
        return n;
    }
};
