// Compiles the one header it is given, and nothing else, in a target that links only the
// archive library: IncludeBoundary.sh builds it with a header of Pak/, which must compile, and
// with one of Product/, which stands above it and must not be found.
#include ZUR_PROBE_HEADER
