import os
import shutil
import subprocess
import unittest

from scriptFixture import NOT_A_NUMBER, SCRIPTS_DIR, SOURCE_DIR, ScriptTestCase, parameter_text

CHAIN_FILES = ["shockMatrix.in", "transMatrix.in", "p_a.in", "p_b.in"]


class ChainLayout(ScriptTestCase):

    def test_states_take_the_aggregate_index_as_the_slower_one(self):
        result = self.run_script("genMarkov.py", parameter_text())
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read_matrix("shockMatrix.in"), [
            [0.99, -0.05, 0.05],
            [0.99, 0.05, -0.05],
            [1.02, -0.05, 0.05],
            [1.02, 0.05, -0.05],
        ])

    def test_transition_matrix_is_the_kronecker_product(self):
        self.run_script("genMarkov.py", parameter_text())
        aggregate = [[0.8, 0.2], [0.3, 0.7]]
        idio = [[0.9, 0.1], [0.1, 0.9]]
        expected = [[aggregate[s // 2][t // 2] * idio[s % 2][t % 2] for t in range(4)]
                    for s in range(4)]
        self.assertEqual(self.read_matrix("transMatrix.in"), expected)

    def test_payoffs_are_the_dividend_and_the_detrended_bond(self):
        self.run_script("genMarkov.py", parameter_text())
        growth = [0.99, 0.99, 1.02, 1.02]
        self.assertEqual(self.read_matrix("p_a.in"), [[1.0] * 4] * 4)
        self.assertEqual(self.read_matrix("p_b.in"), [[1.0 / g for g in growth]] * 4)

    def test_a_row_of_zeros_means_no_idiosyncratic_risk(self):
        result = self.run_script("genMarkov.py", parameter_text({
            20: "growth | 0.98 1.0 1.03",
            21: "aggregate | 0.5 0.25 0.25  0.2 0.6 0.2  0.1 0.1 0.8",
            22: "shocks | 0 0",
            23: "idio | 1",
        }))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.read_matrix("shockMatrix.in"),
                         [[0.98, 0, 0], [1.0, 0, 0], [1.03, 0, 0]])
        self.assertEqual(self.read_matrix("transMatrix.in"),
                         [[0.5, 0.25, 0.25], [0.2, 0.6, 0.2], [0.1, 0.1, 0.8]])

    def test_each_row_holds_one_shock_per_agent(self):
        self.run_script("genMarkov.py", parameter_text({
            15: "nAgents | 3",
            22: "shocks | 0.1 0 -0.1; -0.1 0.1 0",
        }))
        self.assertEqual([row[1:] for row in self.read_matrix("shockMatrix.in")[:2]],
                         [[0.1, 0, -0.1], [-0.1, 0.1, 0]])

    def test_values_are_written_at_full_precision(self):
        self.run_script("genMarkov.py", parameter_text({20: "growth | 0.99 1.0123456789012345"}))
        self.assertEqual(self.read_matrix("p_b.in")[0][2], 1.0 / 1.0123456789012345)

    def test_an_integer_is_read_whole_however_many_its_leading_zeros(self):
        for word in ["+2", "0" * 5000 + "2"]:
            with self.subTest(word=word[-8:]):
                result = self.run_script("genMarkov.py", parameter_text({15: f"nAgents | {word}"}))
                self.assertEqual((result.returncode, result.stderr), (0, ""))
                self.assertEqual(len(self.read_matrix("shockMatrix.in")[0]), 3)

    def test_a_row_sum_within_the_tolerance_passes(self):
        result = self.run_script("genMarkov.py", parameter_text(
            {21: "aggregate | 0.8 0.2000000000001 0.3 0.7"}))
        self.assertEqual(result.returncode, 0, result.stderr)


class BadInput(ScriptTestCase):

    def test_bad_chain_lines_name_the_line_and_the_fault(self):
        cases = [
            ({20: "growth 0.99 1.02"}, 23, "line 20", 'no "|"'),
            ({20: "growth | 0.99 1.02x"}, 23, "line 20", "1.02x" + NOT_A_NUMBER),
            ({20: "growth | 0.99 nan"}, 23, "line 20", "nan" + NOT_A_NUMBER),
            ({20: "growth | 0.982"}, 23, "line 20",
             "1 growth factor, but the transition matrix of line 21 is 2 x 2"),
            ({20: "growth | 0.99 1.02 1.05"}, 23, "line 21",
             "expected 9 numbers (3 x 3 probabilities), found 4"),
            ({20: "growth |"}, 23, "line 20", "no growth factor"),
            ({20: "growth | 0.99 0"}, 23, "line 20", "growth factor 0.0 is not positive"),
            ({20: "growth | -1 1.02"}, 23, "line 20", "is not positive"),
            ({21: "aggregate | 0.8 0.2 0.3"}, 23, "line 21",
             "expected 4 numbers (2 x 2 probabilities), found 3"),
            ({21: "aggregate | 0.8 0.2 0.3 0.6"}, 23, "line 21", "row 2 sums to"),
            ({21: "aggregate | 0.8 0.2000000001 0.3 0.7"}, 23, "line 21", "row 1 sums to"),
            ({21: "aggregate | 1.2 -0.2 0.3 0.7"}, 23, "line 21", "row 1 holds a negative"),
            ({22: "shocks | 0.1 0 -0.1; 0 0"}, 23, "line 22",
             "expected 2 numbers (row 1, one per agent), found 3"),
            ({22: "shocks | -0.05 0.05; 0.05"}, 23, "line 22",
             "expected 2 numbers (row 2, one per agent), found 1"),
            ({22: "shocks | -1 1; 1 -1"}, 23, "line 22", "endowment 1 + -1.0 is not above cbar"),
            ({14: "cbar | 0.96"}, 23, "line 22", "is not above cbar 0.96"),
            ({23: "idio | 0.9 0.1 0.1"}, 23, "line 23",
             "expected 4 numbers (2 x 2 probabilities), found 3"),
            ({23: "idio | 0.9 0.1 0.2 0.9"}, 23, "line 23", "row 2 sums to"),
            ({}, 22, "line 23", "missing line"),
            ({15: "nAgents | 0"}, 23, "line 15", "nAgents is 0"),
            ({15: "nAgents |"}, 23, "line 15", 'no number after the last "|"'),
            ({15: "nAgents | 2.9"}, 23, "line 15", "2.9 is not an integer (a number ends at "
                                                   "white space or at the end of the line)"),
            ({14: "cbar | 0.5.1"}, 23, "line 14", "0.5.1 is not a number"),
            ({14: "cbar | nan"}, 23, "line 14", 'no number after the last "|": nan is not a number'),
        ]
        for changes, last_line, where, what in cases:
            with self.subTest(changes=changes, last_line=last_line):
                result = self.run_script("genMarkov.py", parameter_text(changes, last_line))
                self.assert_input_error(result, "input/parameters.in, " + where, what)
                self.assertFalse(os.path.exists(self.output_path("shockMatrix.in")))

    def test_bad_invocations_fail(self):
        cases = [
            (("input/missing.in", "CRITICAL"),
             "Unable to open parameter file: input/missing.in: No such file or directory"),
            (("input/parameters.in", "LOUD"), "unknown log level 'LOUD'"),
            (("input/parameters.in",), "usage: genMarkov.py"),
        ]
        for args, what in cases:
            with self.subTest(args=args):
                result = self.run_script("genMarkov.py", parameter_text(), *args)
                self.assert_input_error(result, "", what)

    def test_a_full_disk_names_the_file(self):
        os.symlink("/dev/full", self.output_path("transMatrix.in"))
        result = self.run_script("genMarkov.py", parameter_text())
        self.assert_input_error(result, "output/transMatrix.in", "No space left on device")

    def test_a_number_korvat_refuses_is_refused(self):
        cases = [
            ("0x1.fae147ae147aep-1", "line 20: 0x1.fae147ae147aep-1" + NOT_A_NUMBER),
            ("1.01x", "line 20: 1.01x" + NOT_A_NUMBER),
            # Not a number at all: the growth factors end before it, where
            # the transitions of line 21 need one more.
            ("\u0661.01", "line 20: \\xd9\\xa1.01" + NOT_A_NUMBER),
            ("inf", "line 20: inf" + NOT_A_NUMBER),
        ]
        for word, message in cases:
            with self.subTest(word=word):
                result = self.run_script("genMarkov.py", parameter_text({20: f"growth | 0.98 {word}"}))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"genMarkov.py: input/parameters.in, {message}\n"))

    def test_an_unwritable_output_fails(self):
        os.rmdir(os.path.join(self.workdir, "output"))
        result = self.run_script("genMarkov.py", parameter_text())
        self.assert_input_error(result, "output/shockMatrix.in", "No such file or directory")


class Example(ScriptTestCase):

    def test_both_scripts_run_as_links_in_the_working_directory(self):
        for script in ["genMarkov.py", "lucasOneAgent.py"]:
            os.symlink(os.path.join(SCRIPTS_DIR, script), os.path.join(self.workdir, script))
        example = os.path.join(SOURCE_DIR, "examples", "two-agents", "input")
        for name in os.listdir(example):
            shutil.copy(os.path.join(example, name), os.path.join(self.workdir, "input"))
        for script in ["./genMarkov.py", "./lucasOneAgent.py"]:
            result = subprocess.run([script, "input/parameters.in", "CRITICAL"],
                                    cwd=self.workdir, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
        for name in CHAIN_FILES:
            self.assertEqual(len(self.read_matrix(name)), 2, name)
        for name in ["lucasOneAgent_qS.in", "lucasOneAgent_qB.in", "lucasOneAgent_V.in"]:
            self.assertEqual(len(self.read_vector(name)), 2, name)


if __name__ == "__main__":
    unittest.main()
