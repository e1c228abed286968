#ifndef SMOLYAK_H
#define SMOLYAK_H

#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "extChebForSmolyak.h"
#include "handleFun.h"
#include "numberWord.h"
#include "vec.h"
#include "vmat.h"

// Smolyak sparse-grid interpolant of level mu on a box of d variables,
// combined from tensor Chebyshev sub-grids on nested extrema nodes. Its grid
// points are the entries of its memo, in memo order. All sub-grids read their
// polynomial values from the one table Tmat, refilled for every evaluated
// point; copies re-point the sub-grids at their own table. The grid is built
// once; new values only recompute the coefficients.
class Smolyak
{
public:
    Smolyak();
    Smolyak(PointFun f, int d, int mu, vmat<double> const& bounds, bool useMemo, std::string extrapolationMode);
    Smolyak(int d, int mu, vmat<double> const& bounds, std::string extrapolationMode);
    Smolyak(Smolyak const& other);
    Smolyak& operator=(Smolyak const& other);
    ~Smolyak() = default;

    double operator()(vec<double> const& x);
    double operator()(vmat<double> const& T);
    vmat<double> getInterpolationPoints() const;
    void setFunctionValues(vec<double> const& values);
    void setFunctionValues(vmat<double> const& table);

    void print() const;
    void printCoefficients(std::ofstream* out) const;
    void testSmolyak(int n);
    double deriv(vec<double> const& x, int i);
    double deriv2(vec<double> const& x, int i);
    double linearExtrapolation(vec<double> const& x, vec<double> const& xb, double fb);

    int getD() const { return d; }
    int getMu() const { return mu; }
    int getM() const { return M; }
    vmat<double> const& getBounds() const { return bounds; }
    std::string const& getExtrapolationMode() const { return extrapolationMode; }
    HandleFun const& getMemo() const { return memo; }
    vmat<int> const& getIndexSet() const { return indexSet; }
    std::vector<ExtChebForSmolyak> const& getSubGrids() const { return subGrids; }
    vec<double> const& getWeights() const { return weights; }
    vmat<double> const& getTmat() const { return Tmat; }

    // Sizes of the grid of dimension d >= 1 and level mu >= 0, computed
    // without building it (0 for other d or mu): its points, which the memo
    // holds unless nodes coincide, and the tuples of the multi-index walk that
    // every build makes, (mu + 1)^d. Doubles,
    // since they outgrow every integer type; gridPointCount takes d (mu + 1)^2
    // steps.
    static double gridPointCount(int d, int mu);
    static double indexWalkTupleCount(int d, int mu);
    // The fewest points the memo of a grid within the size budget on these
    // finite bounds holds, known without building it: nodes that coincide
    // within the memo tolerance count once. It is gridPointCount where the
    // nodes lie apart; the memo holds more only where rounding puts the two
    // forms of the midpoint apart, or where nodes form chains, each within the
    // tolerance of the next but the ends beyond it.
    static double leastGridPointCount(int d, int mu, vmat<double> const& bounds);
    // What one interpolant may cost: about a kilobyte per grid point, and a
    // walk of about a second.
    static const double maxGridPoints;
    static const double maxIndexWalkTuples;
    // Ends the run with one line naming source and the size when a grid of
    // dimension d and level mu exceeds one of the two budgets.
    static void checkSizeBudget(int d, int mu, std::string const& source);
    // Bytes of the transform factor tables a grid of dimension d >= 1 and
    // level mu >= 0 keeps in use, shared with every grid of the same node
    // counts: at most 45 MB (two or more dimensions from level 11 on).
    static double transformFactorBytes(int d, int mu);

    // The point lines of a policy text (rows of d coordinates and a value,
    // the first on line firstLine of the text) must be at least the fewest
    // points its grid holds. Where they are fewer, the run ends at the line
    // where the text goes wrong, naming file if it is not empty: the first
    // point line off its grid point, or the line after the last. Only a grid
    // of at most twice the lines is built to find that line, so that a level
    // far beyond the text costs no time.
    static void refuseTooFewPointLines(int d, int mu, vmat<double> const& bounds, vmat<double> const& table,
                                       std::string const& file, int firstLine);

    friend std::ostream& operator<<(std::ostream& os, Smolyak const& s);

private:
    void construct();
    void buildIndexSet();
    void buildSubGrid(int r);
    void checkGridPointsDistinct() const;
    void makeNodeOrder();
    void pointSubGridsAtTmat();
    void fillTmat();
    void adjustXtoBounds(vec<double>& x) const;
    double interpolation() const;
    double subGridValue(ExtChebForSmolyak const& subGrid) const;
    void requireGrid() const;

    int d;
    int mu;
    int M;
    vmat<double> bounds;
    PointFun f;
    bool useMemo;
    HandleFun memo;
    vmat<int> indexSet;
    std::vector<ExtChebForSmolyak> subGrids;
    vec<double> weights;
    // Entry r: the memo position of every tensor point of sub-grid r, in
    // tensor order, made with the grid and shared by its copies. Null without
    // a memo, or when the memo's walk no longer finds one of the points (a
    // table of values out of memo order can do that): then setFunctionValues
    // builds the whole interpolant again, evaluating what it does not find.
    std::shared_ptr<const std::vector<vec<int> > > nodeOrder;
    vmat<double> Tmat;
    std::string extrapolationMode;
    // Kept so that evaluating allocates nothing: the point being scaled.
    vec<double> scratchPoint;
};

// The lines of a policy text are read by these, for the reader below and for
// any check of a stored text alike, so that both read the same; a fault names
// the file of lines, when it is not empty, and the line.
// The next line, a bound line: the two bounds of one variable.
std::vector<double> readBoundLine(TextLines& lines);
// The point lines up to the empty line or the end of the text, each exactly
// the d coordinates and the value of a grid point.
vmat<double> readPointLines(TextLines& lines, int d);
// A file holds one policy text: what follows the empty line that ends it
// must be blank.
void refuseTextAfterPolicy(TextLines& lines);

// Reads the policy file that is holds, one policy text and nothing after it,
// into s; a fault names file, when it is not empty, and the line where the
// text goes wrong.
void readPolicyFile(std::istream& is, Smolyak& s, std::string const& file);
// Reads one policy text and leaves what follows it unread.
std::istream& operator>>(std::istream& is, Smolyak& s);

// The memo function of an interpolant filled from stored values.
double emptyFun(vec<double> const& x, void* context);

// T(i, k) = T_k(y_i), the Chebyshev polynomials of degree 0 .. m - 1.
void computeTmat(vec<double> const& y, vmat<double>& T, int m);

#endif
