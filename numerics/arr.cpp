/*
 * Instantiates arr for int and double here, so units that include arr.h can link against these
 * two.
 */
#include "arr.h"

template class arr<int>;
template class arr<double>;
