#ifndef CHEBYSHEV_H
#define CHEBYSHEV_H

#include <memory>
#include <ostream>
#include <vector>

#include "NArray.h"
#include "extendFun.h"
#include "handleFun.h"
#include "vec.h"
#include "vmat.h"

// Full tensor-product Chebyshev interpolant on the extrema nodes of a box.
// Row p of multiIdx, storage position p of dataF, coef and every coefDeriv
// entry, and row p of grid all belong to the same multi-index.
class Chebyshev
{
public:
    Chebyshev();
    Chebyshev(ExtendFun& ef, const vec<int>& n, int dim, const vmat<double>& bounds);
    Chebyshev(PointFun f, const vec<int>& n, int dim, const vmat<double>& bounds);

    double evaluateFun(const vec<double>& x) const;
    void createNodes();
    void createGrid();
    void createDataF();
    void build();
    double coeff(const vec<int>& k) const;
    void computeCoefficientsDerivatives();
    double computeFval(const NArray& coefs, const vec<double>& x, const vmat<double>* table) const;

    double operator()(const vec<double>& x) const;
    double deriv(const vec<double>& x, int i) const;
    double deriv2(const vec<double>& x, int i) const;
    vmat<double> getInterpolationPoints() const;
    void setFunctionValues(const vec<double>& v);
    void print() const;

    int getDim() const { return dim; }
    int getNPoints() const { return nPoints; }
    const vec<int>& getN() const { return n; }
    const vmat<double>& getNodes() const { return nodes; }
    const NArray& getDataF() const { return dataF; }
    const NArray& getCoef() const { return coef; }
    const vmat<int>& getMultiIdx() const { return multiIdx; }

    friend std::ostream& operator<<(std::ostream& os, const Chebyshev& c);

    // The factors cos(((pi h) k) / (n - 1)) * (1 / w(h)) of the transform of
    // a dimension of n nodes, row k holding h = 0 .. n - 1: made when the
    // first interpolant with such a dimension is built, shared by all of them
    // and freed with the last. Tables stop at maxTabulatedNodes = 2049 (32
    // MiB): the next node count, 4097, would need 128 MiB, so its builds
    // compute their cosines, row by row.
    typedef std::shared_ptr<const std::vector<double> > FactorTable;
    static FactorTable transformFactors(int n);
    static const int maxTabulatedNodes;

private:
    void setUp(const vec<int>& counts, int dimensions, const vmat<double>& box);
    vec<int> multiIndex(int p) const;
    double derivativeEntry(const NArray& unscaled, vec<int>& k, int i) const;
    // The factor row of each dimension for one coefficient, and the rows
    // computed for dimensions without a table; kept across the coefficients
    // of a build.
    struct FactorRows
    {
        explicit FactorRows(int dim) : row(dim), computed(dim) {}
        std::vector<const double*> row;
        std::vector<std::vector<double> > computed;
    };
    double coefficient(const vec<int>& k, FactorRows& rows) const;
    const double* factorRow(int i, int k, std::vector<double>& computed) const;
    double transformSum(const double* const* rows) const;

    vec<int> n;
    int dim;
    vmat<double> bounds;
    vmat<double> nodes;
    vmat<double> grid;
    NArray dataF;
    NArray coef;
    std::vector<NArray> coefDeriv;
    vmat<int> multiIdx;
    // Per dimension: its transform factors, null for a single node or a
    // table too large to keep.
    std::vector<FactorTable> factors;
    int nPoints;
    bool useExtendFun;
    PointFun f;
    ExtendFun* extendFun;
};

// Maps the coordinates of x from the box to [-1, 1] in place.
void scaleTo11(vec<double>& x, const vmat<double>& bounds);
// Maps the coordinates of x from [-1, 1] to the box in place.
void scaleFrom11(dynArray<double>& x, const vmat<double>& bounds);

#endif
