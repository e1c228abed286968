#ifndef MAINKORVAT_H
#define MAINKORVAT_H

#include <string>

#include <log4cpp/Category.hh>

#include "vec.h"
#include "vmat.h"

// The parameters of one run: filled once by readParameters and setParameters,
// then only read.
struct Par_t {
  // The economy.
  struct econ_t {
    bool gammaFromFile;
    vec<double> gamma;
    double psi;
    vec<double> rho;
    double (*u)(double c, double rho, double cbar);
    double (*uP)(double c, double rho, double cbar);
    vec<double> beta;
    double cbar;
    int nAgents;
    int nShocks;
    double a_supply;
    double iBarWeight;
    double wealthLower;
    double wealthUpper;
    // Below it the powers of next-period values turn linear; setParameters
    // scales it to the one-agent values when psi is above 0.
    double valueFloor = 1e-4;
  };

  // State space and shock process.
  struct sspa_t {
    vmat<double> shockMatrix;
    vmat<double> T;
    vmat<double> p_a;
    vmat<double> p_b;
    vmat<double> idio;
    vmat<double> y;
    vec<double> g;
    vec<vmat<double> > domain;
    vec<vec<double> > x0;
  };

  int level;
  int maxIter;
  double tol;
  int initialPolicyMode;
  int nPeriods;
  std::string policyType;
  bool cleanUp;
  econ_t econ;
  sspa_t sspa;
};

// The progress log of the run; null until createLog has set it.
extern log4cpp::Category* p_main_logger;

// Opens the progress log "output/logs/korvat_main.log" and sets p_main_logger.
void createLog();

#endif
