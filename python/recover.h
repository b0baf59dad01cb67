// tabrix.recover: the tool's run behind a Python call, so that a script gets
// what `tabrix extract` writes (repaired bytes, recovery field, marks,
// dates, duplicates), for a folder file, a store directory or a disk image.
#ifndef TABRIX_PYTHON_RECOVER_H_
#define TABRIX_PYTHON_RECOVER_H_

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

namespace tabrix_python {

void AddRecover(pybind11::module_& m);

}  // namespace tabrix_python

#endif  // TABRIX_PYTHON_RECOVER_H_
