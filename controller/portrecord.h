#pragma once

#include <QString>

// A port's settings as the add and change requests carry them. An area part of "Random" (or empty) means any;
// region is a region label ("Common", "NA", "AS", "EU", or empty for the common pool) or a pool host as stored.
// The fields stand in the order of the scene's calls, which Contro builds records from.
struct PortRecord {
    QString name;
    QString zone; // "oru" (residential) or "isp"; a new port without one is "oru"
    QString country;
    QString state;
    QString city;
    int sessionType = 1; // 1 rotating, 2 sticky
    int sessionMinutes = 0; // of a sticky session
    QString region;
    int multiply = 1; // ports in the run
};
