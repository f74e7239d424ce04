#include "statto.h"

Statto *Statto::instance()
{
    static Statto *shared = new Statto();
    return shared;
}
