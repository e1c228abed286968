import importlib.util
import math
import os
import shutil
import subprocess
import sys
import unittest

from scriptFixture import NOT_A_NUMBER, SCRIPTS_DIR, SOURCE_DIR, ScriptTestCase, parameter_text

GUESS_FILES = ["lucasOneAgent_qS.in", "lucasOneAgent_qB.in", "lucasOneAgent_V.in"]
# Line 11 holds a risk aversion that the one agent must not take.
GAMMA_FROM_FILE = {10: "gammaFromFile | 1", 11: "gamma | 1"}

GROWTH = [0.99, 1.02]
BETA = 0.96 ** 0.25
NO_IDIOSYNCRATIC_RISK = {22: "shocks | 0 0", 23: "idio | 1"}
# The value iteration stops at a relative change of 1e-12; at a contraction
# rate near 0.999 that leaves an error up to a thousand times larger.
VALUE_TOLERANCE = 1e-9


def solve2(a, b):
    """x with a x = b for a 2 x 2 system, by Cramer's rule."""
    det = a[0][0] * a[1][1] - a[0][1] * a[1][0]
    return [(b[0] * a[1][1] - a[0][1] * b[1]) / det, (a[0][0] * b[1] - b[0] * a[1][0]) / det]


def power_utility(T, gamma, growth=GROWTH):
    """(stock prices, bond prices, values) of the power-utility economy with c = 1."""
    G = [g ** (1 - gamma) for g in growth]
    # (I - beta T G) w = beta T g^(1-gamma)
    a = [[(s == j) - BETA * T[s][j] * G[j] for j in range(2)] for s in range(2)]
    stock = solve2(a, [BETA * sum(T[s][j] * G[j] for j in range(2)) for s in range(2)])
    # q_b = beta sum_j T(s,j) g_j^(-gamma)
    bond = [BETA * sum(T[s][j] * growth[j] ** -gamma for j in range(2)) for s in range(2)]
    # V^(1-gamma) = 1 + beta T G V^(1-gamma)
    values = [u ** (1 / (1 - gamma)) for u in solve2(a, [1.0, 1.0])]
    return stock, bond, values


def epstein_zin_iid(t, gamma, psi, growth=GROWTH, beta=BETA):
    """(stock price, bond price, log value) of the Epstein-Zin economy with iid
    growth, c = 1; psi below 0 is power utility, rho = gamma."""
    rho = 1 / psi if psi > 0 else gamma
    mu = sum(p * g ** (1 - gamma) for p, g in zip(t, growth))
    kappa = beta * mu ** ((1 - rho) / (1 - gamma))
    bond = beta * mu ** ((gamma - rho) / (1 - gamma)) * sum(
        p * g ** -gamma for p, g in zip(t, growth))
    # V^(1-rho) = 1 / (1 - kappa)
    return kappa / (1 - kappa), bond, -math.log(1 - kappa) / (1 - rho)


def powers_within_doubles(t, gamma, psi, growth, log_value):
    """Whether the value's powers that the prices take, (V g)^(1-gamma),
    V^(rho-gamma) and E^((gamma-rho)/(1-gamma)), stay within the doubles."""
    rho = 1 / psi if psi > 0 else gamma
    log_mu = math.log(sum(p * g ** (1 - gamma) for p, g in zip(t, growth)))
    logs = [(1 - gamma) * (log_value + math.log(g)) for g in growth]
    logs += [(rho - gamma) * log_value, (gamma - rho) * (log_value + log_mu / (1 - gamma))]
    return max(abs(y) for y in logs) < math.log(sys.float_info.max)


class ClosedForms(ScriptTestCase):

    def solve(self, changes):
        result = self.run_script("lucasOneAgent.py", parameter_text(changes))
        self.assertEqual(result.returncode, 0, result.stderr)
        return (self.read_vector("lucasOneAgent_qS.in"), self.read_vector("lucasOneAgent_qB.in"),
                self.read_vector("lucasOneAgent_V.in"))

    def assert_close(self, actual, expected, tolerance):
        self.assertEqual(len(actual), len(expected))
        for a, e in zip(actual, expected):
            self.assertAlmostEqual(a, e, delta=tolerance)

    def assert_relatively_close(self, actual, expected, tolerance):
        self.assert_close(actual, expected, tolerance * max(abs(e) for e in expected))

    def test_power_utility_prices_and_values(self):
        T = [[0.8, 0.2], [0.3, 0.7]]
        for gamma in [5, 2, 0.5]:
            with self.subTest(gamma=gamma):
                stock, bond, values = self.solve(
                    {11: f"gamma | {gamma}", 12: "psi | -1", **NO_IDIOSYNCRATIC_RISK})
                expected = power_utility(T, gamma)
                self.assert_close(stock, expected[0], 1e-10)
                self.assert_close(bond, expected[1], 1e-10)
                self.assert_relatively_close(values, expected[2], VALUE_TOLERANCE)

    def test_epstein_zin_prices_and_values_with_iid_growth(self):
        t = [0.3, 0.7]
        for gamma, psi in [(5, 1.5), (10, 1.5), (5, 0.5), (0.5, 2)]:
            with self.subTest(gamma=gamma, psi=psi):
                stock, bond, values = self.solve({
                    11: f"gamma | {gamma}", 12: f"psi | {psi}",
                    21: "aggregate | 0.3 0.7 0.3 0.7", **NO_IDIOSYNCRATIC_RISK})
                q, b, log_v = epstein_zin_iid(t, gamma, psi)
                self.assert_relatively_close(stock, [q, q], 1e-10)
                self.assert_relatively_close(bond, [b, b], 1e-10)
                self.assert_relatively_close(values, [math.exp(log_v)] * 2, VALUE_TOLERANCE)

    def test_every_psi_prices_exactly_or_is_refused_naming_line_12(self):
        """Below psi 1 the value, about (1 - beta)^(psi/(1 - psi)), lies far
        below 1 in a sound economy; its powers are taken exactly. Where they
        leave the doubles, psi is too close to 1 and named."""
        t = [0.3, 0.7]
        tables = [(1, [0.98, 1.03], [0.5, 0.75, 0.8, 0.85, 0.9, 0.95, 0.97, 0.98, 0.99, 0.999,
                                     1.001, 1.01, 1.02, 1.05, 1.5, 5, -1]),
                  (4, [0.995, 1.01], [0.5, 0.7, 0.8, 0.9, 0.95, 0.97, 0.98, 0.99, 1.01, 1.02,
                                      1.05, 1.5, 5, -1])]
        for periods, growth, psis in tables:
            beta = 0.96 ** (1 / periods)
            for psi in psis:
                with self.subTest(periods=periods, psi=psi):
                    result = self.run_script("lucasOneAgent.py", parameter_text({
                        9: f"periodsPerYear | {periods}", 12: f"psi | {psi}",
                        20: "growth | " + " ".join(map(str, growth)),
                        21: "aggregate | 0.3 0.7 0.3 0.7", **NO_IDIOSYNCRATIC_RISK}))
                    q, b, log_v = epstein_zin_iid(t, 5, psi, growth, beta)
                    if not powers_within_doubles(t, 5, psi, growth, log_v):
                        self.assertEqual((result.returncode, result.stderr), (
                            1, f"lucasOneAgent.py: input/parameters.in, line 12: psi {psi!r} is "
                               "too close to 1 for the one-agent value: V or its powers leave "
                               "the range of doubles\n"))
                        continue
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assert_relatively_close(self.read_vector("lucasOneAgent_qS.in"), [q, q],
                                                 1e-10)
                    self.assert_relatively_close(self.read_vector("lucasOneAgent_qB.in"), [b, b],
                                                 1e-10)
                    for v in self.read_vector("lucasOneAgent_V.in"):
                        self.assertAlmostEqual(math.log(v), log_v, delta=VALUE_TOLERANCE * abs(log_v))

    def test_a_value_whose_first_powers_leave_the_doubles_still_converges(self):
        # From V = c - cbar = 1e-4 the powers (V g)^(1-gamma) overflow; at the
        # solution, about 1e4 times larger, they do not. The value scales
        # with c - cbar, the prices do not.
        cbar = 0.9999
        q, b, v = epstein_zin_iid([0.3, 0.7], 80, 1.5)
        stock, bond, values = self.solve({
            11: "gamma | 80", 12: "psi | 1.5", 14: f"cbar | {cbar}",
            21: "aggregate | 0.3 0.7 0.3 0.7", **NO_IDIOSYNCRATIC_RISK})
        self.assert_relatively_close(stock, [q, q], 1e-10)
        self.assert_relatively_close(bond, [b, b], 1e-10)
        self.assert_relatively_close(values, [(1 - cbar) * math.exp(v)] * 2, VALUE_TOLERANCE)

    def test_consumption_is_the_mean_endowment_shifted_by_cbar(self):
        T = [[0.8, 0.2], [0.3, 0.7]]
        cases = [
            # (lines, idiosyncratic states, c - cbar)
            ({22: "shocks | 0.1 0", 23: "idio | 1", 14: "cbar | 0.5"}, 1, 0.55),
            ({22: "shocks | -0.05 0.05; 0.05 -0.05", 23: "idio | 0.9 0.1 0.1 0.9"}, 2, 1.0),
        ]
        stock, bond, values = power_utility(T, 5)
        for changes, m, scale in cases:
            with self.subTest(changes=changes):
                actual = self.solve({11: "gamma | 5", 12: "psi | -1", **changes})
                by_state = [[x[s // m] for s in range(2 * m)] for x in (stock, bond, values)]
                self.assert_close(actual[0], by_state[0], 1e-10)
                self.assert_close(actual[1], by_state[1], 1e-10)
                self.assert_relatively_close(actual[2], [scale * v for v in by_state[2]],
                                             VALUE_TOLERANCE)

    def test_every_transition_above_probability_0_enters_the_prices(self):
        """Into a state of growth 0.4 under risk aversion 20, a transition of
        probability 5e-9 weighs 0.4^-19 times as much: it moves the prices in
        their first digit."""
        cases = [(5, [0.99, 1.02], "0.00000001"), (5, [0.99, 1.02], "0"),
                 (20, [0.4, 1.02], "5e-9")]
        for gamma, growth, small in cases:
            with self.subTest(gamma=gamma, probability=small):
                p = float(small)
                stock, bond, _ = self.solve({
                    11: f"gamma | {gamma}", 12: "psi | -1", 20: f"growth | {growth[0]} {growth[1]}",
                    21: f"aggregate | 0 1 {small} {1 - p!r}", **NO_IDIOSYNCRATIC_RISK})
                expected = power_utility([[0, 1], [p, 1 - p]], gamma, growth)
                self.assert_relatively_close(stock, expected[0], 1e-12)
                self.assert_relatively_close(bond, expected[1], 1e-12)

    def test_guesses_are_written_at_full_precision(self):
        self.run_script("lucasOneAgent.py", parameter_text())
        with open(self.output_path("lucasOneAgent_qB.in")) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 4)
        for line in lines:
            self.assertEqual(repr(float(line)), line)


class BadInput(ScriptTestCase):

    def test_bad_preferences_name_the_line_and_the_fault(self):
        cases = [
            ({9: "periodsPerYear | 0"}, "line 9", "periodsPerYear is 0"),
            ({11: "gamma | 1"}, "line 11", "gamma is 1"),
            ({11: "gamma | 1", 12: "psi | -1"}, "line 11", "gamma is 1"),
            ({12: "psi | 1"}, "line 12", "rho is 1"),
            ({11: "gamma | 1.0", 12: "psi | -3"}, "line 11", "gamma is 1"),
            ({12: "psi | 0"}, "line 12", "psi is 0"),
            ({13: "betaAnnual"}, "line 13", 'no "|" before the value'),
            ({14: "cbar | 0.96"}, "line 22", "is not above cbar"),
        ]
        for changes, where, what in cases:
            with self.subTest(changes=changes):
                result = self.run_script("lucasOneAgent.py", parameter_text(changes))
                self.assert_input_error(result, "input/parameters.in, " + where, what)

    def test_a_value_out_of_its_domain_names_its_line(self):
        ends = " (a number ends at white space or at the end of the line)"
        no_number = 'no number after the last "|": '
        cases = [
            ({13: "betaAnnual | 0"}, "line 13: betaAnnual is 0.0, it must be above 0"),
            ({13: "betaAnnual | -0.96"}, "line 13: betaAnnual is -0.96, it must be above 0"),
            ({13: "betaAnnual | nan"}, "line 13: " + no_number + "nan is not a number"),
            ({11: "gamma | -2"}, "line 11: gamma is -2.0, it must be above 0"),
            ({11: "gamma | 0", 12: "psi | -1"}, "line 11: gamma is 0.0, it must be above 0"),
            ({11: "gamma | inf"}, "line 11: " + no_number + "inf is not a number"),
            ({12: "psi | nan"}, "line 12: " + no_number + "nan is not a number"),
            ({14: "cbar | -inf"}, "line 14: " + no_number + "-inf is not a number"),
            ({9: "periodsPerYear | 2.9"}, "line 9: 2.9 is not an integer" + ends),
            ({13: "betaAnnual | 0.96x"}, "line 13: 0.96x" + NOT_A_NUMBER),
            ({12: "psi | 1,5"}, "line 12: 1,5" + NOT_A_NUMBER),
            ({15: "nAgents | 0", 22: "shocks |"}, "line 15: nAgents is 0, it must be at least 1"),
            ({15: "nAgents | 0", 22: "shocks |", **GAMMA_FROM_FILE},
             "line 15: nAgents is 0, it must be at least 1"),
            ({9: "periodsPerYear | 2147483648"},
             "line 9: 2147483648 does not fit an integer (-2147483648 to 2147483647)"),
        ]
        for changes, message in cases:
            with self.subTest(changes=changes):
                result = self.run_script("lucasOneAgent.py", parameter_text(changes))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"lucasOneAgent.py: input/parameters.in, {message}\n"))

    def test_a_short_growth_line_is_named_not_the_transitions(self):
        """Line 20 short of a growth factor for each row of line 21 is named,
        with the word that ended its list, as the chain generator names it."""
        cases = [
            ("growth | 0.982", "1 growth factor, but the transition matrix of line 21 is 2 x 2"),
            ("growth | 0.982 l.054", "l.054" + NOT_A_NUMBER),
            ("growth | 0.982 inf", "inf" + NOT_A_NUMBER),
        ]
        for line, message in cases:
            with self.subTest(line=line):
                result = self.run_script("lucasOneAgent.py", parameter_text({20: line}))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"lucasOneAgent.py: input/parameters.in, line 20: {message}\n"))

    def test_a_diverging_value_is_reported(self):
        for changes in [{13: "betaAnnual | 1.5"}, {13: "betaAnnual | 1.5", 12: "psi | 0.5"},
                        {13: "betaAnnual | 1.2", 12: "psi | -1"}]:
            with self.subTest(changes=changes):
                result = self.run_script("lucasOneAgent.py", parameter_text(changes))
                self.assertEqual((result.returncode, result.stderr), (
                    1, "lucasOneAgent.py: input/parameters.in: the one-agent value does not "
                       "converge; lines 9 to 23 give no finite lifetime utility\n"))

    def test_a_divergence_from_the_gamma_file_names_it(self):
        """A low risk aversion with strong growth and patience leaves the value
        without a finite limit; the gamma file that sets it is named."""
        economy = {9: "periodsPerYear | 1", 13: "betaAnnual | 0.999", 20: "growth | 1.02 1.03",
                   **GAMMA_FROM_FILE}
        with open(os.path.join(self.workdir, "input", "gamma.in"), "w") as f:
            f.write("0.3 0.3\n")
        for psi in ["1.5", "-1"]:
            with self.subTest(psi=psi):
                result = self.run_script("lucasOneAgent.py",
                                         parameter_text({**economy, 12: f"psi | {psi}"}))
                self.assertEqual((result.returncode, result.stderr), (
                    1, "lucasOneAgent.py: input/parameters.in: the one-agent value does not converge; "
                       "lines 9 to 23 and the risk aversions of input/gamma.in (mean 0.3) give no "
                       "finite lifetime utility\n"))


class RiskAversionFromTheGammaFile(ScriptTestCase):
    """With line 10 set, gamma is the mean of input/gamma.in, read as korvat reads it."""

    def write_gamma(self, text):
        with open(os.path.join(self.workdir, "input", "gamma.in"), "w") as f:
            f.write(text)

    def guesses(self, changes):
        result = self.run_script("lucasOneAgent.py", parameter_text(changes))
        self.assertEqual(result.returncode, 0, result.stderr)
        texts = []
        for name in GUESS_FILES:
            with open(self.output_path(name)) as f:
                texts.append(f.read())
        return texts

    def test_the_mean_of_the_agents_takes_the_place_of_line_11(self):
        cases = [
            # (gamma.in, the risk aversion it gives, psi)
            ("4 6\n", 5, "1.5"),
            ("2\n8\n", 5, "-1"),
            ("3 7 and a remark\n", 5, "1.5"),
            ("10 4\n", 7, "0.5"),
        ]
        for text, gamma, psi in cases:
            with self.subTest(gamma_file=text):
                expected = self.guesses({11: f"gamma | {gamma}", 12: f"psi | {psi}"})
                self.write_gamma(text)
                self.assertEqual(self.guesses({**GAMMA_FROM_FILE, 12: f"psi | {psi}"}), expected)

    def test_a_gamma_file_korvat_refuses_is_refused(self):
        needs = "needs 2 (one per agent)"
        cases = [
            ("one value for two agents", "5\n", ": holds 1 number, " + needs),
            ("three values for two agents", "5 4 3\n", ": holds 3 numbers, " + needs),
            ("a word after the first value", "5 five\n",
             ", line 1: holds 1 number, " + needs + ": five is not a number"),
            ("a word first", "five 5 5\n", ", line 1: holds 0 numbers, " + needs + ": five is not a number"),
            ("a word glued to a number", "9.5 0.5x\n", ", line 1: 0.5x" + NOT_A_NUMBER),
            ("a refused word after one value per agent", "2 8 9x\n", ", line 1: 9x" + NOT_A_NUMBER),
            ("a letter O for a zero", "2 5O\n", ", line 1: 5O" + NOT_A_NUMBER),
            ("a refused word on the second line", "2\n8x\n", ", line 2: 8x" + NOT_A_NUMBER),
            ("a hexadecimal", "2 0x1.4p3\n", ", line 1: 0x1.4p3" + NOT_A_NUMBER),
            ("an infinite value", "2 inf\n", ", line 1: holds 1 number, " + needs + ": inf is not a number"),
            ("a word that starts as inf", "2 information\n",
             ", line 1: holds 1 number, " + needs + ": information is not a number"),
            ("a value beyond the doubles", "2 1e999\n", ", line 1: 1e999" + NOT_A_NUMBER),
            ("digits that are not ASCII", "\u0664 \u0666\n",
             ", line 1: holds 0 numbers, " + needs + ": \\xd9\\xa4 is not a number"),
            ("empty", "", ": holds 0 numbers, " + needs),
            ("missing", None, ": cannot be opened: No such file or directory"),
            ("lines ended by a carriage return alone", "2\r8\r",
             ", line 1: a carriage return alone ends a line; the lines must end with LF or CR LF"),
            ("the last line ended by a carriage return alone", "2\r\n8\r",
             ", line 2: a carriage return alone ends a line; the lines must end with LF or CR LF"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                gamma_file = os.path.join(self.workdir, "input", "gamma.in")
                if os.path.exists(gamma_file):
                    os.remove(gamma_file)
                if text is not None:
                    self.write_gamma(text)
                result = self.run_script("lucasOneAgent.py", parameter_text(GAMMA_FROM_FILE))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"lucasOneAgent.py: input/gamma.in{message}\n"))
                for name in GUESS_FILES:
                    self.assertFalse(os.path.exists(self.output_path(name)), name)

    def test_a_full_disk_names_the_file(self):
        os.symlink("/dev/full", self.output_path("lucasOneAgent_qB.in"))
        result = self.run_script("lucasOneAgent.py", parameter_text())
        self.assert_input_error(result, "output/lucasOneAgent_qB.in", "No space left on device")

    def test_an_unreadable_line_10_is_refused(self):
        result = self.run_script("lucasOneAgent.py", parameter_text({10: "gammaFromFile | yes"}))
        self.assertEqual((result.returncode, result.stderr), (
            1, 'lucasOneAgent.py: input/parameters.in, line 10: no number after the last "|": '
               "yes is not a number\n"))
        self.assertFalse(os.path.exists(self.output_path(GUESS_FILES[0])))

    def test_a_risk_aversion_not_above_0_names_the_gamma_file(self):
        for text, message in [("5 -5\n", "agent 1 is -5.0"), ("0 2\n", "agent 0 is 0.0"),
                              ("-2 -2\n", "agent 0 is -2.0")]:
            with self.subTest(gamma_file=text):
                self.write_gamma(text)
                result = self.run_script("lucasOneAgent.py", parameter_text(GAMMA_FROM_FILE))
                self.assertEqual((result.returncode, result.stderr), (
                    1, f"lucasOneAgent.py: input/gamma.in: the risk aversion of {message}, "
                       "it must be above 0\n"))

    def test_a_mean_of_1_is_refused(self):
        self.write_gamma("0.5 1.5\n")
        result = self.run_script("lucasOneAgent.py", parameter_text(GAMMA_FROM_FILE))
        self.assert_input_error(result, "input/gamma.in", "mean risk aversion is 1")

    def test_korvat_runs_with_line_10_set_and_gamma_1_on_line_11(self):
        binary = os.environ.get("KORVAT_BINARY")
        if not binary or not os.path.exists(binary):
            self.skipTest("korvat is not built")
        for script in ["genMarkov.py", "lucasOneAgent.py"]:
            os.symlink(os.path.join(SCRIPTS_DIR, script), os.path.join(self.workdir, script))
        with open(os.path.join(SOURCE_DIR, "examples", "two-agents", "input", "parameters.in")) as f:
            lines = f.read().splitlines()
        lines[9] = "gammaFromFile | 1"
        lines[10] = "gamma | 1"
        self.write_parameters("".join(line + "\n" for line in lines))
        self.write_gamma("5 5\n")
        result = subprocess.run([binary], cwd=self.workdir, capture_output=True, text=True,
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout[-2000:] + result.stderr)
        self.assertTrue(result.stdout.endswith("main ended\n"), result.stdout[-2000:])


class EachAgentsPowers(ScriptTestCase):
    """korvat takes the powers of each agent's value with that agent's risk
    aversion; the one-agent value gives their size."""

    def test_an_agent_whose_powers_leave_the_doubles_is_refused_naming_psi(self):
        # Annual, discount factor 0.96: at psi 0.97 log V is about -104, so
        # (V g)^(1 - gamma) stays within the doubles for gamma 5 but not 8.
        example = {9: "periodsPerYear | 1", 12: "psi | 0.97", **GAMMA_FROM_FILE}
        for gammas, refused in [("5 5\n", False), ("2 8\n", True), ("8 2\n", True)]:
            with self.subTest(gamma_file=gammas):
                with open(os.path.join(self.workdir, "input", "gamma.in"), "w") as f:
                    f.write(gammas)
                result = self.run_script("lucasOneAgent.py", parameter_text(example))
                self.assertEqual((result.returncode, result.stderr), (1, (
                    "lucasOneAgent.py: input/parameters.in, line 12: psi 0.97 is too close to 1 "
                    "for the one-agent value: V or its powers leave the range of doubles\n"))
                    if refused else (0, ""))


class RiskAversionBeyondTheDoubles(ScriptTestCase):
    """korvat takes the powers (V g)^(1 - gamma) of the value as they are; a
    risk aversion that takes them out of the doubles is named where it is set."""

    def test_the_risk_aversion_is_named_where_it_is_set(self):
        beyond = " is too large for the one-agent value: (V g)^(1 - gamma) leaves the range of doubles"
        from_line_11 = "input/parameters.in, line 11: gamma "
        from_file = "input/gamma.in: the agents' mean risk aversion "
        cases = [
            ({}, "2 1000\n", from_file + "501.0"),
            ({}, "2 1e300\n", from_file + "5e+299"),
            ({}, "1e308 1e308\n", from_file + "inf"),
            ({12: "psi | 0.5"}, "2 1000\n", from_file + "501.0"),
            ({10: "gammaFromFile | 0", 11: "gamma | 1000"}, None, from_line_11 + "1000.0"),
            ({10: "gammaFromFile | 0", 11: "gamma | 1e300", 12: "psi | 2"}, None,
             from_line_11 + "1e+300"),
            ({10: "gammaFromFile | 0", 11: "gamma | 1.7e308"}, None, from_line_11 + "1.7e+308"),
        ]
        for changes, gamma_text, where in cases:
            with self.subTest(changes=changes, gamma_file=gamma_text):
                if gamma_text is not None:
                    with open(os.path.join(self.workdir, "input", "gamma.in"), "w") as f:
                        f.write(gamma_text)
                result = self.run_script("lucasOneAgent.py",
                                         parameter_text({**GAMMA_FROM_FILE, **changes}))
                self.assertEqual((result.returncode, result.stderr),
                                 (1, f"lucasOneAgent.py: {where}{beyond}\n"))


class StandsAlone(ScriptTestCase):
    """The script reads the parameter file itself; genMarkov.py next to it may be anything."""

    def test_a_copy_beside_a_broken_generator_still_solves(self):
        expected = self.run_script("lucasOneAgent.py", parameter_text())
        self.assertEqual(expected.returncode, 0, expected.stderr)
        guesses = [self.read_vector(name) for name in GUESS_FILES]
        for name in GUESS_FILES:
            os.remove(self.output_path(name))
        shutil.copy(os.path.join(SCRIPTS_DIR, "lucasOneAgent.py"), self.workdir)
        with open(os.path.join(self.workdir, "genMarkov.py"), "w") as f:
            f.write("raise SystemExit('not the generator this script was written with')\n")
        result = subprocess.run(["./lucasOneAgent.py", "input/parameters.in", "CRITICAL"],
                                cwd=self.workdir, capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([self.read_vector(name) for name in GUESS_FILES], guesses)

    def test_its_chain_is_the_one_the_generator_writes(self):
        spec = importlib.util.spec_from_file_location(
            "lucasOneAgent", os.path.join(SCRIPTS_DIR, "lucasOneAgent.py"))
        lucas = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(lucas)
        cases = [
            {},
            {22: "shocks | 0.1 -0.1", 23: "idio | 1"},
            {20: "growth | 0.97 1 1.04", 21: "aggregate | 0.5 0.3 0.2 0.1 0.8 0.1 0.25 0.25 0.5"},
            {15: "nAgents | 3", 22: "shocks | 0.1 0 -0.1; 0 0.3 -0.2; -0.1 0.1 0",
             23: "idio | 0.8 0.1 0.1 0.2 0.7 0.1 0.3 0.3 0.4"},
        ]
        for changes in cases:
            with self.subTest(changes=changes):
                result = self.run_script("genMarkov.py", parameter_text(changes))
                self.assertEqual(result.returncode, 0, result.stderr)
                shocks = self.read_matrix("shockMatrix.in")
                T, g, c = lucas.read_chain(lucas.ParameterFile(
                    os.path.join(self.workdir, "input", "parameters.in"), "cannot be opened"))
                self.assertEqual(T, self.read_matrix("transMatrix.in"))
                self.assertEqual(g, [row[0] for row in shocks])
                self.assertEqual(c, [1.0 + sum(row[1:]) / len(row[1:]) for row in shocks])


if __name__ == "__main__":
    unittest.main()
