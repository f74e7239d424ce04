#pragma once

// Lets large blocks (a long manual change, a large form) go back to the system as soon as they are freed. The
// C library otherwise raises its threshold for mapping blocks after the first large one is freed, and from then on
// keeps every later one in its heaps for the rest of the process's life.
void returnLargeBlocksWhenFreed();
