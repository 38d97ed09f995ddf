#include "sampler.h"

// The sampling loop arrives with the serial link; until then a run ends after the options.
int runSampling() { return 0; }
