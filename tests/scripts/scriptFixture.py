"""Runs the generator scripts in a scratch working directory."""

import os
import shutil
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "KORVAT_SOURCE_DIR",
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
SCRIPTS_DIR = os.path.join(SOURCE_DIR, "scripts")

# Lines 1 to 19 as korvat reads them; the scripts use 9 to 15.
PROGRAM_LINES = {
    1: "test economy |", 2: "level | 2", 3: "maxIter | 10", 4: "tol | 1e-6",
    5: "initialPolicyMode | 1", 6: "nPeriods | 100", 7: "policyType | C",
    8: "cleanUp | 0", 9: "periodsPerYear | 4", 10: "gammaFromFile | 0",
    11: "gamma | 5", 12: "psi | 1.5", 13: "betaAnnual | 0.96", 14: "cbar | 0",
    15: "nAgents | 2", 16: "wealthLower | -1", 17: "wealthUpper | 1",
    18: "a_supply | 0", 19: "iBarWeight | 1",
}
CHAIN_LINES = {
    20: "growth | 0.99 1.02",
    21: "aggregate transition | 0.8 0.2 0.3 0.7",
    22: "idiosyncratic shocks | -0.05 0.05; 0.05 -0.05",
    23: "idiosyncratic transition | 0.9 0.1 0.1 0.9",
}

# The end of korvat's message for a word that starts like a number but is not one.
NOT_A_NUMBER = (" is not a number (a number is a finite decimal real that ends at white space "
                "or at the end of the line)")


def parameter_text(changes=None, last_line=23):
    """The parameter file with some lines replaced (by number), up to last_line."""
    lines = {**PROGRAM_LINES, **CHAIN_LINES}
    lines.update(changes or {})
    return "".join(lines[n] + "\n" for n in range(1, last_line + 1))


class ScriptTestCase(unittest.TestCase):
    """A fresh working directory with input/ and output/ per test."""

    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="korvat-scripts-")
        os.mkdir(os.path.join(self.workdir, "input"))
        os.mkdir(os.path.join(self.workdir, "output"))

    def tearDown(self):
        shutil.rmtree(self.workdir)

    def write_parameters(self, text):
        with open(os.path.join(self.workdir, "input", "parameters.in"), "w") as f:
            f.write(text)

    def run_script(self, script, text, *args):
        self.write_parameters(text)
        if not args:
            args = ("input/parameters.in", "CRITICAL")
        return subprocess.run([os.path.join(SCRIPTS_DIR, script), *args], cwd=self.workdir,
                              capture_output=True, text=True)

    def output_path(self, name):
        return os.path.join(self.workdir, "output", name)

    def read_matrix(self, name):
        with open(self.output_path(name)) as f:
            return [[float(x) for x in line.split()] for line in f]

    def read_vector(self, name):
        with open(self.output_path(name)) as f:
            return [float(x) for x in f.read().split()]

    def assert_input_error(self, result, where, what):
        """Exit status 1 and one line on standard error saying where and what."""
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertIn(where, result.stderr)
        self.assertIn(what, result.stderr)
