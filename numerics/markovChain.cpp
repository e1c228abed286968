#include "markovChain.h"

#include <algorithm>
#include <vector>

namespace {

// The states that `from` reaches in any number of steps, itself included,
// along the transitions of T or against them.
std::vector<bool> reachable(vmat<double> const& T, int from, bool forward)
{
    const int n = T.getNRows();
    std::vector<bool> seen(n, false);
    std::vector<int> todo(1, from);
    seen[from] = true;
    while (!todo.empty()) {
        const int s = todo.back();
        todo.pop_back();
        for (int t = 0; t < n; ++t)
            if ((forward ? T(s, t) : T(t, s)) > 0 && !seen[t]) {
                seen[t] = true;
                todo.push_back(t);
            }
    }
    return seen;
}

// The states that state 0 reaches: the closed classes among them, each in
// ascending order, and the transient ones, state 0 first when it is one.
struct ChainClasses {
    std::vector<std::vector<int> > closed;
    std::vector<int> transient;
};

// A state is recurrent when every state it reaches leads back to it; its
// closed class is then all it reaches.
ChainClasses classify(vmat<double> const& T)
{
    const int n = T.getNRows();
    const std::vector<bool> fromZero = reachable(T, 0, true);
    std::vector<bool> done(n, false);
    ChainClasses chain;
    for (int s = 0; s < n; ++s) {
        if (!fromZero[s] || done[s])
            continue;
        const std::vector<bool> ahead = reachable(T, s, true);
        const std::vector<bool> back = reachable(T, s, false);
        std::vector<int> states;
        bool recurrent = true;
        for (int t = 0; t < n; ++t)
            if (ahead[t]) {
                states.push_back(t);
                recurrent = recurrent && back[t];
            }
        if (!recurrent) {
            chain.transient.push_back(s);
            done[s] = true;
            continue;
        }
        for (int t : states)
            done[t] = true;
        chain.closed.push_back(states);
    }
    return chain;
}

// The flow that leaves state k of F when the states after it are gone: to
// the states before it and to the absorbing targets (columns m on).
double outflow(const double* leaving, int k, int m, int width)
{
    double out = 0.0;
    for (int j = 0; j < k; ++j)
        out += leaving[j];
    for (int j = m; j < width; ++j)
        out += leaving[j];
    return out;
}

// Eliminating state k from one row of a state before it: the row's flow
// into k becomes its chance of going to k relative to out, what leaves k,
// and passes on along k's flows.
void passOn(double* row, const double* leaving, int k, double out, int m, int width)
{
    row[k] /= out;
    const double w = row[k];
    if (w == 0.0)
        return;
    // F(i, j) += F(i, k) F(k, j) for j < k and j >= m
    for (int j = 0; j < k; ++j)
        row[j] += w * leaving[j];
    for (int j = m; j < width; ++j)
        row[j] += w * leaving[j];
}

// States eliminated together: each row before them takes all their steps
// while it is in the cache.
const int statesPerBlock = 32;

// Eliminates states m-1 down to 1 of a chain whose first m columns of F are
// the flows between its states 0 .. m-1 (the diagonal ignored) and whose
// further columns are the flows into absorbing targets, one state at a time
// and with no difference: each state's flows pass on to the states before it
// that enter it. Column k then holds, for i < k, the chance of going from i
// to k relative to what leaves k, and row 0 what leaves state 0 once all
// others are gone. A row of the block is final once its state is reached,
// so the rows before the block take the block's steps row by row, in the
// order and with the sums of one state at a time.
void eliminateStates(vmat<double>& F, int m)
{
    const int width = F.getNCols();
    std::vector<double> out(m);
    for (int top = m - 1; top > 0; top -= statesPerBlock) {
        const int bottom = std::max(1, top - statesPerBlock + 1);
        for (int k = top; k >= bottom; --k) {
            out[k] = outflow(&F(k, 0), k, m, width);
            for (int i = bottom; i < k; ++i)
                passOn(&F(i, 0), &F(k, 0), k, out[k], m, width);
        }
        for (int i = 0; i < bottom; ++i)
            for (int k = top; k >= bottom; --k)
                passOn(&F(i, 0), &F(k, 0), k, out[k], m, width);
    }
}

// The stationary distribution mu of a closed class: after elimination,
// mu(k) = sum_{i<k} mu(i) F(i, k) from mu(0) = 1, then scaled to sum 1.
vec<double> classDistribution(vmat<double> const& T, std::vector<int> const& states)
{
    const int n = states.size();
    vmat<double> F(n, n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j)
                F(i, j) = T(states[i], states[j]);
    eliminateStates(F, n);
    vec<double> mu(n, 0.0);
    mu(0) = 1.0;
    double total = 1.0;
    for (int k = 1; k < n; ++k) {
        for (int i = 0; i < k; ++i)
            mu(k) += mu(i) * F(i, k);
        total += mu(k);
    }
    for (int k = 0; k < n; ++k)
        mu(k) /= total;
    return mu;
}

// The chance of ending in each closed class for the chain started in
// state 0: the flows out of state 0 into the classes once every other
// transient state is eliminated, scaled to sum 1.
std::vector<double> absorptionChances(vmat<double> const& T, ChainClasses const& chain)
{
    const int m = chain.transient.size();
    const int nClasses = chain.closed.size();
    if (m == 0)
        return std::vector<double>(1, 1.0);
    vmat<double> F(m, m + nClasses, 0.0);
    for (int i = 0; i < m; ++i) {
        const int from = chain.transient[i];
        for (int j = 0; j < m; ++j)
            if (i != j)
                F(i, j) = T(from, chain.transient[j]);
        for (int c = 0; c < nClasses; ++c)
            for (int to : chain.closed[c])
                F(i, m + c) += T(from, to);
    }
    eliminateStates(F, m);
    std::vector<double> chance(nClasses);
    double total = 0.0;
    for (int c = 0; c < nClasses; ++c)
        total += F(0, m + c);
    for (int c = 0; c < nClasses; ++c)
        chance[c] = F(0, m + c) / total;
    return chance;
}

} // namespace

vec<double> stationaryDistribution(vmat<double> const& T)
{
    const ChainClasses chain = classify(T);
    const std::vector<double> chance = absorptionChances(T, chain);
    vec<double> lambda(T.getNRows(), 0.0);
    for (size_t c = 0; c < chain.closed.size(); ++c) {
        std::vector<int> const& states = chain.closed[c];
        const vec<double> mu = classDistribution(T, states);
        for (size_t k = 0; k < states.size(); ++k)
            lambda(states[k]) = chance[c] * mu(k);
    }
    return lambda;
}
