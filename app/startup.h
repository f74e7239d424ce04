#pragma once

// The whole start-up sequence; main() only forwards to it.
int runApplication(int &argc, char **argv);
