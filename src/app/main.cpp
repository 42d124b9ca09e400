#include "app/ProgramMain.h"

int main(int argc, char** argv) {
    return furrowkin::PlotbenchMain::main(argc, argv);
}
