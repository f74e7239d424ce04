#include "memoryrelease.h"

void returnLargeBlocksWhenFreed()
{
    // The Windows heap gives large blocks back by itself.
}
