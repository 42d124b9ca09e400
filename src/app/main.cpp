/*
 * Passes the command line to ProgramMain::main and returns its status.
 */
#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    return furrowkin::ProgramMain::main(argc, argv);
}
