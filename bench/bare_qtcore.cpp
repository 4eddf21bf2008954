// The smallest program that starts Qt: the process start that any Qt tool
// pays before it can do anything, the baseline of bench_ctl.

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return 0;
}
