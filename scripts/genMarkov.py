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

Numbers are read as korvat reads them: a list ends at the end of its line
(of its row, on line 22) or at the first word that does not start like a
number, and what follows is a comment; a word that starts like a number but is
not one whole finite decimal (8x, 0,81, 1e999) is refused. Lines end with LF
or CR LF; a carriage return alone is refused. A fault is one line
on standard error and exit status 1; Ctrl-C ends the script by its signal, as
SIGTERM, SIGHUP and SIGQUIT do.
"""

import logging
import math
import os
import re
import signal
import sys

CBAR_LINE = 14
AGENTS_LINE = 15
GROWTH_LINE = 20
AGGREGATE_TRANSITION_LINE = 21
SHOCKS_LINE = 22
IDIO_TRANSITION_LINE = 23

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


def count_text(n, noun="number"):
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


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
    """The lines of a korvat parameter file, read by their number (from 1)."""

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


def square_rows(params, line, size):
    """A size x size transition matrix whose rows are distributions."""
    values = params.exactly(line, params.value_text(line), size * size,
                            f"{size} x {size} probabilities")
    rows = [values[i * size:(i + 1) * size] for i in range(size)]
    for i, row in enumerate(rows):
        if any(p < 0 for p in row):
            raise params.error(line, f"row {i + 1} holds a negative probability")
        if not abs(sum(row) - 1.0) <= ROW_SUM_TOLERANCE:
            raise params.error(line, f"row {i + 1} sums to {sum(row)!r}, not 1")
    return rows


def read_growth(params):
    growth, end = params.numbers(GROWTH_LINE, params.value_text(GROWTH_LINE))
    if not growth:
        raise params.error(GROWTH_LINE, "no growth factor" + not_a_number(end))
    for g in growth:
        if g <= 0:
            raise params.error(GROWTH_LINE, f"growth factor {g!r} is not positive")
    refuse_short_growth_line(params, len(growth), end)
    return growth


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


def read_shocks(params):
    n_agents = params.integer(AGENTS_LINE)
    if n_agents < 1:
        raise params.error(AGENTS_LINE, f"nAgents is {n_agents}, it must be at least 1")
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
        body(ParameterFile(argv[1], f"Unable to open parameter file: {argv[1]}"))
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
