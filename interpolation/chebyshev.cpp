#include "chebyshev.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>

#include "fatalError.h"
#include "supportFunctions.h"

namespace
{
const double pi = 3.141592653589793;

// End weights of the discrete transform on the extrema nodes.
double endWeight(int j, int count)
{
    return (j == 0 || j == count - 1) ? 2.0 : 1.0;
}

// cos(((pi h) k) / (n - 1)) * (1 / w(h)), the factor of node h and degree k;
// tabulated or not, every build takes this very double.
double transformFactor(int h, int k, int n)
{
    const double angle = ((pi * h) * k) / static_cast<double>(n - 1);
    return std::cos(angle) * (1.0 / endWeight(h, n));
}

// row k, h = 0 .. n - 1
void fillFactorRow(int k, int n, double* row)
{
    for (int h = 0; h < n; ++h)
        row[h] = transformFactor(h, k, n);
}
}

const int Chebyshev::maxTabulatedNodes = 2049;

Chebyshev::FactorTable Chebyshev::transformFactors(int n)
{
    if (n < 2 || n > maxTabulatedNodes)
        return nullptr;
    static std::map<int, std::weak_ptr<const std::vector<double> > > tables;
    FactorTable table = tables[n].lock();
    if (table)
        return table;
    std::vector<double> factors(static_cast<size_t>(n) * n);
    for (int k = 0; k < n; ++k)
        fillFactorRow(k, n, &factors[static_cast<size_t>(k) * n]);
    table = std::make_shared<const std::vector<double> >(std::move(factors));
    tables[n] = table;
    return table;
}

Chebyshev::Chebyshev() : dim(0), nPoints(0), useExtendFun(false), f(nullptr), extendFun(nullptr) {}

Chebyshev::Chebyshev(ExtendFun& ef, const vec<int>& n, int dim, const vmat<double>& bounds)
    : dim(0), nPoints(0), useExtendFun(true), f(nullptr), extendFun(&ef)
{
    setUp(n, dim, bounds);
}

Chebyshev::Chebyshev(PointFun f, const vec<int>& n, int dim, const vmat<double>& bounds)
    : dim(0), nPoints(0), useExtendFun(false), f(f), extendFun(nullptr)
{
    setUp(n, dim, bounds);
}

void Chebyshev::setUp(const vec<int>& counts, int dimensions, const vmat<double>& box)
{
    n = counts;
    dim = dimensions;
    if (n.min() < 1)
        fatalError("Error: Chebyshev: the initial number of interpolation points has to be at least 1.");
    bounds = box;
    nPoints = prodn(n);
    dataF = NArray(n, 0.0);
    coef = NArray(n, 0.0);
    generateNestedLoop(n, multiIdx);
    factors.clear();
    for (int k = 0; k < dim; ++k)
        factors.push_back(transformFactors(n(k)));
    createNodes();
    createGrid();
    createDataF();
    build();
}

double Chebyshev::evaluateFun(const vec<double>& x) const
{
    return useExtendFun ? (*extendFun)(x) : f(x, nullptr);
}

vec<int> Chebyshev::multiIndex(int p) const
{
    return vec<int>(multiIdx[p]);
}

// node j of a dimension with n nodes: cos(j pi / (n - 1)), from 1 down to -1
void Chebyshev::createNodes()
{
    nodes.resize(dim, maxElement(n));
    for (int k = 0; k < dim; ++k)
    {
        if (n(k) == 1)
            continue;
        for (int j = 0; j < n(k); ++j)
            nodes(k, j) = std::cos((static_cast<double>(j) * pi) / static_cast<double>(n(k) - 1));
    }
}

void Chebyshev::createGrid()
{
    grid.resize(nPoints, dim);
    for (int p = 0; p < nPoints; ++p)
        for (int k = 0; k < dim; ++k)
            grid(p, k) = nodes(k, multiIdx(p, k));
}

void Chebyshev::createDataF()
{
    vec<double> y(dim);
    for (int p = 0; p < nPoints; ++p)
    {
        for (int k = 0; k < dim; ++k)
            y(k) = nodes(k, multiIdx(p, k));
        scaleFrom11(y, bounds);
        dataF(multiIndex(p)) = evaluateFun(y);
    }
}

void Chebyshev::build()
{
    FactorRows rows(dim);
    vec<int> k(dim);
    for (int p = 0; p < nPoints; ++p)
    {
        k = multiIdx[p];
        coef(k) = coefficient(k, rows);
    }
    computeCoefficientsDerivatives();
}

// Row k of the factors of dimension i: its table's row, or the row computed
// into computed when the dimension has no table; null for a single node.
const double* Chebyshev::factorRow(int i, int k, std::vector<double>& computed) const
{
    if (n(i) < 2)
        return nullptr;
    if (factors[i])
        return &(*factors[i])[static_cast<size_t>(k) * n(i)];
    computed.resize(n(i));
    fillFactorRow(k, n(i), computed.data());
    return computed.data();
}

// sum_p F(h^p) prod_{i in A} rows_i[h^p_i], the factors taken in ascending i
double Chebyshev::transformSum(const double* const* rows) const
{
    const double* values = dataF.begin();
    const int* h = multiIdx.begin();
    double sum = 0.0;
    for (int p = 0; p < nPoints; ++p, h += dim)
    {
        double factor = 1.0;
        for (int i = 0; i < dim; ++i)
            if (rows[i])
                factor = rows[i][h[i]] * factor;
        sum = values[p] * factor + sum;
    }
    return sum;
}

double Chebyshev::coeff(const vec<int>& k) const
{
    FactorRows rows(dim);
    return coefficient(k, rows);
}

// c(k) = 2^a prod_{i in A} 1 / ((n_i - 1) w_i(k_i))
//        * sum_p F(h^p) prod_{i in A} cos(pi h^p_i k_i / (n_i - 1)) / w_i(h^p_i)
double Chebyshev::coefficient(const vec<int>& k, FactorRows& rows) const
{
    for (int i = 0; i < dim; ++i)
        rows.row[i] = factorRow(i, k(i), rows.computed[i]);
    const double sum = transformSum(rows.row.data());
    double prefactor = 1.0;
    int a = 0;
    for (int i = 0; i < dim; ++i)
    {
        if (n(i) < 2)
            continue;
        prefactor = prefactor * (1.0 / ((n(i) - 1) * endWeight(k(i), n(i))));
        ++a;
    }
    return (std::pow(2.0, a) * prefactor) * sum;
}

// u(k) = 2 (k_i + 1) c(k + e_i) + u(k + 2 e_i), and c(k + e_i) + u(k + 2 e_i) / 2 at k_i = 0
// k is left as it came.
double Chebyshev::derivativeEntry(const NArray& unscaled, vec<int>& k, int i) const
{
    const int ki = k(i);
    if (ki == n(i) - 1)
        return 0.0;
    double next = 0.0;
    if (ki <= n(i) - 3)
    {
        k(i) = ki + 2;
        next = unscaled(k);
    }
    k(i) = ki + 1;
    const double above = coef(k);
    k(i) = ki;
    if (ki >= 1)
        return 2.0 * (ki + 1) * above + next;
    return above + next / 2.0;
}

// The derivative along i of the series, scaled by d y_i / d x_i = 2 / (hi_i - lo_i).
void Chebyshev::computeCoefficientsDerivatives()
{
    coefDeriv.assign(dim, NArray(n, 0.0));
    for (int i = 0; i < dim; ++i)
    {
        const double scale = 2.0 / (bounds(i, 1) - bounds(i, 0));
        NArray unscaled(n, 0.0);
        vec<int> k(dim);
        for (int p = nPoints - 1; p >= 0; --p)
        {
            k = multiIdx[p];
            unscaled(k) = derivativeEntry(unscaled, k, i);
            coefDeriv[i](k) = scale * unscaled(k);
        }
    }
}

// f(x) = sum_p coefs(h^p) prod_j T_{h^p_j}(y_j), with T_k(y) = cos(k acos y)
double Chebyshev::computeFval(const NArray& coefs, const vec<double>& x, const vmat<double>* table) const
{
    vec<double> y(x);
    scaleTo11(y, bounds);
    vec<int> h(dim);
    double result = 0.0;
    for (int p = 0; p < nPoints; ++p)
    {
        h = multiIdx[p];
        double product = 1.0;
        for (int j = 0; j < dim; ++j)
        {
            double t = table ? (*table)(j, h(j)) : std::cos(static_cast<double>(h(j)) * std::acos(y(j)));
            product = product * t;
        }
        result = result + coefs(h) * product;
    }
    return result;
}

double Chebyshev::operator()(const vec<double>& x) const
{
    return computeFval(coef, x, nullptr);
}

double Chebyshev::deriv(const vec<double>& x, int i) const
{
    return computeFval(coefDeriv[i], x, nullptr);
}

double Chebyshev::deriv2(const vec<double>& x, int i) const
{
    vec<double> shifted(x);
    shifted(i) = shifted(i) + 1e-8;
    double result = (deriv(shifted, i) - deriv(x, i)) / 1e-8;
    if (std::isnan(result))
        std::abort();
    return result;
}

vmat<double> Chebyshev::getInterpolationPoints() const
{
    vmat<double> points(grid);
    for (int p = 0; p < nPoints; ++p)
        scaleFrom11(points[p], bounds);
    return points;
}

void Chebyshev::setFunctionValues(const vec<double>& v)
{
    if (static_cast<int>(v.size()) < nPoints)
        fatalError("Error: Chebyshev: setFunctionValues needs one value per tensor point.");
    vec<int> k(dim);
    for (int p = 0; p < nPoints; ++p)
    {
        k = multiIdx[p];
        dataF(k) = v(p);
    }
    build();
}

void Chebyshev::print() const
{
    std::cout << *this << std::endl;
}

std::ostream& operator<<(std::ostream& os, const Chebyshev& c)
{
    os << std::endl << std::endl << "Coefficients" << std::endl << c.coef << std::endl;
    os << "Bounds" << std::endl << c.bounds << std::endl;
    return os;
}

// y = 2 / (hi - lo) * (x - hi) + 1, NaN more than 1e-13 outside [lo, hi]; the
// map of rescale, written out because the evaluation of every interpolant
// passes here and must not build interval vectors.
void scaleTo11(vec<double>& x, const vmat<double>& bounds)
{
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
    {
        const double lo = bounds(i, 0);
        const double hi = bounds(i, 1);
        if (std::fabs(hi - lo) < 1e-14)
            x(i) = 0.0;
        else if (lo - 1e-13 > x(i) || x(i) > hi + 1e-13)
            x(i) = std::numeric_limits<double>::quiet_NaN();
        else
            x(i) = 2.0 / (hi - lo) * (x(i) - hi) + 1.0;
    }
}

// x = (hi - lo) / 2 * (y - 1) + hi
void scaleFrom11(dynArray<double>& x, const vmat<double>& bounds)
{
    vec<double> from(2);
    from(0) = -1.0;
    from(1) = 1.0;
    vec<double> to(2);
    for (int i = 0; i < static_cast<int>(x.size()); ++i)
    {
        to(0) = bounds(i, 0);
        to(1) = bounds(i, 1);
        x(i) = rescale(x(i), from, to);
    }
}
