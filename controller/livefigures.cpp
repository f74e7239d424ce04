/*
 * Forwards Contro's port-figure calls to its PortMonitor: the figures model, list visibility and
 * port tests.
 */
#include "contro.h"
#include "portmonitor.h"
#include "portstatsmodel.h"

QObject *Contro::portFigures() const
{
    return monitor->model();
}

void Contro::setPortListShown(bool shown)
{
    monitor->setShown(shown);
}

void Contro::testPort(int index, int port)
{
    monitor->testPort(index, port);
}
