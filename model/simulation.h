#ifndef SIMULATION_H
#define SIMULATION_H

#include <ostream>
#include <string>

#include "mainKorvat.h"
#include "smolyak.h"
#include "vec.h"
#include "vmat.h"

class PolicyIteration;

// The series of one simulated path; element 0 of each is 1.0 and element t
// belongs to the step from period t-1 to period t.
struct SimulatedPath {
    explicit SimulatedPath(int nPeriods);
    vec<double> R_a;
    vec<double> R_b;
    vec<double> g;
    vec<double> g_agent0;
    vec<double> gC_agent0;
};

// Moments of the solved economy: expected returns at zero wealth from the
// stationary distribution of the shock chain, and the moments of one
// simulated path. Works on its own copies of the solved policies.
class Simulation {
public:
    Simulation(Par_t const& par, PolicyIteration const& solver);
    // The same from policy families built elsewhere, in the order of
    // PolicyIteration::getPolicies.
    Simulation(Par_t const& par, vmat<Smolyak> const& C,
               vmat<Smolyak> const& B, vmat<Smolyak> const& A,
               vmat<Smolyak> const& TotInv, vec<Smolyak> const& QA,
               vec<Smolyak> const& QB, vmat<Smolyak> const& V);

    // Writes "output/anaMoments.out" and starts "output/simulation.out"
    // under its temporary name, which it keeps until iterate has appended.
    void analyticalMoments();
    // Simulates one path, appends its moments to the started
    // "output/simulation.out" and gives the file its own name.
    void iterate();
    // Ends the run on the first fault of what the two calls above wrote: a
    // value that is not a finite number, or a price at zero wealth that is
    // not above 0. The line names the file and the quantity.
    void checkResults() const;

private:
    void simulatePath(SimulatedPath& path);
    void writeWealthBoundaries(std::ostream& out, vec<double> const& q_a);
    double totInvAtLowerBound(int shock, int agent, int lowEntry);

    Par_t const* par;
    vmat<Smolyak> C;
    vmat<Smolyak> B;
    vmat<Smolyak> A;
    vmat<Smolyak> TotInv;
    vec<Smolyak> QA;
    vec<Smolyak> QB;
    vmat<Smolyak> V;
    int nAgents;
    // The line checkResults ends the run with, or empty.
    std::string firstFault;
};

// Next shock state of the chain T from state s, drawn with rand(); always a
// state 0 .. S-1, also when rounding leaves the row sum short of 1.
int drawShock(vmat<double> const& T, int s);

// The state that a uniform draw u in [0, 1] selects in row s of T.
int shockFromDraw(vmat<double> const& T, int s, double u);

// Products of four consecutive periods; periods beyond the last full year
// are dropped.
vec<double> yearlySeries(vec<double> const& quarterly);

#endif
