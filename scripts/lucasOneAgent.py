#!/usr/bin/env python3
"""Solves the representative-agent version of the economy of a korvat parameter file.

Usage: lucasOneAgent.py PARAMETER_FILE LOG_LEVEL

The one agent consumes c(s) = 1 + the mean over agents of the idiosyncratic
shocks of state s (the chain of genMarkov.py), with risk aversion gamma
(line 11), rho = 1/psi for psi >= 0 and rho = gamma for psi < 0 (line 12),
beta = betaAnnual^(1/periodsPerYear) per period (lines 13 and 9) and the
consumption shift cbar (line 14). Marginal utility, the value recursion and
the Euler equations are korvat's own, floors included, so with alike agents
and no idiosyncratic risk these are korvat's equilibrium prices at zero wealth.

Written into output/, one real per shock state: lucasOneAgent_qS.in (stock
price), lucasOneAgent_qB.in (bond price) and lucasOneAgent_V.in (value).
"""

import logging
import math
import os
import sys

sys.dont_write_bytecode = True
import genMarkov  # noqa: E402  (shares the reading of the parameter file)

MIN_C = 1e-4               # floor of c - cbar in the marginal utility
FLOOR_TOLERANCE = 1e-10    # the floor test's allowance
POWER_FLOOR = 1e-4         # powers of next values are continued linearly below it
MIN_PROBABILITY = 1e-8     # transitions at or below it stay out of the Euler equations
VALUE_TOLERANCE = 1e-12    # relative change that ends the value iteration
MAX_VALUE_ITERATIONS = 100000


class Preferences:
    """gamma, rho, beta and cbar of the one agent, derived as korvat derives them."""

    def __init__(self, params):
        periods = params.integer(genMarkov.PERIODS_PER_YEAR_LINE)
        if periods < 1:
            raise params.error(genMarkov.PERIODS_PER_YEAR_LINE,
                               f"periodsPerYear is {periods}, it must be at least 1")
        self.gamma = params.real(genMarkov.GAMMA_LINE)
        if self.gamma == 1:
            raise params.error(genMarkov.GAMMA_LINE, "gamma is 1; it must differ from 1")
        self.psi = params.real(genMarkov.PSI_LINE)
        if self.psi == 0:
            raise params.error(genMarkov.PSI_LINE, "psi is 0, which makes rho = 1/psi infinite")
        self.rho = 1.0 / self.psi if self.psi > 0 or math.isnan(self.psi) else self.gamma
        if self.rho == 1:
            raise params.error(genMarkov.PSI_LINE, "rho is 1; it must differ from 1")
        self.beta = power(params.real(genMarkov.BETA_LINE), 1.0 / periods)
        self.cbar = params.real(genMarkov.CBAR_LINE)


def power(x, p):
    """C's pow(x, p), with NaN where math.pow refuses the arguments."""
    try:
        return math.pow(x, p)
    except ValueError:
        return math.nan
    except OverflowError:
        return math.inf


def u_prime(c, rho, cbar):
    """Marginal utility, continued linearly below c - cbar = MIN_C."""
    if c > (MIN_C + cbar) - FLOOR_TOLERANCE:
        # u'(c) = (1/d) d^(1-rho), d = c - cbar
        return (1.0 / (c - cbar)) * power(c - cbar, 1.0 - rho)
    c0 = MIN_C + cbar
    p0 = (1.0 / (c0 - cbar)) * power(c0 - cbar, 1.0 - rho)
    # u''(c0) = ((1-rho) - 1) (c0 - cbar)^((1-rho) - 2)
    d0 = ((1.0 - rho) - 1.0) * power(c0 - cbar, (1.0 - rho) - 2.0)
    # u'(c) = u''(c0) (d - MIN_C) + u'(c0)
    return d0 * ((c - cbar) - MIN_C) + p0


def pow_taylor_min(v, p):
    """v^p, continued linearly below POWER_FLOOR."""
    if v > POWER_FLOOR:
        return power(v, p)
    # floor^p + p floor^(p-1) (v - floor)
    return power(POWER_FLOOR, p) + p * power(POWER_FLOOR, p - 1.0) * (v - POWER_FLOOR)


def value_update(s, V, T, g, c, pref):
    gamma, rho = pref.gamma, pref.rho
    # E = sum_j T(s,j) (V(j) g(j))^(1-gamma)
    E = sum(T[s][j] * power(V[j] * g[j], 1.0 - gamma) for j in range(len(V)))
    # V(s) = ((c(s) - cbar)^(1-rho) + beta E^((1-rho)/(1-gamma)))^(1/(1-rho))
    inner = power(c[s] - pref.cbar, 1.0 - rho) + pref.beta * power(E, (1.0 - rho) / (1.0 - gamma))
    return power(inner, 1.0 / (1.0 - rho))


def solve_value(params, T, g, c, pref):
    V = [cs - pref.cbar for cs in c]
    for iteration in range(MAX_VALUE_ITERATIONS):
        new = [value_update(s, V, T, g, c, pref) for s in range(len(V))]
        if not all(math.isfinite(v) and v > 0 for v in new):
            break
        converged = all(abs(n - v) <= VALUE_TOLERANCE * n for n, v in zip(new, V))
        V = new
        if converged:
            logging.info("value converged after %d iterations", iteration + 1)
            return V
    raise genMarkov.InputError(
        f"{params.path}: the one-agent value does not converge; lines 9 to 23 "
        "give no finite lifetime utility")


def kernel(s, T, g, c, next_value, pref):
    """(beta CE(s)^((gamma-rho)/(1-gamma)) / u'(c(s)), the weights K(j)) of state s."""
    gamma, rho = pref.gamma, pref.rho
    ce = 0.0
    weights = [0.0] * len(c)
    for j in range(len(c)):
        if T[s][j] > MIN_PROBABILITY:
            G = power(g[j], 1.0 - gamma)
            # CE = sum_j T(s,j) g(j)^(1-gamma) V(j)^(1-gamma)
            ce += T[s][j] * G * pow_taylor_min(next_value[j], 1.0 - gamma)
            # K(j) = T(s,j) g(j)^(1-gamma) V(j)^(rho-gamma) u'(c(j))
            weights[j] = T[s][j] * G * pow_taylor_min(next_value[j], rho - gamma) * u_prime(
                c[j], rho, pref.cbar)
    scale = power(ce, (gamma - rho) / (1.0 - gamma)) * pref.beta / u_prime(c[s], rho, pref.cbar)
    return scale, weights


def solve_linear(matrix, rhs):
    """x with matrix x = rhs by Gaussian elimination with partial pivoting; None if singular."""
    n = len(rhs)
    a = [row[:] + [b] for row, b in zip(matrix, rhs)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        if a[pivot][col] == 0:
            return None
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(col + 1, n):
            factor = a[r][col] / a[col][col]
            for k in range(col, n + 1):
                a[r][k] -= factor * a[col][k]
    x = [0.0] * n
    for r in reversed(range(n)):
        x[r] = (a[r][n] - sum(a[r][k] * x[k] for k in range(r + 1, n))) / a[r][r]
    return x


def solve_prices(params, T, g, c, V, pref):
    """(stock prices, bond prices); the stock pays 1, the bond 1/g(j)."""
    n = len(c)
    next_value = V if pref.psi > 0 else [1.0] * n
    kernels = [kernel(s, T, g, c, next_value, pref) for s in range(n)]
    # q_b(s) = beta CE^((gamma-rho)/(1-gamma)) sum_j K(j) p_b(s,j) / u'(c(s)), p_b(s,j) = 1/g(j)
    bond = [scale * sum(w * (1.0 / g[j]) for j, w in enumerate(weights))
            for scale, weights in kernels]
    # q_a(s) - sum_j A(s,j) q_a(j) = sum_j A(s,j), A(s,j) = scale(s) K(j)
    A = [[scale * w for w in weights] for scale, weights in kernels]
    system = [[(1.0 if s == j else 0.0) - A[s][j] for j in range(n)] for s in range(n)]
    stock = solve_linear(system, [sum(row) for row in A])
    if stock is None or not all(math.isfinite(q) and q > 0 for q in stock):
        raise genMarkov.InputError(
            f"{params.path}: the one-agent stock price is not finite; lines 9 to 23 "
            "make the price-dividend ratio diverge")
    if not all(math.isfinite(q) for q in bond):
        raise genMarkov.InputError(f"{params.path}: the one-agent bond price is not finite")
    return stock, bond


def write_vector(path, values):
    """One real per line at full precision."""
    with open(path, "w") as f:
        f.write("".join(repr(v) + "\n" for v in values))
    logging.info("wrote %s", path)


def solve(params, directory):
    pref = Preferences(params)
    chain = genMarkov.read_chain(params)
    states = range(chain.n_states())
    T = [[chain.transition(s, t) for t in states] for s in states]
    g = [chain.g(s) for s in states]
    c = [1.0 + sum(chain.shock_row(s)) / len(chain.shock_row(s)) for s in states]
    V = solve_value(params, T, g, c, pref)
    stock, bond = solve_prices(params, T, g, c, V, pref)
    write_vector(os.path.join(directory, "lucasOneAgent_qS.in"), stock)
    write_vector(os.path.join(directory, "lucasOneAgent_qB.in"), bond)
    write_vector(os.path.join(directory, "lucasOneAgent_V.in"), V)


def main(argv):
    return genMarkov.run(argv, lambda params: solve(params, "output"))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
