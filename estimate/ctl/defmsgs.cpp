// The DEFINE syntax messages shared by the two passes.
#include "estimate/ctl/defmsgs.h"

#include "common/channels.h"

namespace kez {

// The normal reader's syntax errors pass notes as true, so every fault there also prints the two
// notes. With notes false the message stops after the SEARCH=CHOLESKY line.
void normalsyntax(int ch, bool notes) {
  writeline(ch, "ERROR encountered in the definition of a normal distribution.  The syntax is:");
  writeline(ch, "");
  writeline(ch, "   DEFINE NORMAL DISTRIBUTION;  DIM = n;");
  writeline(ch, "      [NUMBER OF INTEGRATION POINTS = n [n...n];]");
  writeline(ch, "      NAME = [name]; [REF = ...;]");
  writeline(ch, "         :");
  writeline(ch, "      NAME = [name]; [REF = ...;]");
  writeline(ch, "      [RESTRICTIONS [sigma(n)=sigma(n) rho(n,n)=rho(n,n)];]");
  writeline(ch, "      [SEARCH=CHOLESKY;]");
  if (!notes) return;
  writeline(ch, "");
  writeline(ch, "Note: each dimension must either be named or assigned reference numbers.");
  writeline(ch, "Note: searching on the Cholesky decomposition can only be done if");
  writeline(ch, "      there are no restrictions on the distribution's parameters.");
}

// The mixture reader shows this for every syntax fault, including a repeated POINTS or WEIGHTS
// clause, a DIM other than 1, and vectors whose codes cannot be encoded.
void mixturesyntax(int ch) {
  writeline(ch, "");
  writeline(ch, "ERROR encountered in the definition of a finite mixture");
  writeline(ch, "definition.  The syntax is:");
  writeline(ch, "");
  writeline(ch, "DEFINE FINITE MIXTURE DISTRIBUTION;  DIM = 1;");
  writeline(ch, "   FORM = ASYMMETRIC;");
  writeline(ch, "   POINTS = vector;  WEIGHTS = vector;");
  writeline(ch, "   NAME = [name]; [REF = ...;]");
}

// ParmReader::syntaxerr falls through to this for the matrix kind, so a second DIMension clause, a
// REFerence or RANGE clause, or an empty name on a matrix all end here.
void matrixsyntax(int ch) {
  writeline(ch, "ERROR encountered in a MATRIX definition.  The syntax is:");
  writeline(ch, "");
  writeline(ch, "      DEFINE MATRIX matrixname;  DIM = (n1,n2);");
}

}  // namespace kez
