#!/usr/bin/env python3
"""Plants one fault at a time in a scratch copy of the sources, builds it and
runs the test suite, to see which faults the tests catch.

    scripts/mutate.py                 every fault
    scripts/mutate.py NAME [NAME...]  the named faults
    scripts/mutate.py --list          the table

The scratch directory (default /tmp/korvat-mutate-$USER) is kept between
runs so the Release build there stays incremental; its copy of the sources is
made equal to the tree before every campaign: changed files are copied, files
that left the tree are deleted. Every fault is checked against the pristine
sources before anything is built: its original text must occur exactly once
in its file. A fault is "caught" when a test fails, "timed-out" when the only
failing tests are the ones that ran out of time, "survived" when ctest passes
and "build-failed" when the planted code does not compile. Not part of CI.
"""

import argparse
import filecmp
import os
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIPPED_DIRS = {".git", "__pycache__"}


class Fault:
    def __init__(self, name, path, original, replacement, what):
        self.name = name
        self.path = path
        self.original = original
        self.replacement = replacement
        self.what = what


FAULTS = [
    # The four faults that first showed the gaps.
    Fault("figureAlongFirstCoordinate", "model/policyIteration.cpp",
          "state(k) = x(i);", "state(0) = x(i);",
          "figure curves along coordinate k sample coordinate 0"),
    Fault("ladderFourthFromStart", "model/policyIteration.h",
          "solver.all(x, x, f, true, 50);", "solver.all(start, x, f, true, 50);",
          "attempt 4 restarts from the node's start instead of attempt 3's result"),
    Fault("pathHoldingsOfNextState", "model/simulation.cpp",
          """        for (int i = 0; i < nStates; ++i) {
            a(i) = A(s, i)(x);
            b(i) = B(s, i)(x);
        }
        double qa = QA(s)(x);
        double qb = QB(s)(x);
        int j = drawShock(sp.T, s);""",
          """        int j = drawShock(sp.T, s);
        for (int i = 0; i < nStates; ++i) {
            a(i) = A(j, i)(x);
            b(i) = B(j, i)(x);
        }
        double qa = QA(s)(x);
        double qb = QB(s)(x);""",
          "simulated path takes holdings A, B of the next shock state"),
    Fault("pathPriceAtNextWealth", "model/simulation.cpp",
          """        recordStep(path, t, sp, s, j, qa, qb, qaNext);
        // x'_i = a_i (q_a(j) + p_a(s,j)) + b_i p_b(s,j)
        for (int i = 0; i < nStates; ++i)
            xNext(i) = a(i) * (qaNext + sp.p_a(s, j)) + b(i) * sp.p_b(s, j);""",
          """        for (int i = 0; i < nStates; ++i)
            xNext(i) = a(i) * (qaNext + sp.p_a(s, j)) + b(i) * sp.p_b(s, j);
        qaNext = QA(j)(xNext);
        recordStep(path, t, sp, s, j, qa, qb, qaNext);""",
          "simulated path reads the next stock price at next-period wealth"),

    # numerics/
    Fault("factorialLoopBound", "numerics/supportFunctions.cpp",
          "for (int k = n; k > 1; --k)", "for (int k = n; k > 2; --k)",
          "factorial loop stops one factor early (drops the 2)"),
    Fault("rescaleTolerance", "numerics/supportFunctions.cpp",
          "const double tolerance = 1e-13;", "const double tolerance = 1e-12;",
          "rescale accepts points up to 1e-12 outside the interval"),
    Fault("centralDifferenceDivisor", "numerics/supportFunctions.cpp",
          "J(j, i) = (fp(j) - fm(j)) / 2e-8;", "J(j, i) = (fp(j) - fm(j)) / 1e-8;",
          "central differences divide by h instead of 2h"),
    Fault("residualOnlyTolerance", "numerics/nleSolverGsl.cpp",
          "const double residualOnlyTolerance = 1e-10;",
          "const double residualOnlyTolerance = 1e-8;",
          "residual-only root finders stop at 1e-8 instead of 1e-10"),
    Fault("jacobianToleranceFixed", "numerics/nleSolverGsl.cpp",
          "runWithJacobian(type, system, start, epsilon, maxIter, x, fx);",
          "runWithJacobian(type, system, start, residualOnlyTolerance, maxIter, x, fx);",
          "Jacobian root finders ignore the caller's tolerance"),
    Fault("iterationCountOffByOne", "numerics/nleSolverGsl.cpp",
          "if (count >= maxIter)", "if (count > maxIter)",
          "a root finder runs maxIter + 1 steps"),
    Fault("hybridjsFamily", "numerics/nleSolverGsl.cpp",
          """    if (name == "hybridjs")
        return gsl_multiroot_fdfsolver_hybridsj;""",
          """    if (name == "hybridjs")
        return gsl_multiroot_fdfsolver_hybridj;""",
          "\"hybridjs\" runs GSL's hybridj instead of hybridsj"),
    Fault("tryAllTieTakesLater", "numerics/nleSolverGsl.cpp",
          "fx.norm(\"inf\") > deviation", "fx.norm(\"inf\") >= deviation",
          "try-all replaces the best result by a later one of equal deviation"),
    Fault("narrayInfNormSkipsNaN", "numerics/NArray.cpp",
          "return acc > absX ? acc : absX;", "return absX > acc ? absX : acc;",
          "NArray \"inf\" norm skips NaN elements"),

    # interpolation/
    Fault("chebyshevEndWeight", "interpolation/chebyshev.cpp",
          "(j == 0 || j == count - 1)", "(j == 0 || j == count)",
          "last node of the transform loses its end weight"),
    Fault("derivativeFirstRowEdge", "interpolation/chebyshev.cpp",
          "if (ki >= 1)", "if (ki > 1)",
          "derivative recursion halves the entry of k = 1 like that of k = 0"),
    Fault("clampTolerance", "interpolation/smolyak.cpp",
          "const double boundTolerance = 1e-13;", "const double boundTolerance = 1e-12;",
          "interpolant clamps only points more than 1e-12 outside the box"),
    Fault("scaleUpperEdge", "interpolation/chebyshev.cpp",
          "else if (lo - 1e-13 > x(i) || x(i) > hi + 1e-13)",
          "else if (lo - 1e-13 > x(i) || x(i) > hi)",
          "scaleTo11 allows no tolerance at the upper bound"),
    Fault("clampLowerEdge", "interpolation/smolyak.cpp",
          "if (x(i) < bounds(i, 0) - boundTolerance)", "if (x(i) < bounds(i, 0))",
          "interpolant clamps points within the tolerance below the box"),
    Fault("subGridBoundsRow", "interpolation/extChebForSmolyak.cpp",
          "reducedBounds[j] = bounds[k];", "reducedBounds[j] = bounds[j];",
          "a sub-grid takes the bounds of the j-th instead of the k-th coordinate"),
    Fault("memoTolerance", "interpolation/handleFun.cpp",
          "const double compareTolerance = 1e-14;", "const double compareTolerance = 1e-13;",
          "memo counts coordinates within 1e-13 as equal"),
    Fault("indexSetLowerEdge", "interpolation/smolyak.cpp",
          "if (lowest <= levelSum && levelSum <= d + mu)",
          "if (lowest < levelSum && levelSum <= d + mu)",
          "Smolyak index set drops the tuples of the lowest level sum"),
    Fault("rebuildWithoutMemoPositions", "interpolation/smolyak.cpp",
          "    nodeOrder = order;", "    nodeOrder = nullptr;",
          "every rebuild of an interpolant builds the whole grid again instead of using the recorded memo positions"),

    # model/
    Fault("endowmentColumn", "model/initialisation.cpp",
          "sspa.idio(s, i) = sspa.shockMatrix(s, 1 + i);", "sspa.idio(s, i) = sspa.shockMatrix(s, i);",
          "agent i's endowment shock read from column i (growth for agent 0)"),
    Fault("startStockShare", "model/initialisation.cpp",
          "x0(2 * j) = econ.a_supply / N;", "x0(2 * j) = econ.a_supply / (N - 1);",
          "start holdings share the stock supply among N - 1 agents"),
    Fault("shockSummaryOrder", "model/initialisation.cpp",
          """  writeMatrixBlock(out, "Par.sspa.p_a", sspa.p_a);
  writeMatrixBlock(out, "Par.sspa.p_b", sspa.p_b);""",
          """  writeMatrixBlock(out, "Par.sspa.p_b", sspa.p_b);
  writeMatrixBlock(out, "Par.sspa.p_a", sspa.p_a);""",
          "shock summary lists the bond payoffs before the stock payoffs"),
    Fault("rareTransitionSkipped", "model/focT.cpp",
          "return probability > 0.0;", "return probability > 1e-8;",
          "transitions up to probability 1e-8 stay out of the Euler equations"),
    Fault("valueFloorConstant", "model/focT.cpp",
          "const double valueFloor = par->econ.valueFloor;", "const double valueFloor = 1e-4;",
          "value powers turn linear below 1e-4 whatever the one-agent values"),
    Fault("valueFloorUnscaled", "model/initialisation.cpp",
          "return 1e-4 * std::min(1.0, values.min());", "return 1e-4 * std::max(1.0, values.min());",
          "the value floor rises with one-agent values above 1 instead of keeping 1e-4"),
    Fault("oneAgentValuesUnchecked", "model/initialisation.cpp",
          '  checkGuessesPositive(oneAgentValueFile, values, "value");\n', "",
          "a one-agent value of 0 or below sets a floor of 0 or below"),
    Fault("bondClearingSign", "model/focT.cpp",
          "b(N - 1) = -bondOfOthers;", "b(N - 1) = bondOfOthers;",
          "last agent's bond holding has the wrong sign"),
    Fault("stockPayoffIndexSwap", "model/focT.cpp",
          "stockSum = stockSum + w * (par->sspa.p_a(s, j) + qaNext(j));",
          "stockSum = stockSum + w * (par->sspa.p_a(j, s) + qaNext(j));",
          "stock Euler equation reads the dividend p_a(j,s)"),
    Fault("nextEndowmentState", "model/focT.cpp",
          "return Wnext(j, k) + par->sspa.y(j, k) - A(j, k)(next) * qaNext(j) -",
          "return Wnext(j, k) + par->sspa.y(s, k) - A(j, k)(next) * qaNext(j) -",
          "next consumption from holdings uses today's endowment"),
    Fault("growthOfFirstAgent", "model/focT.cpp",
          "std::pow(par->sspa.g(j), 1 - par->econ.gamma(k))",
          "std::pow(par->sspa.g(j), 1 - par->econ.gamma(0))",
          "growth factors use the first agent's risk aversion for all"),
    Fault("valueGrowthState", "model/focT.cpp",
          "std::pow(V(j, i)(xNext(j)) * par->sspa.g(j), 1 - gamma);",
          "std::pow(V(j, i)(xNext(j)) * par->sspa.g(s), 1 - gamma);",
          "value update scales by today's growth rate"),
    Fault("focJacobianFamily", "model/focT.cpp",
          "jacobianFD(X, this, callFocSubsref, J, 0);", "jacobianFD(X, this, callFocSubsref, J, 1);",
          "Euler Jacobian from central instead of forward differences"),
    Fault("endowmentGrowthAgent", "model/simulation.cpp",
          "(sp.g(j) * sp.y(j, 0)) / sp.y(s, 0);", "(sp.g(j) * sp.y(j, 1)) / sp.y(s, 1);",
          "simulated endowment growth of agent 1 instead of agent 0"),
    Fault("consumptionGrowthAgent", "model/simulation.cpp",
          "double Cprev = C(0, 0)(x);", "double Cprev = C(0, 1)(x);",
          "first consumption growth divides by agent 1's consumption"),
    Fault("consumptionGrowthState", "model/simulation.cpp",
          "path.gC_agent0(t) = (Cnew * sp.g(j)) / Cprev;",
          "path.gC_agent0(t) = (Cnew * sp.g(s)) / Cprev;",
          "consumption growth scaled by today's growth rate"),
    Fault("bondReturnIndexSwap", "model/simulation.cpp",
          "path.R_b(t) = ((1 / qb) * sp.p_b(s, j)) * sp.g(j);",
          "path.R_b(t) = ((1 / qb) * sp.p_b(j, s)) * sp.g(j);",
          "simulated bond return reads p_b(j,s)"),
    Fault("growthGroupsSwapped", "model/simulation.cpp",
          """    writeGrowthGroup(file, growthLabels, g);
    writeGrowthGroup(file, logGrowthLabels, logSeries(g));""",
          """    writeGrowthGroup(file, logGrowthLabels, logSeries(g));
    writeGrowthGroup(file, growthLabels, g);""",
          "log growth moments written before the growth moments"),
    Fault("yearlyProductBound", "model/simulation.cpp",
          "for (int m = 0; m < 4; ++m)", "for (int m = 1; m < 4; ++m)",
          "yearly product skips the first period of each year"),
    Fault("bondPayoffIndexSwap", "model/simulation.cpp",
          "m.EP_b(s) += (sp.T(s, sn) * sp.p_b(s, sn)) * sp.g(sn);",
          "m.EP_b(s) += (sp.T(s, sn) * sp.p_b(sn, s)) * sp.g(sn);",
          "expected bond payoff reads p_b(s',s)"),
    Fault("stationaryClassTransposed", "numerics/markovChain.cpp",
          "F(i, j) = T(states[i], states[j]);", "F(i, j) = T(states[j], states[i]);",
          "a class's stationary distribution takes the flows of T' instead of T"),
    Fault("stationaryOneStepEnding", "numerics/markovChain.cpp",
          "    eliminateStates(F, m);\n", "",
          "the chance of ending in a closed class counts one step from state 0"),
    Fault("eliminationReadsTheDiagonal", "numerics/markovChain.cpp",
          """    for (int j = 0; j < k; ++j)
        out += leaving[j];""",
          """    for (int j = 0; j <= k; ++j)
        out += leaving[j];""",
          "the flow that leaves an eliminated state counts its staying probability as typed"),
    Fault("eliminationForgetsAbsorption", "numerics/markovChain.cpp",
          """    for (int j = m; j < width; ++j)
        out += leaving[j];""", "",
          "the flow that leaves an eliminated transient state leaves out the absorbing classes"),
    Fault("blockRowsPassedOver", "numerics/markovChain.cpp",
          "for (int i = bottom; i < k; ++i)", "for (int i = bottom + 1; i < k; ++i)",
          "the lowest state of each block of eliminated states misses the steps of the block"),
    Fault("rowsBeforeBlockMissItsLast", "numerics/markovChain.cpp",
          """            for (int k = top; k >= bottom; --k)
                passOn(""", """            for (int k = top; k > bottom; --k)
                passOn(""",
          "the rows before a block of eliminated states miss the block's lowest state"),
    Fault("classSharesTransposed", "numerics/markovChain.cpp",
          "mu(k) += mu(i) * F(i, k);", "mu(k) += mu(i) * F(k, i);",
          "a class's shares are built from the flows out of each state instead of into it"),
    Fault("everyStateRecurrent", "numerics/markovChain.cpp",
          "if ((forward ? T(s, t) : T(t, s)) > 0 && !seen[t]) {", "if (T(s, t) > 0 && !seen[t]) {",
          "the states that lead back to a state are those it leads to: every state recurrent"),
    Fault("unreachedStatesClassified", "numerics/markovChain.cpp",
          "if (!fromZero[s] || done[s])", "if (done[s])",
          "states that state 0 never reaches join the classes and the transient states"),
    Fault("infiniteResultPasses", "model/simulation.cpp",
          "if (!std::isfinite(value))", "if (std::isnan(value))",
          "an infinite moment or price is written without ending the run"),
    Fault("zeroPricePasses", "model/simulation.cpp",
          "if (prices(s) <= 0)", "if (prices(s) < 0)",
          "a price of 0 at zero wealth passes"),
    Fault("lastFaultReported", "model/simulation.cpp",
          "    if (!file.fault.empty())\n        return;\n", "",
          "the run ends naming the last fault written instead of the first"),
    Fault("constantSeriesAutocorrelationFault", "model/simulation.cpp",
          "if (x.max() == x.min())", "if (x.max() != x.min())",
          "the nan autocorrelation of a series that never changes ends the run"),
    Fault("resultsUnchecked", "model/mainKorvat.cpp",
          "    simulation.checkResults();\n", "",
          "a run whose moments are not numbers ends with status 0"),
    Fault("shockDrawEdge", "model/simulation.cpp",
          "if (u <= 0)", "if (u < 0)",
          "a draw on a cumulative edge selects the next shock state"),
    Fault("boundaryAgent", "model/simulation.cpp",
          "totInvAtLowerBound(i, i, i)", "totInvAtLowerBound(i, 0, i)",
          "per-agent wealth boundary reads agent 0's investment"),
    Fault("iBarPrice", "model/simulation.cpp",
          "v + econ.iBarWeight * q_a(0)", "v + econ.iBarWeight * q_a(q_a.size() - 1)",
          "iBar adds the good state's stock price"),
    Fault("headBeforeBoundaries", "model/simulation.cpp",
          """    out << '\\n' << "Implied wealth boundaries" << '\\n';
    writeWealthBoundaries(out, m.q_a);
    writeAnalyticalHead(head, m);""",
          """    writeAnalyticalHead(head, m);
    out << '\\n' << "Implied wealth boundaries" << '\\n';
    writeWealthBoundaries(out, m.q_a);""",
          "analytical head written before the wealth boundaries"),
    Fault("marginalUtilityFloor", "model/payoff.cpp",
          "const double c0 = minC + cbar;", "const double c0 = minC;",
          "u' continued linearly from minC instead of cbar + minC"),
    Fault("labourDerivativeContinuation", "model/payoff.cpp",
          "return f_L(minK, L, alpha, A) + f_LK(minK, L, alpha, A) * (K - minK);",
          "return f_L(minK, L, alpha, A) + f_KK(minK, L, alpha, A) * (K - minK);",
          "f_L below minK continued with f_KK instead of f_LK"),
    Fault("totalInvestmentPrice", "model/policyIteration.cpp",
          "investment(i) = qa * stock(i) + qb * bond(i);",
          "investment(i) = qa * stock(i) + qa * bond(i);",
          "total investment values the bond at the stock price"),
    Fault("policyFileFamily", "model/policyIteration.cpp",
          "writePolicyFile(file, policyPath(policyDir, \"B\", s, j), B(s, j));",
          "writePolicyFile(file, policyPath(policyDir, \"B\", s, j), A(s, j));",
          "the bond policy file holds the stock policy"),
    Fault("acceptedResidualEdge", "model/policyIteration.cpp",
          "return residuals.norm(\"inf\") <= acceptedResidual;",
          "return residuals.norm(\"inf\") < acceptedResidual;",
          "a node with residual exactly 1e-7 is not accepted"),
    # Restart, hostile input and the policy text.
    Fault("restartStartSwapsHoldings", "model/policyIteration.cpp",
          "solution(2 * k) = A(s, k)(state);\n        solution(2 * k + 1) = B(s, k)(state);",
          "solution(2 * k) = B(s, k)(state);\n        solution(2 * k + 1) = A(s, k)(state);",
          "a restart starts each node with stock and bond holdings swapped"),
    Fault("restartStartFromShockVector", "model/policyIteration.cpp",
          "x0 = par->initialPolicyMode == 0 ? X.getOneDim(tuple(shock, point, -1)) : par->sspa.x0(shock);",
          "x0 = par->sspa.x0(shock);",
          "a restart starts every node from the shock state's start vector"),
    Fault("valuePoliciesNotWritten", "model/policyIteration.cpp",
          "      writePolicyFile(file, policyPath(policyDir, \"V\", s, j), V(s, j));\n", "",
          "a run writes no value policies"),
    Fault("walkBudgetEdge", "interpolation/smolyak.cpp",
          "if (tuples > maxIndexWalkTuples)", "if (tuples >= maxIndexWalkTuples)",
          "an index walk of exactly the budget is refused"),
    Fault("pointBudgetEdge", "interpolation/smolyak.cpp",
          "if (points > maxGridPoints)", "if (points >= maxGridPoints)",
          "a grid of exactly the budget is refused"),
    Fault("intRangeLowerEdge", "numerics/numberWord.cpp",
          "value < INT_MIN || value > INT_MAX", "value <= INT_MIN || value > INT_MAX",
          "the smallest int on an integer line is refused"),
    Fault("sigpipeNotHeld", "plotting/gnuplot.cpp",
          "pthread_sigmask(SIG_BLOCK, &held, &previous);",
          "pthread_sigmask(SIG_BLOCK, nullptr, &previous);",
          "writing to a gnuplot that has ended raises SIGPIPE"),
    Fault("maskNotRestored", "plotting/gnuplot.cpp",
          "pthread_sigmask(SIG_SETMASK, &previous, nullptr);", "",
          "SIGPIPE stays blocked after a write to gnuplot"),
    Fault("closeStatusIgnored", "plotting/gnuplot.cpp",
          "const std::string fault = endingFault(status);",
          "const std::string fault = endingFault(0);",
          "a gnuplot that ends with an exit status or a signal passes as a success"),
    Fault("tmpfilesNotRemoved", "plotting/gnuplot.cpp",
          "        unlink(name.c_str());\n", "",
          "data files are left for gnuplot to remove, which may have gone"),
    Fault("dataFileWriteUnchecked", "plotting/gnuplot.cpp",
          "        data.close();\n    if (!data.fail())\n        return;",
          "        data.close();\n    return;",
          "a data file that could not be written whole is handed to gnuplot"),
    # Results whole or absent, figures checked, every plotting log line kept.
    Fault("resultWrittenInPlace", "numerics/checkedWrite.cpp",
          "return path + \".part\";", "return path;",
          "results are written under their own names, so a cut one looks whole"),
    Fault("resultRenameUnchecked", "numerics/checkedWrite.cpp",
          "if (std::rename(partName(path).c_str(), path.c_str()) != 0)",
          "if (std::rename(partName(path).c_str(), path.c_str()) != 0 && false)",
          "a result that cannot take its name passes"),
    Fault("policyFileLeftTemporary", "model/policyIteration.cpp",
          "  closeResult(file, path);", "  closeChecked(file, path);",
          "policy files keep their temporary names"),
    Fault("simulationNamedBeforeItsMoments", "model/simulation.cpp",
          "    closeChecked(out, simulationFile);", "    closeResult(out, simulationFile);",
          "simulation.out takes its name before the simulated moments are appended"),
    Fault("figuresUnchecked", "plotting/gnuplot.cpp",
          "    checkFigures();\n", "",
          "a figure gnuplot did not write passes"),
    Fault("emptyFigurePasses", "plotting/gnuplot.cpp",
          "if (text.empty())", "if (false)",
          "an empty figure passes"),
    Fault("cutFigurePasses", "plotting/gnuplot.cpp",
          "if (!hasTrailer(text))", "if (false)",
          "a figure cut short before its PostScript trailer takes its name"),
    Fault("figureKeepsItsTemporaryTitle", "plotting/gnuplot.cpp",
          "if (retitle(text, part, figure))", "if (false)",
          "a figure keeps the temporary name gnuplot gave its title"),
    Fault("plotLogClosedByEveryObject", "plotting/gnuplot.cpp",
          "if (--log.users == 0 && log.stream.is_open())",
          "if (--log.users >= 0 && log.stream.is_open())",
          "the first object to end closes the plotting log for all"),
    Fault("plotLogWriteUnchecked", "plotting/gnuplot.cpp",
          "    stream << line << std::endl;\n    checkWritten(stream, logPath);",
          "    stream << line << std::endl;",
          "a plotting log line that could not be written passes until the log is closed"),
    Fault("storedStartNotNamed", "model/policyIteration.cpp",
          "if (iter == 0 && par->initialPolicyMode == 0) where += storedStartClause;",
          "if (iter == 0 && par->initialPolicyMode != 0) where += storedStartClause;",
          "a failed first node of a run from stored policies does not name them"),
    Fault("storedDimensionUnchecked", "model/inputChecks.cpp",
          "if (d != nAgents - 1)", "if (d > nAgents - 1)",
          "a stored policy of too low a dimension passes the check"),
    Fault("coincidingNodesAccepted", "interpolation/smolyak.cpp",
          "if (useMemo && gridPointsStayApart(bounds, mu) && memo.getEntries().size() < gridPointCount(d, mu))",
          "if (false)",
          "a box whose nodes round to one double is built"),
    Fault("maxIterZeroRefused", "model/inputChecks.cpp",
          "  text.require(par.tol > 0.0,", "  text.require(par.maxIter >= 1, 3, \"maxIter\");\n  text.require(par.tol > 0.0,",
          "maxIter 0 is refused instead of writing the initial policies"),
    # The precomputed transform factors.
    Fault("factorTableTransposed", "interpolation/chebyshev.cpp",
          "row[h] = transformFactor(h, k, n);", "row[h] = transformFactor(k, h, n);",
          "the factor table holds node and degree swapped, end weights on the wrong index"),
    Fault("factorAngleRounding", "interpolation/chebyshev.cpp",
          "((pi * h) * k)", "((pi * k) * h)",
          "the factors' angles are rounded in another order: coefficients change in the last bits"),
    # Input read exactly, results written or the run fails.
    Fault("numberCutAtItsEnd", "numerics/numberWord.cpp",
          "return skipDigits(word, i) > 0 && i == word.size();", "return skipDigits(word, i) > 0;",
          "a number followed by other text is cut instead of refused"),
    Fault("infiniteRealAccepted", "numerics/numberWord.cpp",
          "    return std::isfinite(value);", "    return true;",
          "a number beyond the doubles passes as infinity"),
    # One reader for every number.
    Fault("numberWordTailAccepted", "numerics/numberWord.cpp",
          "    return i == word.size();", "    return true;",
          "a word with text after its number (8x, 0,81) is read as the number"),
    Fault("hexadecimalAccepted", "numerics/numberWord.cpp",
          "if (!isDecimal(word))", "if (false)",
          "a hexadecimal word passes as a number"),
    Fault("numberLineNotCounted", "numerics/numberWord.cpp",
          "if (c == '\\n')", "if (false)",
          "a refused word names the first line of the file"),
    Fault("surplusNumbersAccepted", "model/numberFiles.cpp",
          "if (static_cast<int>(numbers.size()) != count)", "if (static_cast<int>(numbers.size()) < count)",
          "a gamma or guess file with a number too many passes"),
    Fault("negativeGuessPriceAccepted", "model/inputChecks.cpp",
          "if (!(guesses(s) > 0.0))", "if (!(guesses(s) > -1.0))",
          "a negative one-agent price or value passes"),
    Fault("boxWithoutWealthZeroAccepted", "model/inputChecks.cpp",
          "if (!(econ.wealthLower <= 0.0 && 0.0 <= econ.wealthUpper))",
          "if (!(econ.wealthLower <= 0.0 || 0.0 <= econ.wealthUpper))",
          "a box that lies wholly above or below wealth 0 is accepted"),
    Fault("boxEdgeAtWealthZeroRefused", "model/inputChecks.cpp",
          "if (!(econ.wealthLower <= 0.0 && 0.0 <= econ.wealthUpper))",
          "if (!(econ.wealthLower < 0.0 && 0.0 <= econ.wealthUpper))",
          "a box whose lower edge is wealth 0 is refused"),
    Fault("reversedBoundsAccepted", "model/inputChecks.cpp",
          "if (!(numbers[0] < numbers[1]))", "if (!(numbers[0] <= numbers[1]))",
          "a stored policy box of zero width passes"),
    Fault("surplusPointLinesAccepted", "interpolation/smolyak.cpp",
          "if (table.getNRows() != points.getNRows())", "if (table.getNRows() < points.getNRows())",
          "a stored policy with a point line too many passes"),
    Fault("storedStartNamedInEveryIteration", "model/policyIteration.cpp",
          "if (iter == 0 && par->initialPolicyMode == 0)", "if (par->initialPolicyMode == 0)",
          "a node failing after the first iteration of a restart blames the stored policies"),
    Fault("storedPointsByOrder", "interpolation/smolyak.cpp",
          "if (std::fabs(table(r, i) - points(r, i)) <= coordinateTolerance * size)", "if (true)",
          "a stored policy with reordered point lines is read as another function"),
    Fault("firstCharacterOfAListEndLost", "numerics/numberWord.cpp",
          "        in.sputbackc(static_cast<char>(first));\n", "",
          "the word that ends a list loses its first character"),
    Fault("noneModeOnANarrowerBox", "model/inputChecks.cpp",
          "if (bounds(i, 0) > lower || bounds(i, 1) < upper)", "if (false)",
          "a stored policy of mode none on a narrower box starts the run with NaN"),
    Fault("storedCarriageReturnKept", "numerics/numberWord.cpp",
          "    if (!text.empty() && text.back() == '\\r' && !is.eof())\n        text.pop_back();\n", "",
          "a stored policy or a chain file with CR LF line ends is refused"),
    Fault("loneCarriageReturnEndingALineFile", "numerics/numberWord.cpp",
          "text.back() == '\\r' && !is.eof())", "text.back() == '\\r')",
          "a carriage return alone at the end of a chain file, line 23 or a stored policy passes"),
    Fault("textAfterPolicyAccepted", "interpolation/smolyak.cpp",
          "if (!firstWord(lines.text).empty())", "if (false)",
          "a stored policy file with text after the end of its policy passes"),
    Fault("textAfterPolicyLeftToTheReader", "model/inputChecks.cpp",
          "  refuseTextAfterPolicy(lines);\n", "",
          "text after a stored policy is found only after the first result is written"),
    Fault("lineKeptAtTheEndOfTheText", "numerics/numberWord.cpp",
          "    text.clear();\n", "",
          "a policy text that ends without a line end reads its last line again"),
    Fault("pointLineSurplusNumbers", "interpolation/smolyak.cpp",
          "if (numbers.size() != needed)", "if (numbers.size() < needed)",
          "a point line with a number too many passes"),
    Fault("idiosyncraticStatesUncounted", "model/inputChecks.cpp",
          "idiosyncratic = 1 + static_cast<int>(std::count(value.begin(), value.end(), ';'));",
          "idiosyncratic = 1;",
          "the shock states count only the growth factors"),
    Fault("chainShockCountUnchecked", "model/inputChecks.cpp",
          "if (rows != par.econ.nShocks)", "if (rows > par.econ.nShocks)",
          "a chain with fewer shock states than the parameter file gives passes"),
    Fault("scriptWriteFailureUnnamed", "scripts/genMarkov.py",
          "        raise OSError(e.errno, e.strerror, path) from e\n", "        raise\n",
          "a failed write of the chain names no file"),
    Fault("scriptGammaWordCut", "scripts/lucasOneAgent.py",
          "            if not NUMBER_START.match(word):", "            if not DECIMAL.fullmatch(word):",
          "the one-agent solver takes 8x in input/gamma.in as the end of the list"),
    Fault("policyBudgetAfterScripts", "model/inputChecks.cpp",
          "  checkPolicyMemory(par, par.level, text.file + \", lines 2 and 15\");\n", "",
          "the policy budget is not checked before the scripts run"),
    Fault("zeroGrowthAccepted", "model/inputChecks.cpp",
          "if (!(shocks(s, 0) > 0.0))", "if (!(shocks(s, 0) >= 0.0))",
          "a growth factor of 0 in the shock matrix passes"),
    Fault("writeFailureIgnored", "numerics/checkedWrite.cpp",
          "    if (!out)\n", "    if (false)\n",
          "a result file that could not be written passes"),
    Fault("notConvergedExitsZero", "model/mainKorvat.cpp",
          "return notConverged.empty() ? 0 : notConvergedStatus;", "return 0;",
          "a run whose iterations ran out exits as if it had converged"),
    # A run owns its working directory.
    Fault("lockShared", "model/runDirectory.cpp",
          "const struct flock whole = wholeFile(F_WRLCK);", "const struct flock whole = wholeFile(F_RDLCK);",
          "two runs in one working directory both take the lock"),
    Fault("lockInherited", "model/runDirectory.cpp",
          "O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW", "O_RDWR | O_CREAT | O_NOFOLLOW",
          "what a script leaves running keeps the lock after the run"),
    Fault("lockHolderUnnamed", "model/runDirectory.cpp",
          "return probe.l_pid > 0 ? probe.l_pid : 0;", "return 0;",
          "the refusal of a second run does not name the process that holds the lock"),
    Fault("refusalKeepsNothing", "model/mainKorvat.cpp",
          "setFatalCleanup(undoThisRun);", "setFatalCleanup(nullptr);",
          "a refused input loses the earlier run's results"),
    Fault("acceptedBeforeTheChain", "model/mainKorvat.cpp",
          "    setParameters(par);\n",
          "    setFatalCleanup(nullptr);\n    setParameters(par);\n",
          "a refusal found after the scripts ran loses the earlier run's results"),
    Fault("acceptedBeforeTheInitialPolicies", "model/mainKorvat.cpp",
          "    PolicyIteration solver(par);\n    acceptInput();\n",
          "    acceptInput();\n    PolicyIteration solver(par);\n",
          "a guess file or stored policy refused as the initial policies are built loses the earlier run"),
    Fault("refusalLeavesItsOutput", "model/runDirectory.cpp",
          "        madeOutput = true;", "        madeOutput = false;",
          "a refused run in a fresh directory leaves its own output/"),
    Fault("leftoverKeptAside", "model/mainKorvat.cpp",
          "    lockWorkingDirectory();\n    restoreEarlierRun();", "    lockWorkingDirectory();",
          "the results that a killed run moved aside are not put back"),
    Fault("logsDirectoriesCleared", "model/runDirectory.cpp",
          " &&\n           !fs::is_directory(entry.symlink_status(error));", ";",
          "folders inside logs/ are cleared away with the earlier run's logs"),
    Fault("cleanUpFailureUnchecked", "model/runDirectory.cpp",
          "        if (entry.path().filename() != \"simulation.out\")\n            removeAll(entry.path());",
          "        if (entry.path().filename() != \"simulation.out\")\n            fs::remove(entry.path());",
          "a clean-up that cannot remove a file passes"),
    Fault("cleanUpRemovesTheMoments", "model/runDirectory.cpp",
          "if (entry.path().filename() != \"simulation.out\")", "if (entry.path().filename() != \"simulation\")",
          "the clean-up removes simulation.out too"),
    Fault("lockPastAnUnopenableFile", "model/runDirectory.cpp",
          "return !isThere(lockName) && (problem", "return (problem",
          "another user's lock file that cannot be opened is passed by the lock in output/"),
    Fault("lockFollowsALink", "model/runDirectory.cpp",
          " | O_NOFOLLOW | O_NONBLOCK", " | O_NONBLOCK",
          "a link named .korvat-lock has the process id written into the file it points to"),
    Fault("lockOnASpecialFile", "model/runDirectory.cpp",
          "!S_ISREG(info.st_mode)", "false",
          "a fifo named .korvat-lock is taken for the lock file"),
    Fault("unlockedWarnedTwice", "model/runDirectory.cpp",
          "    if (warned)\n        return;\n", "",
          "a file system without locks is reported once per lock file"),
    Fault("outputUnlocked", "model/runDirectory.cpp",
          "    if (isThere(output))\n        lockOutput();\n", "",
          "two working directories whose output/ is one folder run at once"),
    Fault("madeOutputUnlocked", "model/runDirectory.cpp",
          "        checkMakeDir(output.string());\n        lockOutput();\n",
          "        checkMakeDir(output.string());\n",
          "an output/ that the run made is not locked, and a run linked to it gets in"),
    Fault("cleanUpRemovesTheLock", "model/runDirectory.cpp",
          "runEntries(runFolders[0])", "entriesOf(output)",
          "the clean-up removes output/.korvat-lock while the run holds it"),
    Fault("discardDecisionIgnored", "model/runDirectory.cpp",
          "    if (isFolder(output) && claimLeftover(output / discardedName))\n        discardLogsAside();\n", "",
          "after a run killed in the discard, the earlier logs/ is put back beside the killed run's output/"),
    Fault("discardHoldDropped", "model/runDirectory.cpp",
          "    const InterruptionHold hold;\n    move(output / asideName, output / discardedName);",
          "    move(output / asideName, output / discardedName);",
          "an interruption while the earlier run is removed leaves it half removed"),
    Fault("directoryReasonOfMkdir", "numerics/supportFunctions.cpp",
          "if (problem == ENOENT)", "if (problem != 0)",
          "an existing directory that cannot be written is reported as \"File exists\""),
    Fault("fatalMessageLostWithStandardOutput", "numerics/fatalError.cpp",
          "    if (!(std::cout << whole << std::flush))\n", "    if (!(std::cout << whole << std::flush) && false)\n",
          "a fatal message that standard output cannot take is lost"),
    Fault("cleanUpFaultOnItsOwnLine", "numerics/fatalError.cpp",
          "    if (cleaningUp)\n        throw CleanUpFault{message};\n", "",
          "a clean-up that fails adds a second fatal line of its own"),
    Fault("standardOutputUnchecked", "model/mainKorvat.cpp",
          "if (!std::cout.flush())", "if (false && !std::cout.flush())",
          "a run whose standard output failed ends as a success"),
    Fault("closedPipeKills", "model/mainKorvat.cpp",
          "    std::signal(SIGPIPE, SIG_IGN);\n", "",
          "a closed pipe on standard output kills the run"),
    Fault("interruptedShellStatusFails", "model/mainKorvat.cpp",
          "WEXITSTATUS(status) == 128 + signal", "WEXITSTATUS(status) == signal",
          "a script interrupted under a shell that outlived it reads as a failure"),
    Fault("interruptionEndsByAbort", "numerics/interruption.cpp",
          "    kill(getpid(), signal);\n", "",
          "an interrupted run ends by exit status 128 + the signal instead of the signal"),
    Fault("interruptionLosesTheEarlierRun", "numerics/interruption.cpp",
          "    if (hasFatalCleanup())\n        return;\n", "",
          "an interruption before the input is accepted does not put the earlier run back"),
    Fault("interruptionLeavesTheChild", "numerics/interruption.cpp",
          "            kill(-child.pid, SIGTERM);", "            continue;",
          "an interruption leaves the script or gnuplot it waited for running"),
    Fault("childIgnoringTheEndWaitedFor", "numerics/interruption.cpp",
          "    kill(-group, SIGKILL);\n", "",
          "an interruption waits for ever for a script that ignores SIGTERM"),
    Fault("childOutlivesAKilledRun", "numerics/childProcess.cpp",
          "prctl(PR_SET_PDEATHSIG, SIGKILL)", "prctl(PR_SET_PDEATHSIG, 0)",
          "a script or gnuplot goes on after korvat was killed outright"),
    Fault("argumentsIgnored", "model/mainKorvat.cpp",
          "if (argc > 1)", "if (argc > 2)",
          "korvat given one argument runs"),
    # Input checked as data, and messages that say why and where.
    Fault("negativePayoffAccepted", "model/inputChecks.cpp",
          "if (!(payoffs(s, t) > 0.0))", "if (!(payoffs(s, t) > -1.0))",
          "a payoff file with a payoff of 0 or below 0 passes"),
    Fault("storedPriceUnchecked", "model/inputChecks.cpp",
          "if (!(table(r, d) > 0.0))", "if (false)",
          "a stored price below 0 passes, and the run fails after the earlier one is gone"),
    Fault("openReasonDropped", "model/numberFiles.cpp",
          "fatalError(failure + \": \" + std::strerror(errno));", "fatalError(failure);",
          "a file that cannot be opened is refused without the system's reason"),
    Fault("underflowSaidOfEveryNumber", "numerics/numberWord.cpp",
          "value == 0.0 && hasNonzeroDigit(word)", "hasNonzeroDigit(word)",
          "every nonzero value in a message is said to read as 0"),
    Fault("underflowUnsaidInDataFiles", "model/inputChecks.cpp",
          "return readsAsZero(word) ? shownNumber(word) : numberText(value);", "return numberText(value);",
          "1e-400 in gamma.in, a payoff file or a stored price is shown as 0"),
    Fault("underflowWordOfTheWrongLine", "model/numberFiles.cpp",
          "for (int n = 0; n < line; ++n)", "for (int n = 1; n < line; ++n)",
          "a message about a payoff shows the word of the line before"),
    Fault("longWordShownWhole", "numerics/numberWord.cpp",
          "word.substr(0, shownWordBytes)", "word",
          "a word of a megabyte is shown whole in its message"),
    Fault("loneCarriageReturnBetweenNumbers", "numerics/numberWord.cpp",
          "else if (c == '\\r' && next != '\\n')", "else if (false)",
          "a carriage return alone between the numbers of gamma.in or a guess file passes"),
    Fault("loneCarriageReturnEndingANumberFile", "numerics/numberWord.cpp",
          "else if (c == '\\r' && next != '\\n')", "else if (c == '\\r' && next != '\\n' && next != EOF)",
          "a carriage return alone at the end of gamma.in or a guess file passes"),
    Fault("loneCarriageReturnInALine", "numerics/numberWord.cpp",
          "if (text.find('\\r') != std::string::npos)", "if (false)",
          "a carriage return alone in a chain file or a stored policy passes"),
    Fault("shortGrowthLineLeftToTheScripts", "model/inputChecks.cpp",
          "  refuseShortGrowthLine(growth, transitions, file);\n", "",
          "a line 20 short of a growth factor is blamed on line 21"),
    Fault("shockCountAfterTheScripts", "model/initialisation.cpp",
          "  checkShockCount(par, text);\n", "",
          "too few shock states are found only after the scripts ran"),
    Fault("policyTypeCommentRefused", "model/initialisation.cpp",
          "firstWord(nextValueString(in))", "nextValueString(in)",
          "line 7 refuses a comment after the policy type"),
    Fault("shockMatrixOfAnySize", "model/initialisation.cpp",
          "readMatrixWithin(in, shockMatrixFile, sspa.shockMatrix, S, 1 + N);",
          "readMatrixFile(in, shockMatrixFile, sspa.shockMatrix, static_cast<std::size_t>(1 + N));",
          "the shock matrix is read whatever its size"),
    Fault("deletedPointLineNamedAtTheEnd", "interpolation/smolyak.cpp",
          "if (gridPointCount(d, mu) <= 2.0 * rows)", "if (false)",
          "a point line deleted in the middle is named at the end of the text"),
    Fault("pointLinesCountedFromTheTable", "interpolation/smolyak.cpp",
          "const int firstPointLine = lines.number + 1;", "const int firstPointLine = 1;",
          "the policy-text reader counts lines from the first point line"),
    Fault("scriptOpenReasonDropped", "scripts/lucasOneAgent.py",
          "            raise InputError(f\"{cannot_open}: {e.strerror}\") from e\n", "            raise\n",
          "the one-agent solver refuses a gamma file it cannot open in other words than korvat"),
    Fault("scriptLoneCarriageReturnAccepted", "scripts/genMarkov.py",
          "if self.lone_carriage_return is not None and self.lone_carriage_return <= line:", "if False:",
          "the chain generator reads a parameter file whose lines end with a carriage return alone"),
    Fault("scriptLoneCarriageReturnAtTheEnd", "scripts/lucasOneAgent.py",
          "if b\"\\r\" in line.replace(b\"\\r\\n\", b\"\"))", "if b\"\\r\" in line.rstrip(b\"\\n\")[:-1])",
          "the one-agent solver reads a gamma file whose last line ends with a carriage return alone"),
    Fault("scriptGammaDivergenceUnnamed", "scripts/lucasOneAgent.py",
          "(gamma, source, f\"lines 9 to 23 and the risk aversions of {GAMMA_FILE} (mean {gamma!r})\",",
          "(gamma, source, \"lines 9 to 23\",",
          "a diverging one-agent value does not name input/gamma.in"),
    Fault("scriptShortGrowthLineAccepted", "scripts/genMarkov.py",
          "    refuse_short_growth_line(params, len(growth), end)\n", "",
          "the chain generator blames a short line 20 on line 21"),
    Fault("scriptOneAgentShortGrowthLineAccepted", "scripts/lucasOneAgent.py",
          "    refuse_short_growth_line(params, len(growth), end)\n", "",
          "the one-agent solver blames a short line 20 on line 21"),
    Fault("scriptRareTransitionSkipped", "scripts/lucasOneAgent.py",
          "        if T[s][j] > 0:\n", "        if T[s][j] > 1e-8:\n",
          "the one-agent prices leave out transitions up to probability 1e-8"),
    Fault("scriptValueFloorFixed", "scripts/lucasOneAgent.py",
          "            ce += T[s][j] * G * power(next_value[j], 1.0 - gamma)",
          "            ce += T[s][j] * G * power(max(next_value[j], 1e-4), 1.0 - gamma)",
          "the one-agent certainty equivalent floors the value at 1e-4"),
    Fault("scriptPsiBlamedOnGamma", "scripts/lucasOneAgent.py",
          "    if pref.psi > 0 and spread > min(abs(1.0 - gamma) for gamma in failing):",
          "    if pref.psi > 0 and spread < min(abs(1.0 - gamma) for gamma in failing):",
          "powers beyond the doubles are blamed on the wrong one of psi and gamma"),
    Fault("scriptAgentPowersUnchecked", "scripts/lucasOneAgent.py",
          "    failing = [gamma for gamma in [pref.gamma] + pref.agent_gammas\n",
          "    failing = [gamma for gamma in [pref.gamma]\n",
          "only the mean risk aversion's powers of the value are checked, not each agent's"),
    Fault("scriptPsiValueBeyondDoublesCalledDiverging", "scripts/lucasOneAgent.py",
          "    if utility_converges(T, g, c, pref):\n        raise too_close_to_1(params, pref)\n", "",
          "a value beyond the doubles for psi near 1 is reported as diverging"),
    # Whatever a run starts ends with it; korvat's own files never reach its children.
    Fault("childGroupNotEnded", "numerics/interruption.cpp",
          "kill(-child.pid, SIGTERM);", "kill(child.pid, SIGTERM);",
          "an interruption ends the script but not what the script started"),
    Fault("childDiesByAnIgnoredSignal", "numerics/childProcess.cpp",
          "prctl(PR_SET_PDEATHSIG, SIGKILL)", "prctl(PR_SET_PDEATHSIG, SIGTERM)",
          "a script that inherited SIGTERM ignored survives korvat killed outright"),
    Fault("childrenKilledWithoutGrace", "numerics/interruption.cpp",
          "while (anyGroupLeft() && isBefore(now(), endDeadline()))",
          "while (false && anyGroupLeft() && isBefore(now(), endDeadline()))",
          "an interruption kills the children at once instead of giving them five seconds"),
    Fault("deadlineOfTwentySeconds", "numerics/interruption.cpp",
          "const time_t endDeadlineSeconds = 5;", "const time_t endDeadlineSeconds = 20;",
          "children that ignore SIGTERM are killed only after twenty seconds, as four deadlines in turn"),
    Fault("leftoverOfAnEndedChildRuns", "numerics/childProcess.cpp",
          "        kill(-pid, SIGKILL);\n", "",
          "what a script or gnuplot left running in its group when it ended goes on"),
    Fault("fatalEndLeavesChildren", "numerics/interruption.cpp",
          "    endDeadline();\n    killChildGroups();\n",
          "    endDeadline();\n",
          "a fatal end leaves what the gnuplots started running"),
    Fault("fatalEndLeavesDataFiles", "numerics/interruption.cpp",
          "    killChildGroups();\n    removeTemporaryFiles();\n}",
          "    killChildGroups();\n}",
          "a fatal end while gnuplot draws leaves its data files in /tmp"),
    Fault("temporaryPathOverflowsItsSlot", "numerics/interruption.cpp",
          "std::strlen(path) >= static_cast<std::size_t>(maxPathLength)",
          "std::strlen(path) > static_cast<std::size_t>(maxPathLength)",
          "a data file path one byte too long for its slot is noted, its end marking the next slot free"),
    Fault("childFilesInherited", "numerics/childProcess.cpp",
          "    closeInheritedFiles();\n", "",
          "scripts and gnuplot inherit the logs and results korvat has open"),
    Fault("closedStreamTakenByAFile", "model/mainKorvat.cpp",
          "    openClosedStandardStreams();\n", "",
          "korvat >&- writes its standard output into the lock file"),
    Fault("quitLeavesACoreFile", "numerics/interruption.cpp",
          "    // A quit would leave a core file in the working directory.\n    preventCoreFile();\n", "",
          "an interruption by SIGQUIT leaves a core file where core files are on"),
    Fault("refusalLeavesACoreFile", "numerics/fatalError.cpp",
          "    preventCoreFile();\n    std::abort();", "    std::abort();",
          "a refused input leaves a core file where core files are on"),
    Fault("interruptionLineLostWithStandardOutput", "numerics/interruption.cpp",
          "        (void)!write(STDERR_FILENO, line, length);", "        (void)0;",
          "the interruption line is lost when standard output cannot take it"),
    Fault("notRunnableReportedAsMissing", "numerics/childProcess.cpp",
          "_exit(reason == ENOENT ? 127 : 126);", "_exit(127);",
          "a script that cannot be executed ends with 127, as one not found"),
    Fault("childKeepsIgnoredSigpipe", "numerics/childProcess.cpp",
          "    std::signal(SIGPIPE, SIG_DFL);\n", "",
          "scripts and gnuplot keep the SIGPIPE that korvat ignores"),
    # A run keeps the file of its own output, ends whatever its output pipe
    # does, and keeps what a restart needs.
    Fault("ownOutputSetAside", "model/runDirectory.cpp",
          "    if (own.empty() || lstat(path.c_str(), &info) != 0)", "    if (true)",
          "korvat > logs/run.log has the run's own record set aside and removed with the earlier run"),
    Fault("ownOutputFolderMovedWhole", "model/runDirectory.cpp",
          "    if (!joining && !holdsOwnStream(from))", "    if (!joining)",
          "korvat > output/logs/run.log has the folder that holds the record moved aside whole"),
    Fault("ownOutputRemovedWithTheEarlierRun", "model/runDirectory.cpp",
          "    if (isOwnStream(path))\n        return;\n    if (holdsOwnStream(path)) {",
          "    if (holdsOwnStream(path)) {",
          "the record of an earlier run that korvat writes into again is removed when it is discarded"),
    Fault("fatalLineBlocksOnAFullPipe", "numerics/fatalError.cpp",
          "    const WriteDeadline writing;\n", "",
          "a failed script's line on a full output pipe holds the run for ever"),
    Fault("interruptionLineBlocksOnAFullPipe", "numerics/interruption.cpp",
          "    const WriteDeadline writing;\n", "",
          "the interruption line on a full output pipe holds a run for ever once its input is accepted"),
    Fault("lineBeforeTheEarlierRunIsBack", "numerics/fatalError.cpp",
          "    const std::string whole = line + cleanUp() + \"\\n\";\n    const WriteDeadline writing;\n",
          "    std::cout << line << std::flush;\n    const std::string whole = cleanUp() + \"\\n\";\n"
          "    const WriteDeadline writing;\n",
          "the fatal line is written before the earlier run is put back, where a full pipe holds it"),
    Fault("cleanUpAfterNoSolution", "model/mainKorvat.cpp",
          "if (par.cleanUp && solver.notConverged().empty())", "if (par.cleanUp)",
          "the clean-up of line 8 deletes output/pol/ after a run whose iterations ran out"),
    Fault("scriptSignalUnnamed", "model/mainKorvat.cpp",
          "if (status == -1 || !WIFSIGNALED(status))", "if (true)",
          "a script killed by a signal is reported without the signal"),
    Fault("interpreterUnnamed", "numerics/childProcess.cpp",
          "    writeInterpreterProblem(argv[0], reason);\n", "",
          "a script whose interpreter is missing is reported as missing itself"),
    Fault("lockHolderFromTheFile", "model/runDirectory.cpp",
          "        holder = lockHolder(fd);\n", "        holder = 0;\n",
          "the refusal of a second run does not name the holder of the lock"),
    Fault("groupAskedByItsLeader", "numerics/interruption.cpp",
          "return kill(-group, 0) == 0;", "return kill(group, 0) == 0;",
          "a script's child that ignores SIGTERM outlives the run once the script has ended"),
    Fault("childDiesByInterrupt", "numerics/childProcess.cpp",
          "prctl(PR_SET_PDEATHSIG, SIGKILL)", "prctl(PR_SET_PDEATHSIG, SIGINT)",
          "a script of korvat & started from a script survives korvat killed outright"),
    Fault("outputMadeBeforeItsLock", "model/runDirectory.cpp",
          "        lockOutput();\n        madeOutput = true;\n", "        madeOutput = true;\n        lockOutput();\n",
          "a run refused the lock of the output/ it made removes it from the run that holds it"),
    Fault("unmarkedLogsAsideDiscarded", "model/runDirectory.cpp",
          "if (isFolder(logs) && claimLeftover(logs / asideName))", "if (isFolder(logs / asideName))",
          "a user's unmarked logs/.korvat-earlier is discarded with a marked output/.korvat-discarded"),
    Fault("figureRenameUnchecked", "plotting/gnuplot.cpp",
          "if (std::rename(part.c_str(), figure.c_str()) != 0)",
          "if (std::rename(part.c_str(), figure.c_str()) != 0 && false)",
          "a whole figure that cannot take its name passes"),
    Fault("interruptionAfterTheSampledPolicies", "model/initialisation.cpp",
          "int s, int a) {\n  stopIfInterrupted();\n", "int s, int a) {\n",
          "an interruption while the initial policies are sampled is taken up once all are built"),
    Fault("interruptionAfterTheStoredPolicies", "model/initialisation.cpp",
          "int agent) {\n  stopIfInterrupted();\n", "int agent) {\n",
          "an interruption while the stored policies are read is taken up once all are read"),
]


def run(command, log, cwd=None):
    with open(log, "w") as out:
        return subprocess.call(command, stdout=out, stderr=subprocess.STDOUT, cwd=cwd)


def sourceFiles(root):
    for directory, subdirs, files in os.walk(root):
        subdirs[:] = [d for d in subdirs
                      if d not in SKIPPED_DIRS and d != "build" and not d.startswith("build-")]
        for name in files:
            yield os.path.relpath(os.path.join(directory, name), root)


def restore(relative, src):
    """Copies a pristine file over its scratch copy with a fresh time stamp,
    so the build never keeps an object compiled from a planted version."""
    target = os.path.join(src, relative)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(os.path.join(ROOT, relative), target)
    shutil.copymode(os.path.join(ROOT, relative), target)
    os.utime(target)


def syncSources(src):
    """Makes src equal to the tree: a file that left the tree leaves src too,
    and so does a directory that it leaves empty."""
    wanted = set(sourceFiles(ROOT))
    for relative in wanted:
        target = os.path.join(src, relative)
        if not os.path.exists(target) or not filecmp.cmp(os.path.join(ROOT, relative), target, False):
            restore(relative, src)
    for relative in set(sourceFiles(src)) - wanted:
        os.remove(os.path.join(src, relative))
    for directory, subdirs, files in os.walk(src, topdown=False):
        if directory != src and not os.listdir(directory):
            os.rmdir(directory)


def checkTable(faults):
    names = [f.name for f in FAULTS]
    if len(names) != len(set(names)):
        sys.exit("mutate: fault names repeat")
    for fault in faults:
        with open(os.path.join(ROOT, fault.path)) as source:
            count = source.read().count(fault.original)
        if count != 1:
            sys.exit("mutate: %s: the original text occurs %d times in %s" % (fault.name, count, fault.path))


def failedTests(log):
    """The failed tests of a ctest log, each with ctest's reason ("Failed",
    "Timeout", "Subprocess aborted", ...)."""
    with open(log) as text:
        lines = text.read().split("The following tests FAILED:")
    if len(lines) < 2:
        return []
    return re.findall(r"^\s*\d+ - (\S+) \((.*)\)\s*$", lines[1], re.MULTILINE)


def outcome(status, failed):
    """What ctest's exit status and failed tests say of a planted fault."""
    if status == 0:
        return "survived"
    if failed and all(reason == "Timeout" for _, reason in failed):
        return "timed-out"
    return "caught"


class Campaign:
    def __init__(self, scratch, timeout, jobs):
        self.src = os.path.join(scratch, "src")
        self.build = os.path.join(scratch, "build")
        self.logs = os.path.join(scratch, "logs")
        self.timeout = timeout
        self.jobs = jobs
        os.makedirs(self.logs, exist_ok=True)

    def configure(self):
        syncSources(self.src)
        command = ["cmake", "-S", self.src, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release"]
        if run(command, os.path.join(self.logs, "configure.log")) != 0:
            sys.exit("mutate: configuring the scratch build failed, see " + self.logs)

    def buildAndTest(self, name):
        if run(["cmake", "--build", self.build, "-j", str(self.jobs)],
               os.path.join(self.logs, name + ".build.log")) != 0:
            return "build-failed", []
        log = os.path.join(self.logs, name + ".ctest.log")
        status = run(["ctest", "--test-dir", self.build, "-j", str(self.jobs),
                      "--timeout", str(self.timeout)], log)
        failed = failedTests(log)
        return outcome(status, failed), [name for name, _ in failed]

    def baseline(self):
        result, failed = self.buildAndTest("pristine")
        if result != "survived":
            sys.exit("mutate: the pristine sources do not pass (%s %s)" % (result, " ".join(failed)))

    def plant(self, fault):
        path = os.path.join(self.src, fault.path)
        with open(path) as source:
            text = source.read()
        with open(path, "w") as source:
            source.write(text.replace(fault.original, fault.replacement))
        try:
            return self.buildAndTest(fault.name)
        finally:
            restore(fault.path, self.src)


def main():
    parser = argparse.ArgumentParser(description="Plant faults and see whether the tests catch them.")
    parser.add_argument("names", nargs="*", help="faults to plant (default: all)")
    parser.add_argument("--list", action="store_true", help="print the table and stop")
    parser.add_argument("--scratch", default="/tmp/korvat-mutate-" + os.environ.get("USER", "user"))
    parser.add_argument("--timeout", type=int, default=120, help="seconds per test")
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--no-baseline", action="store_true",
                        help="skip the run of the pristine sources")
    args = parser.parse_args()

    if args.list:
        for fault in FAULTS:
            print("%-30s %-32s %s" % (fault.name, fault.path, fault.what))
        return
    known = {f.name: f for f in FAULTS}
    unknown = [n for n in args.names if n not in known]
    if unknown:
        sys.exit("mutate: unknown fault(s): " + " ".join(unknown))
    faults = [known[n] for n in args.names] if args.names else FAULTS
    checkTable(FAULTS)

    campaign = Campaign(args.scratch, args.timeout, args.jobs)
    campaign.configure()
    if not args.no_baseline:
        campaign.baseline()
    results = []
    for fault in faults:
        started = time.time()
        result, failed = campaign.plant(fault)
        results.append((fault, result))
        shown = " ".join(failed[:3]) + (" ..." if len(failed) > 3 else "")
        print("%-12s %-30s %4.0fs  %s" % (result, fault.name, time.time() - started, shown), flush=True)
    print()
    for result in ("caught", "timed-out", "survived", "build-failed"):
        names = [f.name for f, r in results if r == result]
        print("%-12s %2d  %s" % (result, len(names), " ".join(names)))
    print("logs: " + campaign.logs)


if __name__ == "__main__":
    main()
