/*
 * Explicit instantiations emit the int and double forms of the vector templates defined in vec.h,
 * with the scalar operators for double only. Four double-vector helpers follow: evenly spaced
 * points, elementwise logarithm, and elementwise quotient and product. Each helper returns a
 * vector indexed from 0, whatever the start index of its inputs.
 */
#include "vec.h"

#include <cmath>

#include "arr.h"

template class dynArray<int>;
template class dynArray<double>;
template class vec<int>;
template class vec<double>;

template vec<double> operator*(double const& s, vec<double>& v);
template vec<double> operator*(vec<double>& v, double const& s);
template vec<double> operator/(vec<double>& v, double const& s);

template std::ostream& operator<<(std::ostream& os, const dynArray<int>& a);
template std::ostream& operator<<(std::ostream& os, const dynArray<double>& a);
template std::istream& operator>>(std::istream& is, vec<int>& v);
template std::istream& operator>>(std::istream& is, vec<double>& v);

template void convertGslVec(const vec<int>& v, gsl_vector* g);
template void convertGslVec(const vec<double>& v, gsl_vector* g);
template void convertGslVec(const gsl_vector* g, vec<int>& v);
template void convertGslVec(const gsl_vector* g, vec<double>& v);
template void convertValarrayVec(const vec<int>& v, std::valarray<int>& va);
template void convertValarrayVec(const vec<double>& v, std::valarray<double>& va);
template void convertValarrayVec(const std::valarray<int>& va, vec<int>& v);
template void convertValarrayVec(const std::valarray<double>& va, vec<double>& v);

vec<double> linspace(double a, double b, int count)
{
    // A count of 0 or less gives an empty vector; count 1 takes the midpoint, as count - 1 would
    // divide by 0. From 0 to 1 with count 5: 0, 0.25, 0.5, 0.75, 1.
    vec<double> points(count > 0 ? count : 0, 0.0);
    if (count == 1) {
        points(0) = (a + b) * 0.5;
        return points;
    }
    for (int i = 0; i < count; ++i)
        points(i) = static_cast<double>(i) * (b - a) / static_cast<double>(count - 1) + a;
    return points;
}

vec<double> log(const vec<double>& v)
{
    // Reads by storage position through the start index; a zero element gives -inf and a negative
    // one NaN.
    const int s = v.getStartIndex();
    vec<double> result(static_cast<int>(v.size()));
    for (size_t k = 0; k < v.size(); ++k)
        result(static_cast<int>(k)) = std::log(v(s + static_cast<int>(k)));
    return result;
}

vec<double> eleDiv(const vec<double>& a, const vec<double>& b)
{
    // Sizes must match, else the run ends; a zero divisor follows IEEE rules.
    if (a.size() != b.size())
        fatalError("vec::eleDiv --- only defined for vecs of same length");
    const int sa = a.getStartIndex();
    const int sb = b.getStartIndex();
    vec<double> result(static_cast<int>(a.size()));
    for (int k = 0; k < static_cast<int>(a.size()); ++k)
        result(k) = a(sa + k) / b(sb + k);
    return result;
}

vec<double> eleMult(const vec<double>& a, const vec<double>& b)
{
    if (a.size() != b.size())
        fatalError("vec::eleMult --- only defined for vecs of same length");
    const int sa = a.getStartIndex();
    const int sb = b.getStartIndex();
    vec<double> result(static_cast<int>(a.size()));
    for (int k = 0; k < static_cast<int>(a.size()); ++k)
        result(k) = a(sa + k) * b(sb + k);
    return result;
}
