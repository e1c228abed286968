#include "markovChain.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numerics/vecOf.h"

// The long-run shares of chains whose shares are known in closed form: as
// typed by a user, periodic, reducible, nearly decomposable, and with rows
// that sum to 1 only within the allowance of the transition-row check.

namespace {

using Rows = std::vector<std::vector<double> >;

// A chain and the long-run shares of its states from state 0, worked out by
// hand.
struct Chain {
    std::string name;
    Rows T;
    std::vector<double> lambda;
};

// Two states that stay with probabilities p and q: state 0 holds the share
// (1 - q) / (2 - p - q), from the entries as stored.
Chain twoStates(double p, double q)
{
    Rows T = {{p, 1 - p}, {1 - q, q}};
    double total = T[0][1] + T[1][0];
    return {"stay " + std::to_string(p) + ", " + std::to_string(q), T,
            {T[1][0] / total, T[0][1] / total}};
}

std::vector<Chain> chainsWithSharesByHand()
{
    std::vector<Chain> chains;
    for (double p : {0.43, 0.9, 0.975, 0.99, 0.999, 0.9999, 0.999999}) {
        chains.push_back(twoStates(p, p));
        chains.push_back(twoStates(p, 1 - (1 - p) / 2));
    }
    chains.push_back(twoStates(0.98, 0.99));
    chains.push_back(twoStates(0.999999, 0.43));
    chains.push_back({"two-state cycle", {{0, 1}, {1, 0}}, {0.5, 0.5}});
    chains.push_back({"three-state cycle", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {1. / 3, 1. / 3, 1. / 3}});
    chains.push_back({"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {1, 0, 0}});
    // State 0 stays half the time and ends in state 1 with 0.2 / 0.5 and in
    // the class {2, 3} with 0.3 / 0.5, which then holds 7/13 and 6/13.
    chains.push_back({"state 0 transient, two closed classes",
                      {{0.5, 0.2, 0.3, 0}, {0, 1, 0, 0}, {0, 0, 0.4, 0.6}, {0, 0, 0.7, 0.3}},
                      {0, 0.4, 0.6 * 7 / 13, 0.6 * 6 / 13}});
    // Half from state 0 to the absorbing state 2, half through the transient
    // state 1 into the cycle {3, 4}.
    chains.push_back({"two transient states before a cycle",
                      {{0, 0.5, 0.5, 0, 0}, {0, 0.5, 0, 0.5, 0}, {0, 0, 1, 0, 0},
                       {0, 0, 0, 0, 1}, {0, 0, 0, 1, 0}},
                      {0, 0, 0.5, 0.25, 0.25}});
    chains.push_back({"a state that state 0 never reaches",
                      {{0.9, 0.1, 0}, {0.2, 0.8, 0}, {0.3, 0.3, 0.4}}, {2. / 3, 1. / 3, 0}});
    chains.push_back({"a closed class that state 0 never reaches",
                      {{0.5, 0.5, 0, 0}, {0.5, 0.5, 0, 0}, {0, 0, 0.5, 0.5}, {0, 0, 0.5, 0.5}},
                      {0.5, 0.5, 0, 0}});
    return chains;
}

// The aggregate chain counts slower: state k * M + m, as the generator
// writes a regime times an idiosyncratic chain that stays 0.95 and 0.97 of
// the periods. The shares multiply.
Chain regimes(std::string const& name, Rows const& agg, std::vector<double> const& aggShares)
{
    const double idio[2][2] = {{0.95, 0.05}, {0.03, 0.97}};
    const double idioShares[2] = {0.375, 0.625};
    Chain chain{name, Rows(4, std::vector<double>(4)), std::vector<double>(4)};
    for (int s = 0; s < 4; ++s) {
        chain.lambda[s] = aggShares[s / 2] * idioShares[s % 2];
        for (int t = 0; t < 4; ++t)
            chain.T[s][t] = agg[s / 2][t / 2] * idio[s % 2][t % 2];
    }
    return chain;
}

// Regimes that stay 0.99 and 0.98 of the periods.
Chain quarterlyRegimes()
{
    return regimes("quarterly regimes", {{0.99, 0.01}, {0.02, 0.98}}, {2. / 3, 1. / 3});
}

// Each chain's shares within 1e-12 of the closed form, summing to 1; where
// the rows sum to 1 as stored, lambda T = lambda as well.
void expectShares(std::vector<Chain> const& chains, bool rowsSumToOne)
{
    for (Chain const& chain : chains) {
        SCOPED_TRACE(chain.name);
        const vec<double> lambda = stationaryDistribution(matrix(chain.T));
        const int n = chain.T.size();
        ASSERT_EQ(lambda.size(), size_t(n));
        double sum = 0;
        for (int t = 0; t < n; ++t) {
            // (lambda T)(t) = lambda(t)
            double next = 0;
            for (int s = 0; s < n; ++s)
                next += lambda(s) * chain.T[s][t];
            if (rowsSumToOne) {
                EXPECT_NEAR(next, lambda(t), 1e-12) << "state " << t;
            }
            EXPECT_NEAR(lambda(t), chain.lambda[t], 1e-12) << "state " << t;
            sum += lambda(t);
        }
        EXPECT_NEAR(sum, 1, rowsSumToOne ? 1e-12 : 1e-15);
    }
}

TEST(StationaryDistribution, LongRunSharesFromStateZero)
{
    std::vector<Chain> chains = chainsWithSharesByHand();
    chains.push_back(quarterlyRegimes());
    expectShares(chains, true);
}

// Two states coupled by a from 0 to 1 and b back: shares b / (a + b) and
// a / (a + b), whatever the diagonal says.
Chain coupled(double a, double b, double stay0, double stay1)
{
    return {"coupled " + std::to_string(a) + ", " + std::to_string(b), {{stay0, a}, {b, stay1}},
            {b / (a + b), a / (a + b)}};
}

Chain coupled(double a, double b)
{
    return coupled(a, b, 1 - a, 1 - b);
}

// A birth-death chain moving up from k with up[k] and down from k + 1 with
// down[k]: lambda(k + 1) / lambda(k) = up[k] / down[k].
Chain birthDeath(std::string const& name, std::vector<double> const& up, std::vector<double> const& down)
{
    const size_t n = up.size() + 1;
    Chain chain{name, Rows(n, std::vector<double>(n, 0.0)), std::vector<double>(n, 1.0)};
    double total = 1;
    for (size_t k = 0; k + 1 < n; ++k) {
        chain.T[k][k + 1] = up[k];
        chain.T[k + 1][k] = down[k];
        chain.lambda[k + 1] = chain.lambda[k] * up[k] / down[k];
        total += chain.lambda[k + 1];
    }
    for (size_t k = 0; k < n; ++k) {
        chain.T[k][k] = 1 - (k > 0 ? down[k - 1] : 0) - (k + 1 < n ? up[k] : 0);
        chain.lambda[k] /= total;
    }
    return chain;
}

// A cycle leaving state k for k + 1 with p[k] and staying otherwise, which
// no reversal of time keeps: lambda(k) proportional to 1 / p[k].
Chain leakyCycle(std::vector<double> const& p)
{
    const size_t n = p.size();
    Chain chain{"cycle", Rows(n, std::vector<double>(n, 0.0)), std::vector<double>(n)};
    double total = 0;
    for (size_t k = 0; k < n; ++k) {
        chain.T[k][k] = 1 - p[k];
        chain.T[k][(k + 1) % n] = p[k];
        total += 1 / p[k];
    }
    for (size_t k = 0; k < n; ++k)
        chain.lambda[k] = 1 / p[k] / total;
    return chain;
}

// With chance a[i] a state is left for a draw from pi, whatever it is:
// lambda(i) proportional to pi(i) / a[i]. Every state leads to every other.
Chain redraws(int n)
{
    const double leave[4] = {1e-15, 1e-9, 0.3, 0.5};
    Chain chain{"redraws among " + std::to_string(n), Rows(n, std::vector<double>(n)), std::vector<double>(n)};
    const double pieces = n * (n + 1) / 2.0;
    double total = 0;
    for (int i = 0; i < n; ++i) {
        const double a = leave[i % 4];
        for (int j = 0; j < n; ++j)
            chain.T[i][j] = a * (j + 1) / pieces;
        chain.T[i][i] += 1 - a;
        chain.lambda[i] = (i + 1) / pieces / a;
        total += chain.lambda[i];
    }
    for (int i = 0; i < n; ++i)
        chain.lambda[i] /= total;
    return chain;
}

// State 0 leaks a to the transient state 1 and b to the absorbing state 2;
// state 1 returns with c and leaks d to the absorbing state 3. It ends in 3
// with a d / (a d + b c + b d).
Chain twoLeaks(double a, double b, double c, double d)
{
    const double total = a * d + b * c + b * d;
    return {"two leaks", {{1 - a - b, a, b, 0}, {c, 1 - c - d, 0, d}, {0, 0, 1, 0}, {0, 0, 0, 1}},
            {0, 0, b * (c + d) / total, a * d / total}};
}

// Rare transitions between states and out of them, and rows whose diagonal
// is off by less than the allowance of the transition-row check.
std::vector<Chain> chainsOfRareTransitions()
{
    std::vector<Chain> chains;
    for (double a : {1e-15, 1e-13, 3e-13, 1e-9})
        for (double b : {1e-15, 3e-13, 0.5})
            chains.push_back(coupled(a, b));
    chains.push_back(coupled(0.5, 0.25, 0.5 + 5e-9, 0.75 - 5e-9));
    chains.push_back(coupled(1e-12, 1e-13, 1, 1));
    chains.push_back(birthDeath("blocks coupled by 1e-15", {0.5, 1e-15, 0.3}, {0.25, 2e-15, 0.6}));
    chains.push_back(birthDeath("eight states", {0.4, 1e-15, 0.2, 1e-9, 0.5, 1e-13, 0.1},
                                {0.3, 1e-14, 0.6, 3e-9, 0.1, 1e-15, 0.7}));
    chains.push_back(leakyCycle({1e-15, 0.5, 1e-9}));
    chains.push_back({"staying 1 - 3e-14, leaking to two absorbing states",
                      {{1 - 3e-14, 1e-14, 2e-14}, {0, 1, 0}, {0, 0, 1}}, {0, 1. / 3, 2. / 3}});
    chains.push_back({"a leak of 1.05e-9 from a row that sums to 1 + 5e-11",
                      {{0.999999999, 0.00000000105}, {0, 1}}, {0, 1}});
    chains.push_back({"a leak of 1e-12 from a diagonal of 1", {{1, 1e-12}, {0, 1}}, {0, 1}});
    chains.push_back(twoLeaks(1e-15, 2e-15, 0.5, 1e-14));
    chains.push_back(twoLeaks(0.3, 1e-13, 1e-15, 0.2));
    for (int n : {31, 32, 33, 70})
        chains.push_back(redraws(n));
    return chains;
}

// Regimes that change once in 1e13 periods.
Chain rareRegimes()
{
    return regimes("rare regimes", {{1 - 1e-13, 1e-13}, {3e-13, 1 - 3e-13}}, {3e-13 / 4e-13, 1e-13 / 4e-13});
}

TEST(StationaryDistribution, RareTransitionsAndRowsWithinTheAllowance)
{
    std::vector<Chain> chains = chainsOfRareTransitions();
    chains.push_back(rareRegimes());
    expectShares(chains, false);
}

} // namespace
