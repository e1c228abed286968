import os
import unittest

from scriptFixture import NOT_A_NUMBER, ScriptTestCase, parameter_text

# Each script and the file its success writes.
SCRIPTS = {"genMarkov.py": "shockMatrix.in", "lucasOneAgent.py": "lucasOneAgent_qS.in"}
# Lines 20 to 23 with a place for words after their numbers.
CHAIN_WITH = {
    20: "growth | 0.99 1.02{}",
    21: "aggregate | 0.8 0.2 0.3 0.7{}",
    22: "shocks | -0.05 0.05; 0.05 -0.05{}",
    23: "idio | 0.9 0.1 0.1 0.9{}",
}


def chain_line(line, tail):
    return {line: CHAIN_WITH[line].format(tail)}


class ChainNumberWords(ScriptTestCase):
    """Both scripts read lines 20 to 23 by korvat's rule for a number."""

    def outputs(self, script):
        with open(self.output_path(SCRIPTS[script])) as f:
            return f.read()

    def test_a_word_that_starts_like_a_number_must_be_one_whole(self):
        cases = [
            # (line, its text, the word as the message shows it)
            (20, "growth | 0.99 1.02x", "1.02x"),
            (21, "aggregate | 0.8 0.2 0.3 0.7,5", "0.7,5"),
            (22, "shocks | -0.05 0.05; 0.05 -0.05O", "-0.05O"),
            (23, "idio | 0.9 0.1 0.1 0.9e", "0.9e"),
            (20, "growth | 0.99 1e999", "1e999"),
            (21, "aggregate | 0.8 0.2 0.3 0.7e+", "0.7e+"),
            (22, "shocks | -0.05 0.05; 0.05 -0.05\x01", "-0.05\\x01"),
            (23, "idio | 0.9 0.1 0.1 0.9\u00e9", "0.9\\xc3\\xa9"),
            (20, "growth | 0.99 1.02.5", "1.02.5"),
            (21, "aggregate | 0.8 0.2 0.3 0x1p-1", "0x1p-1"),
            (22, "shocks | -0.05 0.05; 0.05 -.", "-."),
            (23, "idio | 0.9 0.1 0.1 +.e1", "+.e1"),
            (21, "aggregate | 0.8 0.2 0.3 .5e", ".5e"),
        ]
        for script in SCRIPTS:
            for line, text, shown in cases:
                with self.subTest(script=script, line=text):
                    result = self.run_script(script, parameter_text({line: text}))
                    self.assertEqual((result.returncode, result.stderr), (
                        1, f"{script}: input/parameters.in, line {line}: {shown}{NOT_A_NUMBER}\n"))
                    self.assertFalse(os.path.exists(self.output_path(SCRIPTS[script])))

    def test_a_word_that_does_not_start_like_a_number_ends_the_list(self):
        words = ["information", "nano", "infinite", "inf", "nan", "-inf", "#", "-x", "+", ".",
                 "..5", "e5", "x1", "\u0661"]
        for script in SCRIPTS:
            self.assertEqual(self.run_script(script, parameter_text()).returncode, 0)
            expected = self.outputs(script)
            rows = [chain_line(20 + i % 4, f" {word} 1 2 x3") for i, word in enumerate(words)]
            # A row of line 22 ends at its ";" whatever stood before it.
            rows.append({22: "shocks | -0.05 0.05 and 1; 0.05 -0.05 or 2"})
            for changes in rows:
                with self.subTest(script=script, changes=changes):
                    os.remove(self.output_path(SCRIPTS[script]))
                    result = self.run_script(script, parameter_text(changes))
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                    self.assertEqual(self.outputs(script), expected)

    def test_a_list_it_cuts_short_is_refused_showing_it(self):
        cases = [
            ({20: "growth | inf 0.99"}, "line 20", ": inf is not a number"),
            ({21: "aggregate | 0.8 0.2 0.3 nan 0.7"}, "line 21",
             "expected 4 numbers (2 x 2 probabilities), found 3: nan is not a number"),
            ({22: "shocks | -0.05 # 0.05; 0.05 -0.05"}, "line 22",
             "expected 2 numbers (row 1, one per agent), found 1: # is not a number"),
            ({23: "idio | 0.9 0.1 0.1 \u0661"}, "line 23",
             "expected 4 numbers (2 x 2 probabilities), found 3: \\xd9\\xa1 is not a number"),
        ]
        for script in SCRIPTS:
            for changes, where, what in cases:
                with self.subTest(script=script, changes=changes):
                    result = self.run_script(script, parameter_text(changes))
                    self.assert_input_error(result, f"{script}: input/parameters.in, {where}: ", what)
                    self.assertTrue(result.stderr.endswith(what + "\n"), result.stderr)


class LineEndsAndLongWords(ScriptTestCase):
    """Both scripts read lines as korvat does, and show a word as it does."""

    def test_a_carriage_return_alone_is_refused_on_its_line(self):
        alone = "a carriage return alone ends a line; the lines must end with LF or CR LF"
        lines = parameter_text().splitlines()
        cases = [
            ("every line", "".join(line + "\r" for line in lines), 1),
            ("line 21", parameter_text({21: "aggregate | 0.8 0.2\r0.3 0.7"}), 21),
            ("a line before the chain", parameter_text({12: "psi | 1.5\rnext"}), 12),
            ("the end of line 23, the last line", parameter_text()[:-1] + "\r", 23),
            ("a line ended by CR CR LF", parameter_text({22: "shocks | 0 0\r\r"}), 22),
        ]
        for script in SCRIPTS:
            self.assertEqual(
                self.run_script(script, "".join(line + "\r\n" for line in lines)).returncode, 0)
            for what, text, line in cases:
                with self.subTest(script=script, what=what):
                    result = self.run_script(script, text)
                    self.assertEqual((result.returncode, result.stderr), (
                        1, f"{script}: input/parameters.in, line {line}: {alone}\n"))

    def test_a_long_word_is_cut_in_its_message(self):
        word = "1" + "x" * 1000000
        for script in SCRIPTS:
            with self.subTest(script=script):
                result = self.run_script(script, parameter_text({20: f"growth | 0.99 {word}"}))
                self.assertEqual((result.returncode, result.stderr), (
                    1, f"{script}: input/parameters.in, line 20: 1{'x' * 39}... (1000001 bytes)"
                       f"{NOT_A_NUMBER}\n"))


if __name__ == "__main__":
    unittest.main()
