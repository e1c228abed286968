import unittest

from scriptFixture import ScriptTestCase, parameter_text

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


def power_utility(T, gamma):
    """(stock prices, bond prices, values) of the power-utility economy with c = 1."""
    G = [g ** (1 - gamma) for g in GROWTH]
    # (I - beta T G) w = beta T g^(1-gamma)
    a = [[(s == j) - BETA * T[s][j] * G[j] for j in range(2)] for s in range(2)]
    stock = solve2(a, [BETA * sum(T[s][j] * G[j] for j in range(2)) for s in range(2)])
    # q_b = beta sum_j T(s,j) g_j^(-gamma)
    bond = [BETA * sum(T[s][j] * GROWTH[j] ** -gamma for j in range(2)) for s in range(2)]
    # V^(1-gamma) = 1 + beta T G V^(1-gamma)
    values = [u ** (1 / (1 - gamma)) for u in solve2(a, [1.0, 1.0])]
    return stock, bond, values


def epstein_zin_iid(t, gamma, psi):
    """(stock price, bond price, value) of the Epstein-Zin economy with iid growth, c = 1."""
    rho = 1 / psi
    mu = sum(p * g ** (1 - gamma) for p, g in zip(t, GROWTH))
    kappa = BETA * mu ** ((1 - rho) / (1 - gamma))
    bond = BETA * mu ** ((gamma - rho) / (1 - gamma)) * sum(
        p * g ** -gamma for p, g in zip(t, GROWTH))
    return kappa / (1 - kappa), bond, (1 / (1 - kappa)) ** (1 / (1 - rho))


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
                q, b, v = epstein_zin_iid(t, gamma, psi)
                self.assert_relatively_close(stock, [q, q], 1e-10)
                self.assert_relatively_close(bond, [b, b], 1e-10)
                self.assert_relatively_close(values, [v, v], VALUE_TOLERANCE)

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

    def test_transitions_up_to_1e_8_stay_out_of_the_prices(self):
        for small, kept in [("0.00000001", False), ("0.00000002", True)]:
            with self.subTest(probability=small):
                p = float(small)
                stock, bond, _ = self.solve({
                    11: "gamma | 5", 12: "psi | -1",
                    21: f"aggregate | 0.8 0.2 {small} {1 - p!r}", **NO_IDIOSYNCRATIC_RISK})
                expected = power_utility([[0.8, 0.2], [p if kept else 0.0, 1 - p]], 5)
                self.assert_close(stock, expected[0], 1e-10)
                self.assert_close(bond, expected[1], 1e-10)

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

    def test_a_diverging_value_is_reported(self):
        for changes in [{13: "betaAnnual | 1.5"}, {13: "betaAnnual | 1.5", 12: "psi | 0.5"},
                        {13: "betaAnnual | 1.2", 12: "psi | -1"}]:
            with self.subTest(changes=changes):
                result = self.run_script("lucasOneAgent.py", parameter_text(changes))
                self.assert_input_error(result, "input/parameters.in",
                                        "the one-agent value does not converge")


if __name__ == "__main__":
    unittest.main()
