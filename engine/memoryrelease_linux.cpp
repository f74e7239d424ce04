#include "memoryrelease.h"

#include <malloc.h>

void returnLargeBlocksWhenFreed()
{
    // Setting the threshold explicitly (to its usual start value) turns its raising off.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
