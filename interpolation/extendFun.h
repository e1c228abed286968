#ifndef EXTENDFUN_H
#define EXTENDFUN_H

#include "handleFun.h"
#include "vec.h"
#include "vmat.h"

// Presents a function of D variables as a function of its active ones only:
// the reduced point fills the active dimensions in ascending order and every
// inactive dimension sits at the midpoint of its bounds.
class ExtendFun
{
public:
    ExtendFun();
    ExtendFun(HandleFun& memo, vec<int> const& mask, vmat<double> const& bounds, int nActive, int D);
    ExtendFun(PointFun f, vec<int> const& mask, vmat<double> const& bounds, int nActive, int D);

    // Const on the adaptor, but a memo it points to gains the new points.
    double operator()(vec<double> const& x) const;
    // The full point y of D coordinates that x stands for.
    void lift(vec<double> const& x, vec<double>& y) const;

private:
    // Only the length of the reduced point; the mask alone drives the lifting.
    [[maybe_unused]] int nActive;
    int D;
    vec<int> mask;
    bool useMemo;
    PointFun f;
    HandleFun* memo;
    vmat<double> bounds;
};

#endif
