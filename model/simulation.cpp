#include "simulation.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <string>

#include <gsl/gsl_statistics_double.h>

#include "checkedWrite.h"
#include "fatalError.h"
#include "inputChecks.h"
#include "markovChain.h"
#include "policyIteration.h"

namespace {

const char* const anaMomentsFile = "output/anaMoments.out";
const char* const simulationFile = "output/simulation.out";

// The boundary lines need shock state i for agent i when the risk aversions
// are per agent, and shock states 0, 1 and S-1 otherwise; the yearly moments
// need at least one full year. Checked before any output is written.
void checkMomentInputs(Par_t const& par)
{
    int nShocks = par.econ.nShocks;
    if (par.econ.gammaFromFile && nShocks < par.econ.nAgents - 1)
        fatalError("Simulation: with gammaFromFile set the wealth boundaries need at least "
                   "nAgents - 1 shock states -- abort()");
    if (!par.econ.gammaFromFile && nShocks < 2)
        fatalError("Simulation: the wealth boundaries need at least two shock states -- abort()");
    if (par.nPeriods < 4)
        fatalError("Simulation: nPeriods must be at least 4 for the yearly moments -- abort()");
}

// Prices, expected payoffs and returns at zero wealth.
struct ZeroWealthMoments {
    vec<double> lambda;
    vec<double> q_a;
    vec<double> q_b;
    vec<double> EP_a;
    vec<double> EP_b;
    vec<double> ER_a_t;
    vec<double> ER_b_t;
    vec<double> RP_t;
    double ER_a;
    double ER_b;
    double RP_ana;
};

// Conditional and unconditional expected returns from the prices q_a, q_b.
void computeExpectedReturns(Par_t::sspa_t const& sp, ZeroWealthMoments& m)
{
    int nShocks = m.q_a.size();
    m.EP_a.resize(nShocks, 0.0);
    m.EP_b.resize(nShocks, 0.0);
    m.ER_a_t.resize(nShocks);
    m.ER_b_t.resize(nShocks);
    for (int s = 0; s < nShocks; ++s) {
        for (int sn = 0; sn < nShocks; ++sn) {
            // EP_a(s) = sum_s' (p_a(s,s') + q_a(s')) T(s,s') g(s')
            m.EP_a(s) += ((sp.p_a(s, sn) + m.q_a(sn)) * sp.T(s, sn)) * sp.g(sn);
            // EP_b(s) = sum_s' T(s,s') p_b(s,s') g(s')
            m.EP_b(s) += (sp.T(s, sn) * sp.p_b(s, sn)) * sp.g(sn);
        }
        m.ER_a_t(s) = m.EP_a(s) / m.q_a(s);
        m.ER_b_t(s) = m.EP_b(s) / m.q_b(s);
    }
    // ER = lambda . ER_t
    m.ER_a = m.lambda * m.ER_a_t;
    m.ER_b = m.lambda * m.ER_b_t;
    m.RP_t = m.ER_a_t - m.ER_b_t;
    m.RP_ana = m.ER_a - m.ER_b;
}

// A moments file being written, and where the first fault of the results is
// kept: a value written that is not a finite number, or a price at zero
// wealth not above 0. The fault ends the run only once both files are whole.
struct ResultText {
    std::ostream& out;
    const char* path;
    std::string& fault;
};

// No shock state: the value belongs to the whole file.
const int noShockState = -1;

// "path, shock state s: rule, is value", kept when it is the first fault.
void noteFault(ResultText& file, int s, std::string const& rule, double value)
{
    if (!file.fault.empty())
        return;
    std::string where = file.path;
    if (s != noShockState)
        where += ", shock state " + std::to_string(s);
    file.fault = where + ": " + rule + ", is " + numberText(value);
}

// The quantity a label names: the label up to its colon.
std::string quantity(const char* label)
{
    return std::string(label, std::strchr(label, ':'));
}

void requireFinite(ResultText& file, int s, const char* label, double value)
{
    if (!std::isfinite(value))
        noteFault(file, s, quantity(label) + " must be a finite number", value);
}

void writeLine(ResultText& file, const char* label, double value)
{
    file.out << label << value << '\n';
    requireFinite(file, noShockState, label, value);
}

// One value per shock state.
void writeStatesLine(ResultText& file, const char* label, vec<double> const& values)
{
    file.out << label << values << '\n';
    for (int s = 0; s < static_cast<int>(values.size()); ++s)
        requireFinite(file, s, label, values(s));
}

void writePricesLine(ResultText& file, const char* label, vec<double> const& prices)
{
    writeStatesLine(file, label, prices);
    for (int s = 0; s < static_cast<int>(prices.size()); ++s)
        if (prices(s) <= 0)
            noteFault(file, s, quantity(label) + " must be above 0", prices(s));
}

void writeAnaMoments(ResultText& file, ZeroWealthMoments const& m)
{
    file.out << std::fixed << std::setprecision(5);
    writeStatesLine(file, "lambda:                 ", m.lambda);
    writePricesLine(file, "q_a:                  ", m.q_a);
    writePricesLine(file, "q_b:                  ", m.q_b);
    writeStatesLine(file, "EP_a:                 ", m.EP_a);
    writeStatesLine(file, "EP_b:                 ", m.EP_b);
    writeStatesLine(file, "ER_a_t:               ", m.ER_a_t);
    writeStatesLine(file, "ER_b_t:               ", m.ER_b_t);
    writeStatesLine(file, "RP_t:                 ", m.RP_t);
    writeLine(file, "ER_a:                 ", m.ER_a);
    writeLine(file, "ER_b:                 ", m.ER_b);
    writeLine(file, "RP_ana:               ", m.RP_ana);
}

void writeStockValuation(ResultText& file, vec<double> const& q_a)
{
    file.out << "Stock valuation" << '\n';
    writeLine(file, "q_a_bad:             ", q_a(0));
    writeLine(file, "q_a_good:            ", q_a(q_a.size() - 1));
}

void writeAnalyticalHead(ResultText& file, ZeroWealthMoments const& m)
{
    file.out << '\n' << "Analytical Moments at wealth 0" << '\n';
    writeLine(file, "ER_a:                 ", m.ER_a);
    writeLine(file, "ER_b:                 ", m.ER_b);
    writeLine(file, "RP_ana:               ", m.RP_ana);
}

void writeBoundaryLine(ResultText& file, int shock, int agent, double v)
{
    const std::string label =
        "iBar_Shock" + std::to_string(shock) + "Agent" + std::to_string(agent) + ":  ";
    writeLine(file, label.c_str(), v);
}

// One simulated quantity, per period and per year.
struct Series {
    vec<double> quar;
    vec<double> year;
};

Series makeSeries(vec<double> const& quarterly)
{
    return Series{quarterly, yearlySeries(quarterly)};
}

Series logSeries(Series const& x)
{
    return Series{log(x.quar), log(x.year)};
}

double statMean(vec<double> const& v)
{
    return gsl_stats_mean(&v(0), 1, v.size());
}

double statSd(vec<double> const& v)
{
    return gsl_stats_sd(&v(0), 1, v.size());
}

double statAc(vec<double> const& v)
{
    return gsl_stats_lag1_autocorrelation(&v(0), 1, v.size());
}

typedef double (*Statistic)(vec<double> const&);

// The "(quar)" line labels[0] and the "(year)" line labels[1] of one statistic.
void writePair(ResultText& file, const char* const* labels, Statistic stat, Series const& x)
{
    writeLine(file, labels[0], stat(x.quar));
    writeLine(file, labels[1], stat(x.year));
}

// Means and standard deviations of both returns, then the risk premium.
void writeReturnGroup(ResultText& file, const char* const* labels, Series const& R_a,
                      Series const& R_b)
{
    writePair(file, labels, statMean, R_a);
    writePair(file, labels + 2, statSd, R_a);
    writePair(file, labels + 4, statMean, R_b);
    writePair(file, labels + 6, statSd, R_b);
    writeLine(file, labels[8], statMean(R_a.quar) - statMean(R_b.quar));
    writeLine(file, labels[9], statMean(R_a.year) - statMean(R_b.year));
    file.out << '\n';
}

// A series whose values are all equal has no autocorrelation (0 / 0): its
// nan is written as it comes and is no fault.
void writeAutocorrelation(ResultText& file, const char* label, vec<double> const& x)
{
    if (x.max() == x.min())
        file.out << label << statAc(x) << '\n';
    else
        writeLine(file, label, statAc(x));
}

// Mean, standard deviation and lag-1 autocorrelation of one growth rate.
void writeGrowthGroup(ResultText& file, const char* const* labels, Series const& x)
{
    writePair(file, labels, statMean, x);
    writePair(file, labels + 2, statSd, x);
    writeAutocorrelation(file, labels[4], x.quar);
    writeAutocorrelation(file, labels[5], x.year);
    file.out << '\n';
}

const char* const returnLabels[] = {
    "mean_R_a(quar):      ", "mean_R_a(year):      ",
    "std_R_a(quar):       ", "std_R_a(year):       ",
    "mean_R_b(quar):      ", "mean_R_b(year):      ",
    "std_R_b(quar):       ", "std_R_b(year):       ",
    "RP_sim(quar):        ", "RP_sim(year):        "};
const char* const logReturnLabels[] = {
    "log_mean_R_a(quar):  ", "log_mean_R_a(year):  ",
    "log_std_R_a(quar):   ", "log_std_R_a(year):   ",
    "log_mean_R_b(quar):  ", "log_mean_R_b(year):  ",
    "log_std_R_b(quar):   ", "log_std_R_b(year):   ",
    "log_RP_sim(quar):    ", "log_RP_sim(year):    "};
const char* const growthLabels[] = {
    "mean_g(quar):        ", "mean_g(year):        ",
    "std_g(quar):         ", "std_g(year):         ",
    "AC_g(quar):          ", "AC_g(year):          "};
const char* const logGrowthLabels[] = {
    "log_mean_g(quar):    ", "log_mean_g(year):    ",
    "log_std_g(quar):     ", "log_std_g(year):     ",
    "log_AC_g(quar):      ", "log_AC_g(year):      "};
const char* const endowmentLabels[] = {
    "E_g_agent0(quar):    ", "E_g_agent0(year):    ",
    "std_g_agent0(quar):  ", "std_g_agent0(year):  ",
    "AC_g_agent0(quar):   ", "AC_g_agent0(year):   "};
const char* const consumptionLabels[] = {
    "E_gC_agent0(quar):   ", "E_gC_agent0(year):   ",
    "std_gC_agent0(quar): ", "std_gC_agent0(year): ",
    "AC_gC_agent0(quar):  ", "AC_gC_agent0(year):  "};

// Returns and growth rates of step t, from shock state s to j.
void recordStep(SimulatedPath& path, int t, Par_t::sspa_t const& sp, int s, int j,
                double qa, double qb, double qaNext)
{
    // R_a = (p_a(s,j) + q_a(j)) / q_a(s) * g(j)
    path.R_a(t) = ((sp.p_a(s, j) + qaNext) / qa) * sp.g(j);
    // R_b = p_b(s,j) / q_b(s) * g(j)
    path.R_b(t) = ((1 / qb) * sp.p_b(s, j)) * sp.g(j);
    path.g(t) = sp.g(j);
    // endowment growth of agent 0: g(j) y(j,0) / y(s,0)
    path.g_agent0(t) = (sp.g(j) * sp.y(j, 0)) / sp.y(s, 0);
}

void writeSimulatedMoments(ResultText& file, SimulatedPath const& path)
{
    Series R_a = makeSeries(path.R_a);
    Series R_b = makeSeries(path.R_b);
    Series g = makeSeries(path.g);
    file.out << '\n' << "Simulated Moments" << '\n';
    file.out << std::fixed << std::setprecision(5);
    file.out << '\n';
    writeReturnGroup(file, returnLabels, R_a, R_b);
    writeReturnGroup(file, logReturnLabels, logSeries(R_a), logSeries(R_b));
    writeGrowthGroup(file, growthLabels, g);
    writeGrowthGroup(file, logGrowthLabels, logSeries(g));
    writeGrowthGroup(file, endowmentLabels, makeSeries(path.g_agent0));
    writeGrowthGroup(file, consumptionLabels, makeSeries(path.gC_agent0));
}

} // namespace

SimulatedPath::SimulatedPath(int nPeriods)
    : R_a(nPeriods, 0.0), R_b(nPeriods, 0.0), g(nPeriods, 0.0),
      g_agent0(nPeriods, 0.0), gC_agent0(nPeriods, 0.0)
{
    R_a(0) = R_b(0) = g(0) = g_agent0(0) = gC_agent0(0) = 1.0;
}

Simulation::Simulation(Par_t const& parameters, PolicyIteration const& solver)
    : par(&parameters), nAgents(parameters.econ.nAgents)
{
    checkMomentInputs(parameters);
    solver.getPolicies(C, B, A, TotInv, QA, QB, V);
}

Simulation::Simulation(Par_t const& parameters, vmat<Smolyak> const& C,
                       vmat<Smolyak> const& B, vmat<Smolyak> const& A,
                       vmat<Smolyak> const& TotInv, vec<Smolyak> const& QA,
                       vec<Smolyak> const& QB, vmat<Smolyak> const& V)
    : par(&parameters), C(C), B(B), A(A), TotInv(TotInv), QA(QA), QB(QB),
      V(V), nAgents(parameters.econ.nAgents)
{
    checkMomentInputs(parameters);
}

void Simulation::analyticalMoments()
{
    int nShocks = par->econ.nShocks;
    std::ofstream out;
    openResult(out, anaMomentsFile);
    ZeroWealthMoments m;
    m.lambda = stationaryDistribution(par->sspa.T);
    vec<double> zeroState(nAgents - 1, 0.0);
    m.q_a.resize(nShocks);
    m.q_b.resize(nShocks);
    for (int s = 0; s < nShocks; ++s) {
        m.q_a(s) = QA(s)(zeroState);
        m.q_b(s) = QB(s)(zeroState);
    }
    computeExpectedReturns(par->sspa, m);
    ResultText ana{out, anaMomentsFile, firstFault};
    writeAnaMoments(ana, m);
    closeResult(out, anaMomentsFile);
    openResult(out, simulationFile);
    ResultText head{out, simulationFile, firstFault};
    writeStockValuation(head, m.q_a);
    out << '\n' << "Implied wealth boundaries" << '\n';
    writeWealthBoundaries(out, m.q_a);
    writeAnalyticalHead(head, m);
    // The file takes its name only once iterate has appended the path's moments.
    closeChecked(out, simulationFile);
}

void Simulation::writeWealthBoundaries(std::ostream& out, vec<double> const& q_a)
{
    Par_t::econ_t const& econ = par->econ;
    ResultText file{out, simulationFile, firstFault};
    if (econ.gammaFromFile) {
        for (int i = 0; i < nAgents - 1; ++i)
            writeBoundaryLine(file, i, i, totInvAtLowerBound(i, i, i));
        return;
    }
    int const shocks[] = {0, 1, econ.nShocks - 1};
    for (int k = 0; k < 3; ++k) {
        double v = totInvAtLowerBound(shocks[k], 0, 0);
        writeBoundaryLine(file, shocks[k], 0, v);
        if (k == 0)
            writeLine(file, "iBar:               ", v + econ.iBarWeight * q_a(0));
    }
}

// Total investment in the middle of the wealth box, with one entry moved
// down to the lower bound.
double Simulation::totInvAtLowerBound(int shock, int agent, int lowEntry)
{
    Par_t::econ_t const& econ = par->econ;
    vec<double> probe(nAgents - 1, (econ.wealthLower + econ.wealthUpper) * 0.5);
    probe(lowEntry) = econ.wealthLower;
    return TotInv(shock, agent)(probe);
}

void Simulation::iterate()
{
    SimulatedPath path(par->nPeriods);
    simulatePath(path);
    std::ofstream out;
    openResult(out, simulationFile, std::ios::app);
    ResultText file{out, simulationFile, firstFault};
    writeSimulatedMoments(file, path);
    closeResult(out, simulationFile);
    p_main_logger->info("Simulation ended");
}

void Simulation::checkResults() const
{
    if (firstFault.empty())
        return;
    p_main_logger->info(firstFault);
    fatalError(firstFault);
}

// One path from the middle of the wealth box in shock state 0.
void Simulation::simulatePath(SimulatedPath& path)
{
    Par_t::sspa_t const& sp = par->sspa;
    int nStates = nAgents - 1;
    vec<double> x(nStates), xNext(nStates), a(nStates), b(nStates);
    for (int i = 0; i < nStates; ++i)
        x(i) = sp.domain(0)[i].mean();
    int s = 0;
    double Cprev = C(0, 0)(x);
    for (int t = 1; t < par->nPeriods; ++t) {
        for (int i = 0; i < nStates; ++i) {
            a(i) = A(s, i)(x);
            b(i) = B(s, i)(x);
        }
        double qa = QA(s)(x);
        double qb = QB(s)(x);
        int j = drawShock(sp.T, s);
        double qaNext = QA(j)(x);
        recordStep(path, t, sp, s, j, qa, qb, qaNext);
        // x'_i = a_i (q_a(j) + p_a(s,j)) + b_i p_b(s,j)
        for (int i = 0; i < nStates; ++i)
            xNext(i) = a(i) * (qaNext + sp.p_a(s, j)) + b(i) * sp.p_b(s, j);
        double Cnew = C(j, 0)(xNext);
        // consumption growth of agent 0: C(j,0)(x') g(j) / C(s,0)(x)
        path.gC_agent0(t) = (Cnew * sp.g(j)) / Cprev;
        for (int i = 0; i < nStates; ++i)
            x(i) = xNext(i);
        s = j;
        Cprev = Cnew;
    }
}

int drawShock(vmat<double> const& T, int s)
{
    return shockFromDraw(T, s, std::rand() / 2147483647.0);
}

int shockFromDraw(vmat<double> const& T, int s, double u)
{
    int last = T.getNCols() - 1;
    for (int k = 0; k < last; ++k) {
        u -= T(s, k);
        if (u <= 0)
            return k;
    }
    return last;
}

vec<double> yearlySeries(vec<double> const& quarterly)
{
    int nYears = quarterly.size() / 4;
    vec<double> yearly(nYears);
    for (int k = 0; k < nYears; ++k) {
        double product = 1.0;
        for (int m = 0; m < 4; ++m)
            product *= quarterly(4 * k + m);
        yearly(k) = product;
    }
    return yearly;
}
