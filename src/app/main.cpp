#include "app/program.h"

int main() { runProgram(); }
