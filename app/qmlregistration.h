#pragma once

// Registers every native type with the QML engine, in the order the scene expects.
void registerQmlTypes();
