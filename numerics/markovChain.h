#ifndef MARKOVCHAIN_H
#define MARKOVCHAIN_H

#include "vec.h"
#include "vmat.h"

// The long-run share of periods in each state of the chain T started in
// state 0, the limit of the mean of row 0 of T, T^2, ..., T^n: for an
// irreducible chain, periodic or not, its stationary distribution; otherwise
// the stationary distributions of the closed classes that state 0 reaches,
// each weighted by the chance of ending in it. Both come from the
// probabilities of leaving a state alone, by eliminating states one at a time
// with sums and products of non-negative numbers and no difference, so the
// diagonal is never read and a row need not sum to exactly 1: each share is
// accurate to a few units of rounding however rare the transitions between
// states, and the shares sum to 1 up to rounding. T holds no negative entry.
vec<double> stationaryDistribution(vmat<double> const& T);

#endif
