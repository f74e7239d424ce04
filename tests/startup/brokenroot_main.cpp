// The real start-up with a root document that does not compile; its exit code is checked by tst_startup.
#include "startup.h"

#include <QStandardPaths>

int main(int argc, char *argv[])
{
    QStandardPaths::setTestModeEnabled(true);
    return runApplication(argc, argv);
}
