/*
 * Hands the process arguments to PlotbenchMain and returns its result as exit status.
 */
#include "app/PlotbenchMain.h"

int main(int argc, char** argv) {
    return furrowkin::PlotbenchMain::main(argc, argv);
}
