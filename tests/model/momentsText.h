#ifndef MOMENTSTEXT_H
#define MOMENTSTEXT_H

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The numbers of the moments files, read back by their labels.

// The numbers after a label at the start of a line; "nan" reads as NaN.
inline std::vector<double> valuesAfter(std::string const& text, std::string const& label)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, label.size(), label) != 0)
            continue;
        std::istringstream rest(line.substr(label.size()));
        std::vector<double> values;
        for (std::string word; rest >> word;)
            values.push_back(std::strtod(word.c_str(), nullptr));
        return values;
    }
    ADD_FAILURE() << "no line " << label;
    return {};
}

inline double valueAfter(std::string const& text, std::string const& label)
{
    std::vector<double> values = valuesAfter(text, label);
    return values.empty() ? NAN : values[0];
}

#endif
