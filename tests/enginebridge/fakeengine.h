#pragma once

// Entry points of the recording engine that stands in for the real one in the bridge tests.
// The test resolves the accessor functions through QLibrary on the same file the controller loads.
extern "C" {
struct FakeEngineStartCall {
    char user[256];
    int userLength;
    bool userTerminated; // a zero byte follows the given length
    char password[256];
    int passwordLength;
    bool passwordTerminated;
    int port;
    int closesBefore; // Close calls that had returned when this Start began
};

using FakeEngineResetFn = void (*)();
// Waits until at least count Start calls have been recorded; returns whether that happened in time.
using FakeEngineWaitForStartsFn = bool (*)(int count, int timeoutMs);
using FakeEngineStartCountFn = int (*)();
using FakeEngineCloseCountFn = int (*)();
// Copies the recorded call number index (from 0); returns false when there is no such call.
using FakeEngineGetStartCallFn = bool (*)(int index, FakeEngineStartCall *call);
// While held, Close blocks as a real engine does while it finishes a long request.
using FakeEngineHoldCloseFn = void (*)(bool hold);
// Waits until at least count Close calls have returned.
using FakeEngineWaitForClosesFn = bool (*)(int count, int timeoutMs);
// Whether any Close ran on the thread with this hash of std::thread::id.
using FakeEngineClosedOnThreadFn = bool (*)(unsigned long long threadHash);
// From now on Start serves until a Close stops it, as the real engine does; with holdEntry it first waits, before it
// counts as running, until FakeEngineReleaseEntry (the moment in which a Close finds nothing to stop).
using FakeEngineServeUntilCloseFn = void (*)(bool serve, bool holdEntry);
using FakeEngineReleaseEntryFn = void (*)();
// Waits until the fake serves (or, with serving false, no longer serves).
using FakeEngineWaitForServingFn = bool (*)(bool serving, int timeoutMs);
}
