// An engine library that lacks "Close": the bridge must refuse it as a whole.
extern "C" __attribute__((visibility("default"))) int Start(const char *, int, const char *, int, int)
{
    return 0;
}
