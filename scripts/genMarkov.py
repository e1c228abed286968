#!/usr/bin/env python3
"""Writes the Markov chain of the economy that a korvat parameter file describes.

Usage: genMarkov.py PARAMETER_FILE LOG_LEVEL

The first 19 lines of the parameter file belong to korvat. The chain is read
from the labelled lines after them; as in korvat, a line's value is the text
after its last "|":

  line 20  aggregate growth factors, K values from the worst state to the best
  line 21  aggregate transition matrix, K*K values row by row
  line 22  idiosyncratic endowment shocks, M rows of nAgents values separated
           by ";" (a single row of zeros means no idiosyncratic risk)
  line 23  idiosyncratic transition matrix, M*M values row by row

The S = K*M shock states are numbered s = k*M + m, the aggregate index being
the slower one, so state 0 is the worst aggregate state and S-1 the best.
Written into output/: shockMatrix.in (row s: growth, then every agent's shock),
transMatrix.in (the Kronecker product of the two chains), p_a.in (the stock
pays the detrended aggregate dividend, 1) and p_b.in (a riskless bond paying
one unit of consumption, detrended: 1 / g(s')).

The module also holds the reading of the parameter file and of the chain for
lucasOneAgent.py, so that both scripts see the same economy.
"""

import logging
import math
import os
import re
import signal
import sys

PERIODS_PER_YEAR_LINE = 9
GAMMA_LINE = 11
PSI_LINE = 12
BETA_LINE = 13
CBAR_LINE = 14
AGENTS_LINE = 15
GROWTH_LINE = 20
AGGREGATE_TRANSITION_LINE = 21
SHOCKS_LINE = 22
IDIO_TRANSITION_LINE = 23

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


class ParameterFile:
    """The lines of a korvat parameter file, read by their number (from 1)."""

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

    def _leading(self, line, prefix, convert, kind):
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
        return self._leading(line, INTEGER_PREFIX, int, "an integer")

    def real(self, line):
        return self._leading(line, REAL_PREFIX, float, "a number")

    def reals(self, line, text=None):
        """Every number of a list value; each must be a finite real."""
        if text is None:
            text = self.value_text(line)
        values = []
        for word in text.split():
            if not FINITE_REAL.fullmatch(word):
                raise self.error(line, f'"{word}" is not a finite number')
            values.append(float(word))
        return values

    def real_rows(self, line):
        return [self.reals(line, row) for row in self.value_text(line).split(";")]


class Chain:
    """The economy's shock process, by aggregate state k and idiosyncratic state m."""

    def __init__(self, growth, aggregate, shocks, idio):
        self.growth = growth
        self.aggregate = aggregate
        self.shocks = shocks
        self.idio = idio

    def n_states(self):
        return len(self.growth) * len(self.shocks)

    def split(self, s):
        """(k, m) of state s = k*M + m."""
        return divmod(s, len(self.shocks))

    def g(self, s):
        return self.growth[self.split(s)[0]]

    def shock_row(self, s):
        return self.shocks[self.split(s)[1]]

    def transition(self, s, t):
        (k, m), (l, n) = self.split(s), self.split(t)
        return self.aggregate[k][l] * self.idio[m][n]


def check_count(params, line, values, expected, what):
    if len(values) != expected:
        raise params.error(line, f"expected {expected} numbers ({what}), found {len(values)}")


def square_rows(params, line, size):
    """A size x size transition matrix whose rows are distributions."""
    values = params.reals(line)
    check_count(params, line, values, size * size, f"{size} x {size} probabilities")
    rows = [values[i * size:(i + 1) * size] for i in range(size)]
    for i, row in enumerate(rows):
        if any(p < 0 for p in row):
            raise params.error(line, f"row {i + 1} holds a negative probability")
        if not abs(sum(row) - 1.0) <= ROW_SUM_TOLERANCE:
            raise params.error(line, f"row {i + 1} sums to {sum(row)!r}, not 1")
    return rows


def read_growth(params):
    growth = params.reals(GROWTH_LINE)
    if not growth:
        raise params.error(GROWTH_LINE, "no growth factor")
    for g in growth:
        if g <= 0:
            raise params.error(GROWTH_LINE, f"growth factor {g!r} is not positive")
    return growth


def read_shocks(params):
    n_agents = params.integer(AGENTS_LINE)
    if n_agents < 1:
        raise params.error(AGENTS_LINE, f"nAgents is {n_agents}, it must be at least 1")
    cbar = params.real(CBAR_LINE)
    if not math.isfinite(cbar):
        raise params.error(CBAR_LINE, f"cbar is {cbar!r}, it must be a finite number")
    rows = params.real_rows(SHOCKS_LINE)
    for i, row in enumerate(rows):
        check_count(params, SHOCKS_LINE, row, n_agents, f"row {i + 1}, one per agent")
        for shock in row:
            if not 1.0 + shock > cbar:
                raise params.error(
                    SHOCKS_LINE, f"endowment 1 + {shock!r} is not above cbar {cbar!r}")
    return rows


def read_chain(params):
    growth = read_growth(params)
    aggregate = square_rows(params, AGGREGATE_TRANSITION_LINE, len(growth))
    shocks = read_shocks(params)
    idio = square_rows(params, IDIO_TRANSITION_LINE, len(shocks))
    return Chain(growth, aggregate, shocks, idio)


def write_text(path, text):
    """Writes text to path; a failed write or close names the file."""
    try:
        with open(path, "w") as f:
            f.write(text)
    except OSError as e:
        raise OSError(e.errno, e.strerror, path) from e


def write_matrix(path, rows):
    """One row per line, every real at full precision."""
    write_text(path, "".join(" ".join(repr(float(x)) for x in row) + "\n" for row in rows))
    logging.info("wrote %s (%d x %d)", path, len(rows), len(rows[0]))


def write_chain(chain, directory):
    states = range(chain.n_states())
    matrices = {
        "shockMatrix.in": [[chain.g(s)] + chain.shock_row(s) for s in states],
        "transMatrix.in": [[chain.transition(s, t) for t in states] for s in states],
        "p_a.in": [[1.0 for t in states] for s in states],
        "p_b.in": [[1.0 / chain.g(t) for t in states] for s in states],
    }
    for name, rows in matrices.items():
        write_matrix(os.path.join(directory, name), rows)


def die_by_ctrl_c():
    """Ctrl-C ends the script by its signal, as SIGTERM, SIGHUP and SIGQUIT do,
    so that the caller sees an interruption rather than a traceback; a Ctrl-C
    the caller has the script ignore stays ignored."""
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        signal.signal(signal.SIGINT, signal.SIG_DFL)


def run(argv, body):
    """Runs body(ParameterFile) as a script: a bad input is one line on standard
    error and exit status 1."""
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
        body(ParameterFile(argv[1]))
    except InputError as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{name}: {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


def main(argv):
    return run(argv, lambda params: write_chain(read_chain(params), "output"))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
