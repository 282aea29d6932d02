// The syntax messages of the DEFINE statements that both passes give: the
// first pass when it cannot count a statement, the second pass's reader
// when it cannot read it.
#pragma once

namespace kez {

// The normal-distribution syntax; with notes, the two notes the reader adds
// on naming the dimensions and on the Cholesky search.
void normalsyntax(int ch, bool notes);
void mixturesyntax(int ch);
void matrixsyntax(int ch);

}  // namespace kez
