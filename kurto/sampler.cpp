#include "sampler.h"

// The sampling loop arrives with the serial link; until then a run ends after the options.
void runSampling() {}
