// update_swap_at_exit_probe STAGED TARGET STAGING: a program that ends as
// vendrel does with a prepared update — its application object goes first,
// then the exit hook swaps the trees and execs <target>/bin/vendrel.
#include <QCoreApplication>
#include <QString>

#include "app/shell/update/update_swap.h"

int main(int argc, char **argv) {
    if (argc != 4)
        return 2;
    {
        QCoreApplication app(argc, argv);
        vendrel::PendingUpdateSwap::current =
            vendrel::PendingUpdateSwap{QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                                       QString::fromLocal8Bit(argv[3])};
    }
    vendrel::runPendingUpdateSwapAtExit();
    return 3; // no swap ran, or the exec failed
}
