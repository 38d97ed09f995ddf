// Standard output shows each line as soon as it is printed, even into a pipe or a file, so
// `kurto | tee` and a watching test see each sample as it happens.
#pragma once

void showEachLineAtOnce();
