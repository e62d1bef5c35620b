// The layer of the formula as the client gave it. It holds the declared prefix and its queries,
// the frames and assumptions as the client set them, the witness, and the one reconstruction
// stack (vexl_reconstruct.h) that turns what holds for the working formula into what holds for
// the formula as given. The public calls that change or read the formula after a solve enter
// here; the layer puts the formula as given back where a preprocessed one stands in, then
// calls down.
//
// The layering rule: calls go downwards only. This layer calls the working formula's code
// (vexl.cpp), the search (vexl_solve.cpp and the files of vexl_search.h), the dependency
// managers, the abstraction engine, preprocessing and the incremental bookkeeping of the
// search state (vexl_incremental.h). None of those calls back up into this layer: they read
// no declared prefix and no witness, and they restore nothing; preprocessing records its steps
// through vexl_reconstruct.h alone.
#ifndef VEXL_EXTERNAL_H_INCLUDED
#define VEXL_EXTERNAL_H_INCLUDED

#include "vexl_types.h"

/* ------------------------------------------------------------------------------------------
 * The reconstruction stack read back (vexl_external_reconstruct.cpp).
 * ---------------------------------------------------------------------------------------- */

// After the search, while a preprocessed formula stands in: the removed variables of the
// witness block get their values back (replaying the witness entries from the newest).
void vexl_reconstruct_witness (Vexl *vexl);

// Takes back the values that the replay gave to variables off the trail (before the formula
// as given is put back).
void vexl_reconstruct_unshow (Vexl *vexl);

#endif
