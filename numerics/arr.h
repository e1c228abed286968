/*
 * A row view whose data and n only vec and vmat, as friends, set. Element access is unchecked, and
 * both assignments end the run on a size mismatch before copying element by element.
 */
#ifndef ARR_H
#define ARR_H

#include <sstream>

#include "vec.h"

// Non-owning view of one matrix row. Only its matrix points it at storage;
// assignments copy elements into the viewed storage and never rebind it.
template <class T>
class arr final : public dynArray<T>
{
public:
    // A default view points at nothing and has size 0.
    arr() = default;
    arr(const arr&) = default;
    ~arr() = default;

    T& operator()(int i) override { return data[i]; }
    const T& operator()(int i) const override { return data[i]; }
    size_t size() const override { return n; }

    arr& operator=(const vec<T>& v);
    arr& operator=(const arr& a);

private:
    T* data = nullptr;
    size_t n = 0;

    friend class vec<T>;
    friend class vmat<T>;
};

template <class T>
arr<T>& arr<T>::operator=(const vec<T>& v)
{
    if (n != v.size()) {
        std::ostringstream message;
        message << "Error - arr - operator=:   arr size " << n << " != vec size " << v.size();
        fatalError(message.str());
    }
    // v is read from its start index, so position k takes v(s + k); for example, s = 1 and n = 3
    // copy v(1), v(2) and v(3).
    const int s = v.getStartIndex();
    for (size_t k = 0; k < n; ++k)
        data[k] = v(s + static_cast<int>(k));
    return *this;
}

template <class T>
arr<T>& arr<T>::operator=(const arr& a)
{
    if (this == &a)
        return *this;
    if (n != a.n)
        fatalError("Error - arr - operator= only defined for arrays of same size");
    for (size_t k = 0; k < n; ++k)
        data[k] = a.data[k];
    return *this;
}

#endif
