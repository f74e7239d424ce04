#pragma once

#include <QProcess>

// A program that a test starts and that must not outlive the test: the kernel ends it when the test process ends
// in any way (a failed check, abort(), a crash, a kill), not only when this object is destroyed.
class ChildProcess : public QProcess
{
public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

protected:
    void setupChildProcess() override;

private:
    qint64 parentId;
};
