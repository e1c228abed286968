/*
 * Explicitly instantiates the matrix template for int and double, so that code using these element
 * types can take the instantiations from this one translation unit. The stream operators are
 * instantiated for double only. The GSL and list conversions are instantiated in both directions
 * for both element types.
 */
#include "vmat.h"

template class vmat<int>;
template class vmat<double>;

template std::ostream& operator<<(std::ostream& os, const vmat<double>& m);
template std::istream& operator>>(std::istream& is, vmat<double>& m);

template void convertGslMat(const vmat<int>& m, gsl_matrix* g);
template void convertGslMat(const vmat<double>& m, gsl_matrix* g);
template void convertGslMat(const gsl_matrix* g, vmat<int>& m);
template void convertGslMat(const gsl_matrix* g, vmat<double>& m);
template void convertLmat(const vmat<int>& m, std::list<vec<int> >& l);
template void convertLmat(const vmat<double>& m, std::list<vec<double> >& l);
template void convertLmat(std::list<vec<int> >& l, vmat<int>& m);
template void convertLmat(std::list<vec<double> >& l, vmat<double>& m);
template void convertLmat(std::list<std::vector<int> >& l, vmat<int>& m);
template void convertLmat(std::list<std::vector<double> >& l, vmat<double>& m);
template void convertLmat(const vmat<int>& m, std::list<std::vector<int> >& l);
template void convertLmat(const vmat<double>& m, std::list<std::vector<double> >& l);
