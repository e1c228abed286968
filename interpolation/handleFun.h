#ifndef HANDLEFUN_H
#define HANDLEFUN_H

#include <list>
#include <ostream>

#include "vec.h"

// A function of a point; every call made by the interpolation code passes a
// null context, so a function that needs context keeps it itself.
typedef double (*PointFun)(vec<double> const& x, void* context);

// Lexicographic comparison of the first a.size() elements, first element most
// significant; elements within 1e-14 of each other count as equal.
int compareEntries(vec<double> const& a, vec<double> const& b);

// Memo of a point function: every evaluated point is kept with its value in a
// list sorted by compareEntries, so a point is evaluated at most once.
class HandleFun
{
public:
    HandleFun();
    HandleFun(PointFun f, int dim);

    double operator()(vec<double> const& x);
    std::ostream& showEntries(std::ostream& os) const;
    // The position of the entry whose value operator() returns for x, or -1
    // when it would evaluate x.
    int position(vec<double> const& x) const;

    // Each entry holds dim coordinates followed by the value.
    std::list<vec<double> > const& getEntries() const;
    void setEntries(std::list<vec<double> > const& newEntries);
    // The value of entry r becomes values(r), the coordinates stay.
    void setValues(vec<double> const& values);

private:
    struct Found
    {
        std::list<vec<double> >::const_iterator entry;
        int position;
        int comparison;
    };
    Found find(vec<double> const& x) const;
    vec<double> makeEntry(vec<double> const& x, double value) const;
    double evaluate(vec<double> const& x) const;

    std::list<vec<double> > entries;
    PointFun f;
    int dim;
};

#endif
