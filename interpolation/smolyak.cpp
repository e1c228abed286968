#include "smolyak.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <list>
#include <limits>
#include <sstream>

#include "chebyshev.h"
#include "fatalError.h"
#include "numberWord.h"
#include "supportFunctions.h"

namespace
{
const double boundTolerance = 1e-13;
const double derivativeStep = 1e-8;
const int maxDimension = 21;
const int maxLevel = 30;

// The multi-index walk visits (mu + 1)^d tuples, counted in an int; 21 is the
// largest d whose (d - 1)! fits the 64-bit binomial coefficients of the weights.
void checkDimensionAndLevel(int d, int mu)
{
    if (d < 1 || d > maxDimension)
        fatalError("Error: Smolyak: the dimension has to lie between 1 and 21.");
    if (mu < 0 || mu > maxLevel)
        fatalError("Error: Smolyak: the level has to lie between 0 and 30.");
    long long tuples = 1;
    for (int k = 0; k < d; ++k)
    {
        tuples *= mu + 1;
        if (tuples > INT_MAX)
            fatalError("Error: Smolyak: dimension and level give too many multi-indices.");
    }
}

// A box whose bounds, width or midpoint are not finite would put NaN or
// infinite coordinates into the grid, which no policy text can hold.
void checkBounds(vmat<double> const& bounds, int d)
{
    if (bounds.getNRows() != d || bounds.getNCols() != 2)
        fatalError("Error: Smolyak: the bounds have to be a matrix of d rows and 2 columns.");
    for (int i = 0; i < d; ++i)
    {
        if (!std::isfinite(bounds(i, 1) - bounds(i, 0)))
            fatalError("Error: Smolyak: the bounds have to be finite numbers with a finite distance.");
        if (!std::isfinite((bounds(i, 0) + bounds(i, 1)) * 0.5))
            fatalError("Error: Smolyak: the midpoint of the bounds has to be a finite number.");
    }
}

// Neighbouring Chebyshev extrema of level mu on a coordinate of width w lie
// at least w/2 (1 - cos(pi/2^mu)) = w sin^2(pi/2^(mu+1)) apart; when that
// exceeds the memo tolerance in every coordinate no two grid points merge,
// so the memo holds at least Smolyak::gridPointCount(d, mu) points.
bool gridPointsStayApart(vmat<double> const& bounds, int mu)
{
    const double halfStep = std::sin(M_PI / std::ldexp(1.0, mu + 1));
    for (int i = 0; i < bounds.getNRows(); ++i)
        if (mu > 0 && std::fabs(bounds(i, 1) - bounds(i, 0)) * halfStep * halfStep <= 1e-13)
            return false;
    return true;
}

int tupleCount(int d, int mu)
{
    int count = 1;
    for (int k = 0; k < d; ++k)
        count *= mu + 1;
    return count;
}
}

const double Smolyak::maxGridPoints = 1048577.0;
const double Smolyak::maxIndexWalkTuples = 1e8;

// The sum over the multi-indices of the product of the points each level
// adds in its coordinate: 1 at level 1, 2 at level 2, 2^(l-2) at level l > 2.
// ways(n) is that sum over the levels of the coordinates so far whose levels
// exceed 1 by n in all.
double Smolyak::gridPointCount(int d, int mu)
{
    if (d < 1 || mu < 0)
        return 0.0;
    if (mu == 0)
        return 1.0;
    if (mu > 1000)
        return HUGE_VAL;
    vec<double> ways(mu + 1, 0.0);
    vec<double> next(mu + 1, 0.0);
    ways(0) = 1.0;
    for (int k = 0; k < d; ++k)
    {
        for (int used = 0; used <= mu; ++used)
        {
            next(used) = 0.0;
            for (int l = 0; l <= used; ++l)
                next(used) += ways(used - l) * (l == 0 ? 1.0 : l == 1 ? 2.0 : std::ldexp(1.0, l - 1));
        }
        ways = next;
    }
    return ways.sum();
}

namespace
{
// The nodes of one coordinate on [lo, hi] as the sub-grids place them: node j
// of the finest level is cos(j pi / 2^mu) mapped onto the box, and a coarser
// level computes the same doubles; a level-1 sub-grid takes the midpoint
// (lo + hi) / 2 instead. Each node comes with the lowest level that has it.
std::vector<std::pair<double, int> > coordinateNodes(double lo, double hi, int mu)
{
    const double pi = 3.141592653589793;
    const int last = 1 << mu;
    std::vector<std::pair<double, int> > nodes = {{(lo + hi) * 0.5, 1}};
    for (int j = 0; mu > 0 && j <= last; ++j)
    {
        int level = mu + 1;
        for (int k = j; k > 0 && k % 2 == 0; k /= 2)
            --level;
        // x = (hi - lo) / 2 (y - 1) + hi
        const double y = std::cos((static_cast<double>(j) * pi) / static_cast<double>(last));
        nodes.push_back({(hi - lo) / 2.0 * (y - 1.0) + hi, j == 0 || j == last ? 2 : level});
    }
    return nodes;
}

// newAt(l): the node groups of one coordinate whose lowest level is l. Nodes
// within the memo tolerance of a neighbour form one group, and the two forms
// of the midpoint, with all between them, share theirs.
vec<double> newGroupsPerLevel(double lo, double hi, int mu)
{
    std::vector<std::pair<double, int> > nodes = coordinateNodes(lo, hi, mu);
    const double midpoint = nodes[0].first;
    const double cosineMidpoint = mu > 0 ? nodes[1 + (1 << (mu - 1))].first : midpoint;
    const double low = std::min(midpoint, cosineMidpoint);
    const double high = std::max(midpoint, cosineMidpoint);
    std::sort(nodes.begin(), nodes.end());
    vec<double> newAt(mu + 2, 0.0);
    int lowest = nodes[0].second;
    for (size_t k = 1; k < nodes.size(); ++k)
    {
        const double a = nodes[k - 1].first;
        const double b = nodes[k].first;
        if (b > a + 1e-14 && !(low <= a && b <= high))
        {
            newAt(lowest) += 1.0;
            lowest = nodes[k].second;
        }
        else
            lowest = std::min(lowest, nodes[k].second);
    }
    newAt(lowest) += 1.0;
    return newAt;
}
}

double Smolyak::leastGridPointCount(int d, int mu, vmat<double> const& bounds)
{
    vec<double> ways(mu + 1, 0.0);
    vec<double> next(mu + 1, 0.0);
    ways(0) = 1.0;
    for (int k = 0; k < d; ++k)
    {
        const vec<double> newAt = newGroupsPerLevel(bounds(k, 0), bounds(k, 1), mu);
        for (int used = 0; used <= mu; ++used)
        {
            next(used) = 0.0;
            for (int l = 0; l <= used; ++l)
                next(used) += ways(used - l) * newAt(l + 1);
        }
        ways = next;
    }
    return ways.sum();
}

double Smolyak::indexWalkTupleCount(int d, int mu)
{
    if (d < 1 || mu < 0)
        return 0.0;
    return std::pow(mu + 1.0, d);
}

namespace
{
std::string countText(double count)
{
    if (!std::isfinite(count))
        return "more than 1e308";
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << count;
    return text.str();
}
}

// The walk is checked first: within its budget d (mu + 1)^2 is small, so
// counting the points is cheap.
void Smolyak::checkSizeBudget(int d, int mu, std::string const& source)
{
    const std::string grid =
        source + ": a grid of dimension " + std::to_string(d) + " and level " + std::to_string(mu);
    const double tuples = indexWalkTupleCount(d, mu);
    if (tuples > maxIndexWalkTuples)
        fatalError(grid + " walks " + countText(tuples) + " index tuples, more than the budget of "
                   + countText(maxIndexWalkTuples));
    const double points = gridPointCount(d, mu);
    if (points > maxGridPoints)
        fatalError(grid + " has " + countText(points) + " points, more than the budget of "
                   + countText(maxGridPoints));
}

// Level j + 1 has 2^j + 1 nodes. One dimension uses only the node count of
// level mu + 1, more dimensions those of every level from 2 to mu + 1.
double Smolyak::transformFactorBytes(int d, int mu)
{
    double bytes = 0.0;
    for (int j = d == 1 ? mu : 1; j >= 1 && j <= mu; ++j)
    {
        const double nodes = std::ldexp(1.0, j) + 1.0;
        if (nodes > Chebyshev::maxTabulatedNodes)
            break;
        bytes += nodes * nodes * sizeof(double);
    }
    return bytes;
}

double emptyFun(vec<double> const&, void*)
{
    return 0.0;
}

Smolyak::Smolyak() : d(0), mu(0), M(0), f(nullptr), useMemo(false) {}

Smolyak::Smolyak(PointFun f, int d, int mu, vmat<double> const& bounds, bool useMemo, std::string extrapolationMode)
    : d(d), mu(mu), M(0), bounds(bounds), f(f), useMemo(useMemo), extrapolationMode(extrapolationMode)
{
    if (useMemo)
        memo = HandleFun(f, d);
    construct();
}

Smolyak::Smolyak(int d, int mu, vmat<double> const& bounds, std::string extrapolationMode)
    : d(d), mu(mu), M(0), bounds(bounds), f(nullptr), useMemo(true), memo(emptyFun, d),
      extrapolationMode(extrapolationMode)
{
    construct();
}

Smolyak::Smolyak(Smolyak const& other)
    : d(other.d), mu(other.mu), M(other.M), bounds(other.bounds), f(other.f), useMemo(other.useMemo),
      memo(other.memo), indexSet(other.indexSet), subGrids(other.subGrids), weights(other.weights),
      nodeOrder(other.nodeOrder), Tmat(other.Tmat), extrapolationMode(other.extrapolationMode),
      scratchPoint(other.scratchPoint)
{
    pointSubGridsAtTmat();
}

Smolyak& Smolyak::operator=(Smolyak const& other)
{
    if (this == &other)
        return *this;
    d = other.d;
    mu = other.mu;
    M = other.M;
    bounds = other.bounds;
    f = other.f;
    useMemo = other.useMemo;
    memo = other.memo;
    indexSet = other.indexSet;
    subGrids = other.subGrids;
    weights = other.weights;
    nodeOrder = other.nodeOrder;
    Tmat = other.Tmat;
    extrapolationMode = other.extrapolationMode;
    scratchPoint = other.scratchPoint;
    pointSubGridsAtTmat();
    return *this;
}

void Smolyak::construct()
{
    checkDimensionAndLevel(d, mu);
    checkBounds(bounds, d);
    M = static_cast<int>(std::pow(2.0, mu) + 1.0);
    buildIndexSet();
    const int nSub = indexSet.getNRows();
    subGrids.resize(nSub);
    weights.resize(nSub, 0.0);
    for (int r = 0; r < nSub; ++r)
        buildSubGrid(r);
    checkGridPointsDistinct();
    Tmat.resize(d, M);
    pointSubGridsAtTmat();
    scratchPoint.resize(d);
    makeNodeOrder();
}

// Keeps every level tuple i in {1 .. mu + 1}^d with max(d, mu + 1) <= |i| <= d + mu,
// in ascending lexicographic order.
void Smolyak::buildIndexSet()
{
    std::list<std::vector<int> > kept;
    std::vector<int> idx(d, 0);
    const vec<int> extents(d, mu + 1);
    const int lowest = std::max(d, mu + 1);
    const int total = tupleCount(d, mu);
    for (int t = 0; t < total; ++t)
    {
        int levelSum = 0;
        for (int k = 0; k < d; ++k)
            levelSum += idx[k] + 1;
        if (lowest <= levelSum && levelSum <= d + mu)
            kept.push_back(idx);
        increment(idx, extents);
    }
    convertLmat(kept, indexSet);
    indexSet += 1;
}

// nodes of level i: 1 for i = 1, 2^(i - 1) + 1 above;
// weight = (-1)^k binom(d - 1, k) with k = d + mu - |i|
void Smolyak::buildSubGrid(int r)
{
    vec<int> m(d);
    int levelSum = 0;
    for (int k = 0; k < d; ++k)
    {
        const int level = indexSet(r, k);
        const double c = level > 1 ? 1.0 : 0.0;
        m(k) = static_cast<int>(std::pow(2.0, level - 1) * c + 1.0);
        levelSum += level;
    }
    subGrids[r] = useMemo ? ExtChebForSmolyak(memo, m, bounds) : ExtChebForSmolyak(f, m, bounds);
    const int k = d + mu - levelSum;
    const int binomial = static_cast<int>(factorial(d - 1) / (factorial(k) * factorial(d - 1 - k)));
    weights(r) = std::pow(-1.0, k) * binomial;
}

// A reader of the policy text expects at least gridPointCount points where
// the nodes lie apart by more than the memo tolerance; a box so narrow for the
// size of its bounds that such nodes round to one double cannot be stored.
void Smolyak::checkGridPointsDistinct() const
{
    if (useMemo && gridPointsStayApart(bounds, mu) && memo.getEntries().size() < gridPointCount(d, mu))
        fatalError("Error: Smolyak: the bounds lie too close together for their size: grid points coincide in "
                   "double precision.");
}

void Smolyak::makeNodeOrder()
{
    nodeOrder = nullptr;
    if (!useMemo)
        return;
    auto order = std::make_shared<std::vector<vec<int> > >();
    for (ExtChebForSmolyak const& subGrid : subGrids)
    {
        order->push_back(subGrid.memoPositions(memo, bounds));
        if (order->back().min() < 0)
            return;
    }
    nodeOrder = order;
}

void Smolyak::pointSubGridsAtTmat()
{
    for (ExtChebForSmolyak& subGrid : subGrids)
        subGrid.fillTmatSub(&Tmat);
}

double Smolyak::operator()(vec<double> const& x)
{
    if (static_cast<int>(x.size()) != d)
    {
        std::ostringstream message;
        message << "Error: Smolyak: a point of " << x.size() << " coordinates for an interpolant of " << d
                << " variables.";
        fatalError(message.str());
    }
    scratchPoint = x;
    if (extrapolationMode != "none")
        adjustXtoBounds(scratchPoint);
    fillTmat();
    return interpolation();
}

double Smolyak::operator()(vmat<double> const& T)
{
    if (T.getNRows() != d || T.getNCols() != M)
        fatalError("Error: Smolyak: the table of polynomial values has to have d rows and 2^mu + 1 columns.");
    for (int i = 0; i < d; ++i)
        for (int j = 0; j < M; ++j)
            Tmat(i, j) = T(i, j);
    return interpolation();
}

void Smolyak::adjustXtoBounds(vec<double>& x) const
{
    for (int i = 0; i < d; ++i)
    {
        if (x(i) < bounds(i, 0) - boundTolerance)
            x(i) = bounds(i, 0);
        if (x(i) > bounds(i, 1) + boundTolerance)
            x(i) = bounds(i, 1);
    }
}

// Scales the point in scratchPoint onto [-1, 1] and fills Tmat there.
void Smolyak::fillTmat()
{
    scaleTo11(scratchPoint, bounds);
    computeTmat(scratchPoint, Tmat, M);
}

// f(x) = sum_r weight_r v_r
double Smolyak::interpolation() const
{
    double result = 0.0;
    for (size_t r = 0; r < subGrids.size(); ++r)
        result = result + subGridValue(subGrids[r]) * weights(r);
    return result;
}

// v = sum_p (prod_a T(nonZeroPos(a), k^p_a)) coef(k^p), k^p row p of the multi-index table
double Smolyak::subGridValue(ExtChebForSmolyak const& subGrid) const
{
    const int nActive = subGrid.getNActive();
    if (nActive <= 0)
        return subGrid.getConstant();
    const Chebyshev& chebyshev = subGrid.getChebyshev();
    const int nPoints = chebyshev.getNPoints();
    // The coefficients lie in storage order, which is the order of the rows
    // of the multi-index table.
    const double* coef = chebyshev.getCoef().begin();
    const double* const* rows = &subGrid.getTmatSub()(0);
    const int* k = chebyshev.getMultiIdx().begin();
    double sum = 0.0;
    for (int p = 0; p < nPoints; ++p, k += nActive)
    {
        double product = 1.0;
        for (int a = 0; a < nActive; ++a)
            product = product * rows[a][k[a]];
        sum = sum + product * coef[p];
    }
    return sum;
}

void Smolyak::requireGrid() const
{
    if (!useMemo)
        fatalError("Error: Smolyak: only an interpolant built with its memo knows its grid points.");
}

vmat<double> Smolyak::getInterpolationPoints() const
{
    requireGrid();
    std::list<vec<double> > entries(memo.getEntries());
    vmat<double> table;
    convertLmat(entries, table);
    return table.getSubMat(0, -1, 0, d - 1);
}

void Smolyak::setFunctionValues(vec<double> const& values)
{
    requireGrid();
    const size_t points = memo.getEntries().size();
    if (values.size() < points)
    {
        std::ostringstream message;
        message << "Error: Smolyak: setFunctionValues got " << values.size() << " values for " << points
                << " grid points.";
        fatalError(message.str());
    }
    memo.setValues(values);
    if (!nodeOrder)
    {
        construct();
        return;
    }
    for (size_t r = 0; r < subGrids.size(); ++r)
        subGrids[r].setFunctionValues(values, (*nodeOrder)[r]);
}

void Smolyak::setFunctionValues(vmat<double> const& table)
{
    if (table.getNCols() != d + 1)
        fatalError("Error: Smolyak: a table of grid points needs d coordinates and a value in each row.");
    std::list<vec<double> > entries;
    convertLmat(table, entries);
    memo = HandleFun(f, d);
    memo.setEntries(entries);
    useMemo = true;
    construct();
}

void Smolyak::print() const
{
    std::cout << *this << std::endl;
}

void Smolyak::printCoefficients(std::ofstream* out) const
{
    std::ostringstream text;
    for (size_t r = 0; r < subGrids.size(); ++r)
        text << "ixI: " << r << std::endl << subGrids[r] << std::endl << std::endl;
    if (out)
        *out << text.str();
    else
        std::cout << text.str();
}

void Smolyak::testSmolyak(int n)
{
    std::cout << "Testing Smolyak object. Number of sample points: " << n << std::endl;
    if (f == nullptr)
        fatalError("Error: Smolyak: testSmolyak needs the interpolated function.");
    srandom(time(NULL));
    vec<double> x(d);
    vec<double> differences(n);
    for (int s = 0; s < n; ++s)
    {
        for (int k = 0; k < d; ++k)
            x(k) = rand() / 2147483647.0;
        differences(s) = (*this)(x) - f(x, nullptr);
    }
    std::cout << "------- Outputting norms -------" << std::endl;
    std::cout << "Infinity norm: " << differences.norm("inf") << std::endl;
    std::cout << "2nd norm:      " << differences.norm("2") / n << std::endl;
}

// d f / d x_i = (f(x + h e_i) - f(x)) / h
double Smolyak::deriv(vec<double> const& x, int i)
{
    vec<double> shifted(x);
    shifted(i) = shifted(i) + derivativeStep;
    return ((*this)(shifted) - (*this)(x)) / derivativeStep;
}

// d2 f / d x_i^2 = (f'(x + h e_i) - f'(x)) / h
double Smolyak::deriv2(vec<double> const& x, int i)
{
    vec<double> shifted(x);
    shifted(i) = shifted(i) + derivativeStep;
    const double result = (deriv(shifted, i) - deriv(x, i)) / derivativeStep;
    if (std::isnan(result))
        std::abort();
    return result;
}

// f(x) = fb + |x - xb| (f(xb) - f(xb - h u)) / h, u = (x - xb) / |x - xb|
double Smolyak::linearExtrapolation(vec<double> const& x, vec<double> const& xb, double fb)
{
    const double distance = std::sqrt((x - xb).norm("2"));
    if (distance == 0.0)
        return fb;
    vec<double> behind(xb);
    for (int i = 0; i < static_cast<int>(xb.size()); ++i)
        behind(i) = xb(i) - derivativeStep * (x(i) - xb(i)) / distance;
    const double slope = ((*this)(xb) - (*this)(behind)) / derivativeStep;
    return fb + distance * slope;
}

// T_0 = 1, T_1 = y, T_j = 2 y T_{j-1} - T_{j-2}
void computeTmat(vec<double> const& y, vmat<double>& T, int m)
{
    const int n = y.size();
    if (T.getNRows() != n || T.getNCols() != m)
        T.resize(n, m);
    for (int i = 0; i < n && m > 0; ++i)
    {
        T(i, 0) = 1.0;
        if (m > 1)
            T(i, 1) = y(i);
        for (int j = 2; j < m; ++j)
            T(i, j) = (y(i) + y(i)) * T(i, j - 1) - T(i, j - 2);
    }
}

// ------------------------------------------------------------ policy text

namespace
{
// Point lines within this part of the larger bound's size of their grid
// points are taken for them: a file written at precision 16 holds each
// coordinate to a few units of its 16th digit, and one written at 10 digits
// still passes. Only the edge nodes of the finest grids lie closer together.
const double coordinateTolerance = 1e-9;

// The d coordinates and the value of the point line that lines holds; a
// line short of them or with more ends the run naming it.
std::vector<double> pointLineNumbers(TextLines const& lines, int d)
{
    const std::size_t needed = static_cast<std::size_t>(d) + 1;
    const std::vector<double> numbers = lines.numbers(needed);
    if (numbers.size() != needed)
        lines.fault("a point line needs " + std::to_string(needed) + " numbers (" + std::to_string(d)
                    + (d == 1 ? " coordinate" : " coordinates") + " and the value), holds "
                    + std::to_string(numbers.size()));
    return numbers;
}

// The dimension and level of a text within what a grid can have; a fault
// names the file.
void checkGridSize(int d, int mu, std::string const& file)
{
    const FatalErrorSource source(file);
    checkDimensionAndLevel(d, mu);
    Smolyak::checkSizeBudget(d, mu, "policy text");
}

void checkBoxOfText(vmat<double> const& bounds, int d, std::string const& file)
{
    const FatalErrorSource source(file);
    checkBounds(bounds, d);
}

// The grid a text describes; a fault of the grid itself names the file.
Smolyak gridOfText(int d, int mu, vmat<double> const& bounds, std::string const& mode, std::string const& file)
{
    const FatalErrorSource source(file);
    return Smolyak(d, mu, bounds, mode);
}

[[noreturn]] void refusePointLineCount(int lines, double gridPoints, std::string const& file, int line)
{
    fatalError(lineRef(file, line) + "the policy text has " + std::to_string(lines) + " point lines for "
               + std::to_string(static_cast<long long>(gridPoints)) + " grid points");
}

// Point line r, on line firstLine + r of the text, must hold grid point r of
// the grid that the text's own box and level make, in memo order, and there
// must be one per grid point: the first line where this fails is named.
void checkPointLines(vmat<double> const& table, Smolyak const& grid, std::string const& file, int firstLine)
{
    const vmat<double> points = grid.getInterpolationPoints();
    const vmat<double>& bounds = grid.getBounds();
    const int d = points.getNCols();
    const int listed = std::min(table.getNRows(), points.getNRows());
    for (int r = 0; r < listed; ++r)
        for (int i = 0; i < d; ++i)
        {
            const double size = std::max(std::fabs(bounds(i, 0)), std::fabs(bounds(i, 1)));
            if (std::fabs(table(r, i) - points(r, i)) <= coordinateTolerance * size)
                continue;
            fatalError(lineRef(file, firstLine + r) + "the point line is at "
                       + pointText(vec<double>(table[r]).getSubVec(0, d - 1))
                       + ", where the grid of the box and level has " + pointText(points[r])
                       + ": the point lines list the grid points in order");
        }
    if (table.getNRows() != points.getNRows())
        refusePointLineCount(table.getNRows(), points.getNRows(), file, firstLine + listed);
}
}

std::vector<double> readBoundLine(TextLines& lines)
{
    lines.next();
    const std::vector<double> numbers = lines.numbers(2);
    if (numbers.size() != 2)
        lines.fault("a bound line needs 2 numbers, holds " + std::to_string(numbers.size()));
    return numbers;
}

vmat<double> readPointLines(TextLines& lines, int d)
{
    std::list<std::vector<double> > rows;
    while (lines.next() && !lines.text.empty())
        rows.push_back(pointLineNumbers(lines, d));
    if (rows.empty())
        lines.fault("no point line");
    vmat<double> table;
    convertLmat(rows, table);
    return table;
}

void refuseTextAfterPolicy(TextLines& lines)
{
    while (lines.next())
        if (!firstWord(lines.text).empty())
            lines.fault("follows the empty line that ends the policy text, but is not blank");
}

void Smolyak::refuseTooFewPointLines(int d, int mu, vmat<double> const& bounds, vmat<double> const& table,
                                     std::string const& file, int firstLine)
{
    const int rows = table.getNRows();
    const double fewest = leastGridPointCount(d, mu, bounds);
    if (rows >= fewest)
        return;
    if (gridPointCount(d, mu) <= 2.0 * rows)
        checkPointLines(table, gridOfText(d, mu, bounds, "", file), file, firstLine);
    refusePointLineCount(rows, fewest, file, firstLine + rows);
}

std::ostream& operator<<(std::ostream& os, Smolyak const& s)
{
    os << s.d << std::endl << s.mu << std::endl;
    os << s.bounds << std::endl;
    os << s.extrapolationMode << std::endl;
    return s.memo.showEntries(os);
}

namespace
{
// The grid is regenerated from d, mu and the bounds; the point lines give
// the values, matched to the grid points by position, and must lie on them.
void readPolicyText(TextLines& lines, Smolyak& s)
{
    const std::string& file = lines.file;
    const int d = readIntegerLine(lines, "dimension");
    const int mu = readIntegerLine(lines, "level");
    checkGridSize(d, mu, file);
    vmat<double> bounds(d, 2, 0.0);
    for (int i = 0; i < d; ++i)
        bounds[i] = vec<double>(readBoundLine(lines).data(), 2);
    lines.next();
    const std::string mode = firstWord(lines.text);
    const int firstPointLine = lines.number + 1;
    const vmat<double> table = readPointLines(lines, d);
    // A text that cannot fill its grid stops here, before a grid of an
    // absurd level is built at great cost, also where its nodes coincide.
    checkBoxOfText(bounds, d, file);
    Smolyak::refuseTooFewPointLines(d, mu, bounds, table, file, firstPointLine);
    Smolyak tmp = gridOfText(d, mu, bounds, mode, file);
    checkPointLines(table, tmp, file, firstPointLine);
    tmp.setFunctionValues(table.getColumn(d));
    s = tmp;
}
}

void readPolicyFile(std::istream& is, Smolyak& s, std::string const& file)
{
    TextLines lines(is, file);
    readPolicyText(lines, s);
    refuseTextAfterPolicy(lines);
}

std::istream& operator>>(std::istream& is, Smolyak& s)
{
    TextLines lines(is, "");
    readPolicyText(lines, s);
    return is;
}
