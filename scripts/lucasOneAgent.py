#!/usr/bin/env python3
"""Solves the representative-agent version of the economy of a korvat parameter file.

Usage: lucasOneAgent.py PARAMETER_FILE LOG_LEVEL

The one agent consumes c(s) = 1 + the mean over agents of the idiosyncratic
shocks of state s, in the chain of lines 20 to 23 that genMarkov.py writes
out, with risk aversion gamma, rho = 1/psi for psi >= 0 and rho = gamma for
psi < 0 (line 12), beta = betaAnnual^(1/periodsPerYear) per period (lines 13
and 9) and the consumption shift cbar (line 14). gamma is line 11 when line 10
is 0; otherwise it is the mean of the agents' risk aversions in
input/gamma.in, which must then hold one number per agent (line 15). Marginal
utility, its floor included, the value recursion and the Euler equations are
korvat's own, every transition above probability 0 entering them, so with
alike agents and no idiosyncratic risk these are korvat's equilibrium prices
at zero wealth. The powers of the value are taken exactly: korvat's floor
below which they turn linear lies under every one-agent value. An economy
whose value or its powers (V g)^(1 - gamma) leave the doubles is refused,
naming what drives them there: the risk aversion where it comes from, or
psi (line 12) when its closeness to 1 does; korvat takes the same powers.

Every file is read as korvat reads it: a list of numbers (input/gamma.in
across its lines) ends at the first word that does not start like a number,
and what follows is a comment; a word that starts like a number but is not one
whole finite decimal (8x, 0,81, 1e999) is refused. Lines end with LF or CR LF;
a carriage return alone is refused. A fault is one line on
standard error and exit status 1; Ctrl-C ends the script by its signal, as
SIGTERM, SIGHUP and SIGQUIT do.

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
VALUE_TOLERANCE = 1e-12    # relative change that ends the value iteration
MAX_VALUE_ITERATIONS = 100000


ROW_SUM_TOLERANCE = 1e-10
INT_RANGE = (-2147483648, 2147483647)

# A number as korvat takes it: a whole word, ended by white space or the end
# of the line, that is a finite decimal real with ASCII digits. A word that
# starts like one (a digit, a sign before a digit or a point, a point before a
# digit) but is not one whole is refused; any other word ends a list of
# numbers, and what follows it is a comment.
NUMBER_START = re.compile(rb"[0-9]|[+-][0-9.]|\.[0-9]")
DECIMAL = re.compile(rb"[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
INTEGER = re.compile(rb"[+-]?[0-9]+")
NOT_A_NUMBER = (" is not a number (a number is a finite decimal real that ends at white space "
                "or at the end of the line)")
# A quoted word keeps this many bytes; a megabyte of one makes a message
# nobody reads.
SHOWN_WORD_BYTES = 40
# Every file takes LF or CR LF as a line end, as korvat does.
LONE_CARRIAGE_RETURN = ("a carriage return alone ends a line; the lines must end with LF "
                        "or CR LF")


class InputError(Exception):
    """Bad input; the message says where and what is wrong."""


def shown_word(word):
    """The word as a message shows it: every byte outside printable ASCII
    written as \\xHH, and a word longer than SHOWN_WORD_BYTES cut there, marked
    with "..." and its length."""
    shown = "".join(chr(b) if 0x20 <= b < 0x7f else f"\\x{b:02x}" for b in word[:SHOWN_WORD_BYTES])
    return shown if len(word) <= SHOWN_WORD_BYTES else f"{shown}... ({len(word)} bytes)"


def not_a_number(word):
    """What a message adds about the word that ended a list too early; nothing
    when the list ran to the end of the line."""
    return "" if word is None else f": {shown_word(word)} is not a number"


def int_value(word):
    """The value of the integer word where korvat's int holds it, else None;
    leading zeros do not count."""
    digits = word.lstrip(b"+-").lstrip(b"0") or b"0"
    if len(digits) > 10:
        return None
    value = -int(digits) if word.startswith(b"-") else int(digits)
    return value if INT_RANGE[0] <= value <= INT_RANGE[1] else None


class ParameterFile:
    """The lines of a file korvat reads, by their number (from 1); in the
    parameter file a line's value is the text after its last "|", as korvat
    reads it."""

    def __init__(self, path, cannot_open):
        """A file that cannot be opened is refused with cannot_open and the
        system's reason, in korvat's words."""
        self.path = path
        try:
            with open(path, "rb") as f:
                lines = f.readlines()
        except OSError as e:
            raise InputError(f"{cannot_open}: {e.strerror}") from e
        self.lines = [line.rstrip(b"\n") for line in lines]
        # A carriage return outside a CR LF line end, the last line's included.
        self.lone_carriage_return = next(
            (n for n, line in enumerate(lines, 1) if b"\r" in line.replace(b"\r\n", b"")), None)

    def error(self, line, what):
        return InputError(f"{self.path}, line {line}: {what}")

    def line_text(self, line):
        """Line `line` (from 1); a carriage return that ends a line alone on it
        or before it is refused, since it moves the lines after it."""
        if self.lone_carriage_return is not None and self.lone_carriage_return <= line:
            raise self.error(self.lone_carriage_return, LONE_CARRIAGE_RETURN)
        if line > len(self.lines):
            raise self.error(line, "missing line")
        return self.lines[line - 1]

    def value_text(self, line):
        text = self.line_text(line)
        if b"|" not in text:
            raise self.error(line, 'no "|" before the value')
        return text.rsplit(b"|", 1)[1]

    def number(self, line, word):
        """The word as a number; it starts like one, so it must be one whole."""
        if not DECIMAL.fullmatch(word) or not math.isfinite(float(word)):
            raise self.error(line, shown_word(word) + NOT_A_NUMBER)
        return float(word)

    def numbers(self, line, text):
        """The numbers text starts with, and the word that ends them (None at
        the end of the text)."""
        values = []
        for word in text.split():
            if not NUMBER_START.match(word):
                return values, word
            values.append(self.number(line, word))
        return values, None

    def exactly(self, line, text, expected, what):
        """The numbers text starts with, which must be expected many."""
        values, end = self.numbers(line, text)
        if len(values) != expected:
            raise self.error(line, f"expected {count_text(expected)} ({what}), found {len(values)}"
                                   + not_a_number(end if len(values) < expected else None))
        return values

    def first_word(self, line):
        """The first word of the value, which must start like a number."""
        words = self.value_text(line).split()
        if not words or not NUMBER_START.match(words[0]):
            raise self.error(line, 'no number after the last "|"'
                                   + not_a_number(words[0] if words else None))
        return words[0]

    def integer(self, line):
        word = self.first_word(line)
        if not INTEGER.fullmatch(word):
            raise self.error(line, f"{shown_word(word)} is not an integer (a number ends at white "
                                   "space or at the end of the line)")
        value = int_value(word)
        if value is None:
            raise self.error(line, f"{shown_word(word)} does not fit an integer "
                                   f"({INT_RANGE[0]} to {INT_RANGE[1]})")
        return value

    def real(self, line):
        return self.number(line, self.first_word(line))

    def positive(self, line, name):
        value = self.real(line)
        if not value > 0:
            raise self.error(line, f"{name} is {value!r}, it must be above 0")
        return value


def probability_rows(params, line, size):
    """A size x size transition matrix whose rows are distributions."""
    values = params.exactly(line, params.value_text(line), size * size,
                            f"{size} x {size} probabilities")
    rows = [values[i * size:(i + 1) * size] for i in range(size)]
    for i, row in enumerate(rows):
        if any(p < 0 for p in row) or not abs(sum(row) - 1.0) <= ROW_SUM_TOLERANCE:
            raise params.error(line, f"row {i + 1} is not a distribution")
    return rows


def refuse_short_growth_line(params, factors, end):
    """A transition matrix on line 21 larger than the growth factors of line
    20 give shows line 20 short of factors: the word that ended its list, if
    any, stands where a number is needed."""
    transitions = len(params.numbers(AGGREGATE_TRANSITION_LINE,
                                     params.value_text(AGGREGATE_TRANSITION_LINE))[0])
    side = math.isqrt(transitions)
    if side * side != transitions or side <= factors:
        return
    if end is not None:
        raise params.error(GROWTH_LINE, shown_word(end) + NOT_A_NUMBER)
    raise params.error(GROWTH_LINE, f"{count_text(factors, 'growth factor')}, but the transition "
                                    f"matrix of line {AGGREGATE_TRANSITION_LINE} is {side} x {side}")


def agent_count(params):
    n_agents = params.integer(AGENTS_LINE)
    if n_agents < 1:
        raise params.error(AGENTS_LINE, f"nAgents is {n_agents}, it must be at least 1")
    return n_agents


def endowment_shocks(params):
    """The rows of line 22, one shock per agent each, every endowment above cbar."""
    n_agents = agent_count(params)
    cbar = params.real(CBAR_LINE)
    rows = [params.exactly(SHOCKS_LINE, text, n_agents, f"row {i + 1}, one per agent")
            for i, text in enumerate(params.value_text(SHOCKS_LINE).split(b";"))]
    for row in rows:
        for shock in row:
            if not 1.0 + shock > cbar:
                raise params.error(
                    SHOCKS_LINE, f"endowment 1 + {shock!r} is not above cbar {cbar!r}")
    return rows


def read_chain(params):
    """(T, g, c): the transitions, growth and one-agent consumption of every
    state s = k*M + m, aggregate state k, idiosyncratic state m."""
    growth, end = params.numbers(GROWTH_LINE, params.value_text(GROWTH_LINE))
    if not growth or any(g <= 0 for g in growth):
        raise params.error(GROWTH_LINE, "growth factors must be positive, at least one"
                                        + not_a_number(end if not growth else None))
    refuse_short_growth_line(params, len(growth), end)
    aggregate = probability_rows(params, AGGREGATE_TRANSITION_LINE, len(growth))
    shocks = endowment_shocks(params)
    idio = probability_rows(params, IDIO_TRANSITION_LINE, len(shocks))
    m = len(shocks)
    states = range(len(growth) * m)
    T = [[aggregate[s // m][t // m] * idio[s % m][t % m] for t in states] for s in states]
    g = [growth[s // m] for s in states]
    c = [1.0 + sum(shocks[s % m]) / len(shocks[s % m]) for s in states]
    return T, g, c


def count_text(n, noun="number"):
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def risk_aversions(n_agents):
    """The numbers of the gamma file, read as korvat reads it: across line ends
    up to the first word that does not start like a number, one per agent."""
    gamma_file = ParameterFile(GAMMA_FILE, f"{GAMMA_FILE}: cannot be opened")
    values, end = [], None
    for line in range(1, len(gamma_file.lines) + 1):
        found, end = gamma_file.numbers(line, gamma_file.line_text(line))
        values += found
        if end is not None:
            break
    if len(values) != n_agents:
        shown = end if len(values) < n_agents else None
        where = GAMMA_FILE if shown is None else f"{GAMMA_FILE}, line {line}"
        raise InputError(f"{where}: holds {count_text(len(values))}, needs {n_agents} "
                         "(one per agent)" + not_a_number(shown))
    return values


def gamma_from_file(params):
    """The mean of the agents' risk aversions in the gamma file."""
    n_agents = agent_count(params)
    values = risk_aversions(n_agents)
    for agent, value in enumerate(values):
        if not value > 0:
            raise InputError(f"{GAMMA_FILE}: the risk aversion of agent {agent} is {value!r}, "
                             "it must be above 0")
    gamma = sum(values) / n_agents
    if gamma == 1:
        raise InputError(f"{GAMMA_FILE}: the agents' mean risk aversion is 1; it must differ from 1")
    source = f"{GAMMA_FILE}: the agents' mean risk aversion {gamma!r}"
    if gamma == math.inf:
        raise too_large(source)
    return (gamma, source, f"lines 9 to 23 and the risk aversions of {GAMMA_FILE} (mean {gamma!r})",
            values)


def risk_aversion(params):
    """(gamma, where it comes from, the input of the economy, every agent's
    risk aversion): line 11, or with line 10 set the mean of the gamma file."""
    if params.integer(GAMMA_FROM_FILE_LINE) != 0:
        return gamma_from_file(params)
    gamma = params.positive(GAMMA_LINE, "gamma")
    if gamma == 1:
        raise params.error(GAMMA_LINE, "gamma is 1; it must differ from 1")
    return gamma, f"{params.path}, line {GAMMA_LINE}: gamma {gamma!r}", "lines 9 to 23", [gamma]


class Preferences:
    """gamma, rho, beta and cbar of the one agent, derived as korvat derives them."""

    def __init__(self, params):
        periods = params.integer(PERIODS_PER_YEAR_LINE)
        if periods < 1:
            raise params.error(PERIODS_PER_YEAR_LINE,
                               f"periodsPerYear is {periods}, it must be at least 1")
        self.gamma, self.gamma_source, self.economy, self.agent_gammas = risk_aversion(params)
        self.psi = params.real(PSI_LINE)
        if self.psi == 0:
            raise params.error(PSI_LINE, "psi is 0, which makes rho = 1/psi infinite")
        self.rho = 1.0 / self.psi if self.psi > 0 else self.gamma
        if self.rho == 1:
            raise params.error(PSI_LINE, "rho is 1; it must differ from 1")
        self.beta = power(params.positive(BETA_LINE, "betaAnnual"), 1.0 / periods)
        self.cbar = params.real(CBAR_LINE)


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


def exp(x):
    """C's exp(x), with infinity where math.exp refuses to overflow."""
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def expectation(s, V, T, g, gamma):
    # E = sum_j T(s,j) (V(j) g(j))^(1-gamma)
    return sum(T[s][j] * power(V[j] * g[j], 1.0 - gamma) for j in range(len(V)))


def log_certainty_equivalent(s, log_vg, T, gamma):
    """log CE(s) from log(V(j) g(j)), within the doubles wherever CE is."""
    a = 1.0 - gamma
    terms = [(T[s][j], y) for j, y in enumerate(log_vg) if T[s][j] > 0]
    # The term of largest (1-gamma) log(V g) keeps the sum between its probability and 1.
    top = (min if a < 0 else max)(y for _, y in terms)
    # log CE = top + log(sum_j T(s,j) exp((1-gamma) (log(V(j) g(j)) - top))) / (1-gamma)
    return top + math.log(sum(t * exp(a * (y - top)) for t, y in terms)) / a


def expectation_power(s, V, T, g, pref):
    """E^((1-rho)/(1-gamma)), through logarithms where E itself leaves the
    doubles, so that the iteration still tells a finite value from a diverging one."""
    E = expectation(s, V, T, g, pref.gamma)
    if 0 < E < math.inf:
        return power(E, (1.0 - pref.rho) / (1.0 - pref.gamma))
    log_ce = log_certainty_equivalent(s, [math.log(v * gj) for v, gj in zip(V, g)], T, pref.gamma)
    # E^((1-rho)/(1-gamma)) = CE^(1-rho)
    return exp((1.0 - pref.rho) * log_ce)


def value_update(s, V, T, g, c, pref):
    rho = pref.rho
    # V(s) = ((c(s) - cbar)^(1-rho) + beta E^((1-rho)/(1-gamma)))^(1/(1-rho))
    inner = power(c[s] - pref.cbar, 1.0 - rho) + pref.beta * expectation_power(s, V, T, g, pref)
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
            check_powers(params, V, T, g, c, pref)
            return V
    if utility_converges(T, g, c, pref):
        raise too_close_to_1(params, pref)
    raise InputError(f"{params.path}: the one-agent value does not converge; {pref.economy} "
                     "give no finite lifetime utility")


def utility_converges(T, g, c, pref):
    """Whether U = V^(1-rho) converges: its recursion stays within the doubles
    where V itself, about (1 - beta)^(psi/(1 - psi)) (c - cbar), does not."""
    b = 1.0 - pref.rho
    U = [power(cs - pref.cbar, b) for cs in c]
    for _ in range(MAX_VALUE_ITERATIONS):
        log_vg = [math.log(u) / b + math.log(gj) for u, gj in zip(U, g)]
        # U(s) = (c(s) - cbar)^(1-rho) + beta CE(s)^(1-rho)
        new = [power(c[s] - pref.cbar, b)
               + pref.beta * exp(b * log_certainty_equivalent(s, log_vg, T, pref.gamma))
               for s in range(len(U))]
        if not all(0 < u < math.inf for u in new):
            return False
        if all(abs(n - u) <= VALUE_TOLERANCE * n for n, u in zip(new, U)):
            return True
        U = new
    return False


def too_large(gamma_source):
    return InputError(f"{gamma_source} is too large for the one-agent value: "
                      "(V g)^(1 - gamma) leaves the range of doubles")


def too_close_to_1(params, pref):
    return params.error(PSI_LINE, f"psi {pref.psi!r} is too close to 1 for the one-agent value: "
                                  "V or its powers leave the range of doubles")


def powers_within_doubles(V, T, g, gamma, rho):
    """Whether the powers of the value that korvat and the prices below take
    directly, (V g)^(1-gamma), V^(rho-gamma) and E^((gamma-rho)/(1-gamma)),
    all lie within the doubles, above 0, in every state."""
    def within(x):
        return 0 < x < math.inf
    for s in range(len(V)):
        E = expectation(s, V, T, g, gamma)
        if not (within(E) and within(power(E, (gamma - rho) / (1.0 - gamma)))
                and all(within(power(v, rho - gamma)) for v, t in zip(V, T[s]) if t > 0)):
            return False
    return True


def check_powers(params, V, T, g, c, pref):
    """The value is finite, but its powers must stay within the doubles, for
    the one agent and for each of korvat's agents, whose values are of its
    size. The logarithm of a power is the product of its exponent and log V:
    psi is named when the value's distance from c - cbar, which psi's
    closeness to 1 sets, outweighs the risk aversion's."""
    def rho(gamma):
        return gamma if pref.psi < 0 else pref.rho
    failing = [gamma for gamma in [pref.gamma] + pref.agent_gammas
               if not powers_within_doubles(V, T, g, gamma, rho(gamma))]
    if not failing:
        return
    spread = max(abs(math.log(v / (cs - pref.cbar))) for v, cs in zip(V, c))
    if pref.psi > 0 and spread > min(abs(1.0 - gamma) for gamma in failing):
        raise too_close_to_1(params, pref)
    raise too_large(pref.gamma_source)


def kernel(s, T, g, c, next_value, pref):
    """(beta CE(s)^((gamma-rho)/(1-gamma)) / u'(c(s)), the weights K(j)) of state s."""
    gamma, rho = pref.gamma, pref.rho
    ce = 0.0
    weights = [0.0] * len(c)
    for j in range(len(c)):
        if T[s][j] > 0:
            G = power(g[j], 1.0 - gamma)
            # CE = sum_j T(s,j) g(j)^(1-gamma) V(j)^(1-gamma)
            ce += T[s][j] * G * power(next_value[j], 1.0 - gamma)
            # K(j) = T(s,j) g(j)^(1-gamma) V(j)^(rho-gamma) u'(c(j))
            weights[j] = T[s][j] * G * power(next_value[j], rho - gamma) * u_prime(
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
        raise InputError(f"{params.path}: the one-agent stock price is not finite; {pref.economy} "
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
        solve(ParameterFile(argv[1], f"Unable to open parameter file: {argv[1]}"), "output")
    except InputError as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{name}: {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
