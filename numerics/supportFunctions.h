#ifndef SUPPORTFUNCTIONS_H
#define SUPPORTFUNCTIONS_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "vec.h"
#include "vmat.h"

// Residual function of jacobianFD: (context, point, residuals out).
typedef void (*ResidualFun)(void* context, vec<double> const& x, vec<double>& f);

void increment(vec<int>& idx, vec<int> const& dims);
void increment(std::vector<int>& idx, vec<int> const& dims);
void generateNestedLoop(vec<int> const& dims, vmat<int>& out);

uint64_t factorial(int n);
double rescale(double x, vec<double> const& from, vec<double> const& to);
void jacobianFD(vec<double> const& x, void* context, ResidualFun f, vmat<double>& J, int central);

// Makes sure dir is a directory that may be written and searched, creating it
// (not its parents) when missing; otherwise ends the run naming dir and the
// reason.
void checkMakeDir(std::string dir);

// Ends the run when path exists but is not a regular file: reading a FIFO or a
// device would block or never end, and a directory reads as an empty file.
// A missing path is left to the caller, which names what it expected there.
void refuseIfNotRegularFile(const std::string& path);

bool is_empty(std::ifstream& file);
int reopen_file(std::ifstream& file, std::string name);
int wait_for_key();
void test();
void test(int n);
void testGenerateLoop();

template <class T>
T maxElement(vec<T> const& v)
{
    T m = v(0);
    for (int i = 1; i < static_cast<int>(v.size()); ++i)
        if (v(i) > m)
            m = v(i);
    return m;
}

template <class T>
T prodn(vec<T> const& v)
{
    T p = v(0);
    for (int i = 1; i < static_cast<int>(v.size()); ++i)
        p = p * v(i);
    return p;
}

#endif
