#!/usr/bin/env python3
"""Solves the representative-agent version of the economy of a korvat parameter file.

Usage: lucasOneAgent.py PARAMETER_FILE LOG_LEVEL

The one agent consumes c(s) = 1 + the mean over agents of the idiosyncratic
shocks of state s, in the chain of lines 20 to 23 that genMarkov.py writes
out, with risk aversion gamma, rho = 1/psi for psi >= 0 and rho = gamma for
psi < 0 (line 12), beta = betaAnnual^(1/periodsPerYear) per period (lines 13
and 9) and the consumption shift cbar (line 14). gamma is line 11 when line 10
is 0; otherwise it is the mean of the agents' risk aversions in
input/gamma.in, which must then hold one number per agent (line 15), read as
korvat reads it. A gamma file that korvat will refuse gets no guesses here:
the script writes nothing and leaves the refusal to korvat, which checks the
file before it runs the scripts and stops with its own line. Marginal utility, the value recursion
and the Euler equations are korvat's own, floors included, so with alike
agents and no idiosyncratic risk these are korvat's equilibrium prices at
zero wealth.

The script stands alone: it reads the parameter file itself and imports
nothing from its directory, so a replaced genMarkov.py cannot break it.

Written into output/, one real per shock state: lucasOneAgent_qS.in (stock
price), lucasOneAgent_qB.in (bond price) and lucasOneAgent_V.in (value).
"""

import logging
import math
import os
import re
import signal
import sys

PERIODS_PER_YEAR_LINE = 9
GAMMA_FROM_FILE_LINE = 10
GAMMA_LINE = 11
PSI_LINE = 12
BETA_LINE = 13
CBAR_LINE = 14
AGENTS_LINE = 15
GROWTH_LINE = 20
AGGREGATE_TRANSITION_LINE = 21
SHOCKS_LINE = 22
IDIO_TRANSITION_LINE = 23
GAMMA_FILE = os.path.join("input", "gamma.in")

MIN_C = 1e-4               # floor of c - cbar in the marginal utility
FLOOR_TOLERANCE = 1e-10    # the floor test's allowance
POWER_FLOOR = 1e-4         # powers of next values are continued linearly below it
MIN_PROBABILITY = 1e-8     # transitions at or below it stay out of the Euler equations
VALUE_TOLERANCE = 1e-12    # relative change that ends the value iteration
MAX_VALUE_ITERATIONS = 100000


ROW_SUM_TOLERANCE = 1e-10

# The prefixes that korvat's strtol and strtod take from a value.
INTEGER_PREFIX = re.compile(r"\s*([+-]?\d+)", re.ASCII)
REAL_PREFIX = re.compile(
    r"\s*([+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf(?:inity)?|nan))",
    re.IGNORECASE | re.ASCII)
# A number as korvat takes it: a whole word that is a decimal real (ASCII
# digits only; korvat refuses hexadecimals, inf and nan as well).
FINITE_REAL = re.compile(r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?", re.ASCII)


class InputError(Exception):
    """Bad input; the message says where and what is wrong."""


class LeftToKorvat(Exception):
    """An input that korvat reads right after this script and refuses with its
    own line; the script then writes nothing and ends without an error."""


class ParameterFile:
    """The lines of a korvat parameter file, read by their number (from 1); a
    line's value is the text after its last "|", as korvat reads it."""

    def __init__(self, path):
        self.path = path
        with open(path, encoding="utf-8", errors="replace") as f:
            self.lines = [line.rstrip("\n") for line in f]

    def error(self, line, what):
        return InputError(f"{self.path}, line {line}: {what}")

    def value_text(self, line):
        if line > len(self.lines):
            raise self.error(line, "missing line")
        text = self.lines[line - 1]
        if "|" not in text:
            raise self.error(line, 'no "|" before the value')
        return text.rsplit("|", 1)[1]

    def leading(self, line, prefix, convert, kind):
        """The number the value starts with; it must end at white space or at
        the end of the line, as korvat requires."""
        text = self.value_text(line)
        match = prefix.match(text)
        if match is None:
            raise self.error(line, 'no number after the last "|"')
        if match.end() < len(text) and not text[match.end()].isspace():
            raise self.error(line, f"{text.split()[0]} is not {kind} (a number ends at white "
                                   "space or at the end of the line)")
        return convert(match.group(1))

    def integer(self, line):
        return self.leading(line, INTEGER_PREFIX, int, "an integer")

    def real(self, line):
        return self.leading(line, REAL_PREFIX, float, "a number")

    def finite(self, line, name):
        value = self.real(line)
        if not math.isfinite(value):
            raise self.error(line, f"{name} is {value!r}, it must be a finite number")
        return value

    def positive(self, line, name):
        value = self.finite(line, name)
        if not value > 0:
            raise self.error(line, f"{name} is {value!r}, it must be above 0")
        return value

    def reals(self, line, text=None):
        """Every number of a list value; each must be a finite real."""
        values = []
        for word in (self.value_text(line) if text is None else text).split():
            if not FINITE_REAL.fullmatch(word):
                raise self.error(line, f'"{word}" is not a finite number')
            values.append(float(word))
        return values


def probability_rows(params, line, size):
    """A size x size transition matrix whose rows are distributions."""
    values = params.reals(line)
    if len(values) != size * size:
        raise params.error(line, f"expected {size * size} numbers ({size} x {size} "
                                 f"probabilities), found {len(values)}")
    rows = [values[i * size:(i + 1) * size] for i in range(size)]
    for i, row in enumerate(rows):
        if any(p < 0 for p in row) or not abs(sum(row) - 1.0) <= ROW_SUM_TOLERANCE:
            raise params.error(line, f"row {i + 1} is not a distribution")
    return rows


def endowment_shocks(params):
    """The rows of line 22, one shock per agent each, every endowment above cbar."""
    n_agents = params.integer(AGENTS_LINE)
    cbar = params.real(CBAR_LINE)
    rows = [params.reals(SHOCKS_LINE, row) for row in params.value_text(SHOCKS_LINE).split(";")]
    for i, row in enumerate(rows):
        if len(row) != n_agents:
            raise params.error(SHOCKS_LINE, f"expected {n_agents} numbers (row {i + 1}, one per "
                                            f"agent), found {len(row)}")
        for shock in row:
            if not 1.0 + shock > cbar:
                raise params.error(
                    SHOCKS_LINE, f"endowment 1 + {shock!r} is not above cbar {cbar!r}")
    return rows


def read_chain(params):
    """(T, g, c): the transitions, growth and one-agent consumption of every
    state s = k*M + m, aggregate state k, idiosyncratic state m."""
    growth = params.reals(GROWTH_LINE)
    if not growth or any(g <= 0 for g in growth):
        raise params.error(GROWTH_LINE, "growth factors must be positive, at least one")
    aggregate = probability_rows(params, AGGREGATE_TRANSITION_LINE, len(growth))
    shocks = endowment_shocks(params)
    idio = probability_rows(params, IDIO_TRANSITION_LINE, len(shocks))
    m = len(shocks)
    states = range(len(growth) * m)
    T = [[aggregate[s // m][t // m] * idio[s % m][t % m] for t in states] for s in states]
    g = [growth[s // m] for s in states]
    c = [1.0 + sum(shocks[s % m]) / len(shocks[s % m]) for s in states]
    return T, g, c


def numbers_as_korvat_reads(text):
    """The numbers at the start of text, up to the first word that is not one;
    a word that starts as a number but is not one whole (8x, 0,81, a
    hexadecimal, inf, nan, 1e999) korvat refuses."""
    values = []
    for word in text.split():
        if not FINITE_REAL.fullmatch(word):
            if REAL_PREFIX.match(word):
                raise LeftToKorvat(f"{GAMMA_FILE}: {word} is not a number")
            break
        value = float(word)
        if not math.isfinite(value):
            raise LeftToKorvat(f"{GAMMA_FILE}: {word} is not a number")
        values.append(value)
    return values


def gamma_from_file(params):
    """The mean of the agents' risk aversions in the gamma file."""
    n_agents = params.integer(AGENTS_LINE)
    try:
        with open(GAMMA_FILE, encoding="utf-8", errors="replace") as f:
            values = numbers_as_korvat_reads(f.read())
    except OSError as e:
        raise LeftToKorvat(f"{GAMMA_FILE}: {e.strerror}") from e
    if len(values) != n_agents:
        raise LeftToKorvat(f"{GAMMA_FILE} holds {len(values)} risk aversions for {n_agents} agents")
    for agent, value in enumerate(values):
        if not value > 0:
            raise InputError(f"{GAMMA_FILE}: the risk aversion of agent {agent} is {value!r}, "
                             "it must be above 0")
    gamma = sum(values) / n_agents
    if gamma == 1:
        raise InputError(f"{GAMMA_FILE}: the agents' mean risk aversion is 1; it must differ from 1")
    return gamma


def risk_aversion(params):
    """Line 11, or with line 10 set the mean of the gamma file."""
    try:
        from_file = params.integer(GAMMA_FROM_FILE_LINE) != 0
    except InputError as e:
        raise LeftToKorvat(str(e)) from e
    if from_file:
        return gamma_from_file(params)
    gamma = params.positive(GAMMA_LINE, "gamma")
    if gamma == 1:
        raise params.error(GAMMA_LINE, "gamma is 1; it must differ from 1")
    return gamma


class Preferences:
    """gamma, rho, beta and cbar of the one agent, derived as korvat derives them."""

    def __init__(self, params):
        periods = params.integer(PERIODS_PER_YEAR_LINE)
        if periods < 1:
            raise params.error(PERIODS_PER_YEAR_LINE,
                               f"periodsPerYear is {periods}, it must be at least 1")
        self.gamma = risk_aversion(params)
        self.psi = params.finite(PSI_LINE, "psi")
        if self.psi == 0:
            raise params.error(PSI_LINE, "psi is 0, which makes rho = 1/psi infinite")
        self.rho = 1.0 / self.psi if self.psi > 0 or math.isnan(self.psi) else self.gamma
        if self.rho == 1:
            raise params.error(PSI_LINE, "rho is 1; it must differ from 1")
        self.beta = power(params.positive(BETA_LINE, "betaAnnual"), 1.0 / periods)
        self.cbar = params.finite(CBAR_LINE, "cbar")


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
    raise InputError(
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
        raise InputError(
            f"{params.path}: the one-agent stock price is not finite; lines 9 to 23 "
            "make the price-dividend ratio diverge")
    if not all(math.isfinite(q) for q in bond):
        raise InputError(f"{params.path}: the one-agent bond price is not finite")
    return stock, bond


def write_vector(path, values):
    """One real per line at full precision; a failed write or close names the file."""
    try:
        with open(path, "w") as f:
            f.write("".join(repr(v) + "\n" for v in values))
    except OSError as e:
        raise OSError(e.errno, e.strerror, path) from e
    logging.info("wrote %s", path)


def solve(params, directory):
    pref = Preferences(params)
    T, g, c = read_chain(params)
    V = solve_value(params, T, g, c, pref)
    stock, bond = solve_prices(params, T, g, c, V, pref)
    write_vector(os.path.join(directory, "lucasOneAgent_qS.in"), stock)
    write_vector(os.path.join(directory, "lucasOneAgent_qB.in"), bond)
    write_vector(os.path.join(directory, "lucasOneAgent_V.in"), V)


def die_by_ctrl_c():
    """Ctrl-C ends the script by its signal, as SIGTERM, SIGHUP and SIGQUIT do,
    so that the caller sees an interruption rather than a traceback; a Ctrl-C
    the caller has the script ignore stays ignored."""
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


def main(argv):
    """A bad input is one line on standard error and exit status 1."""
    die_by_ctrl_c()
    name = os.path.basename(argv[0])
    if len(argv) != 3:
        print(f"usage: {name} PARAMETER_FILE LOG_LEVEL", file=sys.stderr)
        return 1
    level = logging.getLevelName(argv[2])
    if not isinstance(level, int):
        print(f"{name}: unknown log level {argv[2]!r}", file=sys.stderr)
        return 1
    logging.basicConfig(level=level, format=f"{name}: %(levelname)s %(message)s")
    try:
        solve(ParameterFile(argv[1]), "output")
    except LeftToKorvat as e:
        logging.warning("%s; korvat refuses it, no guesses written", e)
    except InputError as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{name}: {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
