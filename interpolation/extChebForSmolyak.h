#ifndef EXTCHEBFORSMOLYAK_H
#define EXTCHEBFORSMOLYAK_H

#include <ostream>

#include "chebyshev.h"
#include "handleFun.h"
#include "vec.h"
#include "vmat.h"

// One term of a Smolyak interpolant: the tensor Chebyshev interpolant of one
// multi-index over its active dimensions (those with more than one node), or
// a constant when none is active. Its rows of polynomial values live in the
// owning Smolyak's table, which the owner re-points after every copy.
class ExtChebForSmolyak
{
public:
    ExtChebForSmolyak();
    ExtChebForSmolyak(HandleFun& memo, const vec<int>& m, const vmat<double>& bounds);
    ExtChebForSmolyak(PointFun f, const vec<int>& m, const vmat<double>& bounds);

    void construct(const vec<int>& m, const vmat<double>& bounds);
    void fillTmatSub(const vmat<double>* Tmat);
    double operator()(const vec<double>& x) const;
    // The position in memo of every tensor point, in tensor order, or of the
    // box midpoint when no dimension is active; -1 for a point it lacks.
    vec<int> memoPositions(const HandleFun& memo, const vmat<double>& bounds) const;
    // Takes the value of tensor point p from values(positions(p)) and
    // computes the coefficients again.
    void setFunctionValues(const vec<double>& values, const vec<int>& positions);

    int getNActive() const { return nActive; }
    const vec<int>& getNonZeroPos() const { return nonZeroPos; }
    double getConstant() const { return constant; }
    const Chebyshev& getChebyshev() const { return chebyshev; }
    const vec<const double*>& getTmatSub() const { return TmatSub; }

    friend std::ostream& operator<<(std::ostream& os, const ExtChebForSmolyak& s);

private:
    double evaluateMidpoint(const vmat<double>& bounds, int D);

    int nActive;
    vec<int> nonZeroPos;
    bool useMemo;
    PointFun f;
    HandleFun* memo;
    Chebyshev chebyshev;
    double constant;
    vec<const double*> TmatSub;
};

#endif
