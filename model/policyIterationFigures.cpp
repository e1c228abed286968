#include <string>

#include "fatalError.h"
#include "gnuplot.h"
#include "policyIteration.h"

namespace {

// Points per curve along one state coordinate.
const int curvePoints = 51;

// Every window first draws here; nothing reads it.
const std::string scratchFigure = "output/tmp/asdf";

// File name prefix, title and y label of one kind of figure.
struct Figure {
  const char* file;
  const char* title;
  const char* ylabel;
};

const int policyKinds = 4;
const Figure policyFigures[policyKinds] = {
    {"c_t_", "Consumption Policy ", "Consumption"},
    {"a_t_", "Stock Holdings ", "Stock Holdings"},
    {"b_t_", "Bond Holdings ", "Bond Holdings"},
    {"valueFunction_t_", "Value Function ", "Value"}};

const int priceKinds = 2;
const Figure priceFigure = {"q_t_", "Stock and Bond Price ", "price"};

vec<double> grid(vmat<double> const& box, int k) {
  return linspace(box(k, 0), box(k, 1), curvePoints);
}

// The midpoint of every row of the box.
vec<double> centre(vmat<double> const& box) {
  vec<double> state(box.getNRows());
  for (int m = 0; m < box.getNRows(); ++m) state(m) = box[m].mean();
  return state;
}

// Evaluates the functions along coordinate k of the state, the other
// coordinates held at the centre of the box; series[f] receives functions[f].
void sampleAlong(Smolyak* const* functions, vec<double>* series, int count, vec<double> const& x,
                 int k, vmat<double> const& box) {
  vec<double> state = centre(box);
  for (int f = 0; f < count; ++f) series[f] = vec<double>(curvePoints, 0.0);
  for (int i = 0; i < curvePoints; ++i) {
    state(k) = x(i);
    for (int f = 0; f < count; ++f) series[f](i) = (*functions[f])(state);
  }
}

bool containsNan(vec<double> const& series) {
  for (int i = 0; i < curvePoints; ++i) {
    if (series(i) != series(i)) return true;
  }
  return false;
}

// gnuplot cannot scale an axis over a constant series, so a nearly flat one
// gets its first point raised a little.
void liftFlat(vec<double>& series) {
  if (series.max() - series.min() < 1e-5) series(0) += 1e-5;
}

// Values can be large, so their lift is relative: a hundred-thousandth of the
// largest value, when the series spans less than that.
void liftFlatValue(vec<double>& series) {
  const double top = series.max();
  if (top / 100000 > top - series.min()) series(0) += top / 100000;
}

// Adds one agent's consumption, stock, bond and value curves to the windows
// of the same order.
void plotAgent(Gnuplot* const* windows, vec<double> const& x, vec<double>* series, int agent) {
  if (containsNan(series[0])) fatalError("plot contains NAN");
  liftFlat(series[0]);
  liftFlat(series[1]);
  liftFlat(series[2]);
  liftFlatValue(series[3]);
  const std::string title = "agent " + std::to_string(agent);
  for (int f = 0; f < policyKinds; ++f) windows[f]->plot_xy(x, series[f], title);
}

// Titles and labels windows[f] as figures[f] and writes its figure file.
void finishFigures(Gnuplot* const* windows, Figure const* figures, int count, int iter, int z,
                   int k) {
  const std::string over = "over share of agent " + std::to_string(k) + " in shock " +
                           std::to_string(z) + "  after iteration " + std::to_string(iter);
  const std::string suffix =
      std::to_string(iter) + "_z_" + std::to_string(z) + "_s_" + std::to_string(k);
  for (int f = 0; f < count; ++f)
    windows[f]->cmd("set title \"" + std::string(figures[f].title) + over + "\"");
  for (int f = 0; f < count; ++f) windows[f]->set_xlabel("s_" + std::to_string(k));
  for (int f = 0; f < count; ++f) windows[f]->set_ylabel(figures[f].ylabel);
  for (int f = 0; f < count; ++f)
    windows[f]->save("output/figures/" + std::string(figures[f].file) + suffix);
}

// Starts and ends count gnuplot processes that draw nothing: each is
// constructed and cleared before the next, and they end in reverse order.
void idleWindows(int count) {
  if (count == 0) return;
  Gnuplot window("points");
  window.remove_tmpfiles();
  idleWindows(count - 1);
}

}  // namespace

void PolicyIteration::plotConsumptionPolicy() {
  const int N = par->econ.nAgents;
  for (int z = 0; z < par->econ.nShocks; ++z) {
    for (int k = 0; k < N - 1; ++k) {
      Gnuplot consumption("lines");
      Gnuplot stock("lines");
      Gnuplot bond("lines");
      Gnuplot value("lines");
      Gnuplot* windows[policyKinds] = {&consumption, &stock, &bond, &value};
      for (Gnuplot* window : windows) window->savetops(scratchFigure);
      const vec<double> x = grid(par->sspa.domain(z), k);
      for (int j = 0; j < N; ++j) {
        Smolyak* policies[policyKinds] = {&C(z, j), &A(z, j), &B(z, j), &V(z, j)};
        vec<double> series[policyKinds];
        sampleAlong(policies, series, policyKinds, x, k, par->sspa.domain(0));
        plotAgent(windows, x, series, j);
      }
      finishFigures(windows, policyFigures, policyKinds, iter, z, k);
    }
  }
  idleWindows(policyKinds);
}

void PolicyIteration::plotPrices() {
  for (int z = 0; z < par->econ.nShocks; ++z) {
    for (int k = 0; k < par->econ.nAgents - 1; ++k) {
      Gnuplot window("lines");
      window.savetops(scratchFigure);
      const vec<double> x = grid(par->sspa.domain(z), k);
      Smolyak* prices[priceKinds] = {&QA(z), &QB(z)};
      vec<double> series[priceKinds];
      sampleAlong(prices, series, priceKinds, x, k, par->sspa.domain(0));
      liftFlat(series[0]);
      liftFlat(series[1]);
      window.plot_xy(x, series[0], "stock price");
      window.plot_xy(x, series[1], "bond price");
      Gnuplot* windows[1] = {&window};
      finishFigures(windows, &priceFigure, 1, iter, z, k);
    }
  }
  idleWindows(1);
}
