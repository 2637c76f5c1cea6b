#include "app/program.h"
#include "platform/graphics_services.h"

int main(int argc, char** argv) {
    GraphicsServices::takeCommandLine(argc, argv);
    runProgram();
}
