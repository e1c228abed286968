#ifndef PAYOFF_H
#define PAYOFF_H

// Floor of the shifted consumption c - cbar in the marginal utility.
extern const double minC;
// Floor of capital in the production derivatives.
extern const double minK;

double u(double c, double rho, double cbar);
double uP(double c, double rho, double cbar);
double uPP(double c, double rho, double cbar);

double f(double K, double L, double alpha, double A, double delta);
double f_K(double K, double L, double alpha, double A, double delta);
double f_L(double K, double L, double alpha, double A);
double f_KK(double K, double L, double alpha, double A);
double f_LK(double K, double L, double alpha, double A);

#endif
