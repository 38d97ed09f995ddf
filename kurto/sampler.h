#pragma once

// Runs the samples the settings ask for: opens the port, sends, reads, shows and logs replies.
void runSampling();
