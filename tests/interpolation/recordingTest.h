#ifndef RECORDINGTEST_H
#define RECORDINGTEST_H

#include <vector>

#include <gtest/gtest.h>

#include "gridHelpers.h"

// The points at which the recording test functions were called, in order.
inline std::vector<std::vector<double> > pointsCalled;

inline void recordPoint(vec<double> const& x)
{
    pointsCalled.push_back(coordinates(x));
}

// Each test starts with no points recorded.
class RecordingTest : public ::testing::Test
{
protected:
    void SetUp() override { pointsCalled.clear(); }
};

#endif
